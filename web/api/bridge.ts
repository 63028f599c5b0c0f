export interface ZorvBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  ready(): void;
}

declare global {
  interface Window {
    zorv?: ZorvBridge;
  }
}

export type PlatformKind = "desktop" | "browser";

// The shell injects its bridge before any page script runs, so one look at
// load time tells where the page lives.
const platformKind: PlatformKind = typeof window !== "undefined" && window.zorv ? "desktop" : "browser";

export function usePlatform(): PlatformKind {
  return platformKind;
}

export const NO_BRIDGE_MESSAGE = "The ZoRV desktop bridge is not available";

/** Calls the shell; the bridge is looked up on every call. */
export function invokeBridge(cmd: string, args: object): Promise<unknown> {
  const bridge = window.zorv;
  if (!bridge) return Promise.reject(NO_BRIDGE_MESSAGE);
  try {
    return bridge.invoke(cmd, args);
  } catch (err) {
    return Promise.reject(err);
  }
}

export function notifyReady(): void {
  window.zorv?.ready();
}
