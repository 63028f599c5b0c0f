import { CircleCheck, CircleX, Info } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { prefersReducedMotion } from "./motion";
import styles from "./Toast.module.css";

export type ToastVariant = "success" | "error" | "info";

export interface ToastItem {
  id: string;
  variant: ToastVariant;
  message: string;
  duration: number;
}

export const DEFAULT_TOAST_MS = 3000;

interface ToastApi {
  toast: (variant: ToastVariant, message: string, duration?: number) => void;
}

const ToastContext = createContext<ToastApi | null>(null);

// Ids stay unique for the life of the page, across providers.
let toastCounter = 0;

const ICONS = { success: CircleCheck, error: CircleX, info: Info } as const;

function ToastView({ item, onDone }: { item: ToastItem; onDone: (id: string) => void }) {
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    const timer = setTimeout(() => {
      if (prefersReducedMotion()) onDone(item.id);
      else setLeaving(true);
    }, item.duration);
    return () => clearTimeout(timer);
  }, [item, onDone]);

  const Icon = ICONS[item.variant];
  return (
    <div
      role="alert"
      className={[styles.toast, styles[item.variant], leaving ? styles.leaving : ""].filter(Boolean).join(" ")}
      data-leaving={leaving || undefined}
      onAnimationEnd={() => {
        if (leaving) onDone(item.id);
      }}
    >
      <Icon size={16} strokeWidth={2} className={styles.icon} aria-hidden="true" />
      <span>{item.message}</span>
    </div>
  );
}

export function ToastProvider({ children }: { children?: ReactNode }) {
  const [items, setItems] = useState<ToastItem[]>([]);

  const toast = useCallback((variant: ToastVariant, message: string, duration = DEFAULT_TOAST_MS) => {
    toastCounter += 1;
    const item: ToastItem = { id: `toast-${toastCounter}`, variant, message, duration };
    setItems((current) => [...current, item]);
  }, []);
  const remove = useCallback((id: string) => setItems((current) => current.filter((item) => item.id !== id)), []);
  const api = useMemo(() => ({ toast }), [toast]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className={styles.region} aria-live="polite" data-testid="toast-region">
        {items.map((item) => (
          <ToastView key={item.id} item={item} onDone={remove} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be used within a <ToastProvider>");
  return api;
}
