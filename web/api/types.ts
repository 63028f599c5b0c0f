/** The signed-in session as the backend stores it. */
export interface SessionRecord {
  api_token: string;
  user_id: string;
  username: string;
  tier: string;
  token_obtained_at?: number;
}

export interface LoginResponse {
  user_id: string;
  username: string;
  tier: string;
  api_token: string;
  token_expires_in: number;
  mfa_required?: boolean;
}

export interface RegisterResponse {
  user_id: string;
  username: string;
  tier: string;
  api_token: string;
  token_expires_in: number;
  limits: unknown;
  price: string;
}

export interface RotateTokenResponse {
  api_token: string;
  token_expires_in: number;
  previous_token_revoked: boolean;
}

export interface RefEntry {
  token_id: string;
  expires: string;
}

export interface ListRefsResponse {
  refs: Record<string, RefEntry>;
  tier: string;
  limits: unknown;
}

export interface AddRefResponse {
  ref_name: string;
  zorvw_token: string;
}

export interface RemoveRefResponse {
  removed: string;
  tokens_revoked: number;
}

export interface ToggleResponse {
  ref_name: string;
  enabled: boolean;
  toggled_at: string;
}

export interface RenameResponse {
  old_name: string;
  new_name: string;
  zorvw_token: string;
  tokens_revoked: number;
  grants_revoked: number;
}

export interface Settings {
  theme: string;
  sidebar_mode: string;
  proxy_port: number;
  cloud_router_port: number;
  start_on_launch: boolean;
  session_ttl: string;
  inactivity_timeout: string;
  wallet_directory: string;
  version: string;
}

export interface UpdateInfo {
  update_available: boolean;
  current_version: string;
  latest_version: string | null;
  download_url: string | null;
}

export interface MfaVerifyResponse {
  verified: boolean;
  api_token?: string;
}
