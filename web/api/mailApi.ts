import { ipc } from "./apiClient";

/** An identifier of the service: text or number, never parsed, compared with `===`. */
export type MailId = string | number;

export interface MailAlias {
  id: MailId;
  label: string;
  alias_address: string;
  domain?: string | null;
  status: string;
  forwarded_count: number;
  blocked_count: number;
}

export interface MailEmail {
  id: MailId;
  alias_id: MailId;
  sender: string;
  sender_domain: string;
  subject: string;
  snippet?: string;
  status: string;
  spam_score: number;
  received_at: string;
  spf: string;
  dkim: string;
  dmarc: string;
}

export interface MailBreach {
  alias_id: MailId;
  label: string;
  blocked_24h: number;
}

export interface MailStats {
  active_aliases: number;
  total_forwarded: number;
  total_blocked: number;
}

export interface MailSettings {
  forward_to: string;
  auto_alias: number;
  strip_trackers: number;
  block_remote: number;
  spam_threshold: number;
}

export interface MailAliasesReply {
  aliases?: MailAlias[];
}

export interface MailEmailsReply {
  emails?: MailEmail[];
}

export interface MailBreachesReply {
  breaches?: MailBreach[];
}

export interface MailBodyReply {
  body?: string | null;
}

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
  return ipc("mail_aliases_list");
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
  return ipc("mail_emails_list");
}

export function mailEmailBody(id: MailId): Promise<MailBodyReply> {
  return ipc("mail_email_body", { id });
}

export function mailSettingsGet(): Promise<MailSettings> {
  return ipc("mail_settings_get");
}

export function mailSettingsUpdate(change: MailSettingsChange): Promise<void> {
  return ipc("mail_settings_update", change);
}

export function mailBreachesList(): Promise<MailBreachesReply> {
  return ipc("mail_breaches_list");
}

export function mailStatsGet(): Promise<Partial<MailStats>> {
  return ipc("mail_stats_get");
}
