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
