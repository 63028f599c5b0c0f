import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { App } from "./App";
import { SESSION, installBridge, type Handler } from "./test/bridge";

function boot(path: string, handlers: Record<string, Handler>) {
  window.history.replaceState(null, "", path);
  const bridge = installBridge({ clear_session: () => null, save_session: () => null, ...handlers });
  const user = userEvent.setup();
  render(<App />);
  return { bridge, user };
}

const shell = () => screen.findByRole("navigation", { name: "Main navigation" });
const loginScreen = () => screen.findByRole("tablist", { name: "Auth mode" });
const currentEntry = () => within(screen.getByRole("navigation")).queryByRole("button", { current: "page" });

describe("App root", () => {
  it("tells the shell it is ready once mounted", async () => {
    const { bridge } = boot("/", { get_session: () => null });
    await loginScreen();
    expect(bridge.ready).toHaveBeenCalled();
  });

  it("opens the shell on /vault when a session is stored", async () => {
    boot("/", { get_session: () => SESSION });
    await shell();
    await waitFor(() => expect(window.location.pathname).toBe("/vault"));
    expect(currentEntry()).toHaveTextContent("Vault");
    // The vault page is its own chunk: a cold load under a busy run can pass a second.
    expect(await screen.findByRole("heading", { name: "Vault" }, { timeout: 5000 })).toBeInTheDocument();
  });

  it.each([
    { why: "no session", getSession: () => null },
    {
      why: "a failing check",
      getSession: () => {
        throw { code: "io_error", message: "I/O error: denied", fix_command: null };
      },
    },
  ])("shows the sign-in screen with $why", async ({ getSession }) => {
    boot("/", { get_session: getSession });
    await loginScreen();
    expect(screen.queryByRole("navigation")).not.toBeInTheDocument();
  });

  it.each(["/nowhere", "/Vault", "/vault/", "/tokens/extra"])(
    "replaces %s, which no route matches whole and exactly, by /vault without a new history entry",
    async (path) => {
    boot(path, { get_session: () => SESSION });
    const before = window.history.length;
    await shell();
    await waitFor(() => expect(window.location.pathname).toBe("/vault"));
    expect(window.history.length).toBe(before);
    },
  );

  it("signs in at the address the window had", async () => {
    const { bridge, user } = boot("/cloud", {
      get_session: () => null,
      login: () => ({ user_id: "u9", username: "bob", tier: "free", api_token: "tok-9", token_expires_in: 3600 }),
    });
    await loginScreen();
    await user.type(screen.getByLabelText("Username"), "Bob");
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByRole("button", { name: "Login" }));
    await shell();
    expect(window.location.pathname).toBe("/cloud");
    expect(screen.getByRole("status", { name: "Application status" })).toHaveTextContent("bob");
    expect(bridge.callsOf("save_session")[0]).toMatchObject({ api_token: "tok-9", username: "bob" });
  });

  it("lands on the sign-in screen after a restart at the second-factor step", async () => {
    let stored: unknown = null;
    // A window that goes away with the program gets no chance to clear anything.
    let canClear = false;
    let clearCalls = 0;
    const handlers: Record<string, Handler> = {
      get_session: () => stored,
      save_session: (args) => {
        stored = args;
        return null;
      },
      clear_session: () => {
        clearCalls++;
        if (!canClear) throw { code: "unknown", message: "gone" };
        stored = null;
        return null;
      },
      login: () => ({ user_id: "u9", username: "bob", tier: "free", api_token: "tok-p", token_expires_in: 3600, mfa_required: true }),
    };
    const { user } = boot("/vault", handlers);
    await loginScreen();
    await user.type(screen.getByLabelText("Username"), "bob");
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByRole("button", { name: "Login" }));
    await screen.findByRole("heading", { name: "Two-Factor Authentication" });
    expect(stored).toMatchObject({ api_token: "tok-p" });
    cleanup();
    await waitFor(() => expect(clearCalls).toBe(1));
    expect(stored).not.toBeNull();

    canClear = true;
    boot("/vault", handlers);
    await loginScreen();
    expect(screen.queryByRole("navigation")).not.toBeInTheDocument();
    await waitFor(() => expect(stored).toBeNull());
  });

  it("opens the shell for a stored session that is not the pending one", async () => {
    window.localStorage.setItem("zorv_pending_sign_in", JSON.stringify({ user_id: "u1", token_obtained_at: 999 }));
    const { bridge } = boot("/vault", { get_session: () => SESSION });
    await shell();
    expect(bridge.callsOf("clear_session")).toHaveLength(0);
    expect(window.localStorage.getItem("zorv_pending_sign_in")).toBeNull();
  });

  it("signs out from the status bar", async () => {
    const { bridge, user } = boot("/vault", { get_session: () => SESSION });
    await shell();
    await user.click(screen.getByRole("button", { name: "Logout" }));
    await loginScreen();
    expect(bridge.callsOf("clear_session")).toHaveLength(1);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("still signs out when the stored session cannot be cleared, and says so", async () => {
    const { user } = boot("/vault", {
      get_session: () => SESSION,
      clear_session: () => {
        throw { code: "unknown", message: "No config dir", fix_command: null };
      },
    });
    await shell();
    await user.click(screen.getByRole("button", { name: "Logout" }));
    await loginScreen();
    expect(screen.getByRole("alert")).toHaveTextContent("stored session could not be removed: No config dir");
  });

  it("shows the callback page at its address even with a session", async () => {
    boot("/auth/github/callback?code=c&state=s", { get_session: () => SESSION });
    expect(await screen.findByText("Invalid OAuth callback. Please try again.")).toBeInTheDocument();
    expect(screen.queryByRole("navigation")).not.toBeInTheDocument();
  });

  it("finishes a GitHub sign-in and lands on the shell", async () => {
    window.sessionStorage.setItem("github_oauth_state", "s1");
    const { bridge } = boot("/auth/github/callback?code=c1&state=s1", {
      get_session: () => null,
      login_oauth: () => ({ api_token: "tok-g", user_id: "u2", username: "gh", tier: "free", token_expires_in: 1 }),
    });
    await shell();
    await waitFor(() => expect(window.location.pathname).toBe("/vault"));
    expect(bridge.callsOf("login_oauth")).toEqual([{ provider: "github", token: "c1" }]);
    expect(window.sessionStorage.getItem("github_oauth_state")).toBeNull();
  });
});

describe("keyboard", () => {
  const palette = () => screen.queryByRole("dialog", { name: "Command palette" });
  // The search field takes the focus on the frame after opening.
  const openPalette = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.keyboard("{Control>}k{/Control}");
    const search = await screen.findByRole("combobox", { name: "Search commands" });
    await waitFor(() => expect(search).toHaveFocus());
    return search;
  };

  it("opens the palette with Ctrl+K, also from a text field, and closes it from its own field", async () => {
    const { user } = boot("/vault", { get_session: () => SESSION });
    await shell();
    await openPalette(user);
    await user.keyboard("{Control>}k{/Control}");
    expect(palette()).not.toBeInTheDocument();
  });

  it("closes the palette with Escape and a click outside", async () => {
    const { user } = boot("/vault", { get_session: () => SESSION });
    await shell();
    await openPalette(user);
    await user.keyboard("{Escape}");
    expect(palette()).not.toBeInTheDocument();
    await openPalette(user);
    await user.click(screen.getByTestId("palette-backdrop"));
    expect(palette()).not.toBeInTheDocument();
  });

  it("runs a command picked with the arrows and Enter", async () => {
    const { user } = boot("/vault", { get_session: () => SESSION });
    await shell();
    await openPalette(user);
    await user.keyboard("t");
    for (let i = 0; i < 5; i++) await user.keyboard("{ArrowDown}");
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent("Settings");
    await user.keyboard("{Enter}");
    expect(palette()).not.toBeInTheDocument();
    expect(window.location.pathname).toBe("/settings");
    // The settings page loads as a chunk of its own: the shell shows the new
    // section once it has arrived.
    await waitFor(() => expect(currentEntry()).toBeNull());
  });

  it("wraps the selection from the first command to the last", async () => {
    const { user } = boot("/vault", { get_session: () => SESSION });
    await shell();
    await openPalette(user);
    await user.keyboard("{ArrowUp}");
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent("Settings");
    await user.type(screen.getByRole("combobox"), "zzz");
    expect(screen.getByText("No commands match your search")).toBeInTheDocument();
    await user.keyboard("{Enter}{ArrowDown}");
    expect(window.location.pathname).toBe("/vault");
  });

  it("goes to the vault with the palette's Go to Vault", async () => {
    const { user } = boot("/profile", { get_session: () => SESSION });
    await shell();
    await user.type(await openPalette(user), "go");
    await user.click(screen.getByRole("option", { name: /Go to Vault/ }));
    expect(palette()).not.toBeInTheDocument();
    expect(window.location.pathname).toBe("/vault");
    expect(currentEntry()).toHaveTextContent("Vault");
  });

  it("forgets a palette opened on the sign-in screen once signed in", async () => {
    const { user } = boot("/vault", {
      get_session: () => null,
      login: () => ({ user_id: "u9", username: "bob", tier: "free", api_token: "tok-9", token_expires_in: 3600 }),
    });
    await loginScreen();
    await user.keyboard("{Control>}k{/Control}");
    await user.type(screen.getByLabelText("Username"), "bob");
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByRole("button", { name: "Login" }));
    await shell();
    expect(palette()).not.toBeInTheDocument();
  });

  it("forgets a palette left open at sign-out", async () => {
    const { user } = boot("/vault", {
      get_session: () => SESSION,
      login: () => ({ user_id: "u1", username: "alice", tier: "pro", api_token: "tok-2", token_expires_in: 3600 }),
    });
    await shell();
    await openPalette(user);
    // The palette covers the window; the sign-out comes from the status bar underneath.
    fireEvent.click(screen.getByRole("button", { name: "Logout" }));
    await loginScreen();
    await user.type(screen.getByLabelText("Username"), "alice");
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByRole("button", { name: "Login" }));
    await shell();
    expect(palette()).not.toBeInTheDocument();
  });

  it("starts each opening afresh", async () => {
    const { user } = boot("/vault", { get_session: () => SESSION });
    await shell();
    await user.type(await openPalette(user), "go");
    await user.keyboard("{ArrowDown}{Escape}");
    await openPalette(user);
    expect(screen.getByRole("combobox")).toHaveValue("");
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent("Add Secret");
  });

  it.each([
    { keys: "{Control>}1{/Control}", path: "/vault" },
    { keys: "{Control>}2{/Control}", path: "/tokens" },
    { keys: "{Control>}3{/Control}", path: "/cloud" },
    { keys: "{Control>}4{/Control}", path: "/devices" },
    { keys: "{Control>}t{/Control}", path: "/tokens" },
    { keys: "{Control>},{/Control}", path: "/settings" },
    { keys: "{Control>}n{/Control}", path: "/vault" },
    { keys: "{Control>}i{/Control}", path: "/vault" },
  ])("moves with $keys to $path", async ({ keys, path }) => {
    const { user } = boot("/profile", { get_session: () => SESSION });
    await shell();
    await user.keyboard(keys);
    expect(window.location.pathname).toBe(path);
  });

  it("ignores page shortcuts in text fields, and capital letters", async () => {
    const { user } = boot("/profile", { get_session: () => SESSION });
    await shell();
    const field = document.createElement("input");
    screen.getByRole("main").appendChild(field);
    field.focus();
    await user.keyboard("{Control>}1{/Control}");
    expect(window.location.pathname).toBe("/profile");
    field.blur();
    await user.keyboard("{Control>}{Shift>}K{/Shift}{/Control}");
    expect(palette()).not.toBeInTheDocument();
  });

  it("moves focus to the skip link first, which leads to the main area", async () => {
    const { user } = boot("/vault", { get_session: () => SESSION });
    await shell();
    await user.tab();
    const skip = screen.getByRole("link", { name: "Skip to content" });
    expect(skip).toHaveFocus();
    expect(skip).toHaveAttribute("href", "#main-content");
    expect(document.getElementById("main-content")).toBe(screen.getByRole("main"));
  });
});

describe("drag strip", () => {
  it("marks a strip of the shell as the window's drag region", async () => {
    boot("/vault", { get_session: () => SESSION });
    await shell();
    const strips = document.querySelectorAll("[data-zorv-drag-region]");
    expect(strips).toHaveLength(1);
    expect(screen.getByRole("navigation").closest("[data-zorv-drag-region]")).toBeNull();
  });
});
