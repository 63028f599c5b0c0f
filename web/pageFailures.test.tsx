import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { clearTokenCache } from "./api/apiClient";
import { installBridge, SESSION, type Handler } from "./test/bridge";

// A page that throws while it draws, for as long as the test wants it to.
const faulty = vi.hoisted(() => ({ throws: true, mounts: 0 }));
vi.mock("./pages/mfa/MfaPage", () => ({
  default: function ThrowingPage() {
    faulty.mounts += 1;
    if (faulty.throws) throw new TypeError("Cannot read properties of null (reading 'length')");
    return <h1>Two-factor page</h1>;
  },
}));

const DEEP = "[".repeat(50_000) + "]".repeat(50_000);
// Well-formed records but for a member they do not declare, whose nesting only the depth check refuses.
const DEEP_EVENT = `{"id":"e1","action":"lock","domain":null,"profile_id":null,"actor":"user","created_at":"2026-01-01T00:00:00Z","extra":${DEEP}}`;
const DEEP_EMAIL = `{"id":"m1","alias_id":1,"sender":"a@b.example","sender_domain":"b.example","subject":"Hi","status":"forwarded","spam_score":1,"received_at":"2026-01-01T10:00:00","spf":"pass","dkim":"pass","dmarc":"pass","extra":${DEEP}}`;

// The service's own answers, as JSON text by path, well formed unless a test says otherwise.
const SERVICE: Record<string, string> = {
  "/_wallet/shield/activate": '{"has_shield_key":true,"user_id":"u1"}',
  "/_wallet/shield/sessions": '{"sessions":[],"total":0}',
  "/_wallet/shield/credentials": '{"credentials":[],"total":0}',
  "/_wallet/shield/profiles": '{"profiles":[]}',
  "/_wallet/shield/audit": '{"events":[],"total":0}',
  "/_wallet/mail/aliases": '{"aliases":[]}',
  "/_wallet/mail/emails": '{"emails":[]}',
  "/_wallet/mail/stats": "{}",
  "/_wallet/mail/breaches": '{"breaches":[]}',
  "/_wallet/mail/settings": '{"forward_to":"a@b.example","auto_alias":0,"strip_trackers":0,"block_remote":0,"spam_threshold":5}',
};

const BACKEND: Record<string, Handler> = {
  get_session: () => SESSION,
  clear_session: () => null,
  cloud_status: () => ({ status: "ok", tier: "pro" }),
  cloud_usage: () => ({ tier: "pro", price: "29", usage: { secrets: 1 }, limits: {} }),
  cloud_plans: () => ({ plans: [{ tier: "pro", price: "29" }] }),
  get_wallet_addresses: () => ({ addresses: [] }),
  get_subscription: () => ({ tier: "pro" }),
};

function boot(path: string, service: Record<string, string> = {}, backend: Record<string, Handler> = {}) {
  clearTokenCache();
  window.history.replaceState(null, "", path);
  installBridge({ ...BACKEND, ...backend });
  const answers = { ...SERVICE, ...service };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (address: string) => {
      const text = answers[new URL(address).pathname];
      return text === undefined ? new Response("", { status: 404 }) : new Response(text, { status: 200 });
    }),
  );
  const user = userEvent.setup();
  render(<App />);
  return user;
}

const sidebar = () => screen.findByRole("navigation", { name: "Main navigation" });

/** Text inside the page's own area, once the shell stands; pages load as chunks of their own. */
async function shownInPage(text: string) {
  await sidebar();
  return within(document.getElementById("main-content")!).findByText(new RegExp(text), {}, { timeout: 5000 });
}

afterEach(() => {
  vi.unstubAllGlobals();
  faulty.throws = true;
  faulty.mounts = 0;
});

describe("a malformed answer of the service", () => {
  it.each([
    { page: "/shield-sessions", fault: "a null list", service: { "/_wallet/shield/sessions": '{"sessions":null,"total":0}' }, shown: "Failed to load sessions" },
    { page: "/shield-audit", fault: "an event nested 50,000 deep", service: { "/_wallet/shield/audit": `{"events":[${DEEP_EVENT}],"total":1}` }, shown: "Failed to load audit events" },
    {
      page: "/shield-profiles",
      fault: "an object for a name",
      service: { "/_wallet/shield/profiles": '{"profiles":[{"id":"p1","name":{"first":"W"},"icon":null,"is_disposable":false}]}' },
      shown: "Failed to load profiles",
    },
    {
      page: "/shield-passwords",
      fault: "a missing member",
      service: { "/_wallet/shield/credentials": '{"credentials":[{"id":"c1","created_at":"2026-01-01T00:00:00Z"}],"total":1}' },
      shown: "Failed to load saved passwords",
    },
    { page: "/mail", fault: "a message nested 50,000 deep", service: { "/_wallet/mail/emails": `{"emails":[${DEEP_EMAIL}]}` }, shown: "Failed to load mail" },
    { page: "/mail", fault: "a null list", service: { "/_wallet/mail/aliases": '{"aliases":null}' }, shown: "Failed to load mail" },
    { page: "/shield", fault: "a null list", service: { "/_wallet/shield/sessions": '{"sessions":null,"total":0}' }, shown: "Failed to load Shield" },
  ] as { page: string; fault: string; service: Record<string, string>; shown: string }[])(
    "on $page ($fault) shows the page's error inside the shell",
    async ({ page, service, shown }) => {
    boot(page, service);
    expect(await shownInPage(shown)).toBeInTheDocument();
    expect(screen.getByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    expect(screen.getByRole("status", { name: "Application status" })).toBeInTheDocument();
    },
  );

  it.each([
    { page: "/cloud", fault: "a number for the tier", backend: { cloud_usage: () => ({ tier: 5, price: "0", usage: {}, limits: {} }) }, shown: "Failed to load usage" },
    { page: "/cloud", fault: "a plan without its tier", backend: { cloud_plans: () => ({ plans: [{ price: "29" }] }) }, shown: "Failed to load plans" },
    { page: "/subscription", fault: "a number for the plan tier", backend: { get_subscription: () => ({ tier: 5 }) }, shown: "Failed to load subscription." },
  ] as { page: string; fault: string; backend: Record<string, Handler>; shown: string }[])(
    "on $page ($fault) shows the page's error inside the shell",
    async ({ page, backend, shown }) => {
    boot(page, {}, backend);
    expect(await shownInPage(shown)).toBeInTheDocument();
    expect(screen.getByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    },
  );
});

describe("a page that throws while it draws", () => {
  it("keeps the shell, and the page loads again on request", async () => {
    const user = boot("/mfa");
    expect(await screen.findByRole("alert")).toHaveTextContent("This page failed to load.");
    expect(await sidebar()).toBeInTheDocument();
    const before = faulty.mounts;

    faulty.throws = false;
    await user.click(screen.getByRole("button", { name: "Reload page" }));
    expect(await screen.findByRole("heading", { name: "Two-factor page" })).toBeInTheDocument();
    expect(faulty.mounts).toBeGreaterThan(before);
  });

  it("starts clean on the next page the user opens", async () => {
    const user = boot("/mfa");
    await screen.findByText("This page failed to load.");
    await user.click(within(await sidebar()).getByRole("button", { name: "Plan" }));
    expect(await screen.findByRole("heading", { name: "Subscription" }, { timeout: 5000 })).toBeInTheDocument();
    expect(screen.queryByText("This page failed to load.")).not.toBeInTheDocument();

    faulty.throws = false;
    await user.click(within(await sidebar()).getByRole("button", { name: "MFA" }));
    expect(await screen.findByRole("heading", { name: "Two-factor page" })).toBeInTheDocument();
  });
});
