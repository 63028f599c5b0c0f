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

/** The fields of an identity-provider sign-in answer that make a session. */
export interface LoginOAuthResponse {
  api_token: string;
  user_id: string;
  username: string;
  tier: string;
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

export interface UpdateRefResponse {
  updated: boolean;
  ref_name: string;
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

/** One key handed out for a reference, as `list_grants` gives it. */
export interface GrantEntry {
  grant_id: string;
  ref_name: string;
  status: string;
  uses_count: number;
  max_uses: number | null;
  rate_limit_per_minute: number | null;
  expires_at: string | null;
  created_at: string;
  grantee_address?: string;
  owner_address?: string;
}

export interface GrantsListResponse {
  created: GrantEntry[];
  received: GrantEntry[];
}

export interface WalletAddress {
  address: string;
  address_type: string;
  verified: boolean;
  created_at: string;
}

export interface AddressesResponse {
  addresses: WalletAddress[];
}

export interface CreateGrantResponse {
  grant_id: string;
  grantee_address: string;
  ref_name: string;
  zorvw_token: string;
  expires_at: string;
}

export interface DiscoveredCredential {
  env_key: string;
  provider: string;
  masked_value: string;
  confidence: number | null;
  suggested_ref_name: string;
  suggested_upstream_url: string;
  suggested_inject_method: string;
  is_real: boolean;
  line_number: number;
}

export interface DiscoveredFile {
  path: string;
  relative_path: string;
  file_type: string;
  credentials: DiscoveredCredential[];
}

export interface ScanResult {
  root: string;
  files: DiscoveredFile[];
  total_credentials: number;
}

export interface MigrateRequest {
  file_path: string;
  env_key: string;
  ref_name: string;
  provider: string;
  upstream_url: string;
  inject_method: string;
}

export interface MigrateResult {
  env_key: string;
  ref_name: string;
  zorvw_token: string;
  file_updated: boolean;
  backup_path: string;
}

export interface MigrateError {
  env_key: string;
  ref_name: string;
  error: string;
}

export interface BatchMigrateResult {
  migrated: MigrateResult[];
  failed: MigrateError[];
  total: number;
}

export interface KeyCacheEntry {
  zorvw_key: string;
  env_key: string;
  file_path: string;
  created_at: string;
}

export type KeysCache = Record<string, KeyCacheEntry>;
