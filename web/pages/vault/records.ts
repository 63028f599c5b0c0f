import type { BadgeVariant } from "../../ui/Badge";

/** The page's view of one reference. */
export interface VaultSecret {
  ref_name: string;
  secret_type: string;
  provider: string;
  enabled: boolean;
  environments: string[];
  _token_id: string;
  _expires: string;
}

/** One key handed out for a reference, as `list_grants` gives it. */
export interface GrantEntry {
  grant_id: string;
  ref_name: string;
  status: string;
  uses_count: number;
  max_uses: number | null;
  rate_limit_per_minute: number | null;
  expires_at: string | null;
  created_at: string;
  grantee_address?: string;
  owner_address?: string;
}

export interface GrantsListResponse {
  created: GrantEntry[];
  received: GrantEntry[];
}

export interface WalletAddress {
  address: string;
  address_type: string;
  verified: boolean;
  created_at: string;
}

export interface AddressesResponse {
  addresses: WalletAddress[];
}

export interface CreateGrantResponse {
  grant_id: string;
  grantee_address: string;
  ref_name: string;
  zorvw_token: string;
  expires_at: string;
}

const TYPE_BADGES: Record<string, BadgeVariant> = {
  api_key: "default",
  oauth_token: "warning",
  connection_string: "success",
  dsn: "error",
  custom: "default",
};

export function typeBadgeVariant(secretType: string): BadgeVariant {
  return Object.hasOwn(TYPE_BADGES, secretType) ? TYPE_BADGES[secretType] : "default";
}

/** "api_key" reads "api key": only the first underscore becomes a blank. */
export function typeBadgeText(secretType: string): string {
  return secretType.replace("_", " ");
}

/** Milliseconds since the epoch of a service time text, or null when it does not read as one. */
export function parseTime(text: string | null | undefined): number | null {
  if (!text) return null;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : time;
}

/** True when the text names a time that has passed; empty or unreadable texts never have. */
export function hasPassed(text: string | null | undefined, now: number): boolean {
  const time = parseTime(text);
  return time !== null && time < now;
}

/** True when the text is empty or names a time still to come. */
export function isOpenEnded(text: string | null | undefined, now: number): boolean {
  if (!text) return true;
  const time = parseTime(text);
  return time !== null && time > now;
}

/** A grant that is active and whose expiry, if any, is still to come. */
export function isGrantActive(grant: Pick<GrantEntry, "status" | "expires_at">, now: number): boolean {
  return grant.status === "active" && isOpenEnded(grant.expires_at, now);
}

/** The grants made for one reference that are not revoked, in list order. */
export function liveGrantsFor(refName: string, created: readonly GrantEntry[]): GrantEntry[] {
  return created.filter((grant) => grant.ref_name === refName && grant.status !== "revoked");
}

const EXPIRY_FORMAT: Intl.DateTimeFormatOptions = { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" };

/** An expiry as "Mar 4, 09:30" in the page's locale; "—" when there is none. */
export function formatExpiry(text: string | null | undefined): string {
  if (!text) return "—";
  const time = parseTime(text);
  // A text the service wrote in a form the page cannot read is shown as it came.
  return time === null ? text : new Date(time).toLocaleString(undefined, EXPIRY_FORMAT);
}

/** The first 11 characters of a grant id and "...". */
export function shortGrantId(grantId: string): string {
  return `${grantId.slice(0, 11)}...`;
}
