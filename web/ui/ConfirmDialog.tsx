import { useEffect, useRef } from "react";
import styles from "./ConfirmDialog.module.css";
import { Modal } from "./Modal";

interface ConfirmDialogProps {
  open: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: string;
  body: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
}

export function ConfirmDialog({
  open,
  onClose,
  onConfirm,
  title,
  body,
  confirmLabel = "Confirm",
  cancelLabel = "Cancel",
  destructive = false,
}: ConfirmDialogProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);

  // Enter right after opening must cancel, never confirm.
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => cancelRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

  return (
    <Modal open={open} onClose={onClose} title={title} width={420}>
      <p className={styles.body}>{body}</p>
      <div className={styles.actions}>
        <button ref={cancelRef} type="button" className={`${styles.button} ${styles.cancel}`} onClick={onClose}>
          {cancelLabel}
        </button>
        <button
          type="button"
          className={`${styles.button} ${styles.confirm} ${destructive ? styles.destructive : ""}`}
          onClick={onConfirm}
        >
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
