import { useEffect, useRef } from "react";
import styles from "./CloudPage.module.css";
import type { useDeletePanel } from "./useDeletePanel";

/** The account deletion panel; it is no form, so Enter in the field sends nothing. */
export function DeletePanel({ panel }: { panel: ReturnType<typeof useDeletePanel> }) {
  const passwordField = useRef<HTMLInputElement>(null);

  useEffect(() => passwordField.current?.focus(), []);

  return (
    <section className={styles.deletePanel} aria-label="Delete your account?">
      <h3 className={styles.deleteTitle}>Delete your account?</h3>
      <p className={styles.deleteText}>
        This permanently removes ALL data: secrets, tokens, grants, devices, audit log. This action cannot be undone.
      </p>
      <input
        ref={passwordField}
        type="password"
        className={styles.input}
        placeholder="Enter your password to confirm"
        aria-label="Password"
        autoComplete="current-password"
        value={panel.password}
        onChange={(event) => panel.setPassword(event.target.value)}
      />
      {panel.error && (
        <p className={styles.deleteError} role="alert">
          {panel.error}
        </p>
      )}
      <div className={styles.actions}>
        <button
          type="button"
          className={`${styles.button} ${styles.danger}`}
          disabled={panel.password === "" || panel.deleting}
          onClick={() => void panel.submit()}
        >
          {panel.deleting ? "Deleting..." : "Permanently Delete"}
        </button>
        <button type="button" className={styles.button} onClick={panel.close}>
          Cancel
        </button>
      </div>
    </section>
  );
}
