import { clearSession } from "../../api/authApi";
import type { SessionRecord } from "../../api/types";

// A sign-in that waits for its second factor has its session stored already
// (the verify call authenticates with it), yet that session opens nothing
// else. The mark lets the next start recognise it if the window went away at
// that step. It names the session by user and time, never by its token.
const PENDING_KEY = "zorv_pending_sign_in";

interface PendingMark {
  user_id: string;
  token_obtained_at: number | null;
}

function readMark(): PendingMark | null {
  try {
    const text = window.localStorage.getItem(PENDING_KEY);
    const mark = text ? (JSON.parse(text) as unknown) : null;
    return mark && typeof mark === "object" && typeof (mark as PendingMark).user_id === "string"
      ? (mark as PendingMark)
      : null;
  } catch {
    return null;
  }
}

export function markPending(session: SessionRecord): void {
  const mark: PendingMark = { user_id: session.user_id, token_obtained_at: session.token_obtained_at ?? null };
  try {
    window.localStorage.setItem(PENDING_KEY, JSON.stringify(mark));
  } catch {
    // Without storage the mark is lost; leaving the screen still clears the session.
  }
}

export function clearPendingMark(): void {
  try {
    window.localStorage.removeItem(PENDING_KEY);
  } catch {
    // Nothing was stored.
  }
}

/** Removes a pending session from the store; the mark stays if that fails, so the next start tries again. */
export async function discardPendingSession(): Promise<void> {
  try {
    await clearSession();
  } catch {
    return;
  }
  clearPendingMark();
}

/**
 * The stored session, unless it is one still waiting for its second factor:
 * that one is removed and counts as no session.
 */
export async function usableSession(stored: SessionRecord | null): Promise<SessionRecord | null> {
  const mark = readMark();
  if (!mark) return stored;
  const pending =
    stored !== null &&
    stored.user_id === mark.user_id &&
    (stored.token_obtained_at ?? null) === mark.token_obtained_at;
  if (!pending) {
    clearPendingMark();
    return stored;
  }
  await discardPendingSession();
  return null;
}
