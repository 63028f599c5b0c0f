import { ipc, type CommandArgs } from "./apiClient";
import type {
  AddRefResponse,
  ListRefsResponse,
  MfaVerifyResponse,
  RemoveRefResponse,
  Settings,
  UpdateInfo,
  UpdateRefResponse,
} from "./types";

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

export function getSubscription<T = unknown>(): Promise<T> {
  return ipc("get_subscription");
}

export function upgradeTier<T = unknown>(tier: string): Promise<T> {
  return ipc("upgrade", { tier });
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

export function cloudStatus<T = unknown>(): Promise<T> {
  return ipc("cloud_status");
}

export function cloudUsage<T = unknown>(): Promise<T> {
  return ipc("cloud_usage");
}

export function cloudPlans<T = unknown>(): Promise<T> {
  return ipc("cloud_plans");
}

export function exportData<T = unknown>(): Promise<T> {
  return ipc("export_data");
}

export function deleteAccount<T = unknown>(passwordHash: string): Promise<T> {
  return ipc("delete_account", { password_hash: passwordHash });
}
