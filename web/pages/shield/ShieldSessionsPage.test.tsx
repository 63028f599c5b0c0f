import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShieldProfile, ShieldSession } from "../../api/shieldApi";
import { renderInApp } from "../../test/render";
import { deferred, installShieldService, Refusal, type ShieldRequest } from "../../test/shieldService";
import ShieldSessionsPage, { killConfirmed } from "./ShieldSessionsPage";

afterEach(() => vi.unstubAllGlobals());

const session = (id: string, domain: string, status: "active" | "locked", profile_id: string | null = null): ShieldSession => ({
  id,
  domain,
  status,
  cookie_count: 4,
  captured_at: new Date(Date.now() - 5 * 60_000).toISOString(),
  profile_id,
});

const PROFILES: ShieldProfile[] = [
  { id: "p1", name: "Work", icon: "💼", is_disposable: false, ttl_expires_at: null },
  { id: "p2", name: "Bare", icon: null, is_disposable: false, ttl_expires_at: null },
];

function account(list: ShieldSession[] = [session("s1", "github.com", "active"), session("s2", "mail.test", "locked", "p1")]) {
  const state = { sessions: list };
  const respond = (r: ShieldRequest): unknown => {
    if (r.path === "/_wallet/shield/profiles") return { profiles: PROFILES };
    if (r.path === "/_wallet/shield/sessions") {
      const profile = r.query.get("profile_id");
      const shown = state.sessions.filter((s) => profile === null || s.profile_id === profile);
      return { sessions: shown, total: shown.length };
    }
    const one = r.path.match(/^\/_wallet\/shield\/sessions\/([^/]+)(\/status)?$/);
    if (one) {
      const found = state.sessions.find((s) => s.id === one[1]);
      if (!found) return new Refusal(404, "no session");
      if (one[2]) found.status = (r.body as { status: "active" | "locked" }).status;
      else if (r.method === "DELETE") state.sessions = state.sessions.filter((s) => s !== found);
      return { ...found };
    }
    return new Refusal(404, "unknown route");
  };
  return { state, respond };
}

const rowOf = (domain: string) => document.querySelector<HTMLElement>(`tr[data-session="${domain}"]`)!;

describe("sessions list", () => {
  it("offers Lock for active and Unlock and Kill for locked sessions, and searches in any case", async () => {
    installShieldService(account().respond);
    renderInApp(<ShieldSessionsPage />, "/shield-sessions");
    await screen.findByText("github.com");
    expect(within(rowOf("github.com")).getAllByRole("button").map((b) => b.textContent)).toEqual(["Lock"]);
    expect(within(rowOf("mail.test")).getAllByRole("button").map((b) => b.textContent)).toEqual(["Unlock", "Kill"]);
    expect(screen.getByRole("button", { name: "👤 Bare" })).toBeInTheDocument();

    await userEvent.type(screen.getByPlaceholderText("Search..."), "GITHUB");
    expect(screen.queryByText("mail.test")).not.toBeInTheDocument();
    await userEvent.type(screen.getByPlaceholderText("Search..."), "x");
    expect(screen.getByText("No sessions found")).toBeInTheDocument();
  });

  it("filters by profile through the query and drops the late answer of an older filter", async () => {
    const { respond } = account();
    const held = deferred<void>();
    let holdAll = false;
    const { requests } = installShieldService(async (r) => {
      // The list of all profiles, asked for after the chip is cleared, answers last.
      if (r.path === "/_wallet/shield/sessions" && holdAll && !r.query.has("profile_id")) await held.promise;
      return respond(r);
    });
    renderInApp(<ShieldSessionsPage />, "/shield-sessions");
    await screen.findByText("github.com");

    await userEvent.click(screen.getByRole("button", { name: "💼 Work" }));
    await waitFor(() => expect(screen.queryByText("github.com")).not.toBeInTheDocument());
    expect(screen.getByText("mail.test")).toBeInTheDocument();
    expect(requests.filter((r) => r.path === "/_wallet/shield/sessions").map((r) => r.query.toString())).toEqual(["", "profile_id=p1"]);

    holdAll = true;
    await userEvent.click(screen.getByRole("button", { name: "💼 Work" }));
    await userEvent.click(screen.getByRole("button", { name: "💼 Work" }));
    await screen.findByText("mail.test");
    held.resolve();
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByText("github.com")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "💼 Work" })).toHaveAttribute("aria-pressed", "true");
  });

  it("unlocks a locked session from the list", async () => {
    const { state, respond } = account();
    installShieldService(respond);
    renderInApp(<ShieldSessionsPage />, "/shield-sessions");
    await screen.findByText("mail.test");
    await userEvent.click(within(rowOf("mail.test")).getByRole("button", { name: "Unlock" }));
    await waitFor(() => expect(within(rowOf("mail.test")).getByRole("button", { name: "Lock" })).toBeInTheDocument());
    expect(state.sessions[1].status).toBe("active");
  });
});

describe("session detail", () => {
  it("shows default for a session without a profile and updates its badge after Lock", async () => {
    installShieldService(account().respond);
    renderInApp(<ShieldSessionsPage />, "/shield-sessions");
    await userEvent.click(await screen.findByText("github.com"));
    expect(await screen.findByRole("heading", { name: "github.com" })).toBeInTheDocument();
    expect(screen.getByText("Profile").previousSibling).toHaveTextContent("default");
    await userEvent.click(screen.getByRole("button", { name: "Lock" }));
    expect(await screen.findByRole("button", { name: "Unlock" })).toBeInTheDocument();
    expect(screen.getByText("locked")).toHaveClass(/badgeGray/);
    expect(screen.getByRole("button", { name: "Kill" })).toBeInTheDocument();
  });
});

describe("opening a session", () => {
  it("drops the failure of an earlier open once an open succeeds, but keeps a failed list load", async () => {
    const { respond } = account();
    let openDown = true;
    let listDown = false;
    installShieldService((r) => {
      if (openDown && r.path === "/_wallet/shield/sessions/s1") return new Refusal(503, "resting");
      if (listDown && r.path === "/_wallet/shield/sessions") return new Refusal(503, "list resting");
      return respond(r);
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldSessionsPage />, "/shield-sessions");
    await userEvent.click(await screen.findByText("github.com"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load the session: resting");

    openDown = false;
    await userEvent.click(screen.getByText("github.com"));
    await userEvent.click(await screen.findByRole("button", { name: "← Back" }));
    expect(screen.getByRole("heading", { name: "Sessions" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();

    listDown = true;
    await userEvent.click(within(rowOf("github.com")).getByRole("button", { name: "Lock" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load sessions: list resting");
    await userEvent.click(screen.getByText("github.com"));
    await userEvent.click(await screen.findByRole("button", { name: "← Back" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Failed to load sessions: list resting");
  });
});

describe("leaving the detail view", () => {
  it.each([
    ["the status change", "/_wallet/shield/sessions/s1/status"],
    ["the reload of the list", "/_wallet/shield/sessions"],
    ["the fresh read of the session", "/_wallet/shield/sessions/s1"],
  ])("stays on the list when Back is pressed during %s after Lock", async (_, heldPath) => {
    const { state, respond } = account();
    const held = deferred<void>();
    let holding = false;
    const { requests } = installShieldService(async (r) => {
      if (holding && r.path === heldPath) await held.promise;
      return respond(r);
    });
    renderInApp(<ShieldSessionsPage />, "/shield-sessions");
    await userEvent.click(await screen.findByText("github.com"));
    await screen.findByRole("heading", { name: "github.com" });

    holding = true;
    const sentBefore = requests.length;
    await userEvent.click(screen.getByRole("button", { name: "Lock" }));
    await waitFor(() => expect(requests.slice(sentBefore).map((r) => r.path)).toContain(heldPath));
    await userEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(screen.getByRole("heading", { name: "Sessions" })).toBeInTheDocument();

    held.resolve();
    await waitFor(() => expect(within(rowOf("github.com")).getByRole("button", { name: "Unlock" })).toBeInTheDocument());
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByRole("heading", { name: "github.com" })).not.toBeInTheDocument();
    expect(state.sessions[0].status).toBe("locked");
  });
});

describe("kill", () => {
  it.each([
    ["GitHub.COM", "github.com", true],
    ["github.com ", "github.com", false],
    ["github", "github.com", false],
  ])("typing %j for %s confirms: %s", (typed, domain, ok) => expect(killConfirmed(typed, domain)).toBe(ok));

  it("deletes after the domain is typed; a refusal keeps the dialog with the text", async () => {
    const { state, respond } = account();
    let refuse = true;
    installShieldService((r) => (r.method === "DELETE" && refuse ? new Refusal(500, "no") : respond(r)));
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldSessionsPage />, "/shield-sessions");
    await screen.findByText("mail.test");
    await userEvent.click(within(rowOf("mail.test")).getByRole("button", { name: "Kill" }));
    const dialog = screen.getByRole("dialog");
    const kill = within(dialog).getByRole("button", { name: "Kill Permanently" });
    expect(kill).toBeDisabled();
    await userEvent.type(within(dialog).getByPlaceholderText("mail.test"), "MAIL.test");
    await userEvent.click(kill);
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("Kill failed:", expect.anything()));
    expect(within(screen.getByRole("dialog")).getByPlaceholderText("mail.test")).toHaveValue("MAIL.test");

    refuse = false;
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Kill Permanently" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await waitFor(() => expect(screen.queryByText("mail.test")).not.toBeInTheDocument());
    expect(state.sessions.map((s) => s.domain)).toEqual(["github.com"]);
  });
});
