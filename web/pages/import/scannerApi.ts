import { ipc } from "../../api/apiClient";
import type { BatchMigrateResult, KeysCache, MigrateRequest, ScanResult } from "../../api/types";

export function scanCredentials(rootPath: string): Promise<ScanResult> {
  return ipc("scan_credentials", { root_path: rootPath });
}

export function migrateCredentials(requests: MigrateRequest[]): Promise<BatchMigrateResult> {
  return ipc("migrate_credentials", { requests });
}

export function getZorvKeys(): Promise<KeysCache> {
  return ipc("get_zorv_keys");
}
