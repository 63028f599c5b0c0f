import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../test/bridge";
import { recordedFetch } from "../test/recordedFetch";
import { SERVICE_BASE_URL, ipc, resolveApiToken, routeTable } from "./apiClient";
import { clearSession, saveSession } from "./authApi";

const { sent, answer } = recordedFetch({ api_token: "tok-1", user_id: "u1", username: "alice", tier: "free" }, "{}");

afterEach(() => vi.useRealTimers());

describe("direct service routes", () => {
  const B = SERVICE_BASE_URL;
  it.each([
    { name: "mail_stats_get", args: undefined, method: "GET", url: `${B}/_wallet/mail/stats`, body: undefined },
    { name: "shield_session_get", args: { id: "a b/c" }, method: "GET", url: `${B}/_wallet/shield/sessions/a%20b%2Fc`, body: undefined },
    {
      name: "shield_credential_delete",
      args: { domain: "example.com", profile_id: 7 },
      method: "DELETE",
      url: `${B}/_wallet/shield/credential/example.com?profile_id=7`,
      body: undefined,
    },
    { name: "mail_emails_list", args: { folder: null, page: undefined }, method: "GET", url: `${B}/_wallet/mail/emails?`, body: undefined },
    {
      name: "mail_emails_list",
      args: { q: "a b&c=d/é*-._~", n: 5, unread: true, skip: null },
      method: "GET",
      url: `${B}/_wallet/mail/emails?q=a+b%26c%3Dd%2F%C3%A9*-._%7E&n=5&unread=true`,
      body: undefined,
    },
    {
      name: "mail_alias_delete",
      args: { id: "x!~*'()é" },
      method: "DELETE",
      url: `${B}/_wallet/mail/aliases/x!~*'()%C3%A9`,
      body: undefined,
    },
    { name: "mail_alias_update", args: { id: 3, status: null }, method: "PATCH", url: `${B}/_wallet/mail/aliases/3`, body: '{"status":null}' },
    { name: "shield_pair_code", args: undefined, method: "POST", url: `${B}/_wallet/shield/pair-code`, body: "{}" },
    { name: "shield_session_get", args: undefined, method: "GET", url: `${B}/_wallet/shield/sessions/:id`, body: undefined },
    { name: "shield_session_status", args: { id: null, status: "x" }, method: "PATCH", url: `${B}/_wallet/shield/sessions/:id/status`, body: '{"id":null,"status":"x"}' },
    { name: "shield_key_update", args: { wrapped_key: "k", wrap_iv: "iv" }, method: "PUT", url: `${B}/_wallet/shield-key`, body: '{"wrapped_key":"k","wrap_iv":"iv"}' },
    { name: "shield_device_revoke", args: { device_id: "d 1" }, method: "DELETE", url: `${B}/_wallet/shield/devices/d%201`, body: undefined },
  ])("$name $args → $method $url", async ({ name, args, method, url, body }) => {
    const copy = args ? { ...args } : undefined;
    await ipc(name, args);
    expect(sent).toHaveLength(1);
    expect(sent[0].method).toBe(method);
    expect(sent[0].url).toBe(url);
    expect(sent[0].body).toBe(body);
    expect(sent[0].headers["X-ZoRV-Token"]).toBe("tok-1");
    if (body === undefined) expect(sent[0].headers["Content-Type"]).toBeUndefined();
    else expect(sent[0].headers["Content-Type"]).toBe("application/json");
    expect(args).toEqual(copy);
  });

  it("sends the pre-login without the token header and without asking for a session", async () => {
    const bridge = installBridge({});
    await ipc("shield_pre_login", { username: "bob" });
    expect(sent[0]).toMatchObject({ method: "POST", url: `${B}/_wallet/shield/pre-login`, body: '{"username":"bob"}' });
    expect(sent[0].headers["X-ZoRV-Token"]).toBeUndefined();
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it("holds exactly the mapped commands, each under /_wallet/", () => {
    expect(Object.keys(routeTable)).toHaveLength(35);
    for (const [name, route] of Object.entries(routeTable)) {
      expect(name).toMatch(/^(shield|mail)_/);
      expect(route.path.startsWith("/_wallet/")).toBe(true);
      expect(route.auth).toBe(name !== "shield_pre_login");
    }
  });
});

describe("direct route answers", () => {
  it.each([
    { status: 200, body: "", result: undefined },
    { status: 204, body: "", result: undefined },
    { status: 200, body: '{"b":1,"a":[true]}', result: { b: 1, a: [true] } },
    { status: 201, body: "42", result: 42 },
  ])("$status with '$body' resolves", async ({ status, body, result }) => {
    answer(status, body);
    await expect(ipc("mail_stats_get")).resolves.toEqual(result);
  });

  it("keeps the member order of the answer", async () => {
    answer(200, '{"z":1,"a":2,"m":3}');
    expect(Object.keys((await ipc("mail_stats_get")) as object)).toEqual(["z", "a", "m"]);
  });

  it("rejects a 2xx answer that is not JSON with the reader's own failure", async () => {
    answer(200, "not json");
    const error = await ipc("mail_stats_get").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyntaxError);
    expect(error).not.toHaveProperty("code");
  });

  const problem = { type: "zorv://errors/not_found", title: "Not Found", status: 404, detail: "No such session" };
  it.each([
    { why: "401 on a token row", name: "mail_stats_get", status: 401, body: '{"type":"x"}', expected: { code: "session_expired", message: "Session expired. Please login again." } },
    {
      why: "401 on a row without token maps the body",
      name: "shield_pre_login",
      status: 401,
      body: '{"type":"zorv://errors/bad_credentials","detail":"Wrong"}',
      expected: { code: "bad_credentials", message: "Wrong", type: "zorv://errors/bad_credentials", detail: "Wrong" },
    },
    { why: "problem body", name: "shield_session_get", status: 404, body: JSON.stringify(problem), expected: { code: "not_found", message: "No such session", ...problem } },
    { why: "empty 500", name: "mail_stats_get", status: 500, body: "", expected: { code: "api_error", message: "API error 500: " } },
    { why: "plain text", name: "mail_stats_get", status: 502, body: "Bad gateway", expected: { code: "api_error", message: "API error 502: Bad gateway" } },
    { why: "JSON null", name: "mail_stats_get", status: 400, body: "null", expected: { code: "api_error", message: "API error 400: null" } },
    { why: "type not text", name: "mail_stats_get", status: 400, body: '{"type":5,"detail":"d"}', expected: { code: "api_error", message: 'API error 400: {"type":5,"detail":"d"}' } },
    { why: "no type", name: "mail_stats_get", status: 409, body: '{"detail":"Taken"}', expected: { code: "unknown", message: "Taken", detail: "Taken" } },
    { why: "null type", name: "mail_stats_get", status: 409, body: '{"type":null,"detail":"d"}', expected: { code: "unknown", message: "d", type: null, detail: "d" } },
    { why: "no detail", name: "mail_stats_get", status: 422, body: '{"type":"conflict"}', expected: { code: "conflict", message: '{"type":"conflict"}', type: "conflict" } },
    { why: "a list has no type", name: "mail_stats_get", status: 400, body: "[1,2]", expected: { code: "unknown", message: "[1,2]" } },
    { why: "a text body", name: "mail_stats_get", status: 400, body: '"oops"', expected: { code: "unknown", message: '"oops"' } },
    {
      why: "body code and message win",
      name: "mail_stats_get",
      status: 400,
      body: '{"type":"a","detail":"d","code":"mine","message":"from body"}',
      expected: { code: "mine", message: "from body", type: "a", detail: "d" },
    },
    {
      why: "only the first prefix goes",
      name: "mail_stats_get",
      status: 400,
      body: '{"type":"zorv://errors/zorv://errors/x"}',
      expected: { code: "zorv://errors/x", message: '{"type":"zorv://errors/zorv://errors/x"}', type: "zorv://errors/zorv://errors/x" },
    },
    {
      why: "a non-text detail gives the body text",
      name: "mail_stats_get",
      status: 400,
      body: '{"type":"a","detail":{"x":1}}',
      expected: { code: "a", message: '{"type":"a","detail":{"x":1}}', type: "a", detail: { x: 1 } },
    },
    {
      why: "a non-text body message gives the body text",
      name: "mail_stats_get",
      status: 400,
      body: '{"type":"a","message":42}',
      expected: { code: "a", message: '{"type":"a","message":42}', type: "a" },
    },
  ])("maps $why", async ({ name, status, body, expected }) => {
    answer(status, body);
    const error = await ipc(name, name === "shield_session_get" ? { id: "s1" } : undefined).catch((e: unknown) => e);
    expect(error).toEqual(expected);
  });

  it("reports a request that cannot be made as a network error", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Load failed"))));
    await expect(ipc("mail_stats_get")).rejects.toEqual({
      code: "network_error",
      message: "Cannot reach the server. Check your internet connection.",
    });
  });

  it("refuses an unmapped shield_ or mail_ name without any request", async () => {
    const bridge = installBridge({});
    await expect(ipc("shield_nope", { a: 1 })).rejects.toEqual({ code: "unknown_command", message: "No API mapping for command: shield_nope" });
    await expect(ipc("mail_")).rejects.toEqual({ code: "unknown_command", message: "No API mapping for command: mail_" });
    expect(sent).toHaveLength(0);
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it.each([
    ["mail_alias_delete", "id", ""],
    ["mail_alias_delete", "id", "."],
    ["mail_alias_update", "id", ".."],
    ["mail_email_body", "id", ".."],
    ["shield_session_status", "id", "."],
    ["shield_credential_get", "domain", ".."],
    ["shield_profile_delete", "id", ""],
    ["shield_device_revoke", "device_id", ".."],
  ])("refuses %s with the %s %j, which would change the path, before any request", async (name, member, value) => {
    const bridge = installBridge({ get_session: () => ({ api_token: "tok-1" }) });
    await expect(ipc(name, { [member]: value, status: "active" })).rejects.toEqual({
      code: "invalid_path_segment",
      message: `The ${member} "${value}" cannot be sent: it would change the request's path.`,
    });
    expect(sent).toHaveLength(0);
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it.each([
    { why: "no session", session: () => null },
    { why: "an empty token", session: () => ({ api_token: "" }) },
    { why: "no token member", session: () => ({ user_id: "u1" }) },
    {
      why: "a failing session lookup",
      session: () => {
        throw { code: "unknown", message: "No config dir", fix_command: null };
      },
    },
  ])("rejects token rows with not_logged_in for $why and sends nothing", async ({ session }) => {
    installBridge({ get_session: session });
    await expect(ipc("mail_aliases_list")).rejects.toEqual({ code: "not_logged_in", message: "Not logged in. Please login first." });
    expect(sent).toHaveLength(0);
  });
});

describe("backend commands", () => {
  it("invokes the command with its arguments, or an empty object", async () => {
    const bridge = installBridge({ list_refs: () => ({ refs: {} }), remove: () => null });
    await expect(ipc("list_refs")).resolves.toEqual({ refs: {} });
    await ipc("remove", { ref_name: "a" });
    expect(bridge.invoke.mock.calls).toEqual([
      ["list_refs", {}],
      ["remove", { ref_name: "a" }],
    ]);
    expect(sent).toHaveLength(0);
  });

  it("passes a command error with a code through as the same object", async () => {
    const ipcError = { code: "ref_not_found", fix_command: null, message: "Reference not found: x" };
    installBridge({
      remove: () => {
        throw ipcError;
      },
    });
    const error = await ipc("remove", { ref_name: "x" }).catch((e: unknown) => e);
    expect(error).toBe(ipcError);
  });

  it.each([
    { why: "the shell's refusal text", thrown: "Command nope not found", message: "Command nope not found" },
    { why: "an Error", thrown: new Error("boom"), message: "Error: boom" },
    { why: "a number", thrown: 7, message: "7" },
    { why: "null", thrown: null, message: "null" },
  ])("turns $why into code unknown", async ({ thrown, message }) => {
    installBridge({
      x: () => {
        throw thrown;
      },
    });
    await expect(ipc("x")).rejects.toEqual({ code: "unknown", message });
  });

  it("reports a missing bridge as code unknown", async () => {
    delete window.zorv;
    await expect(ipc("list_refs")).rejects.toMatchObject({ code: "unknown" });
  });
});

describe("token copy", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });

  it("asks the backend once within five seconds of obtaining the token", async () => {
    const bridge = installBridge({ get_session: () => ({ api_token: "tok-1" }) });
    await ipc("mail_stats_get");
    vi.advanceTimersByTime(4000);
    await ipc("mail_stats_get");
    expect(bridge.callsOf("get_session")).toHaveLength(1);
    vi.advanceTimersByTime(2000);
    await ipc("mail_stats_get");
    expect(bridge.callsOf("get_session")).toHaveLength(2);
  });

  it("never serves an empty token from the copy", async () => {
    const bridge = installBridge({ get_session: () => ({ api_token: "" }) });
    await expect(resolveApiToken()).resolves.toBe("");
    await resolveApiToken();
    expect(bridge.callsOf("get_session")).toHaveLength(2);
  });

  it.each([
    { why: "saving", drop: () => saveSession({ api_token: "tok-2", user_id: "u", username: "a", tier: "free" }) },
    { why: "clearing", drop: () => clearSession() },
  ])("is dropped when the session is $why", async ({ drop }) => {
    let token = "tok-1";
    const bridge = installBridge({ get_session: () => ({ api_token: token }), save_session: () => null, clear_session: () => null });
    await expect(resolveApiToken()).resolves.toBe("tok-1");
    token = "tok-2";
    await drop();
    await expect(resolveApiToken()).resolves.toBe("tok-2");
    expect(bridge.callsOf("get_session")).toHaveLength(2);
  });

  it("does not keep a token read before the session changed", async () => {
    let release: (value: unknown) => void = () => {};
    const bridge = installBridge({
      get_session: () => new Promise((resolve) => (release = resolve)),
      clear_session: () => null,
    });
    const lookup = resolveApiToken();
    await clearSession();
    release({ api_token: "old" });
    await expect(lookup).resolves.toBe("old");
    bridge.handlers.get_session = () => null;
    await expect(resolveApiToken()).resolves.toBeNull();
  });
});
