import { useEffect, useRef, useState } from "react";
import { deleteAccount, deletionNotice } from "../../api/accountDeletion";
import { messageOr } from "../../api/apiClient";
import { emailVerifySend, getProfile, mfaStatus, updateProfile } from "../../api/commandsApi";
import { useCommandQuery } from "../../api/useCommandQuery";
import { useSession, useSignOut } from "../../shell/SessionMachine";
import { useFlash } from "../../ui/useFlash";
import { rewrapShieldKey } from "../../api/shieldCrypto";
import { changePassword, passwordChangeRefusal } from "./passwordChange";
import type { MfaStatus, ProfileResponse } from "./records";

export const SAVED_MS = 2000;

const fetchProfile = () => getProfile<ProfileResponse>();
const fetchMfaStatus = () => mfaStatus<MfaStatus>();

type Field = "email" | "display_name";
const FIELD_FAILURES: Record<Field, string> = {
  email: "Failed to update email.",
  display_name: "Failed to update display name.",
};

function useFieldSave(field: Field, stored: string, reload: () => void, setError: (text: string | null) => void) {
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const [saved, flashSaved] = useFlash(SAVED_MS);
  const running = useRef(false);

  const save = async () => {
    // An empty field would send nothing and change nothing, so it is not offered.
    if (running.current || text === "" || text === stored) return;
    running.current = true;
    setSaving(true);
    setError(null);
    try {
      await updateProfile({ [field]: text });
      flashSaved();
      reload();
    } catch (reason) {
      setError(messageOr(reason, FIELD_FAILURES[field]));
    } finally {
      running.current = false;
      setSaving(false);
    }
  };

  return { text, setText, saving, saved, save, canSave: !saving && text !== "" && text !== stored };
}

/** The profile screen's data and actions. */
export function useProfilePage() {
  const profileQuery = useCommandQuery(fetchProfile);
  const mfaQuery = useCommandQuery(fetchMfaStatus);
  const session = useSession();
  const signOut = useSignOut();
  const profile = profileQuery.data;
  const [error, setError] = useState<string | null>(null);
  const reload = () => void profileQuery.refetch();

  const email = useFieldSave("email", profile?.email ?? "", reload, setError);
  const displayName = useFieldSave("display_name", profile?.display_name ?? "", reload, setError);
  const { setText: setEmailText } = email;
  const { setText: setNameText } = displayName;
  useEffect(() => {
    if (!profile) return;
    setEmailText(profile.email ?? "");
    setNameText(profile.display_name ?? "");
  }, [profile, setEmailText, setNameText]);

  const [sendingVerification, setSendingVerification] = useState(false);
  const [verificationSent, setVerificationSent] = useState(false);
  const sendVerification = async () => {
    if (sendingVerification) return;
    setSendingVerification(true);
    setError(null);
    try {
      await emailVerifySend();
      setVerificationSent(true);
    } catch (reason) {
      setError(messageOr(reason, "Failed to send verification email."));
    } finally {
      setSendingVerification(false);
    }
  };

  const username = profile?.username ?? session?.username ?? "";

  const [passwords, setPasswords] = useState({ current: "", next: "", confirm: "" });
  const [changingPassword, setChangingPassword] = useState(false);
  const [passwordChanged, flashPasswordChanged] = useFlash(SAVED_MS);
  const canChangePassword =
    !changingPassword &&
    passwords.current !== "" &&
    passwords.next !== "" &&
    passwords.confirm !== "" &&
    passwordChangeRefusal(passwords.next, passwords.confirm) === null;
  const submitPasswordChange = async () => {
    if (changingPassword) return;
    setError(null);
    const refusal = passwordChangeRefusal(passwords.next, passwords.confirm);
    if (refusal) {
      setError(refusal);
      return;
    }
    setChangingPassword(true);
    try {
      // The Shield master key is wrapped with a key derived from the password:
      // it is re-wrapped with the new one, or the change does not happen.
      await changePassword({ username, currentPassword: passwords.current, newPassword: passwords.next }, rewrapShieldKey);
      flashPasswordChanged();
      setPasswords({ current: "", next: "", confirm: "" });
    } catch (reason) {
      setError(messageOr(reason, "Failed to change password."));
    } finally {
      setChangingPassword(false);
    }
  };

  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deletePassword, setDeletePassword] = useState("");
  const [deleting, setDeleting] = useState(false);
  const closeDelete = () => {
    setDeleteOpen(false);
    setDeletePassword("");
  };
  const submitDelete = async () => {
    if (deleting || deletePassword === "") return;
    setDeleting(true);
    setError(null);
    try {
      // The account is gone and its token with it: the sign-in screen shows
      // even when the stored copy of the session could not be removed.
      signOut(deletionNotice(await deleteAccount(username, deletePassword)));
    } catch (reason) {
      setError(messageOr(reason, "Failed to delete account."));
    } finally {
      setDeleting(false);
      closeDelete();
    }
  };

  return {
    profileQuery,
    profile,
    mfa: mfaQuery.error && !mfaQuery.data ? undefined : mfaQuery.data,
    error,
    email,
    displayName,
    sendingVerification,
    verificationSent,
    sendVerification,
    passwords,
    setPasswords,
    changingPassword,
    passwordChanged,
    canChangePassword,
    submitPasswordChange,
    deleteOpen,
    openDelete: () => setDeleteOpen(true),
    closeDelete,
    deletePassword,
    setDeletePassword,
    deleting,
    submitDelete,
  };
}
