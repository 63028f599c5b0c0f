import { describe, expect, it } from "vitest";
import type { MailAlias, MailEmail } from "../../api/mailApi";
import {
  aliasColor,
  aliasDayCounts,
  bulkResult,
  domainChips,
  exportFileName,
  mailShortcut,
  primaryAddress,
  searchEmails,
  sparkHeights,
  thresholdBand,
} from "./mailLogic";

const alias = (id: MailAlias["id"], domain?: string | null): MailAlias => ({
  id,
  label: `L${id}`,
  alias_address: `l${id}@mail.zorv.dev`,
  domain,
  status: "active",
  forwarded_count: 0,
  blocked_count: 0,
});

const email = (fields: Partial<MailEmail>): MailEmail => ({
  id: 1,
  alias_id: 1,
  sender: "Shop <deals@shop.example>",
  sender_domain: "shop.example",
  subject: "Weekly deals",
  status: "forwarded",
  spam_score: 1,
  received_at: "2026-01-10T12:00:00",
  spf: "pass",
  dkim: "pass",
  dmarc: "pass",
  ...fields,
});

describe("aliasDayCounts", () => {
  // Just after midnight UTC: windows run back from now, not by calendar day.
  const now = Date.UTC(2026, 0, 10, 0, 30);
  const at = (ms: number) => new Date(now - ms).toISOString().replace("Z", "");
  const H = 3_600_000;

  it("counts the last seven 24-hour windows, oldest first", () => {
    const emails = [
      email({ received_at: at(H) }), // 23:30 the day before, still the last window
      email({ received_at: at(29 * 60_000) }),
      email({ received_at: at(30 * H) }), // second-to-last window
      email({ received_at: at(7 * 24 * H - 60_000) }), // first window
      email({ received_at: at(7 * 24 * H + 60_000) }), // 7 days and a minute: not counted
      email({ received_at: at(-H) }), // in the future: not counted
      email({ received_at: "not a time" }),
      email({ alias_id: "1", received_at: at(H) }), // another id type: another alias
      email({ alias_id: 9, received_at: at(H) }), // no such alias
    ];
    const counts = aliasDayCounts([alias(1), alias(2)], emails, now);
    expect(counts.get(1)).toEqual([1, 0, 0, 0, 0, 1, 2]);
    expect(counts.get(2)).toEqual([0, 0, 0, 0, 0, 0, 0]);
    expect(counts.has("1")).toBe(false);
  });

  it("reads a time with its zone as written", () => {
    const counts = aliasDayCounts([alias(1)], [email({ received_at: "2026-01-09T23:00:00-02:00" })], now);
    expect(counts.get(1)).toEqual([0, 0, 0, 0, 0, 0, 0]);
  });
});

describe("aliases", () => {
  it("shows domain chips only for two or more domains, sorted by code unit", () => {
    expect(domainChips([alias(1, "b.example"), alias(2, null), alias(3)])).toEqual([]);
    expect(domainChips([alias(1, "b.example"), alias(2, "B.example"), alias(3, "b.example"), alias(4, "")])).toEqual([
      { domain: "B.example", count: 1 },
      { domain: "b.example", count: 2 },
    ]);
  });

  it("gives the ninth alias the first colour again", () => {
    expect(aliasColor(0)).toBe("#5B8DBE");
    expect(aliasColor(7)).toBe("#F8A85C");
    expect(aliasColor(8)).toBe("#5B8DBE");
  });

  it.each([
    ["deleted", 1, 0, "success", "1 alias deleted"],
    ["deleted", 3, 0, "success", "3 aliases deleted"],
    ["disabled", 0, 0, "success", "0 aliases disabled"],
    ["disabled", 2, 1, "error", "2 aliases disabled, 1 failed"],
    ["deleted", 0, 3, "error", "0 aliases deleted, 3 failed"],
    ["deleted", 1, 2, "error", "1 alias deleted, 2 failed"],
  ] as const)("bulk %s: %i done, %i failed → %s %s", (verb, ok, failed, variant, message) => {
    expect(bulkResult(verb, ok, failed)).toEqual({ variant, message });
  });

  it("scales sparkline bars to the largest count, never below 4 %", () => {
    expect(sparkHeights([0, 0, 0, 0, 0, 0, 0])).toEqual([4, 4, 4, 4, 4, 4, 4]);
    expect(sparkHeights([0, 1, 2, 0, 0, 0, 4])).toEqual([4, 25, 50, 4, 4, 4, 100]);
  });
});

describe("searchEmails", () => {
  const emails = [
    email({ id: 1, sender: "Ann", subject: "Invoice", snippet: "Your total", sender_domain: "bank.example" }),
    email({ id: 2, sender: "Bob", subject: "", snippet: undefined, sender_domain: "news.example" }),
    email({ id: 3, sender: "Cy", subject: "Re: invoice", snippet: "", sender_domain: "x.example" }),
  ];
  const ids = (search: string) => searchEmails(emails, search).map((e) => e.id);

  it.each([
    ["", [1, 2, 3]],
    ["   ", [1, 2, 3]],
    ["INVOICE", [1, 3]],
    ["total", [1]],
    ["news.EXAMPLE", [2]],
    [" invoice", [3]],
    ["nothing", []],
  ])("%j lists %j", (search, expected) => {
    expect(ids(search)).toEqual(expected);
  });
});

describe("mailShortcut", () => {
  const key = (k: string, extra: Partial<KeyboardEvent> = {}, target: Element = document.body) =>
    mailShortcut({ key: k, metaKey: false, ctrlKey: false, altKey: false, target, ...extra });

  it.each([
    ["n", "new-alias"],
    ["1", "inbox"],
    ["2", "aliases"],
    ["3", "settings"],
    ["Escape", "back"],
    ["/", "search"],
    ["?", "help"],
    ["N", null],
    ["4", null],
  ])("%s → %s", (k, shortcut) => {
    expect(key(k)).toBe(shortcut);
  });

  it("ignores keys typed into fields and chords with Ctrl, Alt or Meta, but not Shift", () => {
    for (const tag of ["input", "textarea", "select"]) expect(key("n", {}, document.createElement(tag))).toBeNull();
    expect(key("n", { ctrlKey: true })).toBeNull();
    expect(key("n", { metaKey: true })).toBeNull();
    expect(key("1", { altKey: true })).toBeNull();
    expect(key("?", { shiftKey: true })).toBe("help");
  });
});

describe("settings and export", () => {
  it.each([
    [1, "Very aggressive — may block some legitimate emails"],
    [3, "Very aggressive — may block some legitimate emails"],
    [4, "Balanced — blocks most spam while allowing services you use"],
    [6, "Balanced — blocks most spam while allowing services you use"],
    [7, "Lenient — only blocks obvious spam"],
    [9, "Lenient — only blocks obvious spam"],
    [10, "Minimal — only blocks emails that fail all auth checks"],
  ])("threshold %i: %s", (value, band) => {
    expect(thresholdBand(value)).toBe(band);
  });

  it("names the export by the UTC date", () => {
    expect(exportFileName(new Date(Date.UTC(2026, 1, 28, 23, 59)))).toBe("zorv-mail-export-2026-02-28.json");
  });

  it("takes the primary address from the page-stored session, session storage first", () => {
    expect(primaryAddress()).toBe("");
    localStorage.setItem("zorv_session", JSON.stringify({ username: "local" }));
    expect(primaryAddress()).toBe("local@mail.zorv.dev");
    sessionStorage.setItem("zorv_session", "{not json");
    expect(primaryAddress()).toBe("");
    sessionStorage.setItem("zorv_session", JSON.stringify({ username: "ann" }));
    expect(primaryAddress()).toBe("ann@mail.zorv.dev");
  });
});
