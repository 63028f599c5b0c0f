import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import styles from "./Tooltip.module.css";

export const TOOLTIP_DELAY_MS = 400;

interface TooltipProps {
  content: ReactNode;
  position?: "top" | "bottom" | "left" | "right";
  children: ReactNode;
}

export function Tooltip({ content, position = "top", children }: TooltipProps) {
  const [visible, setVisible] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const id = useId();

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const show = () => {
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      setVisible(true);
    }, TOOLTIP_DELAY_MS);
  };
  const hide = () => {
    cancel();
    setVisible(false);
  };

  useEffect(() => cancel, []);

  return (
    <span
      className={styles.wrapper}
      onPointerEnter={show}
      onPointerLeave={hide}
      onFocus={show}
      onBlur={hide}
      aria-describedby={visible ? id : undefined}
    >
      {children}
      {visible && (
        <span role="tooltip" id={id} className={`${styles.tip} ${styles[position]}`}>
          {content}
        </span>
      )}
    </span>
  );
}
