import { useEffect, useRef, useState, type FormEvent } from "react";
import { messageOr } from "../../api/apiClient";
import { updateRef } from "../../api/commandsApi";
import { Modal } from "../../ui/Modal";
import styles from "./AddSecretModal.module.css";

interface UpdateSecretModalProps {
  /** The reference whose secret is replaced; the dialog is shown while it is set. */
  refName: string | null;
  onClose: () => void;
  onUpdated: () => void;
}

const PASSWORD_MANAGERS_IGNORE = { "data-lpignore": "true", "data-1p-ignore": "true" } as const;

/** Asks for a new value for one reference and replaces its secret in place. */
export function UpdateSecretModal({ refName, onClose, onUpdated }: UpdateSecretModalProps) {
  const [value, setValue] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const valueInput = useRef<HTMLInputElement>(null);
  const open = refName !== null;

  useEffect(() => {
    if (open) {
      const frame = requestAnimationFrame(() => valueInput.current?.focus());
      return () => cancelAnimationFrame(frame);
    }
    setValue("");
    setSubmitting(false);
    setError(null);
  }, [open]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (refName === null || value === "" || submitting) return;
    setSubmitting(true);
    setError(null);
    try {
      const answer = await updateRef(refName, value);
      if (answer?.updated !== true) {
        setError("The service did not update the secret.");
        return;
      }
      setValue("");
      onUpdated();
      onClose();
    } catch (reason) {
      setError(messageOr(reason, "Failed to update secret"));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title="Update Secret" width={480}>
      <form className={styles.form} autoComplete="off" onSubmit={(event) => void submit(event)} noValidate>
        <div className={styles.field}>
          <span className={styles.label}>Ref name</span>
          <code className={styles.mono} data-testid="update-ref-name">
            {refName}
          </code>
        </div>
        <div className={styles.field}>
          <label htmlFor="update-secret-value" className={styles.label}>
            New value <span className={styles.required}>*</span>
          </label>
          <input
            id="update-secret-value"
            ref={valueInput}
            type="password"
            className={`${styles.input} ${styles.mono}`}
            placeholder="Paste new secret value"
            autoComplete="off"
            {...PASSWORD_MANAGERS_IGNORE}
            value={value}
            onChange={(event) => setValue(event.target.value)}
          />
        </div>
        {error && (
          <p className={`${styles.submitError} ${styles.errorText}`} role="alert" key={error}>
            {error}
          </p>
        )}
        <button
          type="submit"
          className={styles.submit}
          disabled={value === "" || submitting}
          data-submitting={submitting || undefined}
        >
          {submitting ? "Updating..." : "Update Secret"}
        </button>
      </form>
    </Modal>
  );
}
