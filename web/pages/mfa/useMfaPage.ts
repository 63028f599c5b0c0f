import { useEffect, useRef, useState } from "react";
import { messageOr } from "../../api/apiClient";
import { downloadText } from "../../api/download";
import { mfaDisable, mfaEnroll, mfaStatus, mfaVerify } from "../../api/commandsApi";
import { useCommandQuery } from "../../api/useCommandQuery";
import { useSession } from "../../shell/SessionMachine";
import { useFlash } from "../../ui/useFlash";
import { hashPassword } from "../../api/hashPassword";
import type { MfaStatus } from "../profile/records";
import { codeDigits, RECOVERY_FILE_NAME, recoveryCodesFile } from "./recoveryFile";

export type MfaView = "idle" | "setup" | "recovery" | "enabled";
export const COPIED_MS = 2000;

export interface Enrolment {
  secret: string;
  uri: string;
  recovery_codes?: string[];
}

const fetchStatus = () => mfaStatus<MfaStatus>();

/** The enrolment's recovery codes that are text; the service's answer is not trusted for its shape. */
function recoveryCodesOf(enrolment: Enrolment | null): string[] {
  const codes: unknown = enrolment?.recovery_codes;
  return Array.isArray(codes) ? codes.filter((code): code is string => typeof code === "string") : [];
}

/** The two-factor screen's state and actions. */
export function useMfaPage() {
  const status = useCommandQuery(fetchStatus);
  const session = useSession();
  const [view, setView] = useState<MfaView>("idle");
  const [enrolment, setEnrolment] = useState<Enrolment | null>(null);
  const [code, setCodeText] = useState("");
  const [recoveryCodes, setRecoveryCodes] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [enrolling, setEnrolling] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [disabling, setDisabling] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [disablePassword, setDisablePassword] = useState("");
  const [disableCode, setDisableCodeText] = useState("");
  const [lastCopied, setLastCopied] = useState<"uri" | "secret" | null>(null);
  const [copiedShown, flashCopied] = useFlash(COPIED_MS);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Recovery codes are shown once: a status reload while they are on screen
  // must not take them away before the user has pressed "Done".
  useEffect(() => {
    if (status.data?.mfa_enabled === true) setView((current) => (current === "recovery" ? current : "enabled"));
  }, [status.data]);

  const whileMounted = (apply: () => void) => {
    if (mounted.current) apply();
  };

  const startEnrolment = async () => {
    if (enrolling) return;
    setEnrolling(true);
    setError(null);
    try {
      const answer = await mfaEnroll<Enrolment>();
      whileMounted(() => {
        setEnrolment(answer);
        setView("setup");
      });
    } catch (reason) {
      whileMounted(() => setError(messageOr(reason, "Failed to start MFA enrollment.")));
    } finally {
      whileMounted(() => setEnrolling(false));
    }
  };

  const verify = async () => {
    if (verifying || code.length !== 6) return;
    setVerifying(true);
    setError(null);
    try {
      const answer = await mfaVerify(code);
      whileMounted(() => {
        const activated = (answer as { mfa_activated?: unknown }).mfa_activated === true;
        if (answer.verified === true && activated) {
          // The codes are shown once, and only when there are some to show.
          const codes = recoveryCodesOf(enrolment);
          if (codes.length === 0) {
            done();
          } else {
            setRecoveryCodes(codes);
            setView("recovery");
          }
        } else {
          setError("Invalid code. Please try again.");
        }
      });
    } catch (reason) {
      whileMounted(() => setError(messageOr(reason, "Verification failed. Please try again.")));
    } finally {
      whileMounted(() => setVerifying(false));
    }
  };

  const copy = async (which: "uri" | "secret") => {
    if (!enrolment) return;
    try {
      await navigator.clipboard.writeText(which === "uri" ? enrolment.uri : enrolment.secret);
    } catch {
      return;
    }
    setLastCopied(which);
    flashCopied();
  };

  const downloadCodes = async () => {
    setError(null);
    try {
      await downloadText(RECOVERY_FILE_NAME, recoveryCodesFile(recoveryCodes, new Date()), "text/plain");
    } catch {
      whileMounted(() => setError("Failed to save the recovery codes. Try again, or copy them by hand."));
    }
  };

  const done = () => {
    setView("enabled");
    setEnrolment(null);
    setCodeText("");
    setRecoveryCodes([]);
    void status.refetch();
  };

  const closeDialog = () => {
    setDialogOpen(false);
    setDisablePassword("");
    setDisableCodeText("");
  };

  const disable = async () => {
    if (disabling || disablePassword === "" || disableCode.length !== 6) return;
    setDisabling(true);
    setError(null);
    try {
      const hash = await hashPassword(disablePassword, session?.username ?? "");
      await mfaDisable(hash, disableCode);
      whileMounted(() => {
        setView("idle");
        void status.refetch();
      });
    } catch (reason) {
      whileMounted(() => setError(messageOr(reason, "Failed to disable MFA.")));
    } finally {
      whileMounted(() => {
        closeDialog();
        setDisabling(false);
      });
    }
  };

  return {
    status,
    view,
    enrolment,
    code,
    setCode: (text: string) => setCodeText(codeDigits(text)),
    recoveryCodes,
    error,
    enrolling,
    verifying,
    disabling,
    dialogOpen,
    openDialog: () => setDialogOpen(true),
    closeDialog,
    disablePassword,
    setDisablePassword,
    disableCode,
    setDisableCode: (text: string) => setDisableCodeText(codeDigits(text)),
    copied: copiedShown ? lastCopied : null,
    startEnrolment,
    verify,
    copy,
    downloadCodes,
    done,
    disable,
  };
}
