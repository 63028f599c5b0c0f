import type { ReactNode } from "react";
import styles from "./AppShell.module.css";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";

/** The signed-in frame: drag strip, sidebar, routed page and status bar. */
export function AppShell({ children }: { children?: ReactNode }) {
  return (
    <div className={styles.shell}>
      <a href="#main-content" className={styles.skipLink}>
        Skip to content
      </a>
      <div className={styles.dragStrip} data-zorv-drag-region="" />
      <div className={styles.body}>
        <Sidebar />
        <main id="main-content" className={styles.main} tabIndex={-1}>
          {children}
        </main>
      </div>
      <StatusBar />
    </div>
  );
}
