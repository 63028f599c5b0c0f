import { Lock, ShieldX } from "lucide-react";
import styles from "./CloudPage.module.css";
import { usageText } from "./records";

export function UsageItem({ label, value, limit }: { label: string; value: unknown; limit?: unknown }) {
  return (
    <div className={styles.usageItem}>
      <span className={styles.usageLabel}>{label}</span>
      <span className={styles.usageValue}>{usageText(value, limit)}</span>
    </div>
  );
}

export function CloudSecurityItem({ positive, text }: { positive: boolean; text: string }) {
  return (
    <li className={styles.securityItem}>
      {positive ? (
        <Lock size={14} className={styles.success} aria-hidden="true" />
      ) : (
        <ShieldX size={14} className={styles.error} aria-hidden="true" />
      )}
      {positive ? `✓ ${text}` : `✗ ${text}`}
    </li>
  );
}
