import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge, SESSION } from "../test/bridge";
import { clearTokenCache } from "./apiClient";
import * as commands from "./commandsApi";
import * as mail from "./mailApi";
import * as shield from "./shieldApi";

type Path = (string | number)[];

const ALIAS = { id: 1, label: "Shop", alias_address: "shop@relay.example", domain: null, status: "active", forwarded_count: 2, blocked_count: 0 };
const EMAIL = {
  id: "m1",
  alias_id: 1,
  sender: "a@b.example",
  sender_domain: "b.example",
  subject: "Hi",
  status: "forwarded",
  spam_score: 1.5,
  received_at: "2026-01-01T10:00:00",
  spf: "pass",
  dkim: "pass",
  dmarc: "pass",
};
const SESSION_RECORD = { id: "s1", domain: "a.com", status: "active", cookie_count: 2, captured_at: "2026-01-01T00:00:00Z", profile_id: null };
const PROFILE = { id: "p1", name: "Work", icon: null, is_disposable: false, ttl_expires_at: null };
const EVENT = { id: "e1", action: "lock", domain: null, profile_id: null, actor: "user", created_at: "2026-01-01T00:00:00Z" };

interface Row {
  name: string;
  call: () => Promise<unknown>;
  /** The backend command behind the wrapper; none for the service's own routes. */
  command?: string;
  good: object;
  /** A member that must be there, whose kind the table then breaks. */
  at: Path;
  /** A list member that must not be null. */
  list?: Path;
  /** The member may hold any JSON value, only not too deep a one. */
  anyKind?: true;
}

// Every record the pages read from the service, each with a required member.
const rows: Row[] = [
  { name: "mailAliasesList", call: mail.mailAliasesList, good: { aliases: [ALIAS] }, at: ["aliases", 0, "forwarded_count"], list: ["aliases"] },
  { name: "mailEmailsList", call: mail.mailEmailsList, good: { emails: [EMAIL] }, at: ["emails", 0, "sender"], list: ["emails"] },
  {
    name: "mailBreachesList",
    call: mail.mailBreachesList,
    good: { breaches: [{ alias_id: 1, label: "Shop", blocked_24h: 3 }] },
    at: ["breaches", 0, "blocked_24h"],
    list: ["breaches"],
  },
  {
    name: "mailSettingsGet",
    call: mail.mailSettingsGet,
    good: { forward_to: "me@x.example", auto_alias: true, strip_trackers: false, block_remote: false, spam_threshold: 5 },
    at: ["spam_threshold"],
  },
  { name: "shieldActivate", call: shield.shieldActivate, good: { has_shield_key: true, user_id: "u1" }, at: ["has_shield_key"] },
  { name: "shieldKeyGet", call: shield.shieldKeyGet, good: { wrapped_key: "d3JhcA==", wrap_iv: "aXY=" }, at: ["wrap_iv"] },
  { name: "shieldPairCode", call: shield.shieldPairCode, good: { code: "c1" }, at: ["code"] },
  {
    name: "shieldSessionsList",
    call: () => shield.shieldSessionsList(),
    good: { sessions: [SESSION_RECORD], total: 1 },
    at: ["sessions", 0, "domain"],
    list: ["sessions"],
  },
  { name: "shieldSessionGet", call: () => shield.shieldSessionGet("s1"), good: SESSION_RECORD, at: ["cookie_count"] },
  {
    name: "shieldCredentialsList",
    call: () => shield.shieldCredentialsList(),
    good: { credentials: [{ id: "c1", domain: "a.com", created_at: "2026-01-01T00:00:00Z" }], total: 1 },
    at: ["credentials", 0, "domain"],
    list: ["credentials"],
  },
  { name: "shieldCredentialGet", call: () => shield.shieldCredentialGet("a.com"), good: { credential_encrypted: "Y2lwaGVy" }, at: ["credential_encrypted"] },
  { name: "shieldProfilesList", call: shield.shieldProfilesList, good: { profiles: [PROFILE] }, at: ["profiles", 0, "is_disposable"], list: ["profiles"] },
  {
    name: "shieldAuditList",
    call: () => shield.shieldAuditList({ limit: 5 }),
    good: { events: [EVENT], total: 1 },
    at: ["events", 0, "action"],
    list: ["events"],
  },
  { name: "cloudStatus", call: commands.cloudStatus, command: "cloud_status", good: { status: "ok", tier: "pro" }, at: ["status"] },
  {
    name: "cloudUsage",
    call: commands.cloudUsage,
    command: "cloud_usage",
    good: { tier: "free", price: "0", usage: { secrets: 1 }, limits: {} },
    at: ["tier"],
  },
  {
    name: "cloudPlans",
    call: commands.cloudPlans,
    command: "cloud_plans",
    good: { plans: [{ tier: "pro", price: "29" }] },
    at: ["plans", 0, "tier"],
  },
];

// Records whose every member may be absent: only a wrong kind or depth is refused.
const lenient: Row[] = [
  { name: "mailStatsGet", call: mail.mailStatsGet, good: { total_blocked: 3 }, at: ["total_blocked"] },
  { name: "mailEmailBody", call: () => mail.mailEmailBody("m1"), good: { body: "<p>hi</p>" }, at: ["body"] },
  { name: "shieldPreLogin", call: () => shield.shieldPreLogin("alice"), good: { shield_salt: "00ff" }, at: ["shield_salt"] },
  {
    name: "getSubscription",
    call: commands.getSubscription,
    command: "get_subscription",
    good: { tier: "pro", plan: { name: "Pro", interval: "month" } },
    at: ["plan", "name"],
  },
  { name: "upgradeTier", call: () => commands.upgradeTier("pro"), command: "upgrade", good: { checkout_url: "https://pay.example/1" }, at: ["checkout_url"] },
  {
    name: "cloudUsage usage figures",
    call: commands.cloudUsage,
    command: "cloud_usage",
    good: { tier: "free", price: "0", usage: { secrets: 1 }, limits: {} },
    at: ["usage"],
    anyKind: true,
  },
];

const DEEP = 50_000;
const DEEP_MARK = "__deep__";

/** The record as JSON text with the member at `path` replaced or added; a `DEEP_MARK` becomes 50,000 nested lists. */
function answerText(good: object, path: Path, value: unknown): string {
  const copy = structuredClone(good) as Record<string | number, unknown>;
  let holder = copy;
  for (const key of path.slice(0, -1)) holder = holder[key] as Record<string | number, unknown>;
  const last = path[path.length - 1];
  if (value === undefined) delete holder[last];
  else holder[last] = value;
  return JSON.stringify(copy).replace(`"${DEEP_MARK}"`, "[".repeat(DEEP) + "]".repeat(DEEP));
}

/** Serves one answer text both as the backend command's result and as the service's reply. */
function serve(row: Row, text: string) {
  clearTokenCache();
  installBridge({ get_session: () => SESSION, ...(row.command ? { [row.command]: () => JSON.parse(text) } : {}) });
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(text, { status: 200 })),
  );
}

/** A member no record declares, beside the one at `path`: only the depth check can refuse what it holds. */
const besides = (path: Path): Path => [...path.slice(0, -1), "extra"];

const shown = (path: Path) => path.map((key, index) => (typeof key === "number" ? `[${key}]` : index === 0 ? key : `.${key}`)).join("");

afterEach(() => vi.unstubAllGlobals());

describe("records read from the service", () => {
  const faults = [
    ...rows.flatMap((row) => [
      { row, fault: "a wrong type", path: row.at, value: {} },
      { row, fault: "a missing member", path: row.at, value: undefined },
      { row, fault: "an undeclared member nested 50,000 deep", path: besides(row.at), value: DEEP_MARK },
      ...(row.list ? [{ row, fault: "a null list", path: row.list, value: null }] : []),
    ]),
    ...lenient.flatMap((row) => [
      ...(row.anyKind ? [] : [{ row, fault: "a wrong type", path: row.at, value: [1] }]),
      row.anyKind
        ? { row, fault: "a free-form member nested 50,000 deep", path: row.at, value: DEEP_MARK }
        : { row, fault: "an undeclared member nested 50,000 deep", path: besides(row.at), value: DEEP_MARK },
    ]),
  ];

  it.each([...rows, ...lenient])("$name reads a well-formed record", async (row) => {
    serve(row, JSON.stringify(row.good));
    await expect(row.call()).resolves.toMatchObject(row.good);
  });

  it.each(faults)("$row.name fails with $fault as the call's error", async ({ row, path, value }) => {
    serve(row, answerText(row.good, path, value));
    const error = await row.call().catch((e: unknown) => e);
    expect(error).toMatchObject({ code: "bad_answer" });
    expect((error as { message: string }).message).toContain(`\`${shown(path)}`);
  });

  it.each([
    { name: "a mail list envelope without its list", call: mail.mailAliasesList, answer: {}, read: { aliases: [] } },
    { name: "a totals reply without totals", call: mail.mailStatsGet, answer: {}, read: {} },
    { name: "a message without subject or snippet", call: mail.mailEmailsList, answer: { emails: [{ ...EMAIL, subject: undefined }] }, read: { emails: [{ sender: "a@b.example" }] } },
    { name: "numeric Shield ids", call: () => shield.shieldSessionGet(7), answer: { ...SESSION_RECORD, id: 7, profile_id: 3 }, read: { id: 7, profile_id: 3 } },
    { name: "members the page does not read", call: shield.shieldActivate, answer: { has_shield_key: false, user_id: "u", extra: [[1]] }, read: { extra: [[1]] } },
  ])("keeps what the service may leave out or add: $name", async ({ call, answer, read }) => {
    serve({ name: "", call, good: {}, at: [] }, JSON.stringify(answer));
    await expect(call()).resolves.toMatchObject(read);
  });

  it("takes a null list of plans as no plans", async () => {
    const row = rows.find((r) => r.name === "cloudPlans")!;
    serve(row, '{"plans":null}');
    await expect(commands.cloudPlans()).resolves.toEqual({ plans: null });
  });
});
