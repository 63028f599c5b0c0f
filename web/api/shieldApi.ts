import { ipc, type CommandArgs } from "./apiClient";
import { answerOf, boolean, id, listOf, maybeText, nullable, number, optional, record, text, type Infer } from "./shape";

// Shield records as the page reads them; the service owns them and may send more.

/** An id of the service: text or number, only compared and put into paths and queries as text. */
export type ShieldId = Infer<typeof id>;

const maybeId = optional(nullable(id));

const shieldActivation = record({ has_shield_key: boolean, user_id: text });
export type ShieldActivation = Infer<typeof shieldActivation>;

const shieldPreLoginResult = record({ shield_salt: maybeText });
export type ShieldPreLoginResult = Infer<typeof shieldPreLoginResult>;

const shieldWrappedKey = record({ wrapped_key: text, wrap_iv: text });
export type ShieldWrappedKey = Infer<typeof shieldWrappedKey>;

const pairCodeReply = record({ code: text });
export type ShieldPairCode = Infer<typeof pairCodeReply>;

export type ShieldSessionStatus = "active" | "locked";

// A status is "active" or "locked"; any other is shown as it comes.
const shieldSession = record({
  id, domain: text, status: text, cookie_count: number, captured_at: text, profile_id: maybeId,
});
export type ShieldSession = Infer<typeof shieldSession>;

const shieldCredentialSummary = record({ id, domain: text, created_at: text });
export type ShieldCredentialSummary = Infer<typeof shieldCredentialSummary>;

const shieldCredentialRecord = record({ credential_encrypted: text });
export type ShieldCredentialRecord = Infer<typeof shieldCredentialRecord>;

export interface DecryptedCredential {
  username: string;
  password: string;
}

const shieldProfile = record({ id, name: text, icon: maybeText, is_disposable: boolean, ttl_expires_at: maybeText });
export type ShieldProfile = Infer<typeof shieldProfile>;

const shieldAuditEvent = record({
  id, action: text, domain: maybeText, profile_id: maybeId, actor: text, created_at: text,
});
export type ShieldAuditEvent = Infer<typeof shieldAuditEvent>;

const sessionListReply = record({ sessions: listOf(shieldSession), total: number });
const credentialListReply = record({ credentials: listOf(shieldCredentialSummary), total: number });
const profileListReply = record({ profiles: listOf(shieldProfile) });
const auditListReply = record({ events: listOf(shieldAuditEvent), total: number });
export type ShieldSessionList = Infer<typeof sessionListReply>;
export type ShieldCredentialList = Infer<typeof credentialListReply>;
export type ShieldProfileList = Infer<typeof profileListReply>;
export type ShieldAuditList = Infer<typeof auditListReply>;

/** The self-destruct choices of a disposable profile, in minutes. */
export type ShieldTtlMinutes = 30 | 60 | 120 | 360 | 1440;

export interface ShieldProfileOptions {
  icon: string | null;
  is_disposable: boolean;
  ttl_minutes?: ShieldTtlMinutes;
}

export interface ShieldAuditFilter {
  action?: string;
  domain?: string;
  limit?: number;
  offset?: number;
}

/** Only a given, non-empty profile id travels; otherwise the call names no profile. */
function withProfile(args: CommandArgs, profileId?: ShieldId | null): CommandArgs {
  return profileId || profileId === 0 ? { ...args, profile_id: profileId } : args;
}

export function shieldActivate(): Promise<ShieldActivation> {
  return ipc("shield_activate").then(answerOf(shieldActivation));
}

export function shieldKeyGet(): Promise<ShieldWrappedKey> {
  return ipc("shield_key_get").then(answerOf(shieldWrappedKey));
}

/** Asks the service for a one-time code that the browser extension confirms. */
export function shieldPairCode(): Promise<ShieldPairCode> {
  return ipc("shield_pair_code").then(answerOf(pairCodeReply));
}

export async function shieldKeyCreate(wrappedKey: string, wrapIv: string): Promise<void> {
  await ipc("shield_key_create", { wrapped_key: wrappedKey, wrap_iv: wrapIv });
}

export async function shieldKeyUpdate(wrappedKey: string, wrapIv: string): Promise<void> {
  await ipc("shield_key_update", { wrapped_key: wrappedKey, wrap_iv: wrapIv });
}

export function shieldPreLogin(username: string): Promise<ShieldPreLoginResult> {
  return ipc("shield_pre_login", { username }).then(answerOf(shieldPreLoginResult));
}

export function shieldSessionsList(profileId?: ShieldId | null): Promise<ShieldSessionList> {
  return ipc("shield_sessions_list", withProfile({}, profileId)).then(answerOf(sessionListReply));
}

export function shieldSessionGet(id: ShieldId): Promise<ShieldSession> {
  return ipc("shield_session_get", { id }).then(answerOf(shieldSession));
}

export async function shieldSessionStatus(id: ShieldId, status: ShieldSessionStatus): Promise<void> {
  await ipc("shield_session_status", { id, status });
}

export function shieldSessionDelete(id: ShieldId): Promise<unknown> {
  return ipc("shield_session_delete", { id });
}

export function shieldCredentialsList(profileId?: ShieldId | null): Promise<ShieldCredentialList> {
  return ipc("shield_credentials_list", withProfile({}, profileId)).then(answerOf(credentialListReply));
}

export function shieldCredentialGet(domain: string, profileId?: ShieldId | null): Promise<ShieldCredentialRecord> {
  return ipc("shield_credential_get", withProfile({ domain }, profileId)).then(answerOf(shieldCredentialRecord));
}

export async function shieldCredentialDelete(domain: string, profileId?: ShieldId | null): Promise<void> {
  await ipc("shield_credential_delete", withProfile({ domain }, profileId));
}

export function shieldProfilesList(): Promise<ShieldProfileList> {
  return ipc("shield_profiles_list").then(answerOf(profileListReply));
}

/** The body keeps the service's order; `ttl_minutes` goes only with a disposable profile. */
export function shieldProfileCreate(name: string, options: ShieldProfileOptions): Promise<unknown> {
  const body: CommandArgs = { name, icon: options.icon, is_disposable: options.is_disposable };
  if (options.is_disposable) body.ttl_minutes = options.ttl_minutes;
  return ipc("shield_profile_create", body);
}

export async function shieldProfileDelete(id: ShieldId): Promise<void> {
  await ipc("shield_profile_delete", { id });
}

/** The query always reads action, domain, limit, offset, each only when given (an offset of 0 is given). */
export function shieldAuditList(filter: ShieldAuditFilter): Promise<ShieldAuditList> {
  return ipc("shield_audit_list", {
    action: filter.action,
    domain: filter.domain,
    limit: filter.limit,
    offset: filter.offset,
  }).then(answerOf(auditListReply));
}

export function shieldDevicesList(): Promise<unknown> {
  return ipc("shield_devices_list");
}

export async function shieldDeviceRevoke(deviceId: string): Promise<void> {
  await ipc("shield_device_revoke", { device_id: deviceId });
}
