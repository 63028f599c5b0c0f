import { createHash, pbkdf2Sync } from "node:crypto";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installBridge, type Handler } from "../../test/bridge";
import LoginScreen from "./LoginScreen";

const digest = (password: string, salt: string) =>
  pbkdf2Sync(password, createHash("sha256").update(salt).digest().subarray(0, 16), 100_000, 32, "sha256").toString("hex");

const ANSWER = { user_id: "u7", username: "user_one", tier: "free", api_token: "tok-7", token_expires_in: 86400 };

function setup(handlers: Record<string, Handler>) {
  const bridge = installBridge({ save_session: () => null, clear_session: () => null, ...handlers });
  const onAuthenticated = vi.fn();
  const user = userEvent.setup();
  const view = render(<LoginScreen onAuthenticated={onAuthenticated} />);
  return { bridge, onAuthenticated, user, unmount: view.unmount };
}

async function signIn(user: ReturnType<typeof userEvent.setup>, name: string, password: string, button = "Login") {
  await user.type(screen.getByLabelText("Username"), name);
  await user.type(screen.getByLabelText("Password"), password);
  await user.click(screen.getByRole("button", { name: button }));
}

describe("LoginScreen", () => {
  it("signs in with the lower-cased name and the salted digest, then saves the session", async () => {
    const { bridge, onAuthenticated, user } = setup({ login: () => ({ ...ANSWER, username: "User_One_Server" }) });
    expect(screen.getByLabelText("Username")).toHaveFocus();
    await signIn(user, "User_One", "s3cret pass");
    expect(screen.getByLabelText("Username")).toHaveValue("user_one");
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalledTimes(1));
    expect(bridge.callsOf("login")).toEqual([{ username: "user_one", password_hash: digest("s3cret pass", "user_one") }]);
    const session = onAuthenticated.mock.calls[0][0];
    expect(session).toEqual({ api_token: "tok-7", user_id: "u7", username: "User_One_Server", tier: "free", token_obtained_at: expect.any(Number) });
    expect(bridge.callsOf("save_session")).toEqual([session]);
  });

  it("sends names and passwords of spaces as typed", async () => {
    const { bridge, onAuthenticated, user } = setup({ register: () => ({ ...ANSWER, limits: null, price: "$0" }) });
    await user.click(screen.getByRole("tab", { name: "Register" }));
    await signIn(user, "  ", "   ", "Create Account");
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalled());
    expect(bridge.callsOf("register")).toEqual([{ username: "  ", password_hash: digest("   ", "  ") }]);
  });

  it.each([
    { mode: "Login", button: "Login", cmd: "login", thrown: { code: "invalid_credentials", message: "Wrong password", fix_command: null }, shown: "Wrong password" },
    { mode: "Login", button: "Login", cmd: "login", thrown: { code: "x" }, shown: "Login failed." },
    { mode: "Register", button: "Create Account", cmd: "register", thrown: { code: "x" }, shown: "Registration failed." },
    { mode: "Register", button: "Create Account", cmd: "register", thrown: "Command register not found", shown: "Command register not found" },
  ])("shows $shown when $cmd fails", async ({ mode, button, cmd, thrown, shown }) => {
    const { onAuthenticated, user } = setup({
      [cmd]: () => {
        throw thrown;
      },
    });
    await user.click(screen.getByRole("tab", { name: mode }));
    await signIn(user, "alice", "pw", button);
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByLabelText("Username")).toHaveValue("alice");
    expect(screen.getByLabelText("Password")).toHaveValue("pw");
    expect(onAuthenticated).not.toHaveBeenCalled();
  });

  it("fails the sign-in when the session cannot be saved", async () => {
    const { onAuthenticated, user } = setup({
      login: () => ANSWER,
      save_session: () => {
        throw { code: "io_error", message: "I/O error: disk full", fix_command: null };
      },
    });
    await signIn(user, "alice", "pw");
    expect(await screen.findByRole("alert")).toHaveTextContent("I/O error: disk full");
    expect(onAuthenticated).not.toHaveBeenCalled();
  });

  it("clears the error but keeps the fields when the tab changes", async () => {
    const { user } = setup({
      login: () => {
        throw { code: "x", message: "Nope" };
      },
    });
    await signIn(user, "alice", "pw");
    await screen.findByRole("alert");
    await user.click(screen.getByRole("tab", { name: "Register" }));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Register" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByLabelText("Username")).toHaveValue("alice");
    expect(screen.queryByRole("button", { name: "Forgot password?" })).not.toBeInTheDocument();
  });

  it("shows the busy text and keeps a second submission out", async () => {
    let finish: (value: unknown) => void = () => {};
    const { bridge, user } = setup({ login: () => new Promise((resolve) => (finish = resolve)) });
    expect(screen.getByRole("button", { name: "Login" })).toBeDisabled();
    await signIn(user, "alice", "pw");
    const busy = await screen.findByRole("button", { name: "Logging in..." });
    expect(busy).toBeDisabled();
    await waitFor(() => expect(bridge.callsOf("login")).toHaveLength(1));
    await user.type(screen.getByLabelText("Password"), "{Enter}");
    finish(ANSWER);
    await waitFor(() => expect(bridge.callsOf("save_session")).toHaveLength(1));
    expect(bridge.callsOf("login")).toHaveLength(1);
  });
});

describe("second factor", () => {
  async function reachCodeView(verify: Handler) {
    const ctx = setup({ login: () => ({ ...ANSWER, mfa_required: true }), mfa_verify: verify });
    await signIn(ctx.user, "alice", "pw");
    await screen.findByRole("heading", { name: "Two-Factor Authentication" });
    return ctx;
  }

  it("saves the pending session before asking and filters the code as typed", async () => {
    const { bridge, user, onAuthenticated } = await reachCodeView(() => ({ verified: true }));
    expect(bridge.callsOf("save_session")).toHaveLength(1);
    expect(onAuthenticated).not.toHaveBeenCalled();
    const field = screen.getByLabelText("6-digit code or recovery code");
    expect(field).toHaveFocus();
    await user.type(field, "12 3-4g5aBcdef");
    expect(field).toHaveValue("12345aBc");
  });

  it("completes with the pending session when the answer has no new token", async () => {
    const { bridge, user, onAuthenticated } = await reachCodeView(() => ({ verified: true }));
    await user.type(screen.getByLabelText("6-digit code or recovery code"), "123456");
    await user.click(screen.getByRole("button", { name: "Verify" }));
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalledTimes(1));
    expect(bridge.callsOf("mfa_verify")).toEqual([{ code: "123456" }]);
    expect(onAuthenticated.mock.calls[0][0]).toEqual(bridge.callsOf("save_session")[0]);
    expect(bridge.callsOf("save_session")).toHaveLength(1);
  });

  it("saves a new token with a fresh stamp", async () => {
    const { bridge, user, onAuthenticated } = await reachCodeView(() => ({ verified: true, api_token: "tok-new" }));
    await user.type(screen.getByLabelText("6-digit code or recovery code"), "654321");
    await user.click(screen.getByRole("button", { name: "Verify" }));
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalledTimes(1));
    const saved = bridge.callsOf("save_session");
    expect(saved).toHaveLength(2);
    expect(saved[1]).toMatchObject({ api_token: "tok-new", username: "user_one", token_obtained_at: expect.any(Number) });
    expect(onAuthenticated.mock.calls[0][0]).toEqual(saved[1]);
  });

  it.each([
    { verify: () => ({ verified: false }), shown: "Invalid code." },
    {
      verify: () => {
        throw { code: "invalid_code", message: "Code expired", fix_command: null };
      },
      shown: "Code expired",
    },
  ])("shows $shown and stays", async ({ verify, shown }) => {
    const { user, onAuthenticated } = await reachCodeView(verify);
    await user.type(screen.getByLabelText("6-digit code or recovery code"), "000000");
    await user.click(screen.getByRole("button", { name: "Verify" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(onAuthenticated).not.toHaveBeenCalled();
  });

  it("removes the pending session when the screen goes away before the code", async () => {
    const { bridge, unmount } = await reachCodeView(() => ({ verified: true }));
    expect(bridge.callsOf("clear_session")).toHaveLength(0);
    unmount();
    await waitFor(() => expect(bridge.callsOf("clear_session")).toHaveLength(1));
  });

  it.each([
    { when: "after a verified code", verify: true },
    { when: "without a pending sign-in", verify: false },
  ])("keeps the stored session when the screen goes away $when", async ({ verify }) => {
    let ctx: Awaited<ReturnType<typeof reachCodeView>> | ReturnType<typeof setup>;
    if (verify) {
      ctx = await reachCodeView(() => ({ verified: true }));
      await ctx.user.type(screen.getByLabelText("6-digit code or recovery code"), "123456");
      await ctx.user.click(screen.getByRole("button", { name: "Verify" }));
      await waitFor(() => expect(ctx.onAuthenticated).toHaveBeenCalledTimes(1));
    } else {
      ctx = setup({});
    }
    ctx.unmount();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(ctx.bridge.callsOf("clear_session")).toHaveLength(0);
  });

  it("removes the pending session when going back, even if that fails", async () => {
    const { bridge, user } = await reachCodeView(() => ({ verified: true }));
    bridge.handlers.clear_session = () => {
      throw { code: "unknown", message: "x" };
    };
    await user.click(screen.getByRole("button", { name: "Back to login" }));
    await screen.findByRole("tablist", { name: "Auth mode" });
    expect(bridge.callsOf("clear_session")).toHaveLength(1);
  });
});

describe("password reset", () => {
  it.each([
    { why: "success", handler: () => ({ sent: true }) },
    {
      why: "failure",
      handler: () => {
        throw { code: "network_error", message: "down" };
      },
    },
  ])("confirms the same way on $why", async ({ handler }) => {
    const { bridge, user } = setup({ password_reset_request: handler });
    await user.click(screen.getByRole("button", { name: "Forgot password?" }));
    const field = screen.getByLabelText("Username or Email");
    expect(field).toHaveFocus();
    expect(screen.getByRole("button", { name: "Send Reset Link" })).toBeDisabled();
    await user.type(field, "Bob@Example.com");
    await user.click(screen.getByRole("button", { name: "Send Reset Link" }));
    expect(await screen.findByText(/If an account exists with that email/)).toBeInTheDocument();
    expect(bridge.callsOf("password_reset_request")).toEqual([{ email: "Bob@Example.com" }]);
    await user.click(screen.getByRole("button", { name: "Back to Login" }));
    await user.click(screen.getByRole("button", { name: "Forgot password?" }));
    expect(screen.getByLabelText("Username or Email")).toHaveValue("");
  });
});
