import styles from "./StatusDot.module.css";
import { usePrefersReducedMotion } from "./motion";

export type DotStatus = "healthy" | "warning" | "error" | "inactive" | "unknown";

interface StatusDotProps {
  status: DotStatus;
  pulse?: boolean;
  label: string;
}

export function StatusDot({ status, pulse, label }: StatusDotProps) {
  const reduced = usePrefersReducedMotion();
  const pulsing = (pulse ?? status === "healthy") && !reduced;
  const className = [styles.dot, styles[status], pulsing ? styles.pulse : ""].filter(Boolean).join(" ");
  return <span role="img" aria-label={label} className={className} data-status={status} data-pulse={pulsing || undefined} />;
}
