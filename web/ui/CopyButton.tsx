import { Check, Clipboard } from "lucide-react";
import { ipc } from "../api/apiClient";
import styles from "./CopyButton.module.css";
import { useFlash } from "./useFlash";

export const COPIED_MS = 1500;

export function CopyButton({ value, label = "Copy to clipboard" }: { value: string; label?: string }) {
  const [copied, flashCopied] = useFlash(COPIED_MS);

  const copy = async () => {
    try {
      await ipc("plugin:clipboard-manager|write_text", { text: value });
    } catch {
      return;
    }
    flashCopied();
  };

  return (
    <button type="button" className={styles.button} aria-label={label} onClick={() => void copy()} data-copied={copied || undefined}>
      {copied ? <Check size={16} strokeWidth={1.5} className={styles.check} /> : <Clipboard size={16} strokeWidth={1.5} />}
    </button>
  );
}
