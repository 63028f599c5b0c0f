import { Check, Clipboard } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ipc } from "../api/apiClient";
import styles from "./CopyButton.module.css";

export const COPIED_MS = 1500;

export function CopyButton({ value, label = "Copy to clipboard" }: { value: string; label?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    try {
      await ipc("plugin:clipboard-manager|write_text", { text: value });
    } catch {
      return;
    }
    if (timer.current !== null) clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };

  return (
    <button type="button" className={styles.button} aria-label={label} onClick={() => void copy()} data-copied={copied || undefined}>
      {copied ? <Check size={16} strokeWidth={1.5} className={styles.check} /> : <Clipboard size={16} strokeWidth={1.5} />}
    </button>
  );
}
