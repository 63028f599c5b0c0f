import type { ListRefsResponse } from "../../api/types";
import type { VaultSecret } from "./records";

/**
 * One record per reference. The list answer carries only a token id and an
 * expiry, so every record gets the same type, provider and enabled state.
 */
export function toVaultSecrets(data: ListRefsResponse | undefined): VaultSecret[] {
  const refs = data?.refs;
  if (!refs || typeof refs !== "object") return [];
  return Object.entries(refs).map(([name, entry]) => ({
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
