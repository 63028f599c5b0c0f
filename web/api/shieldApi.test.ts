import { describe, expect, it } from "vitest";
import { SESSION } from "../test/bridge";
import { recordedFetch } from "../test/recordedFetch";
import { SERVICE_BASE_URL, routeTable } from "./apiClient";
import * as shield from "./shieldApi";

// One answer that is at once every record the reading wrappers check.
const EVERY_RECORD = {
  has_shield_key: true,
  user_id: "u1",
  shield_salt: null,
  wrapped_key: "d3JhcA==",
  wrap_iv: "aXY=",
  code: "c1",
  id: "s1",
  domain: "a.com",
  status: "active",
  cookie_count: 2,
  captured_at: "2026-01-01T00:00:00Z",
  credential_encrypted: "Y2lwaGVy",
  sessions: [],
  credentials: [],
  profiles: [],
  events: [],
  total: 0,
};
const { sent, answer } = recordedFetch(SESSION, JSON.stringify(EVERY_RECORD));

describe("Shield route rows", () => {
  const rows: [string, string, string, boolean][] = [
    ["shield_activate", "GET", "/_wallet/shield/activate", true],
    ["shield_key_create", "POST", "/_wallet/shield-key", true],
    ["shield_key_get", "GET", "/_wallet/shield-key", true],
    ["shield_key_update", "PUT", "/_wallet/shield-key", true],
    ["shield_pre_login", "POST", "/_wallet/shield/pre-login", false],
    ["shield_pair_code", "POST", "/_wallet/shield/pair-code", true],
    ["shield_logout", "POST", "/_wallet/shield/logout", true],
    ["shield_sessions_list", "GET", "/_wallet/shield/sessions", true],
    ["shield_session_get", "GET", "/_wallet/shield/sessions/:id", true],
    ["shield_session_save", "POST", "/_wallet/shield/sessions", true],
    ["shield_session_status", "PATCH", "/_wallet/shield/sessions/:id/status", true],
    ["shield_session_delete", "DELETE", "/_wallet/shield/sessions/:id", true],
    ["shield_credentials_list", "GET", "/_wallet/shield/credentials", true],
    ["shield_credential_get", "GET", "/_wallet/shield/credential/:domain", true],
    ["shield_credential_save", "POST", "/_wallet/shield/credential", true],
    ["shield_credential_delete", "DELETE", "/_wallet/shield/credential/:domain", true],
    ["shield_profiles_list", "GET", "/_wallet/shield/profiles", true],
    ["shield_profile_create", "POST", "/_wallet/shield/profile", true],
    ["shield_profile_delete", "DELETE", "/_wallet/shield/profile/:id", true],
    ["shield_blob_save", "POST", "/_wallet/shield/blob/:type", true],
    ["shield_blob_get", "GET", "/_wallet/shield/blob/:type", true],
    ["shield_blob_delete", "DELETE", "/_wallet/shield/blob/:type", true],
    ["shield_audit_list", "GET", "/_wallet/shield/audit", true],
    ["shield_devices_list", "GET", "/_wallet/shield/devices", true],
    ["shield_device_revoke", "DELETE", "/_wallet/shield/devices/:device_id", true],
  ];

  it("holds exactly the 25 Shield rows", () => {
    const shieldRows = Object.entries(routeTable)
      .filter(([name]) => name.startsWith("shield_"))
      .map(([name, route]) => [name, route.method, route.path, route.auth]);
    expect(shieldRows).toEqual(rows);
  });
});

describe("Shield wrappers", () => {
  const B = `${SERVICE_BASE_URL}/_wallet`;
  it.each([
    { name: "shieldActivate", call: () => shield.shieldActivate(), method: "GET", url: `${B}/shield/activate`, body: undefined },
    { name: "shieldKeyGet", call: () => shield.shieldKeyGet(), method: "GET", url: `${B}/shield-key`, body: undefined },
    {
      name: "shieldKeyCreate",
      call: () => shield.shieldKeyCreate("d3JhcA==", "aXY="),
      method: "POST",
      url: `${B}/shield-key`,
      body: '{"wrapped_key":"d3JhcA==","wrap_iv":"aXY="}',
    },
    {
      name: "shieldKeyUpdate",
      call: () => shield.shieldKeyUpdate("d3JhcA==", "aXY="),
      method: "PUT",
      url: `${B}/shield-key`,
      body: '{"wrapped_key":"d3JhcA==","wrap_iv":"aXY="}',
    },
    { name: "shieldPreLogin", call: () => shield.shieldPreLogin(""), method: "POST", url: `${B}/shield/pre-login`, body: '{"username":""}' },
    { name: "shieldSessionsList()", call: () => shield.shieldSessionsList(), method: "GET", url: `${B}/shield/sessions`, body: undefined },
    { name: "shieldSessionsList('')", call: () => shield.shieldSessionsList(""), method: "GET", url: `${B}/shield/sessions`, body: undefined },
    {
      name: "shieldSessionsList(p 1)",
      call: () => shield.shieldSessionsList("p 1"),
      method: "GET",
      url: `${B}/shield/sessions?profile_id=p+1`,
      body: undefined,
    },
    { name: "shieldSessionGet", call: () => shield.shieldSessionGet("s/1?x"), method: "GET", url: `${B}/shield/sessions/s%2F1%3Fx`, body: undefined },
    {
      name: "shieldSessionStatus",
      call: () => shield.shieldSessionStatus("s 1", "locked"),
      method: "PATCH",
      url: `${B}/shield/sessions/s%201/status`,
      body: '{"status":"locked"}',
    },
    { name: "shieldSessionDelete", call: () => shield.shieldSessionDelete("s1"), method: "DELETE", url: `${B}/shield/sessions/s1`, body: undefined },
    { name: "shieldCredentialsList", call: () => shield.shieldCredentialsList(), method: "GET", url: `${B}/shield/credentials`, body: undefined },
    {
      name: "shieldCredentialGet",
      call: () => shield.shieldCredentialGet("my site.com/a?b"),
      method: "GET",
      url: `${B}/shield/credential/my%20site.com%2Fa%3Fb`,
      body: undefined,
    },
    {
      name: "shieldCredentialGet with profile",
      call: () => shield.shieldCredentialGet("a.com", "p1"),
      method: "GET",
      url: `${B}/shield/credential/a.com?profile_id=p1`,
      body: undefined,
    },
    { name: "shieldCredentialDelete", call: () => shield.shieldCredentialDelete("a.com", ""), method: "DELETE", url: `${B}/shield/credential/a.com`, body: undefined },
    { name: "shieldProfilesList", call: () => shield.shieldProfilesList(), method: "GET", url: `${B}/shield/profiles`, body: undefined },
    {
      name: "shieldProfileCreate kept",
      call: () => shield.shieldProfileCreate(" Work ", { icon: "💼", is_disposable: false, ttl_minutes: 120 }),
      method: "POST",
      url: `${B}/shield/profile`,
      body: '{"name":" Work ","icon":"💼","is_disposable":false}',
    },
    {
      name: "shieldProfileCreate disposable",
      call: () => shield.shieldProfileCreate("Temp", { is_disposable: true, icon: "⏱", ttl_minutes: 30 }),
      method: "POST",
      url: `${B}/shield/profile`,
      body: '{"name":"Temp","icon":"⏱","is_disposable":true,"ttl_minutes":30}',
    },
    { name: "shieldProfileDelete", call: () => shield.shieldProfileDelete("p1"), method: "DELETE", url: `${B}/shield/profile/p1`, body: undefined },
    { name: "shieldAuditList limit", call: () => shield.shieldAuditList({ limit: 5 }), method: "GET", url: `${B}/shield/audit?limit=5`, body: undefined },
    {
      name: "shieldAuditList offset 0",
      call: () => shield.shieldAuditList({ offset: 0, limit: 50 }),
      method: "GET",
      url: `${B}/shield/audit?limit=50&offset=0`,
      body: undefined,
    },
    {
      name: "shieldAuditList all",
      call: () => shield.shieldAuditList({ offset: 50, limit: 50, domain: "a b", action: "lock" }),
      method: "GET",
      url: `${B}/shield/audit?action=lock&domain=a+b&limit=50&offset=50`,
      body: undefined,
    },
    { name: "shieldDevicesList", call: () => shield.shieldDevicesList(), method: "GET", url: `${B}/shield/devices`, body: undefined },
    { name: "shieldDeviceRevoke", call: () => shield.shieldDeviceRevoke("d/1"), method: "DELETE", url: `${B}/shield/devices/d%2F1`, body: undefined },
  ])("$name → $method $url", async ({ call, method, url, body }) => {
    await call();
    expect(sent).toEqual([expect.objectContaining({ method, url, body })]);
  });

  it("sends the token on every row but the pre-login", async () => {
    await shield.shieldPreLogin("alice");
    await shield.shieldActivate();
    expect(sent[0].headers["X-ZoRV-Token"]).toBeUndefined();
    expect(sent[1].headers["X-ZoRV-Token"]).toBe(SESSION.api_token);
  });

  it("resolves the reading wrappers with the answer and the others with nothing", async () => {
    await expect(shield.shieldActivate()).resolves.toEqual(EVERY_RECORD);
    await expect(shield.shieldKeyUpdate("k", "i")).resolves.toBeUndefined();
    await expect(shield.shieldProfileDelete("p")).resolves.toBeUndefined();
    answer(200, "");
    await expect(shield.shieldSessionDelete("s")).resolves.toBeUndefined();
  });

  it("passes service failures through unchanged", async () => {
    answer(404, '{"type":"zorv://errors/not_found","detail":"No Shield key"}');
    await expect(shield.shieldKeyGet()).rejects.toMatchObject({ code: "not_found", message: "No Shield key" });
  });
});
