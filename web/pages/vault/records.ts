import { UNREADABLE_TIME, parseServiceTime } from "../../api/serviceTime";
import type { GrantEntry } from "../../api/types";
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

/** True when the text names a time that has passed; an empty or unreadable text names none. */
export function hasPassed(text: string | null | undefined, now: number): boolean {
  const time = parseServiceTime(text);
  return time !== null && time < now;
}

/** A grant that is active and whose expiry, if any, is still to come. */
export function isGrantActive(grant: Pick<GrantEntry, "status" | "expires_at">, now: number): boolean {
  return grant.status === "active" && !hasPassed(grant.expires_at, now);
}

/** The grants made for one reference that are not revoked, in list order. */
export function liveGrantsFor(refName: string, created: readonly GrantEntry[]): GrantEntry[] {
  return created.filter((grant) => grant.ref_name === refName && grant.status !== "revoked");
}

const EXPIRY_FORMAT: Intl.DateTimeFormatOptions = { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" };

/** An expiry as "Mar 4, 09:30" in the page's locale; "—" when there is none or it cannot be read. */
export function formatExpiry(text: string | null | undefined): string {
  const time = parseServiceTime(text);
  return time === null ? UNREADABLE_TIME : new Date(time).toLocaleString(undefined, EXPIRY_FORMAT);
}

/** The first 11 characters of a grant id and "...". */
export function shortGrantId(grantId: string): string {
  return `${grantId.slice(0, 11)}...`;
}
