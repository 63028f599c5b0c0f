import { ipc, type CommandArgs } from "./apiClient";
import type { RenameResponse, ToggleResponse } from "./types";

export function refToggle(refName: string, enabled: boolean): Promise<ToggleResponse> {
  return ipc("ref_toggle", { ref_name: refName, enabled });
}

export function refRename(oldName: string, newName: string): Promise<RenameResponse> {
  return ipc("ref_rename", { old_name: oldName, new_name: newName });
}

export function getWalletAddresses<T = unknown>(): Promise<T> {
  return ipc("get_wallet_addresses");
}

/** Grants are made without a rate limit: the page never sends one. */
export function createGrant<T = unknown>(
  granteeAddress: string,
  refName: string,
  maxUses?: number,
  expiresInHours?: number,
): Promise<T> {
  const args: CommandArgs = { grantee_address: granteeAddress, ref_name: refName };
  if (maxUses !== undefined && maxUses !== null) args.max_uses = maxUses;
  if (expiresInHours !== undefined && expiresInHours !== null) args.expires_in_hours = expiresInHours;
  return ipc("create_grant", args);
}

export function revokeGrant<T = unknown>(grantId: string): Promise<T> {
  return ipc("revoke_grant", { grant_id: grantId });
}

export function listGrants<T = unknown>(): Promise<T> {
  return ipc("list_grants");
}
