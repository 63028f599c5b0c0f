/** The signed-in account's profile as the backend hands it over. */
export interface ProfileResponse {
  id: string;
  username: string;
  tier: string;
  email: string | null;
  display_name: string | null;
  avatar_url: string | null;
  auth_provider: string;
  login_count: number;
  last_login_at: string | null;
  email_verified: number;
  created: string;
  subscription: unknown;
}

/** The fields of the two-factor status that the account pages read. */
export interface MfaStatus {
  mfa_enabled?: boolean;
  recovery_codes_remaining?: number | null;
}

/** Said of the recovery codes when the service gives no count of them. */
export const RECOVERY_CODES_UNCOUNTED = "Recovery codes available";

/** The count of recovery codes left, or null when the status carries none. */
export function recoveryCodesLeft(status: MfaStatus | undefined): number | null {
  const left = status?.recovery_codes_remaining;
  return typeof left === "number" ? left : null;
}
