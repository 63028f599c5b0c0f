import type { VaultSecret } from "./records";

export interface SecretGroups {
  enabled: VaultSecret[];
  disabled: VaultSecret[];
  /** Enabled names in sorted order, then disabled names in sorted order. */
  order: string[];
}

const byName = (a: VaultSecret, b: VaultSecret) => a.ref_name.localeCompare(b.ref_name);

export function groupSecrets(secrets: readonly VaultSecret[]): SecretGroups {
  const enabled = secrets.filter((s) => s.enabled).sort(byName);
  const disabled = secrets.filter((s) => !s.enabled).sort(byName);
  return { enabled, disabled, order: [...enabled, ...disabled].map((s) => s.ref_name) };
}

export type NavigationKey = "ArrowDown" | "ArrowUp" | "Home" | "End";

export function isNavigationKey(key: string): key is NavigationKey {
  return key === "ArrowDown" || key === "ArrowUp" || key === "Home" || key === "End";
}

/** The name a navigation key moves the selection to, wrapping at both ends; null with no rows. */
export function navigationTarget(order: readonly string[], selected: string | null, key: NavigationKey): string | null {
  if (order.length === 0) return null;
  const last = order.length - 1;
  const at = selected ? order.indexOf(selected) : -1;
  switch (key) {
    case "Home":
      return order[0];
    case "End":
      return order[last];
    case "ArrowDown":
      return order[at < 0 || at === last ? 0 : at + 1];
    case "ArrowUp":
      return order[at < 0 ? last : at === 0 ? last : at - 1];
  }
}
