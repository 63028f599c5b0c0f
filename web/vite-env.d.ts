/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ZORV_SERVICE_ORIGIN?: string;
}
