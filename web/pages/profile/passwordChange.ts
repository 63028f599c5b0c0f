import { messageOr } from "../../api/apiClient";
import { updateProfile } from "../../api/commandsApi";
import { hashPassword } from "../../api/hashPassword";

export const MIN_PASSWORD_LENGTH = 8;
export const SHIELD_REWRAP_FAILED = "Failed to re-encrypt Shield keys. Password NOT changed.";
export const PASSWORD_CHANGE_FAILED = "Failed to change password.";

export interface PasswordChange {
  /** The account's user name: the salt of both digests. */
  username: string;
  currentPassword: string;
  newPassword: string;
}

/**
 * The Shield step of a password change. It looks up whether the account has
 * a Shield key; without one it resolves false and does nothing else. With
 * one it re-encrypts the key for the new password, calls `commit` to change
 * the password at the service, puts the old key back when the key update or
 * `commit` fails (and then rejects), and resolves true once the password has
 * changed.
 */
export type ShieldKeyStep = (change: PasswordChange, commit: () => Promise<void>) => Promise<boolean>;

/** Why the form refuses to start a change, or null when it may. */
export function passwordChangeRefusal(newPassword: string, confirmation: string): string | null {
  if (newPassword !== confirmation) return "New passwords do not match.";
  if (newPassword.length < MIN_PASSWORD_LENGTH) return `New password must be at least ${MIN_PASSWORD_LENGTH} characters.`;
  return null;
}

/**
 * Changes the account's password: both passwords leave the page only as
 * digests salted with the user name. Rejects with the text to show.
 */
export async function changePassword(change: PasswordChange, shieldKeyStep?: ShieldKeyStep): Promise<void> {
  let commit: () => Promise<void>;
  try {
    const currentHash = await hashPassword(change.currentPassword, change.username);
    const newHash = await hashPassword(change.newPassword, change.username);
    commit = async () => {
      await updateProfile({ current_password_hash: currentHash, new_password_hash: newHash });
    };
  } catch (reason) {
    throw new Error(messageOr(reason, PASSWORD_CHANGE_FAILED));
  }

  if (shieldKeyStep) {
    let changed: boolean;
    try {
      changed = await shieldKeyStep(change, commit);
    } catch (reason) {
      console.error("Shield re-wrap failed:", reason);
      // The page's own failures (a key that does not decrypt) say what went
      // wrong; a refusal of the service means nothing was changed.
      throw new Error(reason instanceof Error ? reason.message : SHIELD_REWRAP_FAILED);
    }
    if (changed) return;
  }

  try {
    await commit();
  } catch (reason) {
    throw new Error(messageOr(reason, PASSWORD_CHANGE_FAILED));
  }
}
