import { useEffect, useRef } from "react";
import { SHORTCUT_SECTIONS } from "./palette";

export interface ShortcutHandlers {
  onEscape?: () => void;
  onPalette?: () => void;
  onAddSecret?: () => void;
  onCreateToken?: () => void;
  onImport?: () => void;
  onNavigate?: (section: string) => void;
}

const KEY_ACTIONS: Readonly<Record<string, "onAddSecret" | "onCreateToken" | "onImport">> = {
  n: "onAddSecret",
  t: "onCreateToken",
  i: "onImport",
};

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable;
}

/** One document key listener; Ctrl stands for the command key on this platform. */
export function useGlobalShortcuts(handlers: ShortcutHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const h = latest.current;
      if (event.key === "Escape") {
        h.onEscape?.();
        return;
      }
      if (!event.ctrlKey) return;
      if (event.key === "k") {
        event.preventDefault();
        h.onPalette?.();
        return;
      }
      if (isTextField(event.target)) return;
      const action: (() => void) | undefined = Object.hasOwn(KEY_ACTIONS, event.key)
        ? h[KEY_ACTIONS[event.key]]
        : Object.hasOwn(SHORTCUT_SECTIONS, event.key)
          ? () => h.onNavigate?.(SHORTCUT_SECTIONS[event.key])
          : undefined;
      if (!action) return;
      event.preventDefault();
      action();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);
}
