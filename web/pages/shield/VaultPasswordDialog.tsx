import { useEffect, useRef, type FormEvent, type KeyboardEvent } from "react";
import styles from "./shield.module.css";

interface VaultPasswordDialogProps {
  password: string;
  /** An unlock is running: Decrypt waits for it. */
  unlocking: boolean;
  onPasswordChange: (password: string) => void;
  onDecrypt: () => void;
  onCancel: () => void;
}

/** Asks for the vault password; neither Escape nor a click beside it closes it. */
export function VaultPasswordDialog({ password, unlocking, onPasswordChange, onDecrypt, onCancel }: VaultPasswordDialogProps) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    onDecrypt();
  };

  // Enter submits even with an empty field, though the form's own implicit
  // submission stops at the disabled button: only the button waits for text.
  const enter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    onDecrypt();
  };

  return (
    <div className={styles.overlay}>
      <form className={styles.dialog} role="dialog" aria-modal="true" aria-labelledby="vault-password-title" onSubmit={submit}>
        <h2 id="vault-password-title" className={styles.dialogTitle}>
          Enter Password
        </h2>
        <p className={styles.dialogText}>Your vault password is needed to decrypt credentials.</p>
        <input
          ref={field}
          className={styles.input}
          type="password"
          placeholder="Vault password"
          autoComplete="current-password"
          aria-label="Vault password"
          value={password}
          onChange={(event) => onPasswordChange(event.target.value)}
          onKeyDown={enter}
        />
        <div className={styles.dialogActions}>
          <button type="button" className={styles.btnOutline} onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className={styles.btnPrimary} disabled={password === "" || unlocking}>
            Decrypt
          </button>
        </div>
      </form>
    </div>
  );
}
