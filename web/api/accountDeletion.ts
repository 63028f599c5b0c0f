import { hashPassword } from "./hashPassword";
import { apiError, ipc, toApiError } from "./apiClient";
import { clearSession } from "./authApi";

export interface DeleteAccountResponse {
  deleted: boolean;
  data_removed: string[];
}

/** Shown when the service answers without confirming that the account is gone. */
export const NOT_DELETED = "The account was not deleted. Please try again.";

export interface AccountDeleted {
  /** Why the stored session could not be removed, when it could not. */
  sessionError: string | null;
}

/**
 * Deletes the signed-in account. The password digest is salted with the
 * user name, as at sign-in, so it is the digest the service holds. Only an
 * answer whose `deleted` is true counts as a deletion; then the stored
 * session is removed, since its token died with the account. Rejects with
 * an `ApiError` when the account was not deleted.
 */
export async function deleteAccount(username: string, password: string): Promise<AccountDeleted> {
  const passwordHash = await hashPassword(password, username);
  const answer = await ipc<DeleteAccountResponse | null>("delete_account", { password_hash: passwordHash });
  if (answer?.deleted !== true) throw apiError("api_error", NOT_DELETED);
  try {
    await clearSession();
    return { sessionError: null };
  } catch (reason) {
    return { sessionError: toApiError(reason).message };
  }
}

/** What the user must be told after a deletion: null when the stored session went with the account. */
export function deletionNotice({ sessionError }: AccountDeleted): string | null {
  return sessionError === null ? null : `Account deleted, but the stored session could not be removed: ${sessionError}`;
}
