import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installBridge, type Handler } from "../../test/bridge";
import GitHubCallback, { OAUTH_STATE_KEY } from "./GitHubCallback";

function arrive(search: string, storedState: string | null, handlers: Record<string, Handler> = {}) {
  window.history.replaceState(null, "", `/auth/github/callback${search}`);
  if (storedState !== null) window.sessionStorage.setItem(OAUTH_STATE_KEY, storedState);
  const bridge = installBridge({ save_session: () => null, ...handlers });
  const onAuthenticated = vi.fn();
  render(<GitHubCallback onAuthenticated={onAuthenticated} />);
  return { bridge, onAuthenticated };
}

describe("GitHubCallback", () => {
  it.each([
    { why: "no code", search: "?state=s1", stored: "s1" },
    { why: "no state", search: "?code=c1", stored: "s1" },
    { why: "a state that differs", search: "?code=c1&state=s2", stored: "s1" },
    { why: "no stored state", search: "?code=c1&state=s1", stored: null },
  ])("refuses a callback with $why without signing in", async ({ search, stored }) => {
    const { bridge, onAuthenticated } = arrive(search, stored);
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("Invalid OAuth callback. Please try again.");
    expect(bridge.callsOf("login_oauth")).toEqual([]);
    expect(onAuthenticated).not.toHaveBeenCalled();
  });

  it.each([
    {
      why: "the service's message",
      login: () => Promise.reject({ code: "unknown", message: "Authentication failed: bad code", fix_command: null }),
      shown: "Authentication failed: bad code",
    },
    { why: "the fallback for a failure without one", login: () => Promise.reject({ code: "unknown" }), shown: "GitHub login failed." },
  ])("shows $why when the sign-in fails, and saves nothing", async ({ login, shown }) => {
    const { bridge, onAuthenticated } = arrive("?code=c1&state=s1", "s1", { login_oauth: login });
    expect(screen.getByRole("status")).toHaveTextContent("Signing in with GitHub...");
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(bridge.callsOf("login_oauth")).toEqual([{ provider: "github", token: "c1" }]);
    expect(bridge.callsOf("save_session")).toEqual([]);
    expect(onAuthenticated).not.toHaveBeenCalled();
    // The state is single-use: it is gone even though the sign-in failed.
    await waitFor(() => expect(window.sessionStorage.getItem(OAUTH_STATE_KEY)).toBeNull());
  });
});
