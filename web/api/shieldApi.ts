import { ipc, type CommandArgs } from "./apiClient";

// Shield records as the page reads them; the service owns them and may send more.

export interface ShieldActivation {
  has_shield_key: boolean;
  user_id: string;
}

export interface ShieldPreLoginResult {
  shield_salt?: string | null;
}

export interface ShieldWrappedKey {
  wrapped_key: string;
  wrap_iv: string;
}

export interface ShieldPairCode {
  code: string;
}

export type ShieldSessionStatus = "active" | "locked";

export interface ShieldSession {
  id: string;
  domain: string;
  status: ShieldSessionStatus;
  cookie_count: number;
  captured_at: string;
  profile_id: string | null;
}

export interface ShieldCredentialSummary {
  id: string;
  domain: string;
  created_at: string;
}

export interface ShieldCredentialRecord {
  credential_encrypted: string;
}

export interface DecryptedCredential {
  username: string;
  password: string;
}

export interface ShieldProfile {
  id: string;
  name: string;
  icon: string | null;
  is_disposable: boolean;
  ttl_expires_at: string | null;
}

export interface ShieldAuditEvent {
  id: string;
  action: string;
  domain: string | null;
  profile_id: string | null;
  actor: string;
  created_at: string;
}

export interface ShieldSessionList {
  sessions: ShieldSession[];
  total: number;
}

export interface ShieldCredentialList {
  credentials: ShieldCredentialSummary[];
  total: number;
}

export interface ShieldProfileList {
  profiles: ShieldProfile[];
}

export interface ShieldAuditList {
  events: ShieldAuditEvent[];
  total: number;
}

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
function withProfile(args: CommandArgs, profileId?: string | null): CommandArgs {
  return profileId ? { ...args, profile_id: profileId } : args;
}

export function shieldActivate(): Promise<ShieldActivation> {
  return ipc("shield_activate");
}

export function shieldKeyGet(): Promise<ShieldWrappedKey> {
  return ipc("shield_key_get");
}

export async function shieldKeyCreate(wrappedKey: string, wrapIv: string): Promise<void> {
  await ipc("shield_key_create", { wrapped_key: wrappedKey, wrap_iv: wrapIv });
}

export async function shieldKeyUpdate(wrappedKey: string, wrapIv: string): Promise<void> {
  await ipc("shield_key_update", { wrapped_key: wrappedKey, wrap_iv: wrapIv });
}

export function shieldPreLogin(username: string): Promise<ShieldPreLoginResult> {
  return ipc("shield_pre_login", { username });
}

export function shieldSessionsList(profileId?: string | null): Promise<ShieldSessionList> {
  return profileId ? ipc("shield_sessions_list", { profile_id: profileId }) : ipc("shield_sessions_list");
}

export function shieldSessionGet(id: string): Promise<ShieldSession> {
  return ipc("shield_session_get", { id });
}

export async function shieldSessionStatus(id: string, status: ShieldSessionStatus): Promise<void> {
  await ipc("shield_session_status", { id, status });
}

export function shieldSessionDelete(id: string): Promise<unknown> {
  return ipc("shield_session_delete", { id });
}

export function shieldCredentialsList(profileId?: string | null): Promise<ShieldCredentialList> {
  return profileId ? ipc("shield_credentials_list", { profile_id: profileId }) : ipc("shield_credentials_list");
}

export function shieldCredentialGet(domain: string, profileId?: string | null): Promise<ShieldCredentialRecord> {
  return ipc("shield_credential_get", withProfile({ domain }, profileId));
}

export async function shieldCredentialDelete(domain: string, profileId?: string | null): Promise<void> {
  await ipc("shield_credential_delete", withProfile({ domain }, profileId));
}

export function shieldProfilesList(): Promise<ShieldProfileList> {
  return ipc("shield_profiles_list");
}

/** The body keeps the service's order; `ttl_minutes` goes only with a disposable profile. */
export function shieldProfileCreate(name: string, options: ShieldProfileOptions): Promise<unknown> {
  const body: CommandArgs = { name, icon: options.icon, is_disposable: options.is_disposable };
  if (options.is_disposable) body.ttl_minutes = options.ttl_minutes;
  return ipc("shield_profile_create", body);
}

export async function shieldProfileDelete(id: string): Promise<void> {
  await ipc("shield_profile_delete", { id });
}

/** The query always reads action, domain, limit, offset, each only when given (an offset of 0 is given). */
export function shieldAuditList(filter: ShieldAuditFilter): Promise<ShieldAuditList> {
  return ipc("shield_audit_list", {
    action: filter.action,
    domain: filter.domain,
    limit: filter.limit,
    offset: filter.offset,
  });
}

export function shieldDevicesList(): Promise<unknown> {
  return ipc("shield_devices_list");
}

export async function shieldDeviceRevoke(deviceId: string): Promise<void> {
  await ipc("shield_device_revoke", { device_id: deviceId });
}
