import type { GrantEntry } from "../../api/types";
import { hasPassed, isGrantActive, liveGrantsFor, shortGrantId, type VaultSecret } from "./records";

export interface LinkedKey {
  id: string;
  label: string;
  type: "owner" | "grant";
  target: string;
  active: boolean;
}

/** The reference's own key, when it has a token id. */
export function ownerKeys(secret: Pick<VaultSecret, "_token_id" | "_expires">, now: number): LinkedKey[] {
  if (!secret._token_id) return [];
  return [
    {
      id: secret._token_id,
      label: secret._token_id,
      type: "owner",
      target: "you",
      active: !hasPassed(secret._expires, now),
    },
  ];
}

/** The keys handed out for this reference that are not revoked, in list order. */
export function grantKeys(refName: string, created: readonly GrantEntry[] | undefined, now: number): LinkedKey[] {
  return liveGrantsFor(refName, created ?? []).map((grant) => ({
    id: grant.grant_id,
    label: shortGrantId(grant.grant_id),
    type: "grant",
    target: grant.grantee_address || "—",
    active: isGrantActive(grant, now),
  }));
}

