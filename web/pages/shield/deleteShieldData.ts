import {
  shieldCredentialDelete,
  shieldCredentialsList,
  shieldProfileDelete,
  shieldProfilesList,
  shieldSessionDelete,
  shieldSessionsList,
} from "../../api/shieldApi";

export interface DeleteProgress {
  deleted: number;
  total: number;
}

export interface DeleteOutcome extends DeleteProgress {
  failed: number;
}

interface Step {
  records: number;
  run: () => Promise<unknown>;
}

/**
 * Deletes every Shield record the service lists, one after another:
 * sessions, saved passwords (one call per site), then profiles. A failed
 * deletion is counted and the rest still run; the account is never touched.
 */
export async function deleteShieldData(onProgress: (progress: DeleteProgress) => void = () => {}): Promise<DeleteOutcome> {
  const [sessions, credentials, profiles] = await Promise.all([
    shieldSessionsList(),
    shieldCredentialsList(),
    shieldProfilesList(),
  ]);
  const perDomain = new Map<string, number>();
  for (const credential of credentials.credentials) {
    perDomain.set(credential.domain, (perDomain.get(credential.domain) ?? 0) + 1);
  }
  const steps: Step[] = [
    ...sessions.sessions.map((session) => ({ records: 1, run: () => shieldSessionDelete(session.id) })),
    ...[...perDomain].map(([domain, records]) => ({ records, run: () => shieldCredentialDelete(domain) })),
    ...profiles.profiles.map((profile) => ({ records: 1, run: () => shieldProfileDelete(profile.id) })),
  ];
  const total = steps.reduce((sum, step) => sum + step.records, 0);
  let deleted = 0;
  let failed = 0;
  onProgress({ deleted, total });
  for (const step of steps) {
    try {
      await step.run();
      deleted += step.records;
    } catch (err) {
      console.error("Delete failed:", err);
      failed += step.records;
    }
    onProgress({ deleted, total });
  }
  return { deleted, total, failed };
}

export function deleteOutcomeText({ deleted, total, failed }: DeleteOutcome): string {
  const counted = `Deleted ${deleted} of ${total} Shield records`;
  return failed === 0 ? counted : `${counted}; ${failed} could not be deleted`;
}
