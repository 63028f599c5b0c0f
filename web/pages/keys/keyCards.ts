import type { GrantEntry, GrantsListResponse, KeysCache, ListRefsResponse } from "../../api/types";
import { hasPassed, isGrantActive, liveGrantsFor, shortGrantId } from "../vault/records";
import { refEntries } from "../vault/vaultRecords";

export interface KeyListItem {
  ref_name: string;
  label: string;
  zorvw_key?: string;
  token_id: string;
  expires: string;
  type: "owner" | "grant";
  grant_id?: string;
  grant_from?: string;
  /** Set on a key someone else handed to the user. */
  received?: true;
  active: boolean;
}

export interface KeyOwner {
  address: string;
  grant_id: string;
  status: string;
}

const listOf = (value: unknown): GrantEntry[] => (Array.isArray(value) ? (value as GrantEntry[]) : []);

/** Owner keys of the wallet's references, then keys handed out, then keys received. */
export function buildKeyCards(
  refs: ListRefsResponse | undefined,
  grants: GrantsListResponse | undefined,
  cache: KeysCache,
  now: number,
): KeyListItem[] {
  const owners: KeyListItem[] = refEntries(refs).map(([name, entry]) => {
    const expires = entry?.expires ?? "";
    const cached = Object.hasOwn(cache, name) ? cache[name]?.zorvw_key : undefined;
    return {
      ref_name: name,
      label: name,
      ...(cached ? { zorvw_key: cached } : {}),
      token_id: entry?.token_id ?? "",
      expires,
      type: "owner",
      active: !hasPassed(expires, now),
    };
  });

  const made: KeyListItem[] = listOf(grants?.created)
    .filter((grant) => grant.status !== "revoked")
    .map((grant) => ({
      ref_name: grant.ref_name,
      label: `${grant.ref_name} → ${grant.grantee_address ?? "unknown"}`,
      token_id: shortGrantId(grant.grant_id),
      expires: grant.expires_at ?? "",
      type: "grant",
      grant_id: grant.grant_id,
      grant_from: grant.grantee_address,
      active: isGrantActive(grant, now),
    }));

  const received: KeyListItem[] = listOf(grants?.received)
    .filter((grant) => grant.status === "active")
    .map((grant) => ({
      ref_name: grant.ref_name,
      label: `${grant.ref_name} (from ${grant.owner_address ?? "unknown"})`,
      token_id: "(received)",
      expires: grant.expires_at ?? "",
      type: "grant",
      grant_id: grant.grant_id,
      grant_from: grant.owner_address,
      received: true,
      active: true,
    }));

  return [...owners, ...made, ...received];
}

/** The user's own row, then every live grant made for the reference. */
export function ownersOf(refName: string, grants: GrantsListResponse | undefined, defaultAddress: string): KeyOwner[] {
  return [
    { address: defaultAddress || "you", grant_id: "owner", status: "active" },
    ...liveGrantsFor(refName, listOf(grants?.created)).map((grant) => ({
      address: grant.grantee_address ?? "unknown",
      grant_id: grant.grant_id,
      status: grant.status,
    })),
  ];
}

/** The other party's row label: the grantee of a key handed out, the owner of one received. */
export function partyLabel(card: KeyListItem): "Shared with" | "From" {
  return card.received ? "From" : "Shared with";
}

export function cardId(card: KeyListItem): string {
  return `${card.type}:${card.ref_name}:${card.grant_id ?? "owner"}`;
}

/** The full key when the cache has it, else a stand-in built from the token id. */
export function keyTextOf(card: KeyListItem): string {
  return card.zorvw_key ?? `zorvw_${card.ref_name}_${card.token_id}`;
}

/** The whole number at the start of a text, as a number input gives it; null when there is none. */
export function leadingInteger(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  return match ? Number.parseInt(match[1], 10) : null;
}

export interface CreateForm {
  credential: string;
  grantee: string;
  expiresHours: string;
  maxUses: string;
}

export type CreatePlan =
  | { error: string }
  | { grantee: string; refName: string; maxUses: number | undefined; expiresInHours: number };

/** What "Create Key" sends, or the message that stops it. */
export function planCreate(form: CreateForm, defaultAddress: string): CreatePlan {
  if (!form.credential) return { error: "Select a credential." };
  const grantee = form.grantee.trim() || defaultAddress;
  if (!grantee) return { error: "No wallet address available." };
  const maxUses = form.maxUses === "" ? undefined : (leadingInteger(form.maxUses) ?? undefined);
  const hours = leadingInteger(form.expiresHours);
  return { grantee, refName: form.credential, maxUses, expiresInHours: hours ? hours : 24 };
}
