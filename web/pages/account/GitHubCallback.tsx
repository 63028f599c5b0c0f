import { useEffect, useRef, useState } from "react";
import { messageOr } from "../../api/apiClient";
import { saveSession, sessionFrom } from "../../api/authApi";
import { loginOAuth } from "../../api/commandsApi";
import type { LoginOAuthResponse, SessionRecord } from "../../api/types";
import styles from "./LoginScreen.module.css";

export const OAUTH_STATE_KEY = "github_oauth_state";

type Status = { kind: "pending" } | { kind: "error"; text: string };

/** Finishes a GitHub sign-in: checks the returned state, then signs in with the code. */
export default function GitHubCallback({ onAuthenticated }: { onAuthenticated: (session: SessionRecord) => void }) {
  const [status, setStatus] = useState<Status>({ kind: "pending" });
  const started = useRef(false);

  useEffect(() => {
    // The state entry is single-use; a second run must not find it gone and fail.
    if (started.current) return;
    started.current = true;

    const query = new URLSearchParams(window.location.search);
    const code = query.get("code");
    const state = query.get("state");
    let expected: string | null = null;
    try {
      expected = window.sessionStorage.getItem(OAUTH_STATE_KEY);
    } catch {
      expected = null;
    }
    if (!code || !state || state !== expected) {
      setStatus({ kind: "error", text: "Invalid OAuth callback. Please try again." });
      return;
    }
    window.sessionStorage.removeItem(OAUTH_STATE_KEY);

    void (async () => {
      try {
        const answer = await loginOAuth<LoginOAuthResponse>("github", code);
        const session = sessionFrom(answer);
        await saveSession(session);
        onAuthenticated(session);
      } catch (reason) {
        setStatus({ kind: "error", text: messageOr(reason, "GitHub login failed.") });
      }
    })();
  }, [onAuthenticated]);

  return (
    <div className={styles.screen}>
      <div className={styles.card}>
        <p
          className={`${styles.status} ${status.kind === "error" ? styles.statusError : styles.statusPending}`}
          role={status.kind === "error" ? "alert" : "status"}
        >
          {status.kind === "error" ? status.text : "Signing in with GitHub..."}
        </p>
      </div>
    </div>
  );
}
