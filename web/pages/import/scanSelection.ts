import type { BatchMigrateResult, DiscoveredFile, MigrateRequest, ScanResult } from "../../api/types";

/** A file's path, "::" and the credential's key: one checkbox per key and file. */
export function selectionKey(path: string, envKey: string): string {
  return `${path}::${envKey}`;
}

/** The keys of every real credential in the scan: what starts ticked. */
export function realKeys(result: ScanResult): Set<string> {
  const keys = new Set<string>();
  for (const file of result.files) {
    for (const credential of file.credentials) {
      if (credential.is_real) keys.add(selectionKey(file.path, credential.env_key));
    }
  }
  return keys;
}

export function realCount(result: ScanResult): number {
  return result.files.reduce((sum, file) => sum + realInFile(file), 0);
}

export function realInFile(file: DiscoveredFile): number {
  return file.credentials.filter((credential) => credential.is_real).length;
}

/** One request per ticked credential, in file order and then line order. */
export function migrateRequests(result: ScanResult, selected: ReadonlySet<string>): MigrateRequest[] {
  return result.files.flatMap((file) =>
    file.credentials
      .filter((credential) => selected.has(selectionKey(file.path, credential.env_key)))
      .map((credential) => ({
        file_path: file.path,
        env_key: credential.env_key,
        ref_name: credential.suggested_ref_name,
        provider: credential.provider,
        upstream_url: credential.suggested_upstream_url,
        inject_method: credential.suggested_inject_method,
      })),
  );
}

/** The title counts every credential, placeholders too, and keeps "credentials" plural. */
export function resultsTitle(result: ScanResult): string {
  const files = result.files.length;
  return `Found ${result.total_credentials} credentials in ${files} file${files === 1 ? "" : "s"}`;
}

export function credentialCountText(count: number): string {
  return `${count} credential${count === 1 ? "" : "s"}`;
}

export type ConfidenceLevel = "high" | "medium" | "low";

export function confidenceLevel(confidence: number | null): ConfidenceLevel {
  const value = confidence ?? 0;
  if (value >= 0.8) return "high";
  if (value >= 0.5) return "medium";
  return "low";
}

export type MigrationOutcome =
  | { kind: "complete"; title: "Migration Complete"; summary: string }
  | { kind: "partial"; title: "Migration Incomplete"; summary: string }
  | { kind: "failed"; title: "Migration Failed"; summary: string };

/** How a finished migration is headed: a batch with failures is never headed as a success. */
export function migrationOutcome({ migrated, failed }: Pick<BatchMigrateResult, "migrated" | "failed">): MigrationOutcome {
  const total = migrated.length + failed.length;
  if (failed.length === 0)
    return { kind: "complete", title: "Migration Complete", summary: `${migrated.length} migrated, 0 failed` };
  const summary = `${migrated.length} of ${total} migrated`;
  return migrated.length === 0
    ? { kind: "failed", title: "Migration Failed", summary }
    : { kind: "partial", title: "Migration Incomplete", summary };
}

/** "85% confidence": the share rounded half up. */
export function confidenceText(confidence: number | null): string {
  return `${Math.round((confidence ?? 0) * 100)}% confidence`;
}

export const scanProviderColors: Readonly<Record<string, string>> = {
  openai: "#10a37f",
  anthropic: "#d4a574",
  stripe: "#635bff",
  aws: "#ff9900",
  github: "#333",
  google_ai: "#4285f4",
  slack: "#4a154b",
  sendgrid: "#1a82e2",
  database: "#336791",
  unknown: "#6b7280",
};

export function scanProviderColor(provider: string): string {
  return Object.hasOwn(scanProviderColors, provider) ? scanProviderColors[provider] : scanProviderColors.unknown;
}

