import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../../api/types";
import { installBridge, SESSION } from "../../test/bridge";
import { renderInApp } from "../../test/render";
import { parsePort } from "./settingsForm";
import SettingsPage from "./SettingsPage";

const DEFAULTS: Settings = {
  theme: "dark",
  sidebar_mode: "expanded",
  proxy_port: 9800,
  cloud_router_port: 9801,
  start_on_launch: false,
  session_ttl: "24h",
  inactivity_timeout: "30m",
  wallet_directory: "",
  version: "0.1.0",
};

/** A settings file behind the commands: saves replace it, loads read it. */
function settingsFile(stored: Partial<Settings> = {}) {
  const file = { record: { ...DEFAULTS, ...stored } };
  const bridge = installBridge({
    get_session: () => SESSION,
    get_settings: () => ({ ...file.record }),
    set_settings: (args) => {
      file.record = args.settings as Settings;
      return null;
    },
    check_update: () => ({ update_available: false, current_version: "0.1.0", latest_version: null, download_url: null }),
  });
  return { file, bridge, saves: () => bridge.callsOf("set_settings").map((a) => (a as { settings: Settings }).settings) };
}

async function showSettings() {
  renderInApp(<SettingsPage />, "/settings");
  // The first render of a file also loads its modules, which a busy machine stretches.
  await waitFor(() => expect(screen.getByRole("radio", { name: /Dark/ })).toBeEnabled(), { timeout: 12000 });
}

describe("parsePort", () => {
  it.each([
    ["8080", 8080],
    ["8080.5", 8080],
    ["  42abc", 42],
    ["+7", 7],
    ["65535", 65535],
    ["65536", null],
    ["70000", null],
    ["0", null],
    ["-5", null],
    ["", null],
    ["abc", null],
  ])("reads %j as %j", (text, port) => {
    expect(parsePort(text)).toBe(port);
  });
});

afterEach(() => vi.restoreAllMocks());

describe("SettingsPage", () => {
  it("shows the stored defaults when there is no settings file", async () => {
    settingsFile();
    await showSettings();
    expect(screen.getByRole("radio", { name: /Dark/ })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("radio", { name: /Expanded/ })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByLabelText("Proxy port number")).toHaveValue(9800);
    expect(screen.getByLabelText("Cloud router port number")).toHaveValue(9801);
    expect(screen.getByRole("switch", { name: "Start on application launch" })).toHaveAttribute("aria-checked", "false");
    expect(screen.getByLabelText("Session time-to-live")).toHaveDisplayValue("24 hours");
    expect(screen.getByLabelText("Inactivity timeout")).toHaveDisplayValue("30 minutes");
    expect(screen.getByText("v0.1.0")).toBeInTheDocument();
  });

  it("saves nothing before the stored record has loaded", async () => {
    let answer: (value: Settings) => void = () => undefined;
    const bridge = installBridge({
      get_session: () => SESSION,
      get_settings: () => new Promise<Settings>((resolve) => (answer = resolve)),
      set_settings: () => null,
    });
    renderInApp(<SettingsPage />, "/settings");
    // The form before its record is one render's state: the loading frame
    // follows it. It is read and clicked within that one state.
    await waitFor(() => {
      const light = screen.getByRole("radio", { name: /Light/ });
      expect(light).toBeDisabled();
      expect(screen.getByText("v0.0.0")).toBeInTheDocument();
      expect(screen.getByText("~/.zorv")).toBeInTheDocument();
      fireEvent.click(light);
    });
    await act(async () => answer({ ...DEFAULTS, theme: "light", sidebar_mode: "icons" }));
    expect(screen.getByRole("radio", { name: /Light/ })).toHaveAttribute("aria-checked", "true");
    expect(document.documentElement.getAttribute("data-theme")).toBeNull();
    expect(bridge.callsOf("set_settings")).toEqual([]);
  });

  it("saves each change as a whole record, in order, and a reload shows them", async () => {
    const { file, saves } = settingsFile({ wallet_directory: "/home/a/.zorv" });
    await showSettings();
    const user = userEvent.setup();
    await user.click(screen.getByRole("radio", { name: /Light/ }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    await user.click(screen.getByRole("radio", { name: /Icons/ }));
    await user.selectOptions(screen.getByLabelText("Session time-to-live"), "1h");
    await user.click(screen.getByRole("switch", { name: "Start on application launch" }));
    await waitFor(() => expect(saves()).toHaveLength(4));
    expect(saves()[0]).toEqual({ ...DEFAULTS, wallet_directory: "/home/a/.zorv", theme: "light" });
    expect(file.record).toEqual({
      ...DEFAULTS,
      wallet_directory: "/home/a/.zorv",
      theme: "light",
      sidebar_mode: "icons",
      session_ttl: "1h",
      start_on_launch: true,
    });

    await user.click(screen.getByRole("radio", { name: /System/ }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("");
  });

  it("lets a slow save finish before the next one starts", async () => {
    const finishers: (() => void)[] = [];
    const order: string[] = [];
    installBridge({
      get_session: () => SESSION,
      get_settings: () => ({ ...DEFAULTS }),
      set_settings: (args) =>
        new Promise<null>((resolve) => {
          order.push(`start ${(args.settings as Settings).sidebar_mode}/${(args.settings as Settings).session_ttl}`);
          finishers.push(() => {
            order.push("end");
            resolve(null);
          });
        }),
    });
    await showSettings();
    const user = userEvent.setup();
    await user.click(screen.getByRole("radio", { name: /Icons/ }));
    await user.selectOptions(screen.getByLabelText("Session time-to-live"), "4h");
    await waitFor(() => expect(finishers).toHaveLength(1));
    await act(async () => finishers[0]());
    await waitFor(() => expect(finishers).toHaveLength(2));
    await act(async () => finishers[1]());
    expect(order).toEqual(["start icons/24h", "end", "start icons/4h", "end"]);
  });

  it.each([
    ["70000", null],
    ["8080", 8080],
    ["8080.5", 8080],
    ["", null],
  ])("a proxy port of %j saves %j when the field is left", async (typed, saved) => {
    const { saves } = settingsFile();
    await showSettings();
    const input = screen.getByLabelText("Proxy port number");
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    if (saved === null) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(saves()).toEqual([]);
      expect(input).toHaveValue(typed === "" ? null : Number(typed));
    } else {
      await waitFor(() => expect(saves()).toEqual([{ ...DEFAULTS, proxy_port: saved }]));
    }
  });

  it("checks for updates and shows the answer, keeping it when a later check fails", async () => {
    const { bridge } = settingsFile();
    await showSettings();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /Check for Updates/ }));
    expect(await screen.findByText("Up to date")).toBeInTheDocument();
    bridge.handlers.check_update = () => {
      throw { code: "unknown", message: "offline" };
    };
    await user.click(screen.getByRole("button", { name: /Check for Updates/ }));
    await waitFor(() => expect(screen.getByRole("button", { name: /Check for Updates/ })).toBeEnabled());
    expect(screen.getByText("Up to date")).toBeInTheDocument();
    bridge.handlers.check_update = () => ({ update_available: true, current_version: "0.1.0", latest_version: "0.2.0", download_url: null });
    await user.click(screen.getByRole("button", { name: /Check for Updates/ }));
    expect(await screen.findByText("Update available")).toBeInTheDocument();
  });

  it("exports the audit log as zorv-audit.jsonl", async () => {
    settingsFile();
    const types: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      types.push((blob as Blob).type);
      return "blob:zorv://app/1";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    await showSettings();
    await userEvent.setup().click(screen.getByRole("button", { name: /Export Audit Log/ }));
    expect(names).toEqual(["zorv-audit.jsonl"]);
    expect(types).toEqual(["application/x-ndjson"]);
  });

  it.each([
    ["a command error", { code: "io_error", message: "I/O error: Failed to read settings: Permission denied" }],
    ["a plain refusal", "Command get_settings not found"],
  ])("says why after %s, keeps the controls locked and loads again on Retry", async (_, failure) => {
    const { bridge, saves } = settingsFile({ theme: "light" });
    const load = bridge.handlers.get_settings;
    bridge.handlers.get_settings = () => Promise.reject(failure);
    renderInApp(<SettingsPage />, "/settings");
    const message = typeof failure === "string" ? failure : failure.message;
    expect(await screen.findByRole("alert")).toHaveTextContent(`Settings could not be loaded: ${message} Retry`);
    for (const control of [
      screen.getByRole("radio", { name: /Light/ }),
      screen.getByLabelText("Proxy port number"),
      screen.getByRole("switch", { name: "Start on application launch" }),
      screen.getByLabelText("Session time-to-live"),
    ])
      expect(control).toBeDisabled();

    bridge.handlers.get_settings = load;
    await userEvent.setup().click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.getByRole("radio", { name: /Light/ })).toBeEnabled());
    expect(screen.getByRole("radio", { name: /Light/ })).toHaveAttribute("aria-checked", "true");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(saves()).toEqual([]);
  });
});

describe("Reset Wallet", () => {
  const TEXT =
    "This removes this computer's wallet data: the stored sign-in, the keys cache (zorv_keys.json) and the " +
    "settings file (settings.json), and then shows the sign-in screen. Your wallet at the service is not " +
    "deleted; to delete it, use Cloud → Delete Account.";

  async function confirmReset(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole("button", { name: /Reset Wallet/ }));
    const dialog = await screen.findByRole("dialog", { name: "Reset Wallet" });
    expect(dialog).toHaveTextContent(TEXT);
    await user.click(within(dialog).getByRole("button", { name: "Reset Wallet" }));
  }

  it("says what it removes and removes nothing on Cancel", async () => {
    const { bridge } = settingsFile();
    bridge.handlers.reset_wallet = () => null;
    await showSettings();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /Reset Wallet/ }));
    expect(await screen.findByRole("dialog", { name: "Reset Wallet" })).toHaveTextContent(TEXT);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(bridge.callsOf("reset_wallet")).toEqual([]);
    expect(bridge.callsOf("set_settings")).toEqual([]);
  });

  it("removes this machine's wallet data after the saves on their way, then shows the sign-in screen", async () => {
    const { bridge } = settingsFile();
    bridge.handlers.reset_wallet = () => null;
    let finishSave: () => void = () => undefined;
    bridge.handlers.set_settings = () => new Promise<null>((resolve) => (finishSave = () => resolve(null)));
    const view = renderInApp(<SettingsPage />, "/settings");
    await waitFor(() => expect(screen.getByRole("radio", { name: /Light/ })).toBeEnabled(), { timeout: 12000 });
    const user = userEvent.setup();
    await user.click(screen.getByRole("radio", { name: /Light/ }));
    await confirmReset(user);
    expect(bridge.callsOf("reset_wallet")).toEqual([]);
    expect(screen.getByRole("button", { name: /Resetting/ })).toBeDisabled();
    // A change now would write back the file the reset removes.
    expect(screen.getByRole("radio", { name: /Dark/ })).toBeDisabled();
    await act(async () => finishSave());
    await waitFor(() => expect(view.actor().getSnapshot().value).toBe("logged_out"));
    expect(bridge.invoke.mock.calls.map(([name]) => name).filter((name) => name !== "get_session").slice(-2)).toEqual([
      "set_settings",
      "reset_wallet",
    ]);
  });

  it("says what it could not remove and keeps the user signed in", async () => {
    const { bridge } = settingsFile();
    const failure = "Could not remove the keys cache (zorv_keys.json): Is a directory (os error 21)";
    bridge.handlers.reset_wallet = () => Promise.reject({ code: "unknown", message: failure, fix_command: null });
    const view = renderInApp(<SettingsPage />, "/settings");
    await waitFor(() => expect(screen.getByRole("radio", { name: /Dark/ })).toBeEnabled(), { timeout: 12000 });
    await confirmReset(userEvent.setup());
    expect(await screen.findByRole("alert")).toHaveTextContent(`The wallet was not fully reset. ${failure}`);
    expect(view.actor().getSnapshot().value).toBe("ready");
    expect(screen.getByRole("button", { name: /Reset Wallet/ })).toBeEnabled();
  });
});
