import { ipc } from "./apiClient";
import { answerOf, id, listOf, maybeText, number, optional, record, text, truthy, type Infer } from "./shape";

/** An identifier of the service: text or number, never parsed, compared with `===`. */
export type MailId = Infer<typeof id>;

const mailAlias = record({
  id, label: text, alias_address: text, domain: maybeText,
  status: text, forwarded_count: number, blocked_count: number,
});
export type MailAlias = Infer<typeof mailAlias>;

const mailEmail = record({
  id, alias_id: id, sender: text, sender_domain: text, subject: optional(text), snippet: optional(text),
  status: text, spam_score: number, received_at: text, spf: text, dkim: text, dmarc: text,
});
export type MailEmail = Infer<typeof mailEmail>;

const mailBreach = record({ alias_id: id, label: text, blocked_24h: number });
export type MailBreach = Infer<typeof mailBreach>;

// A totals reply that lacks a total shows 0.
const mailStats = record({
  active_aliases: optional(number),
  total_forwarded: optional(number),
  total_blocked: optional(number),
});
export type MailStats = Infer<typeof mailStats>;

// The service writes its switches as 0 and 1 but the page only asks whether
// each is on: any value reads by its truth, null or absence as off.
const mailSettings = record({
  forward_to: text,
  auto_alias: truthy,
  strip_trackers: truthy,
  block_remote: truthy,
  spam_threshold: number,
});
export type MailSettings = Infer<typeof mailSettings>;

// A list envelope that lacks its list counts as an empty list; a null one is no list.
const aliasesReply = record({ aliases: optional(listOf(mailAlias), []) });
const emailsReply = record({ emails: optional(listOf(mailEmail), []) });
const breachesReply = record({ breaches: optional(listOf(mailBreach), []) });
const bodyReply = record({ body: maybeText });
export type MailAliasesReply = Infer<typeof aliasesReply>;
export type MailEmailsReply = Infer<typeof emailsReply>;
export type MailBreachesReply = Infer<typeof breachesReply>;
export type MailBodyReply = Infer<typeof bodyReply>;

export interface MailAliasUpdateRequest {
  status: "active" | "disabled";
}

export type MailSwitch = "auto_alias" | "strip_trackers" | "block_remote";

export type MailSettingsChange =
  | { auto_alias: 0 | 1 }
  | { strip_trackers: 0 | 1 }
  | { block_remote: 0 | 1 }
  | { spam_threshold: number }
  | { forward_to: string };

export function mailAliasesList(): Promise<MailAliasesReply> {
  return ipc("mail_aliases_list").then(answerOf(aliasesReply));
}

/** `domain` is left out of the request when it is absent or blank. */
export function mailAliasCreate(label: string, domain?: string): Promise<void> {
  const trimmedDomain = domain?.trim();
  return ipc("mail_alias_create", { label: label.trim(), domain: trimmedDomain ? trimmedDomain : undefined });
}

export function mailAliasUpdate(id: MailId, fields: MailAliasUpdateRequest): Promise<void> {
  return ipc("mail_alias_update", { id, ...fields });
}

export function mailAliasDelete(id: MailId): Promise<void> {
  return ipc("mail_alias_delete", { id });
}

export function mailEmailsList(): Promise<MailEmailsReply> {
  return ipc("mail_emails_list").then(answerOf(emailsReply));
}

export function mailEmailBody(id: MailId): Promise<MailBodyReply> {
  return ipc("mail_email_body", { id }).then(answerOf(bodyReply));
}

export function mailSettingsGet(): Promise<MailSettings> {
  return ipc("mail_settings_get").then(answerOf(mailSettings));
}

export function mailSettingsUpdate(change: MailSettingsChange): Promise<void> {
  return ipc("mail_settings_update", change);
}

export function mailBreachesList(): Promise<MailBreachesReply> {
  return ipc("mail_breaches_list").then(answerOf(breachesReply));
}

export function mailStatsGet(): Promise<MailStats> {
  return ipc("mail_stats_get").then(answerOf(mailStats));
}
