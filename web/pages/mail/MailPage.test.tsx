import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { clearTokenCache } from "../../api/apiClient";
import type { MailAlias, MailEmail } from "../../api/mailApi";
import { installBridge, SESSION } from "../../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { renderInApp } from "../../test/render";
import MailPage from "./MailPage";

const alias = (id: number, label: string, domain: string | null = null): MailAlias => ({
  id,
  label,
  alias_address: `${label.toLowerCase()}.${id}@mail.zorv.dev`,
  domain,
  status: "active",
  forwarded_count: 0,
  blocked_count: 0,
});

const email = (id: number, aliasId: number, subject: string, snippet = ""): MailEmail => ({
  id,
  alias_id: aliasId,
  sender: `sender${id}@x.example`,
  sender_domain: "x.example",
  subject,
  snippet,
  status: "forwarded",
  spam_score: 1,
  received_at: new Date(Date.now() - 5 * 60_000).toISOString().replace("Z", ""),
  spf: "pass",
  dkim: "fail",
  dmarc: "none",
});

type Answer = { status: number; body?: unknown } | Promise<{ status: number; body?: unknown }>;

/** The mail routes as the page sees them, with every request kept. */
function mailService() {
  const state = {
    aliases: [alias(1, "Shop", "shop.example"), alias(2, "News", "news.example")],
    emails: [email(10, 1, "Deals"), email(11, 2, "Digest", "This week")],
    bodies: new Map<number, string | null>(),
    breaches: [] as unknown[],
    settings: { forward_to: "me@home.example", auto_alias: 0, strip_trackers: 1, block_remote: 0, spam_threshold: 5 },
    sent: [] as { method: string; path: string; body?: unknown }[],
    override: new Map<string, (body: unknown) => Answer>(),
  };
  const route = (method: string, path: string, body: unknown): Answer => {
    const own = state.override.get(`${method} ${path}`);
    if (own) return own(body);
    if (method === "GET" && path === "/aliases") return { status: 200, body: { aliases: state.aliases } };
    if (method === "GET" && path === "/emails") return { status: 200, body: { emails: state.emails } };
    if (method === "GET" && path === "/stats") return { status: 200, body: { active_aliases: state.aliases.length, total_forwarded: 4 } };
    if (method === "GET" && path === "/breaches") return { status: 200, body: { breaches: state.breaches } };
    if (method === "GET" && path === "/settings") return { status: 200, body: state.settings };
    if (method === "PATCH" && path === "/settings") return { status: 200, body: {} };
    const bodyOf = path.match(/^\/emails\/(\d+)\/body$/);
    if (method === "GET" && bodyOf) return { status: 200, body: { body: state.bodies.get(Number(bodyOf[1])) ?? null } };
    const one = path.match(/^\/aliases\/(\d+)$/);
    if (one && method === "DELETE") {
      state.aliases = state.aliases.filter((a) => a.id !== Number(one[1]));
      return { status: 200, body: { deleted: true } };
    }
    if (one && method === "PATCH") return { status: 200, body: {} };
    if (method === "POST" && path === "/aliases") return { status: 201, body: {} };
    return { status: 404, body: { type: "not_found", detail: "no route" } };
  };
  const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
    const path = new URL(url).pathname.replace("/_wallet/mail", "");
    const method = init.method ?? "GET";
    const body = init.body ? JSON.parse(String(init.body)) : undefined;
    state.sent.push({ method, path, body });
    const answer = await route(method, path, body);
    return new Response(answer.body === undefined ? "" : JSON.stringify(answer.body), { status: answer.status });
  });
  vi.stubGlobal("fetch", fetchMock);
  const sentTo = (method: string, path: string) => state.sent.filter((r) => r.method === method && r.path === path);
  return { state, sentTo };
}

function setup() {
  setMediaQuery(REDUCED_MOTION, true);
  clearTokenCache();
  const bridge = installBridge({ get_session: () => SESSION, "plugin:shell|open": () => null });
  const service = mailService();
  const user = userEvent.setup();
  renderInApp(<MailPage />, "/mail");
  return { ...service, bridge, user };
}

afterEach(() => vi.unstubAllGlobals());

const toasts = () => within(screen.getByTestId("toast-region"));
const tab = (name: string) => screen.getByRole("tab", { name });

describe("MailPage", () => {
  it("loads, keeps the service's order and reads missing lists and totals as empty and zero", async () => {
    const { state, user } = setup();
    state.override.set("GET /breaches", () => ({ status: 200, body: {} }));
    expect(screen.getByText("Loading mail...")).toBeInTheDocument();
    const rows = await screen.findAllByRole("button", { name: /sender1\d@x\.example/ });
    expect(rows.map((row) => row.textContent)).toEqual([
      expect.stringContaining("Deals"),
      expect.stringContaining("Digest — This week"),
    ]);
    expect(screen.getByTestId("mail-totals")).toHaveTextContent("2 aliases · 4 forwarded · 0 blocked");
    expect(screen.getByText(/2 emails/)).toHaveTextContent("2 emails · 2 aliases");

    await user.type(screen.getByRole("textbox", { name: "Search emails" }), "nomatch");
    expect(screen.getByText('No emails matching "nomatch"')).toBeInTheDocument();
  });

  it("answers its keyboard shortcuts, but not while typing in a field", async () => {
    const { user } = setup();
    await screen.findByText("Deals");
    await user.keyboard("2");
    expect(tab("Aliases")).toHaveAttribute("aria-selected", "true");
    await user.keyboard("3");
    expect(tab("Settings")).toHaveAttribute("aria-selected", "true");
    await user.keyboard("?");
    const help = await screen.findByRole("dialog", { name: "Keyboard Shortcuts" });
    expect(within(help).getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "NNew alias",
      "/Search emails",
      "1Inbox",
      "2Aliases",
      "3Settings",
      "EscBack / close",
      "?Toggle this help",
    ]);
    await user.click(within(help).getByRole("button", { name: "Got it" }));
    await user.keyboard("n");
    const dialog = await screen.findByRole("dialog", { name: "New Alias" });
    expect(tab("Aliases")).toHaveAttribute("aria-selected", "true");
    await waitFor(() => expect(within(dialog).getByPlaceholderText("e.g. Netflix, Spotify")).toHaveFocus());
    await user.keyboard("1n2");
    expect(within(dialog).getByPlaceholderText("e.g. Netflix, Spotify")).toHaveValue("1n2");
    expect(tab("Aliases")).toHaveAttribute("aria-selected", "true");
  });

  it("shows a body as inert text, links only web addresses and hands them to the shell", async () => {
    const { state, bridge, user } = setup();
    state.bodies.set(
      10,
      '<p>Hi <img src=x onerror="window.__hit=1">there</p><script>window.__hit=2</script>' +
        '<a href="javascript:alert(1)">click</a> <a href="https://shop.example/deal">Deal</a> data:text/html,<b>x</b>',
    );
    await user.click(await screen.findByText("Deals"));
    const body = await screen.findByTestId("mail-body");
    expect(body.textContent).toBe("Hi there\n\nclick (javascript:alert(1)) Deal (https://shop.example/deal) data:text/html,x");
    expect(body.querySelectorAll("*:not(a)")).toHaveLength(0);
    const links = within(body).getAllByRole("link");
    expect(links.map((link) => link.getAttribute("href"))).toEqual(["https://shop.example/deal)"]);
    expect(links[0]).toHaveAttribute("rel", "noopener noreferrer");
    expect((window as { __hit?: number }).__hit).toBeUndefined();
    await user.click(links[0]);
    expect(bridge.callsOf("plugin:shell|open")).toEqual([{ path: "https://shop.example/deal)" }]);
    expect(screen.getByRole("button", { name: "← Back to Shop inbox" })).toBeInTheDocument();
    expect(screen.getByText("shop.1@mail.zorv.dev")).toBeInTheDocument();
  });

  it("drops a body that answers after another message was selected", async () => {
    const { state, user } = setup();
    let answerFirst: (value: { status: number; body: unknown }) => void = () => {};
    state.override.set("GET /emails/10/body", () => new Promise((resolve) => (answerFirst = resolve)));
    state.bodies.set(11, "Second body");
    await user.click(await screen.findByText("Deals"));
    expect(await screen.findByText("Loading email body...")).toBeInTheDocument();
    await user.click(screen.getByText("Digest"));
    expect(await screen.findByText("Second body")).toBeInTheDocument();
    await act(async () => answerFirst({ status: 200, body: { body: "First body" } }));
    expect(screen.queryByText("First body")).not.toBeInTheDocument();
    expect(screen.getByText("Second body")).toBeInTheDocument();
  });

  it("says so in the error style when some of a bulk delete failed, and reloads", async () => {
    const { state, sentTo, user } = setup();
    state.override.set("DELETE /aliases/2", () => ({ status: 500, body: { detail: "boom" } }));
    await screen.findByText("Deals");
    await user.click(tab("Aliases"));
    for (const select of screen.getAllByRole("button", { name: "Select" })) await user.click(select);
    expect(screen.getByText("2 selected")).toBeInTheDocument();
    await user.click(within(screen.getByRole("toolbar", { name: "Selected aliases" })).getByRole("button", { name: "Delete" }));
    const confirm = await screen.findByRole("dialog", { name: "Please confirm" });
    expect(confirm).toHaveTextContent("Delete 2 aliases? This cannot be undone.");
    const loadsBefore = sentTo("GET", "/aliases").length;
    await user.click(within(confirm).getByRole("button", { name: "Delete" }));
    const toast = await toasts().findByText("1 alias deleted, 1 failed");
    expect(toast.closest("[role=alert]")?.className).toMatch(/error/);
    expect(sentTo("DELETE", "/aliases/1")).toHaveLength(1);
    await waitFor(() => expect(sentTo("GET", "/aliases").length).toBe(loadsBefore + 1));
  });

  it("keeps the selection when the user answers no to a bulk delete, and empties it on yes", async () => {
    const { sentTo, user } = setup();
    await screen.findByText("Deals");
    await user.click(tab("Aliases"));
    for (const select of screen.getAllByRole("button", { name: "Select" })) await user.click(select);
    const bulkBar = screen.getByRole("toolbar", { name: "Selected aliases" });
    await user.click(within(bulkBar).getByRole("button", { name: "Delete" }));
    await user.click(within(await screen.findByRole("dialog", { name: "Please confirm" })).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Please confirm" })).not.toBeInTheDocument());
    expect(screen.getByText("2 selected")).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Deselect" })).toHaveLength(2);
    expect(sentTo("DELETE", "/aliases/1")).toHaveLength(0);

    await user.click(within(screen.getByRole("toolbar", { name: "Selected aliases" })).getByRole("button", { name: "Delete" }));
    await user.click(within(await screen.findByRole("dialog", { name: "Please confirm" })).getByRole("button", { name: "Delete" }));
    expect(await toasts().findByText("2 aliases deleted")).toBeInTheDocument();
    expect(screen.queryByRole("toolbar", { name: "Selected aliases" })).not.toBeInTheDocument();
  });

  it.each([
    ["the chosen domain's last alias is deleted", 1, ["News", "Bank"]],
    ["every other domain's alias is deleted, and the chips with them", 2, ["Shop", "Bank"]],
  ])("drops a domain filter when %s", async (_when, deletedId, cardsLeft) => {
    const { state, user } = setup();
    state.aliases.push(alias(3, "Bank"));
    await screen.findByText("Deals");
    await user.click(tab("Aliases"));
    await user.click(screen.getByRole("button", { name: "shop.example (1)" }));
    expect(screen.getAllByRole("listitem").map((card) => card.dataset.alias)).toEqual(["Shop"]);
    state.aliases = state.aliases.filter((a) => a.id !== deletedId);
    await act(async () => (window as { __zorv_mail_refetch?: () => Promise<void> }).__zorv_mail_refetch?.());
    await waitFor(() => expect(screen.getAllByRole("listitem").map((card) => card.dataset.alias)).toEqual(cardsLeft));
    expect(screen.queryByRole("group", { name: "Filter by domain" })).not.toBeInTheDocument();
  });

  it("shows an alias's first character upper-cased as its avatar, an emoji whole", async () => {
    const { state, user } = setup();
    state.aliases = [alias(1, "😀 fun"), alias(2, "élan"), alias(3, "shop"), alias(4, "𝒳 math")];
    await screen.findByText("Deals");
    await user.click(tab("Aliases"));
    const avatars = screen.getAllByRole("listitem").map((card) => card.querySelector('span[aria-hidden="true"]')?.textContent);
    expect(avatars).toEqual(["😀", "É", "S", "𝒳"]);
  });

  it("saves the threshold on keyboard changes and pointer release, and a forwarding address only with an @", async () => {
    const { sentTo, user } = setup();
    await screen.findByText("Deals");
    await user.click(tab("Settings"));
    const slider = screen.getByRole("slider", { name: "Spam threshold" });
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    fireEvent.change(slider, { target: { value: "6" } });
    fireEvent.keyUp(slider, { key: "ArrowRight" });
    expect(screen.getByText("Spam threshold: 6/10")).toBeInTheDocument();
    expect(await toasts().findByText("Spam threshold set to 6/10")).toBeInTheDocument();
    expect(sentTo("PATCH", "/settings").map((r) => r.body)).toEqual([{ spam_threshold: 6 }]);
    fireEvent.pointerUp(slider);
    fireEvent.change(slider, { target: { value: "8" } });
    fireEvent.pointerUp(slider);
    expect(await toasts().findByText("Spam threshold set to 8/10")).toBeInTheDocument();

    const field = screen.getByRole("textbox", { name: "Forward to" });
    await user.clear(field);
    await user.type(field, "nobody");
    await user.tab();
    await user.click(field);
    await user.tab();
    expect(sentTo("PATCH", "/settings")).toHaveLength(2);
    await user.type(field, "@new.example");
    await user.tab();
    expect(await toasts().findByText("Forwarding address updated")).toBeInTheDocument();
    expect(sentTo("PATCH", "/settings").map((r) => r.body)).toEqual([
      { spam_threshold: 6 },
      { spam_threshold: 8 },
      { forward_to: "nobody@new.example" },
    ]);
  });

  it.each([
    { sent: "true, false, true", switches: { auto_alias: true, strip_trackers: false, block_remote: true } },
    { sent: "false, true, false", switches: { auto_alias: false, strip_trackers: true, block_remote: false } },
    { sent: "1, 0, 1", switches: { auto_alias: 1, strip_trackers: 0, block_remote: 1 } },
    { sent: "0, 1, 0", switches: { auto_alias: 0, strip_trackers: 1, block_remote: 0 } },
  ])("shows switches sent as $sent and turns each over with 0 or 1", async ({ switches }) => {
    const { state, sentTo, user } = setup();
    Object.assign(state.settings, switches);
    await screen.findByText("Deals");
    expect(screen.queryByText("Auto-alias ON") !== null).toBe(Boolean(switches.auto_alias));
    await user.click(tab("Settings"));
    const labels = { auto_alias: "Auto-create alias", strip_trackers: "Strip trackers", block_remote: "Block remote content" } as const;
    for (const [key, label] of Object.entries(labels) as [keyof typeof labels, string][]) {
      const on = Boolean(switches[key]);
      const control = screen.getByRole("switch", { name: label });
      expect(control).toHaveAttribute("aria-checked", String(on));
      await user.click(control);
      await waitFor(() => expect(control).toHaveAttribute("aria-checked", String(!on)));
      expect(sentTo("PATCH", "/settings").at(-1)?.body).toEqual({ [key]: on ? 0 : 1 });
    }
    expect(screen.queryByText("Auto-alias ON") !== null).toBe(!switches.auto_alias);
  });

  it("sends setting changes one after another, so the last one is what the service keeps", async () => {
    const { state, sentTo, user } = setup();
    let answerFirst: (value: { status: number }) => void = () => {};
    state.override.set("PATCH /settings", () => {
      state.override.delete("PATCH /settings");
      return new Promise((resolve) => (answerFirst = resolve));
    });
    await screen.findByText("Deals");
    await user.click(tab("Settings"));
    const slider = screen.getByRole("slider", { name: "Spam threshold" });
    for (const value of ["4", "3"]) {
      fireEvent.change(slider, { target: { value } });
      fireEvent.keyUp(slider, { key: "ArrowLeft" });
    }
    await waitFor(() => expect(sentTo("PATCH", "/settings")).toHaveLength(1));
    await act(async () => answerFirst({ status: 200 }));
    await waitFor(() => expect(sentTo("PATCH", "/settings").map((r) => r.body)).toEqual([{ spam_threshold: 4 }, { spam_threshold: 3 }]));
  });

  it("deletes all aliases one after another and stops at the first failure", async () => {
    const { state, sentTo, user } = setup();
    state.aliases.push(alias(3, "Third"));
    state.override.set("DELETE /aliases/2", () => ({ status: 500 }));
    await screen.findByText("Deals");
    await user.click(tab("Settings"));
    await user.click(screen.getByRole("button", { name: "Delete All" }));
    const confirm = await screen.findByRole("dialog");
    expect(confirm).toHaveTextContent("Delete ALL aliases? This removes every alias permanently. This cannot be undone.");
    await user.click(within(confirm).getByRole("button", { name: "Delete" }));
    expect(await toasts().findByText("Failed to delete")).toBeInTheDocument();
    expect(sentTo("DELETE", "/aliases/1")).toHaveLength(1);
    expect(sentTo("DELETE", "/aliases/2")).toHaveLength(1);
    expect(sentTo("DELETE", "/aliases/3")).toHaveLength(0);

    state.override.clear();
    await user.click(screen.getByRole("button", { name: "Delete All" }));
    await user.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(await toasts().findByText("All aliases deleted")).toBeInTheDocument();
    await waitFor(() => expect(state.aliases).toEqual([]));
  });

  it("hides a dismissed breach for the session while that breach stays first", async () => {
    const { state, user } = setup();
    state.breaches = [
      { alias_id: 1, label: "Shop", blocked_24h: 7 },
      { alias_id: 2, label: "News", blocked_24h: 3 },
    ];
    const banner = await screen.findByRole("region", { name: "Breach warning" });
    expect(banner).toHaveTextContent("Shop — possible breach detected. 7 spam blocked in 24h. and 1 more");
    expect(screen.getByText(/2 breaches/)).toBeInTheDocument();
    await user.click(within(banner).getByRole("button", { name: "View Blocked" }));
    expect(screen.getByText("Shop", { selector: "span" })).toBeInTheDocument();
    expect(screen.queryByText("Digest")).not.toBeInTheDocument();
    await user.click(within(banner).getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Breach warning" })).not.toBeInTheDocument());
    expect(sessionStorage.getItem("zorv_mail_breach_dismissed_1")).toBe("1");
    expect(screen.getByText(/2 breaches/)).toBeInTheDocument();
  });
});
