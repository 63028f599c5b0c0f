import type { ReactNode } from "react";
import { ThemeProvider } from "../ui/ThemeProvider";
import { ToastProvider } from "../ui/Toast";
import { SessionMachine } from "./SessionMachine";

export function AppProviders({ children }: { children?: ReactNode }) {
  return (
    <ThemeProvider>
      <SessionMachine.Provider>
        <ToastProvider>{children}</ToastProvider>
      </SessionMachine.Provider>
    </ThemeProvider>
  );
}
