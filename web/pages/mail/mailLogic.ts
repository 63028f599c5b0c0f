import type { MailAlias, MailEmail, MailId } from "../../api/mailApi";
import { parseServiceTime } from "../../api/serviceTime";
import type { ToastVariant } from "../../ui/Toast";

export const aliasPalette = ["#5B8DBE", "#34D399", "#FBBF24", "#F87171", "#A78BFA", "#60A5FA", "#6EE7B7", "#F8A85C"];

export function aliasColor(position: number): string {
  return aliasPalette[position % aliasPalette.length];
}

const DAY = 86_400_000;

/** Per alias, the messages of each of the last seven 24-hour windows, oldest first. */
export function aliasDayCounts(aliases: readonly MailAlias[], emails: readonly MailEmail[], now: number): Map<MailId, number[]> {
  const counts = new Map<MailId, number[]>(aliases.map((alias) => [alias.id, [0, 0, 0, 0, 0, 0, 0]]));
  for (const email of emails) {
    const received = parseServiceTime(email.received_at);
    const days = counts.get(email.alias_id);
    if (received === null || !days) continue;
    const age = Math.floor((now - received) / DAY);
    if (age >= 0 && age <= 6) days[6 - age] += 1;
  }
  return counts;
}

/** An alias card's avatar: the label's first character, upper-cased, taken whole even outside the BMP (an emoji). */
export function avatarLetter(label: string): string {
  const first = label.codePointAt(0);
  return first === undefined ? "" : String.fromCodePoint(first).toUpperCase();
}

export interface DomainChip {
  domain: string;
  count: number;
}

/** The domain filter's chips, or none when the aliases span fewer than two website domains. */
export function domainChips(aliases: readonly MailAlias[]): DomainChip[] {
  const counts = new Map<string, number>();
  for (const alias of aliases) {
    if (alias.domain) counts.set(alias.domain, (counts.get(alias.domain) ?? 0) + 1);
  }
  if (counts.size < 2) return [];
  return [...counts.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).map((domain) => ({ domain, count: counts.get(domain)! }));
}

/** The messages a search lists: all for a blank search, else those whose texts hold it. */
export function searchEmails(emails: readonly MailEmail[], search: string): readonly MailEmail[] {
  if (search.trim() === "") return emails;
  const needle = search.toLowerCase();
  return emails.filter((email) =>
    [email.sender, email.subject ?? "", email.snippet ?? "", email.sender_domain].some((text) =>
      String(text).toLowerCase().includes(needle),
    ),
  );
}

export const aliasCount = (count: number) => `${count} ${count === 1 ? "alias" : "aliases"}`;

/** What a bulk action tells: a success only when no request failed. */
export function bulkResult(verb: "disabled" | "deleted", succeeded: number, failed: number): { variant: ToastVariant; message: string } {
  if (failed === 0) return { variant: "success", message: `${aliasCount(succeeded)} ${verb}` };
  return { variant: "error", message: `${aliasCount(succeeded)} ${verb}, ${failed} failed` };
}

export type MailShortcut = "new-alias" | "inbox" | "aliases" | "settings" | "back" | "search" | "help";

const SHORTCUT_KEYS: Readonly<Record<string, MailShortcut>> = {
  n: "new-alias",
  "1": "inbox",
  "2": "aliases",
  "3": "settings",
  Escape: "back",
  "/": "search",
  "?": "help",
};

const TYPING_TARGETS = new Set(["INPUT", "TEXTAREA", "SELECT"]);

/** The page shortcut a key press asks for; typing in a field and Ctrl, Alt or Meta chords ask for none. */
export function mailShortcut(event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "target">): MailShortcut | null {
  const target = event.target as Element | null;
  if (target && "tagName" in target && TYPING_TARGETS.has(target.tagName)) return null;
  if (event.metaKey || event.ctrlKey || event.altKey) return null;
  return Object.hasOwn(SHORTCUT_KEYS, event.key) ? SHORTCUT_KEYS[event.key] : null;
}

export function thresholdBand(value: number): string {
  if (value <= 3) return "Very aggressive — may block some legitimate emails";
  if (value <= 6) return "Balanced — blocks most spam while allowing services you use";
  if (value <= 9) return "Lenient — only blocks obvious spam";
  return "Minimal — only blocks emails that fail all auth checks";
}

export const MAIL_DOMAIN = "mail.zorv.dev";

/** The user's own mail address, from the page-stored session copy; empty without one. */
export function primaryAddress(): string {
  for (const storage of [window.sessionStorage, window.localStorage]) {
    const text = storage.getItem("zorv_session");
    if (text === null) continue;
    try {
      const username: unknown = JSON.parse(text)?.username;
      return typeof username === "string" && username !== "" ? `${username}@${MAIL_DOMAIN}` : "";
    } catch {
      return "";
    }
  }
  return "";
}

export function exportFileName(now: Date): string {
  return `zorv-mail-export-${now.toISOString().slice(0, 10)}.json`;
}

export const breachDismissalKey = (aliasId: MailId) => `zorv_mail_breach_dismissed_${String(aliasId)}`;

/** The bar heights of a sparkline, in percent of its box. */
export function sparkHeights(counts: readonly number[]): number[] {
  const max = Math.max(1, ...counts);
  return counts.map((count) => Math.max((count / max) * 100, 4));
}
