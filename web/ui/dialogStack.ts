// Open dialogs (and the palette) in opening order. Keyboard handlers that
// listen on the whole document act only for the topmost one.
const stack: symbol[] = [];

export function pushDialog(): symbol {
  const id = Symbol("dialog");
  stack.push(id);
  return id;
}

export function removeDialog(id: symbol): void {
  const index = stack.indexOf(id);
  if (index >= 0) stack.splice(index, 1);
}

export function isTopDialog(id: symbol): boolean {
  return stack[stack.length - 1] === id;
}

export const FOCUSABLE_SELECTOR =
  'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR));
}

/** Keeps Tab and Shift+Tab among `focusable`: past the last (or first) one the focus wraps around. */
export function keepTabInside(event: KeyboardEvent, focusable: readonly HTMLElement[]): void {
  if (focusable.length === 0) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  }
}
