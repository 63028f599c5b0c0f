import { Cloud, CloudOff, KeyRound, LogOut } from "lucide-react";
import { toApiError } from "../api/apiClient";
import { clearSession } from "../api/authApi";
import { useOnlineStatus } from "../api/useOnlineStatus";
import { StatusDot } from "../ui/StatusDot";
import { Tooltip } from "../ui/Tooltip";
import { useRefsCount, useSession, useSignOut } from "./SessionMachine";
import styles from "./StatusBar.module.css";
import { isPremiumTier } from "./tier";

export function StatusBar() {
  const session = useSession();
  const refCount = useRefsCount();
  const signOut = useSignOut();
  const { isOnline } = useOnlineStatus();

  const logout = async () => {
    let notice: string | null = null;
    try {
      await clearSession();
    } catch (reason) {
      // The user still leaves the shell, but must know the stored session may
      // bring them back on the next start.
      notice = `Signed out, but the stored session could not be removed: ${toApiError(reason).message}`;
    }
    signOut(notice);
  };

  return (
    <footer className={styles.bar} role="status" aria-live="polite" aria-label="Application status">
      <div className={styles.side}>
        {isOnline ? (
          <Tooltip content="Connected to cloud">
            <span className={styles.group}>
              <StatusDot status="healthy" pulse={false} label="Cloud connected" />
              <Cloud size={12} aria-hidden="true" />
              <span>{session?.tier || "free"}</span>
            </span>
          </Tooltip>
        ) : (
          <Tooltip content="Offline — showing cached data">
            <span className={styles.group}>
              <StatusDot status="error" pulse label="Offline" />
              <CloudOff size={12} aria-hidden="true" />
              <span>{isPremiumTier(session?.tier) ? "offline (cached)" : "offline"}</span>
            </span>
          </Tooltip>
        )}
        <span className={styles.separator} aria-hidden="true" />
        <Tooltip content={`${refCount}${refCount === 1 ? " ref" : " refs"}`}>
          <span className={styles.group}>
            <KeyRound size={12} aria-hidden="true" />
            <span>{refCount}</span>
          </span>
        </Tooltip>
      </div>
      {session && (
        <div className={styles.side}>
          <Tooltip content={`Logged in as ${session.username}`}>
            <span className={styles.group}>{session.username}</span>
          </Tooltip>
          <span className={styles.separator} aria-hidden="true" />
          <Tooltip content="Logout">
            <button type="button" className={styles.logout} aria-label="Logout" onClick={() => void logout()}>
              <LogOut size={12} aria-hidden="true" />
              <span className="sr-only">Logout</span>
            </button>
          </Tooltip>
        </div>
      )}
    </footer>
  );
}
