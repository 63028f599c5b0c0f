import type { ReactNode } from "react";
import styles from "./Badge.module.css";
import { usePrefersReducedMotion } from "./motion";

export type BadgeVariant = "default" | "success" | "warning" | "error";

export function Badge({ variant = "default", children }: { variant?: BadgeVariant; children?: ReactNode }) {
  const reduced = usePrefersReducedMotion();
  const className = [styles.badge, styles[variant], reduced ? "" : styles.pop].filter(Boolean).join(" ");
  return (
    <span className={className} data-variant={variant}>
      {children}
    </span>
  );
}
