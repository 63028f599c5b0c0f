import { ipc } from "../../api/apiClient";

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

export function scanCredentials(rootPath: string): Promise<ScanResult> {
  return ipc("scan_credentials", { root_path: rootPath });
}

export function migrateCredentials(requests: MigrateRequest[]): Promise<BatchMigrateResult> {
  return ipc("migrate_credentials", { requests });
}

export function getZorvKeys(): Promise<KeysCache> {
  return ipc("get_zorv_keys");
}
