import type { VaultSecret } from "./records";

/** A view record for tests, enabled and without environments unless told otherwise. */
export function vaultSecret(ref_name: string, fields: Partial<VaultSecret> = {}): VaultSecret {
  return {
    ref_name,
    secret_type: "api_key",
    provider: "custom",
    enabled: true,
    environments: [],
    _token_id: `tok_${ref_name}`,
    _expires: "",
    ...fields,
  };
}
