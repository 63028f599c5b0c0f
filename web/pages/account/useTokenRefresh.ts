import { useEffect, useRef } from "react";
import { getSession, rotateToken, saveSession } from "../../api/authApi";
import type { SessionRecord } from "../../api/types";

export const ROTATION_AGE_MS = 79_200_000;
export const CHECK_INTERVAL_MS = 300_000;
export const RETRY_DELAY_MS = 30_000;
const ATTEMPTS = 2;

interface TokenRefreshOptions {
  isAuthenticated: boolean;
  onAuthExpired: () => void;
}

/** Keeps a signed-in user's API token younger than 22 hours. */
export function useTokenRefresh({ isAuthenticated, onAuthExpired }: TokenRefreshOptions): void {
  const rotating = useRef(false);
  const expiredRef = useRef(onAuthExpired);
  expiredRef.current = onAuthExpired;

  useEffect(() => {
    if (!isAuthenticated) return;
    const activation = { cancelled: false };
    const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

    const rotate = async (session: SessionRecord) => {
      rotating.current = true;
      for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
        if (activation.cancelled) return;
        try {
          const answer = await rotateToken();
          if (activation.cancelled) return;
          await saveSession({ ...session, api_token: answer.api_token, token_obtained_at: Date.now() });
          rotating.current = false;
          return;
        } catch {
          if (attempt < ATTEMPTS) await wait(RETRY_DELAY_MS);
        }
      }
      if (activation.cancelled) return;
      rotating.current = false;
      expiredRef.current();
    };

    const check = async () => {
      if (rotating.current) return;
      let session: SessionRecord | null;
      try {
        session = await getSession();
        if (!session || !session.api_token || activation.cancelled) return;
        const obtainedAt = session.token_obtained_at ?? 0;
        if (!obtainedAt) {
          await saveSession({ ...session, token_obtained_at: Date.now() });
          return;
        }
        if (Date.now() - obtainedAt < ROTATION_AGE_MS) return;
      } catch {
        return;
      }
      await rotate(session);
    };

    void check();
    const interval = setInterval(() => void check(), CHECK_INTERVAL_MS);
    return () => {
      activation.cancelled = true;
      clearInterval(interval);
      rotating.current = false;
    };
  }, [isAuthenticated]);
}
