import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../../test/bridge";
import { CHECK_INTERVAL_MS, RETRY_DELAY_MS, ROTATION_AGE_MS, useTokenRefresh } from "./useTokenRefresh";

const T0 = 1_700_000_000_000;
const later = <T,>(ms: number, value: () => T) =>
  new Promise<T>((resolve, reject) =>
    setTimeout(() => {
      try {
        resolve(value());
      } catch (e) {
        reject(e);
      }
    }, ms),
  );

let stored: Record<string, unknown> | null;
let rotateAnswers: (() => unknown)[];

function setup(session: Record<string, unknown> | null) {
  stored = session;
  const bridge = installBridge({
    get_session: () => stored,
    save_session: (args) => {
      stored = { ...args };
      return null;
    },
    rotate_token: () => {
      const next = rotateAnswers.shift();
      if (!next) throw { code: "unknown", message: "no more answers", fix_command: null };
      return next();
    },
  });
  const onAuthExpired = vi.fn();
  const hook = renderHook(({ auth }) => useTokenRefresh({ isAuthenticated: auth, onAuthExpired }), {
    initialProps: { auth: true },
  });
  return { bridge, onAuthExpired, hook };
}

const fail = () => {
  throw { code: "network_error", message: "Network error: down", fix_command: null };
};
const fresh = (token: string) => () => ({ api_token: token, token_expires_in: 86400, previous_token_revoked: true });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  rotateAnswers = [];
});
afterEach(() => vi.useRealTimers());

describe("useTokenRefresh", () => {
  it("stamps an unstamped session and rotates it 22 hours later, not at once", async () => {
    const { bridge } = setup({ api_token: "t0", user_id: "u", username: "a", tier: "free" });
    rotateAnswers.push(fresh("t1"));
    await vi.advanceTimersByTimeAsync(0);
    expect(stored).toMatchObject({ api_token: "t0", token_obtained_at: T0 });
    expect(bridge.callsOf("rotate_token")).toHaveLength(0);

    await vi.advanceTimersByTimeAsync(ROTATION_AGE_MS - CHECK_INTERVAL_MS);
    expect(bridge.callsOf("rotate_token")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(bridge.callsOf("rotate_token")).toHaveLength(1);
    expect(stored).toEqual({ api_token: "t1", user_id: "u", username: "a", tier: "free", token_obtained_at: T0 + ROTATION_AGE_MS });
  });

  it.each([
    { age: ROTATION_AGE_MS, rotated: true },
    { age: ROTATION_AGE_MS - 1, rotated: false },
  ])("a token $age ms old is rotated: $rotated", async ({ age, rotated }) => {
    const { bridge } = setup({ api_token: "t0", user_id: "u", username: "a", tier: "free", token_obtained_at: T0 - age });
    rotateAnswers.push(fresh("t1"));
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("rotate_token")).toHaveLength(rotated ? 1 : 0);
    expect(stored?.api_token).toBe(rotated ? "t1" : "t0");
  });

  it("keeps every other key of the stored session", async () => {
    setup({ api_token: "t0", user_id: "u", username: "a", tier: "pro", token_obtained_at: 1, email: "a@x" });
    rotateAnswers.push(fresh("t1"));
    await vi.advanceTimersByTimeAsync(0);
    expect(stored).toEqual({ api_token: "t1", user_id: "u", username: "a", tier: "pro", token_obtained_at: T0, email: "a@x" });
  });

  it("retries once after 30 seconds and then succeeds without signing out", async () => {
    const { bridge, onAuthExpired } = setup({ api_token: "t0", user_id: "u", username: "a", tier: "free", token_obtained_at: 1 });
    rotateAnswers.push(fail, fresh("t1"));
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("rotate_token")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS - 1);
    expect(bridge.callsOf("rotate_token")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf("rotate_token")).toHaveLength(2);
    expect(stored).toMatchObject({ api_token: "t1", token_obtained_at: T0 + RETRY_DELAY_MS });
    expect(onAuthExpired).not.toHaveBeenCalled();
  });

  it("signs out exactly once when both attempts fail", async () => {
    const { onAuthExpired } = setup({ api_token: "t0", user_id: "u", username: "a", tier: "free", token_obtained_at: 1 });
    rotateAnswers.push(fail, fail);
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS - 1);
    expect(onAuthExpired).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onAuthExpired).toHaveBeenCalledTimes(1);
    expect(stored?.api_token).toBe("t0");
  });

  it("counts a failing save of the new token as a failed attempt", async () => {
    const { bridge, onAuthExpired } = setup({ api_token: "t0", user_id: "u", username: "a", tier: "free", token_obtained_at: 1 });
    bridge.handlers.save_session = fail;
    rotateAnswers.push(fresh("t1"), fresh("t2"));
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(bridge.callsOf("rotate_token")).toHaveLength(2);
    expect(onAuthExpired).toHaveBeenCalledTimes(1);
  });

  it("starts no second rotation from ticks that fall into the wait", async () => {
    const { bridge, onAuthExpired } = setup({ api_token: "t0", user_id: "u", username: "a", tier: "free", token_obtained_at: 1 });
    // The first attempt fails after 290 s, so the 30-second wait spans the 300 s tick.
    rotateAnswers.push(() => later(290_000, fail), fresh("t1"));
    await vi.advanceTimersByTimeAsync(310_000);
    expect(bridge.callsOf("get_session")).toHaveLength(1);
    expect(bridge.callsOf("rotate_token")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.callsOf("rotate_token")).toHaveLength(2);
    expect(stored?.api_token).toBe("t1");
    expect(onAuthExpired).not.toHaveBeenCalled();
  });

  it("drops the answer of a rotation that was under way at sign-out", async () => {
    const { hook, onAuthExpired } = setup({ api_token: "t0", user_id: "u", username: "a", tier: "free", token_obtained_at: 1 });
    rotateAnswers.push(() => later(1000, fresh("t1")));
    await vi.advanceTimersByTimeAsync(0);
    hook.rerender({ auth: false });
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS * 2);
    expect(stored?.api_token).toBe("t0");
    expect(onAuthExpired).not.toHaveBeenCalled();
  });

  it.each([
    { why: "no session", session: null },
    { why: "a session without a token", session: { user_id: "u", username: "a", tier: "free" } },
  ])("does nothing but read the store with $why", async ({ session }) => {
    const { bridge } = setup(session);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(bridge.invoke.mock.calls.map(([cmd]) => cmd)).toEqual(["get_session", "get_session"]);
  });

  it("checks nothing while signed out and starts again on sign-in", async () => {
    stored = { api_token: "t0", user_id: "u", username: "a", tier: "free", token_obtained_at: T0 };
    const bridge = installBridge({ get_session: () => stored });
    const hook = renderHook(({ auth }) => useTokenRefresh({ isAuthenticated: auth, onAuthExpired: () => {} }), {
      initialProps: { auth: false },
    });
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 3);
    expect(bridge.invoke).not.toHaveBeenCalled();
    hook.rerender({ auth: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("get_session")).toHaveLength(1);
  });
});
