import { describe, expect, it } from "vitest";
import { installBridge } from "../test/bridge";
import { recordedFetch } from "../test/recordedFetch";
import { SERVICE_BASE_URL } from "./apiClient";
import * as mail from "./mailApi";

// One answer that is at once every record the reading wrappers check.
const EVERY_RECORD = {
  aliases: [],
  emails: [],
  breaches: [],
  body: null,
  forward_to: "me@x.example",
  auto_alias: false,
  strip_trackers: true,
  block_remote: false,
  spam_threshold: 5,
  active_aliases: 1,
  total_forwarded: 2,
  total_blocked: 3,
};
const { sent, answer } = recordedFetch({ api_token: "tok-1", user_id: "u1", username: "alice", tier: "free" }, JSON.stringify(EVERY_RECORD));
const B = `${SERVICE_BASE_URL}/_wallet/mail`;

describe("mail wrappers", () => {
  it.each([
    { call: () => mail.mailAliasesList(), method: "GET", url: `${B}/aliases`, body: undefined },
    { call: () => mail.mailAliasCreate("  Netflix ", " netflix.com "), method: "POST", url: `${B}/aliases`, body: '{"label":"Netflix","domain":"netflix.com"}' },
    { call: () => mail.mailAliasCreate("Shop", "   "), method: "POST", url: `${B}/aliases`, body: '{"label":"Shop"}' },
    { call: () => mail.mailAliasCreate("Shop"), method: "POST", url: `${B}/aliases`, body: '{"label":"Shop"}' },
    { call: () => mail.mailAliasUpdate(3, { status: "disabled" }), method: "PATCH", url: `${B}/aliases/3`, body: '{"status":"disabled"}' },
    { call: () => mail.mailAliasUpdate("a/b c", { status: "active" }), method: "PATCH", url: `${B}/aliases/a%2Fb%20c`, body: '{"status":"active"}' },
    { call: () => mail.mailAliasDelete("x?y#z"), method: "DELETE", url: `${B}/aliases/x%3Fy%23z`, body: undefined },
    { call: () => mail.mailEmailsList(), method: "GET", url: `${B}/emails`, body: undefined },
    { call: () => mail.mailEmailBody("m/1"), method: "GET", url: `${B}/emails/m%2F1/body`, body: undefined },
    { call: () => mail.mailSettingsGet(), method: "GET", url: `${B}/settings`, body: undefined },
    { call: () => mail.mailSettingsUpdate({ spam_threshold: 4 }), method: "PATCH", url: `${B}/settings`, body: '{"spam_threshold":4}' },
    { call: () => mail.mailSettingsUpdate({ forward_to: " me@x.example" }), method: "PATCH", url: `${B}/settings`, body: '{"forward_to":" me@x.example"}' },
    { call: () => mail.mailBreachesList(), method: "GET", url: `${B}/breaches`, body: undefined },
    { call: () => mail.mailStatsGet(), method: "GET", url: `${B}/stats`, body: undefined },
  ])("$method $url $body", async ({ call, method, url, body }) => {
    await expect(call()).resolves.toEqual(EVERY_RECORD);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ method, url, body });
    expect(sent[0].headers["X-ZoRV-Token"]).toBe("tok-1");
    expect(sent[0].headers["Content-Type"]).toBe(body === undefined ? undefined : "application/json");
  });

  // The service writes its switches as 0 and 1; whatever it sends is read by its truth.
  it.each([
    { sent: "true, false, true", switches: { auto_alias: true, strip_trackers: false, block_remote: true }, on: [true, false, true] },
    { sent: "false, true, false", switches: { auto_alias: false, strip_trackers: true, block_remote: false }, on: [false, true, false] },
    { sent: "1, 0, 1", switches: { auto_alias: 1, strip_trackers: 0, block_remote: 1 }, on: [true, false, true] },
    { sent: "0, 1, 0", switches: { auto_alias: 0, strip_trackers: 1, block_remote: 0 }, on: [false, true, false] },
    { sent: "null, 2 and none", switches: { auto_alias: null, strip_trackers: 2 }, on: [false, true, false] },
  ])("reads the settings' switches sent as $sent", async ({ switches, on }) => {
    answer(200, JSON.stringify({ forward_to: "me@x.example", spam_threshold: 5, ...switches }));
    await expect(mail.mailSettingsGet()).resolves.toEqual({
      forward_to: "me@x.example",
      spam_threshold: 5,
      auto_alias: on[0],
      strip_trackers: on[1],
      block_remote: on[2],
    });
  });

  it("sends nothing without a session", async () => {
    installBridge({ get_session: () => null });
    await expect(mail.mailAliasDelete(1)).rejects.toEqual({ code: "not_logged_in", message: "Not logged in. Please login first." });
    expect(sent).toEqual([]);
  });
});
