import { clearTokenCache, ipc } from "./apiClient";
import type { LoginResponse, RegisterResponse, RotateTokenResponse, SessionRecord } from "./types";

export function register(username: string, passwordHash: string): Promise<RegisterResponse> {
  return ipc("register", { username, password_hash: passwordHash });
}

export function login(username: string, passwordHash: string): Promise<LoginResponse> {
  return ipc("login", { username, password_hash: passwordHash });
}

export function rotateToken(): Promise<RotateTokenResponse> {
  return ipc("rotate_token");
}

// The direct path keeps a short copy of the token; a saved or cleared session
// must not be shadowed by it, so the copy goes on both sides of the call.
function withFreshToken<T>(call: () => Promise<T>): Promise<T> {
  clearTokenCache();
  return call().finally(clearTokenCache);
}

export function saveSession(session: SessionRecord): Promise<null> {
  return withFreshToken(() => ipc("save_session", { ...session }));
}

export function clearSession(): Promise<null> {
  return withFreshToken(() => ipc("clear_session"));
}

/** The session to store for a sign-in answer, stamped with the time it was obtained. */
export function sessionFrom(answer: Pick<SessionRecord, "api_token" | "user_id" | "username" | "tier">): SessionRecord {
  return {
    api_token: answer.api_token,
    user_id: answer.user_id,
    username: answer.username,
    tier: answer.tier,
    token_obtained_at: Date.now(),
  };
}

export function getSession(): Promise<SessionRecord | null> {
  return ipc("get_session");
}
