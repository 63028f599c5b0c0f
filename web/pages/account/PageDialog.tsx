import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { focusableIn, isTopDialog, keepTabInside, pushDialog, removeDialog } from "../../ui/dialogStack";
import styles from "./AccountPages.module.css";

interface DialogConfirm {
  label: string;
  /** Shown on the button while the action runs. */
  busyLabel: string;
  busy: boolean;
  /** Whether what was typed allows the action. */
  ready: boolean;
  onConfirm: () => void;
}

interface PageDialogProps {
  title: string;
  onDismiss: () => void;
  /** Whether Escape dismisses the dialog; a click on the dimmed area always does. */
  closeOnEscape: boolean;
  /** The dangerous action the dialog asks for, beside "Cancel". */
  confirm: DialogConfirm;
  children: ReactNode;
}

/** A card over a dimmed overlay that keeps the focus inside while it is open. */
export function PageDialog({ title, onDismiss, closeOnEscape, confirm, children }: PageDialogProps) {
  const cardRef = useRef<HTMLDivElement>(null);
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;
  const titleId = useId();

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const id = pushDialog();
    const onKeyDown = (event: KeyboardEvent) => {
      const card = cardRef.current;
      if (!isTopDialog(id) || !card) return;
      if (event.key === "Escape") {
        // Handled here either way, so nothing underneath reacts to it.
        event.preventDefault();
        event.stopPropagation();
        if (closeOnEscape) dismissRef.current();
      } else if (event.key === "Tab") {
        keepTabInside(event, focusableIn(card).filter((element) => !element.hasAttribute("disabled")));
      }
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      removeDialog(id);
      previous?.focus();
    };
  }, [closeOnEscape]);

  return createPortal(
    <div
      className={styles.overlay}
      data-testid="dialog-overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) onDismiss();
      }}
    >
      <div ref={cardRef} role="dialog" aria-modal="true" aria-labelledby={titleId} className={styles.dialog}>
        <h2 id={titleId} className={styles.dialogTitle}>
          {title}
        </h2>
        {children}
        <div className={styles.dialogActions}>
          <button type="button" className={styles.secondary} onClick={onDismiss}>
            Cancel
          </button>
          <button
            type="button"
            className={styles.dangerFilled}
            disabled={confirm.busy || !confirm.ready}
            onClick={confirm.onConfirm}
          >
            {confirm.busy ? confirm.busyLabel : confirm.label}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
