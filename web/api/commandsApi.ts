import { ipc, type CommandArgs } from "./apiClient";
import { answerOf, anyJson, listOf, maybeText, nullable, optional, record, text, textOrNumber, type Infer } from "./shape";
import type {
  AddRefResponse,
  ListRefsResponse,
  MfaVerifyResponse,
  RemoveRefResponse,
  Settings,
  UpdateInfo,
  UpdateRefResponse,
} from "./types";

// What the cloud and plan pages read; the backend hands some of it on from
// the service unchanged, so it is checked here like the service's own answers.
const healthResponse = record({ status: text, tier: text });
/** The service's health, as `cloud_status` hands it on. */
export type HealthResponse = Infer<typeof healthResponse>;

const usageResponse = record({ tier: text, price: text, usage: anyJson, limits: anyJson });
export type UsageResponse = Infer<typeof usageResponse>;

// A null list of plans shows no cards; prices are shown as they come.
const plansResponse = record({ plans: nullable(listOf(record({ tier: text, price: anyJson }))) });
export type PlansResponse = Infer<typeof plansResponse>;

// Every member may be absent: an absent tier is the free plan.
const subscriptionAnswer = record({
  tier: maybeText,
  price: optional(nullable(textOrNumber)),
  plan: optional(nullable(record({ name: maybeText, interval: maybeText }))),
  subscription: optional(
    nullable(record({ status: maybeText, current_period_start: maybeText, current_period_end: maybeText })),
  ),
});
export type SubscriptionAnswer = Infer<typeof subscriptionAnswer>;

const upgradeAnswer = record({ checkout_url: maybeText });
export type UpgradeAnswer = Infer<typeof upgradeAnswer>;

export function listRefs(): Promise<ListRefsResponse> {
  return ipc("list_refs");
}

export function addRef(
  refName: string,
  secretValue: string,
  provider: string,
  upstreamUrl: string,
  injectMethod: string,
): Promise<AddRefResponse> {
  return ipc("add", {
    ref_name: refName,
    secret_value: secretValue,
    provider,
    upstream_url: upstreamUrl,
    inject_method: injectMethod,
  });
}

/** Replaces the secret of an existing reference; the other fields stay as they are. */
export function updateRef(refName: string, secretValue: string): Promise<UpdateRefResponse> {
  return ipc("update", { ref_name: refName, secret_value: secretValue });
}

export function removeRef(refName: string): Promise<RemoveRefResponse> {
  return ipc("remove", { ref_name: refName });
}

export function getProfile<T = unknown>(): Promise<T> {
  return ipc("get_profile");
}

export function updateProfile<T = unknown>(fields: CommandArgs): Promise<T> {
  return ipc("update_profile", fields);
}

export function loginOAuth<T = unknown>(provider: string, token: string): Promise<T> {
  return ipc("login_oauth", { provider, token });
}

export function passwordResetRequest<T = unknown>(fields: CommandArgs): Promise<T> {
  return ipc("password_reset_request", fields);
}

export function emailVerifySend<T = unknown>(): Promise<T> {
  return ipc("email_verify_send");
}

export function mfaStatus<T = unknown>(): Promise<T> {
  return ipc("mfa_status");
}

export function mfaEnroll<T = unknown>(): Promise<T> {
  return ipc("mfa_enroll");
}

export function mfaVerify(code: string): Promise<MfaVerifyResponse> {
  return ipc("mfa_verify", { code });
}

export function mfaDisable<T = unknown>(passwordHash: string, code: string): Promise<T> {
  return ipc("mfa_disable", { password_hash: passwordHash, code });
}

export function getSubscription(): Promise<SubscriptionAnswer> {
  return ipc("get_subscription").then(answerOf(subscriptionAnswer));
}

export function upgradeTier(tier: string): Promise<UpgradeAnswer> {
  return ipc("upgrade", { tier }).then(answerOf(upgradeAnswer));
}

export function getSettings(): Promise<Settings> {
  return ipc("get_settings");
}

export function setSettings(settings: Settings): Promise<null> {
  return ipc("set_settings", { settings });
}

export function checkUpdate(): Promise<UpdateInfo> {
  return ipc("check_update");
}

/** Removes this machine's wallet data: the stored sign-in, the keys cache and the settings file. */
export function resetWallet(): Promise<null> {
  return ipc("reset_wallet");
}

export function cloudStatus(): Promise<HealthResponse> {
  return ipc("cloud_status").then(answerOf(healthResponse));
}

export function cloudUsage(): Promise<UsageResponse> {
  return ipc("cloud_usage").then(answerOf(usageResponse));
}

export function cloudPlans(): Promise<PlansResponse> {
  return ipc("cloud_plans").then(answerOf(plansResponse));
}

export function exportData<T = unknown>(): Promise<T> {
  return ipc("export_data");
}

export function deleteAccount<T = unknown>(passwordHash: string): Promise<T> {
  return ipc("delete_account", { password_hash: passwordHash });
}
