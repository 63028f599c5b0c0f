import { useEffect, useRef, type KeyboardEvent } from "react";
import { Kbd } from "../../ui/Kbd";
import { Modal } from "../../ui/Modal";
import styles from "./MailPage.module.css";

interface NewAliasDialogProps {
  open: boolean;
  label: string;
  domain: string;
  creating: boolean;
  onLabel: (text: string) => void;
  onDomain: (text: string) => void;
  onCreate: () => void;
  onClose: () => void;
}

export function NewAliasDialog({ open, label, domain, creating, onLabel, onDomain, onCreate, onClose }: NewAliasDialogProps) {
  const labelRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => labelRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      onCreate();
    }
  };

  return (
    <Modal open={open} onClose={onClose} title="New Alias" width={380}>
      <label className={styles.dialogField}>
        <span>Label</span>
        <input
          ref={labelRef}
          value={label}
          maxLength={30}
          placeholder="e.g. Netflix, Spotify"
          onChange={(event) => onLabel(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </label>
      <label className={styles.dialogField}>
        <span>Website domain (optional)</span>
        <input
          value={domain}
          placeholder="e.g. netflix.com"
          onChange={(event) => onDomain(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </label>
      <div className={styles.dialogActions}>
        <button type="button" className={styles.secondary} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className={styles.primary} disabled={label.trim() === "" || creating} onClick={onCreate}>
          {creating ? "Creating..." : "Create"}
        </button>
      </div>
    </Modal>
  );
}

const SHORTCUTS: ReadonlyArray<[string, string]> = [
  ["N", "New alias"],
  ["/", "Search emails"],
  ["1", "Inbox"],
  ["2", "Aliases"],
  ["3", "Settings"],
  ["Esc", "Back / close"],
  ["?", "Toggle this help"],
];

export function MailShortcutsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} title="Keyboard Shortcuts" width={380}>
      <ul className={styles.shortcutList}>
        {SHORTCUTS.map(([key, text]) => (
          <li key={key}>
            <Kbd keys={[key]} />
            <span>{text}</span>
          </li>
        ))}
      </ul>
      <div className={styles.dialogActions}>
        <button type="button" className={styles.primary} onClick={onClose}>
          Got it
        </button>
      </div>
    </Modal>
  );
}
