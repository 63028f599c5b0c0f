import type { ListRefsResponse, RefEntry } from "../../api/types";
import type { VaultSecret } from "./records";

/** The name and entry of each reference in a list answer; none when the answer has no map. */
export function refEntries(data: ListRefsResponse | undefined): [string, Partial<RefEntry> | undefined][] {
  const refs = data?.refs;
  return refs && typeof refs === "object" ? Object.entries(refs) : [];
}

/**
 * One record per reference. The list answer carries only a token id and an
 * expiry, so every record gets the same type, provider and enabled state.
 */
export function toVaultSecrets(data: ListRefsResponse | undefined): VaultSecret[] {
  return refEntries(data).map(([name, entry]) => ({
    ref_name: name,
    secret_type: "api_key",
    provider: "custom",
    enabled: true,
    environments: [],
    _token_id: entry?.token_id ?? "",
    _expires: entry?.expires ?? "",
  }));
}

/** Records whose name or provider contains the search text; the text is lower-cased, not trimmed. */
export function filterSecrets(secrets: readonly VaultSecret[], search: string): readonly VaultSecret[] {
  if (search.trim() === "") return secrets;
  const needle = search.toLowerCase();
  return secrets.filter(
    (secret) => secret.ref_name.toLowerCase().includes(needle) || secret.provider.toLowerCase().includes(needle),
  );
}

export function countText(total: number): string {
  return `${total} secret${total === 1 ? "" : "s"}`;
}
