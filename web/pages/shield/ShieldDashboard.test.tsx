import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SERVICE_BASE_URL } from "../../api/apiClient";
import type { ShieldSession } from "../../api/shieldApi";
import { renderInApp } from "../../test/render";
import { installShieldService, Refusal, type ShieldRequest } from "../../test/shieldService";
import ShieldDashboard, { PAIR_TIMEOUT_TEXT } from "./ShieldDashboard";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const session = (id: string, status: "active" | "locked" = "active"): ShieldSession => ({
  id,
  domain: `${id}.test`,
  status,
  cookie_count: 3,
  captured_at: new Date().toISOString(),
  profile_id: null,
});

/** A small Shield account: the key appears after `keyAfterPolls` activation answers. */
function account({ hasKey = true, sessions = [] as ShieldSession[], keyAfterPolls = Infinity, refuseLock = new Set<string>() } = {}) {
  const state = { hasKey, sessions, activations: 0 };
  const respond = (r: ShieldRequest) => {
    if (r.path === "/_wallet/shield/activate") {
      state.activations += 1;
      if (state.activations > keyAfterPolls) state.hasKey = true;
      return { has_shield_key: state.hasKey, user_id: "u1" };
    }
    if (r.path === "/_wallet/shield/pair-code") return { code: "A B&C" };
    if (r.path === "/_wallet/shield/sessions") return { sessions: state.sessions.map((s) => ({ ...s })), total: state.sessions.length };
    if (r.path === "/_wallet/shield/credentials") return { credentials: [], total: 7 };
    if (r.path === "/_wallet/shield/audit") return { events: [{ id: "e1", action: "device_revoke", domain: null, profile_id: null, actor: "user", created_at: new Date().toISOString() }], total: 1 };
    const status = r.path.match(/^\/_wallet\/shield\/sessions\/([^/]+)\/status$/);
    if (status) {
      if (refuseLock.has(status[1])) return new Refusal(500, "no");
      state.sessions = state.sessions.map((s) => (s.id === status[1] ? { ...s, status: (r.body as { status: "locked" }).status } : s));
      return { id: status[1] };
    }
    return new Refusal(404, "unknown route");
  };
  return { state, respond };
}

const polls = (requests: ShieldRequest[]) => requests.filter((r) => r.path === "/_wallet/shield/activate").length - 1;

async function startPairing() {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  await userEvent.click(await screen.findByRole("button", { name: "Connect Shield Extension" }));
  await screen.findByRole("button", { name: "Waiting for extension..." });
}

async function tick(times = 1) {
  for (let i = 0; i < times; i += 1) {
    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
  }
}

describe("first load", () => {
  it("shows onboarding for an account with a key but no sessions, and the figures once there are sessions", async () => {
    installShieldService(account().respond);
    const first = renderInApp(<ShieldDashboard />, "/shield");
    expect(await screen.findByRole("button", { name: "Connect Shield Extension" })).toBeEnabled();
    first.unmount();

    const { requests } = installShieldService(account({ sessions: [session("a"), session("b", "locked")] }).respond);
    renderInApp(<ShieldDashboard />, "/shield");
    expect(await screen.findByText("Extension Connected")).toBeInTheDocument();
    expect(screen.getByText("Saved Passwords").previousSibling).toHaveTextContent("7");
    expect(screen.getByText("device_revoke")).toHaveClass(/badgeGray/);
    expect(screen.getByText("—")).toBeInTheDocument();
    expect(requests.find((r) => r.path === "/_wallet/shield/audit")?.query.toString()).toBe("limit=5");
  });
});

describe("a failed load", () => {
  const ACTIVATE = "/_wallet/shield/activate";
  const SESSIONS = "/_wallet/shield/sessions";
  const CREDENTIALS = "/_wallet/shield/credentials";
  const AUDIT = "/_wallet/shield/audit";

  it.each([
    ["the session list", [SESSIONS]],
    ["the credential list", [CREDENTIALS]],
    ["the audit list", [AUDIT]],
    ["every list", [SESSIONS, CREDENTIALS, AUDIT]],
    ["the activation", [ACTIVATE]],
  ])("of %s shows a paired account the failure and a retry, not the pairing", async (_, failing) => {
    const { respond } = account({ sessions: [session("a")] });
    const down = new Set(failing);
    installShieldService((r) => (down.has(r.path) ? new Refusal(503, "Shield is resting") : respond(r)));
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldDashboard />, "/shield");
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load Shield: Shield is resting");
    expect(screen.queryByRole("button", { name: "Connect Shield Extension" })).not.toBeInTheDocument();

    down.clear();
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Extension Connected")).toBeInTheDocument();
    expect(screen.getByText("Saved Passwords").previousSibling).toHaveTextContent("7");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("of the lists still offers the pairing to an account that is not paired", async () => {
    const { respond } = account({ hasKey: false });
    installShieldService((r) => (r.path === SESSIONS ? new Refusal(503, "Shield is resting") : respond(r)));
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldDashboard />, "/shield");
    expect(await screen.findByRole("button", { name: "Connect Shield Extension" })).toBeEnabled();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("of the lists once the pairing found the key shows the failure and a retry", async () => {
    const { respond } = account({ hasKey: false, sessions: [session("a")], keyAfterPolls: 1 });
    let listsDown = false;
    installShieldService((r) => (listsDown && r.path === SESSIONS ? new Refusal(503, "Shield is resting") : respond(r)), {
      "plugin:shell|open": () => null,
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldDashboard />, "/shield");
    await startPairing();
    listsDown = true;
    await tick(1);
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load Shield: Shield is resting");

    listsDown = false;
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Extension Connected")).toBeInTheDocument();
  });
});

describe("pairing", () => {
  it("hands the browser the address with the code URL-encoded and stops polling once the key is there", async () => {
    const { state, respond } = account({ sessions: [session("a")], hasKey: false, keyAfterPolls: 3 });
    const { requests, shell } = installShieldService(respond, { "plugin:shell|open": () => null });
    renderInApp(<ShieldDashboard />, "/shield");
    await startPairing();
    expect(shell.callsOf("plugin:shell|open")).toEqual([{ path: `${SERVICE_BASE_URL}/_wallet/shield/pair?code=A%20B%26C` }]);
    expect(requests.find((r) => r.path === "/_wallet/shield/pair-code")?.body).toEqual({});

    await tick(2);
    expect(polls(requests)).toBe(2);
    expect(screen.queryByText("Extension Connected")).not.toBeInTheDocument();
    await tick(1);
    expect(await screen.findByText("Extension Connected")).toBeInTheDocument();
    expect(state.hasKey).toBe(true);
    await tick(5);
    expect(polls(requests)).toBe(3);
  });

  it("polls 31 times, then says the extension did not connect", async () => {
    const { requests } = installShieldService(account({ hasKey: false }).respond, { "plugin:shell|open": () => null });
    renderInApp(<ShieldDashboard />, "/shield");
    await startPairing();
    await tick(30);
    expect(screen.queryByText(PAIR_TIMEOUT_TEXT)).not.toBeInTheDocument();
    await tick(1);
    expect(await screen.findByText(PAIR_TIMEOUT_TEXT)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Connect Shield Extension" })).toBeEnabled();
    await tick(3);
    expect(polls(requests)).toBe(31);
  });

  it("takes a key found on the 31st poll without a timeout message", async () => {
    installShieldService(account({ hasKey: false, sessions: [session("a")], keyAfterPolls: 31 }).respond, {
      "plugin:shell|open": () => null,
    });
    renderInApp(<ShieldDashboard />, "/shield");
    await startPairing();
    await tick(31);
    expect(await screen.findByText("Extension Connected")).toBeInTheDocument();
    expect(screen.queryByText(PAIR_TIMEOUT_TEXT)).not.toBeInTheDocument();
  });

  it("keeps polling through failed polls", async () => {
    let activations = 0;
    const { respond } = account({ hasKey: false, sessions: [session("a")] });
    installShieldService(
      (r) => {
        if (r.path !== "/_wallet/shield/activate") return respond(r);
        activations += 1;
        if (activations === 1) return { has_shield_key: false, user_id: "u1" };
        return activations < 4 ? new Refusal(502, "busy") : { has_shield_key: true, user_id: "u1" };
      },
      { "plugin:shell|open": () => null },
    );
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldDashboard />, "/shield");
    await startPairing();
    await tick(3);
    expect(await screen.findByText("Extension Connected")).toBeInTheDocument();
    expect(log).toHaveBeenCalledWith("[Shield] keep polling", expect.anything());
  });

  it("shows the address to copy when the browser hand-off is refused", async () => {
    installShieldService(account({ hasKey: false }).respond, {
      "plugin:shell|open": () => {
        throw "no browser";
      },
    });
    renderInApp(<ShieldDashboard />, "/shield");
    await startPairing();
    expect(screen.getByTestId("pairing-address")).toHaveTextContent(`${SERVICE_BASE_URL}/_wallet/shield/pair?code=A%20B%26C`);
    expect(screen.getByRole("button", { name: "Copy the pairing address" })).toBeInTheDocument();
  });

  it("says Failed to open pairing URL when the service refuses a code", async () => {
    const { respond } = account({ hasKey: false });
    installShieldService((r) => (r.path === "/_wallet/shield/pair-code" ? new Refusal(500, "down") : respond(r)));
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldDashboard />, "/shield");
    await userEvent.click(await screen.findByRole("button", { name: "Connect Shield Extension" }));
    expect(await screen.findByText("Failed to open pairing URL")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Connect Shield Extension" })).toBeEnabled();
  });
});

describe("Lock All", () => {
  async function lockAll(refuseLock: Set<string>) {
    const { state, respond } = account({ sessions: [session("a"), session("b"), session("c", "locked")], refuseLock });
    const { requests } = installShieldService(respond);
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldDashboard />, "/shield");
    await userEvent.click(await screen.findByRole("button", { name: "Lock All" }));
    expect(screen.getByRole("dialog")).toHaveTextContent("All 2 active sessions will be locked.");
    const listsBefore = requests.filter((r) => r.path === "/_wallet/shield/sessions").length;
    await userEvent.click(screen.getByRole("button", { name: "Lock Everything" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    const reloads = requests.filter((r) => r.path === "/_wallet/shield/sessions").length - listsBefore - 1;
    return { state, reloads };
  }

  it("locks every active session and shows the new counts", async () => {
    const { state, reloads } = await lockAll(new Set());
    expect(state.sessions.map((s) => s.status)).toEqual(["locked", "locked", "locked"]);
    expect(reloads).toBe(1);
    expect(screen.getByText("Locked").previousSibling).toHaveTextContent("3");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("after a partial failure reloads the lists and says how many were locked", async () => {
    const { reloads } = await lockAll(new Set(["b"]));
    expect(reloads).toBe(1);
    expect(screen.getByRole("alert")).toHaveTextContent("Lock All locked 1 of 2 sessions; 1 failed");
    expect(screen.getByText("Locked").previousSibling).toHaveTextContent("2");
  });

  it("when every lock fails says Lock All failed", async () => {
    const { reloads } = await lockAll(new Set(["a", "b"]));
    expect(reloads).toBe(0);
    expect(screen.getByRole("alert")).toHaveTextContent(/^Lock All failed$/);
  });
});
