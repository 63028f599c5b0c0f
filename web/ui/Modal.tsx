import { useEffect, useId, useRef, useState, type AnimationEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { focusableIn, isTopDialog, keepTabInside, pushDialog, removeDialog } from "./dialogStack";
import styles from "./Modal.module.css";
import { prefersReducedMotion } from "./motion";

// The closing animation lasts 0.2 s. When its end never arrives (an element
// that is not rendered, animations off in the engine) the dialog still closes.
export const CLOSE_FALLBACK_MS = 400;

interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  width?: number;
  children?: ReactNode;
}

export function Modal({ open, onClose, title, width = 480, children }: ModalProps) {
  const [closing, setClosing] = useState(false);
  const dialogRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const closingRef = useRef(false);
  const fallbackTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const titleId = useId();

  const cancelFallback = () => {
    if (fallbackTimer.current !== null) clearTimeout(fallbackTimer.current);
    fallbackTimer.current = null;
  };

  const finishClose = () => {
    if (!closingRef.current) return;
    closingRef.current = false;
    cancelFallback();
    setClosing(false);
    onCloseRef.current();
  };
  const finishCloseRef = useRef(finishClose);
  finishCloseRef.current = finishClose;

  const startClose = () => {
    if (closingRef.current) return;
    if (prefersReducedMotion()) {
      onCloseRef.current();
      return;
    }
    closingRef.current = true;
    setClosing(true);
    fallbackTimer.current = setTimeout(() => finishCloseRef.current(), CLOSE_FALLBACK_MS);
  };
  const startCloseRef = useRef(startClose);
  startCloseRef.current = startClose;

  useEffect(() => {
    if (!open) {
      closingRef.current = false;
      cancelFallback();
      setClosing(false);
      return;
    }
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const id = pushDialog();
    const frame = requestAnimationFrame(() => {
      const dialog = dialogRef.current;
      if (dialog) focusableIn(dialog)[0]?.focus();
    });

    const onKeyDown = (event: KeyboardEvent) => {
      if (!isTopDialog(id)) return;
      const dialog = dialogRef.current;
      if (event.key === "Escape") {
        event.preventDefault();
        startCloseRef.current();
      } else if (event.key === "Tab" && dialog) {
        keepTabInside(event, focusableIn(dialog));
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      cancelAnimationFrame(frame);
      cancelFallback();
      document.removeEventListener("keydown", onKeyDown);
      removeDialog(id);
      previous?.focus();
    };
  }, [open]);

  if (!open) return null;

  const onAnimationEnd = (event: AnimationEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) finishClose();
  };

  return createPortal(
    <div className={closing ? `${styles.overlay} ${styles.closing}` : styles.overlay} data-closing={closing || undefined}>
      <div className={styles.backdrop} onClick={startClose} data-testid="modal-backdrop" />
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={styles.dialog}
        style={{ maxWidth: width }}
        onAnimationEnd={onAnimationEnd}
      >
        <div className={styles.header}>
          <h2 id={titleId} className={styles.title}>
            {title}
          </h2>
        </div>
        <div className={styles.body}>{children}</div>
      </div>
    </div>,
    document.body,
  );
}
