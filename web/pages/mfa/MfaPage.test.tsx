import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { hashPassword } from "../../api/hashPassword";
import { installBridge, SESSION, type Handler } from "../../test/bridge";
import { renderInApp } from "../../test/render";
import MfaPage from "./MfaPage";
import { codeDigits, recoveryCodesFile } from "./recoveryFile";
import { COPIED_MS } from "./useMfaPage";

const ENROLMENT = {
  secret: "JBSWY3DPEHPK3PXP",
  uri: "otpauth://totp/ZoRV:alice?secret=JBSWY3DPEHPK3PXP&issuer=ZoRV",
  recovery_codes: ["aaaa-1111", "bbbb-2222"],
};

function service(changes: Record<string, Handler> = {}) {
  const state = { enabled: false };
  const bridge = installBridge({
    get_session: () => SESSION,
    mfa_status: () => ({ mfa_enabled: state.enabled, recovery_codes_remaining: state.enabled ? 2 : null }),
    mfa_enroll: () => ENROLMENT,
    mfa_verify: () => {
      state.enabled = true;
      return { mfa_activated: true, verified: true };
    },
    mfa_disable: () => {
      state.enabled = false;
      return { mfa_enabled: false };
    },
    ...changes,
  });
  return { state, bridge };
}

async function enrol() {
  const user = userEvent.setup();
  await user.click(await screen.findByRole("button", { name: "Set Up MFA" }));
  await screen.findByText("Step 1 - Add to Authenticator");
  return user;
}

async function activate(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText("Verification code"), "123456");
  await user.click(screen.getByRole("button", { name: "Verify & Activate" }));
}

function becomeVisible() {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
  document.dispatchEvent(new Event("visibilitychange"));
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
  document.dispatchEvent(new Event("visibilitychange"));
}

afterEach(() => {
  vi.restoreAllMocks();
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
});

describe("recovery codes file", () => {
  it("holds the numbered codes between the empty lines and ends with the time, without a final line feed", () => {
    const text = recoveryCodesFile(["aaaa-1111", "bbbb-2222"], new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)));
    expect(text).toBe(
      "ZoRV Wallet — Recovery Codes\n=============================\n\n" +
        "Store these codes in a safe place. Each code can only be used once.\n\n" +
        "1. aaaa-1111\n2. bbbb-2222\n\nGenerated: 2026-01-02T03:04:05.006Z",
    );
  });

  it.each([
    ["12a3b4", "1234"],
    ["12345678", "123456"],
    ["١٢٣456", "456"],
    [" 0 1 2 ", "012"],
  ])("a code input keeps %j as %j", (typed, kept) => {
    expect(codeDigits(typed)).toBe(kept);
  });
});

describe("MfaPage", () => {
  it("enrols with the QR code and the manual key, then keeps the recovery codes until Done", async () => {
    const { bridge } = service();
    renderInApp(<MfaPage />, "/mfa");
    const user = await enrol();
    expect(document.querySelector("svg")).not.toBeNull();
    expect(screen.getByText(ENROLMENT.uri)).toBeInTheDocument();
    expect(screen.getByText(ENROLMENT.secret)).toBeInTheDocument();
    expect(screen.getByLabelText("Verification code")).toHaveFocus();
    expect(screen.getByRole("button", { name: "Verify & Activate" })).toBeDisabled();

    await activate(user);
    const codes = await screen.findByRole("list", { name: "Recovery codes" });
    expect(within(codes).getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "1. aaaa-1111",
      "2. bbbb-2222",
    ]);
    expect(bridge.callsOf("mfa_verify")).toEqual([{ code: "123456" }]);

    // A reload that reports two-factor on must not take the codes away.
    const statusCalls = bridge.callsOf("mfa_status").length;
    act(() => becomeVisible());
    await waitFor(() => expect(bridge.callsOf("mfa_status").length).toBe(statusCalls + 1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.getByRole("list", { name: "Recovery codes" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(await screen.findByText("MFA is active")).toBeInTheDocument();
    expect(screen.getByText("2 recovery codes remaining")).toBeInTheDocument();
  });

  it("downloads the codes as zorv-recovery-codes.txt", async () => {
    service();
    const blobs: Blob[] = [];
    const created = vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return "blob:zorv://app/1";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    let downloaded = "";
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      downloaded = this.download;
    });
    renderInApp(<MfaPage />, "/mfa");
    const user = await enrol();
    await activate(user);
    await user.click(await screen.findByRole("button", { name: "Download Codes" }));
    expect(created).toHaveBeenCalledTimes(1);
    expect(downloaded).toBe("zorv-recovery-codes.txt");
    expect(blobs[0].type).toBe("text/plain");
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs[0]);
    });
    expect(text.split("\n").slice(5, 8)).toEqual(["1. aaaa-1111", "2. bbbb-2222", ""]);
    expect(text).toMatch(/\nGenerated: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it.each([
    ["an answer without activation", () => ({ verified: true, mfa_activated: false }), "Invalid code. Please try again."],
    ["a refusal", () => Promise.reject({ code: "unknown", message: "Invalid code" }), "Invalid code"],
    ["a refusal without a message", () => Promise.reject({ code: "unknown" }), "Verification failed. Please try again."],
  ])("stays in setup after %s", async (_, answer, text) => {
    service({ mfa_verify: answer });
    renderInApp(<MfaPage />, "/mfa");
    const user = await enrol();
    await activate(user);
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.getByText("Step 2 - Verify Code")).toBeInTheDocument();
    expect(screen.getByLabelText("Verification code")).toHaveValue("123456");
  });

  it.each([
    ["no recovery codes", undefined],
    ["an empty list", []],
    ["a text in place of the list", "aaaa-1111"],
    ["a list without text", [1, null]],
  ])("shows two-factor on after an activation whose enrolment brought %s", async (_, codes) => {
    const { bridge } = service({ mfa_enroll: () => ({ ...ENROLMENT, recovery_codes: codes }) });
    renderInApp(<MfaPage />, "/mfa");
    const user = await enrol();
    const statusCalls = bridge.callsOf("mfa_status").length;
    await activate(user);
    expect(await screen.findByText("MFA is active")).toBeInTheDocument();
    expect(screen.getByText("2 recovery codes remaining")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Disable MFA" })).toBeInTheDocument();
    expect(screen.queryByRole("list", { name: "Recovery codes" })).not.toBeInTheDocument();
    expect(bridge.callsOf("mfa_status").length).toBeGreaterThan(statusCalls);
  });

  it("marks the last copied value for 2 s after the copy", async () => {
    service();
    renderInApp(<MfaPage />, "/mfa");
    await enrol();
    // After the user-event setup, which puts a clipboard of its own in place.
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const copied = () =>
        ["Copy URI", "Copy secret"].filter((name) => screen.getByRole("button", { name }).querySelector(".lucide-check"));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy URI" })));
      expect(writeText).toHaveBeenLastCalledWith(ENROLMENT.uri);
      expect(copied()).toEqual(["Copy URI"]);
      await act(async () => vi.advanceTimersByTime(COPIED_MS / 2));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy secret" })));
      expect(writeText).toHaveBeenLastCalledWith(ENROLMENT.secret);
      expect(copied()).toEqual(["Copy secret"]);
      await act(async () => vi.advanceTimersByTime(COPIED_MS - 1));
      expect(copied()).toEqual(["Copy secret"]);
      await act(async () => vi.advanceTimersByTime(1));
      expect(copied()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows an enrolment failure", async () => {
    service({ mfa_enroll: () => Promise.reject({ code: "unknown", message: "Two-factor authentication is already on" }) });
    renderInApp(<MfaPage />, "/mfa");
    await userEvent.setup().click(await screen.findByRole("button", { name: "Set Up MFA" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Two-factor authentication is already on");
  });

  it.each([
    [undefined, "Recovery codes available"],
    [null, "Recovery codes available"],
    [0, "0 recovery codes remaining"],
  ])("describes %j remaining recovery codes as %j", async (remaining, text) => {
    service({ mfa_status: () => ({ mfa_enabled: true, recovery_codes_remaining: remaining }) });
    renderInApp(<MfaPage />, "/mfa");
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("disables with the digest salted with the session's user name", async () => {
    const { state, bridge } = service();
    state.enabled = true;
    renderInApp(<MfaPage />, "/mfa");
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Disable MFA" }));
    const dialog = await screen.findByRole("dialog", { name: "Disable MFA" });
    expect(within(dialog).getByLabelText("Password")).toHaveFocus();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    await user.type(within(dialog).getByLabelText("Password"), "hunter22");
    await user.type(within(dialog).getByLabelText("Authenticator code"), "65a43210");
    expect(within(dialog).getByLabelText("Authenticator code")).toHaveValue("654321");
    await user.click(within(dialog).getByRole("button", { name: "Disable MFA" }));
    expect(await screen.findByText("Enable MFA")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("mfa_disable")).toEqual([
      { password_hash: await hashPassword("hunter22", SESSION.username), code: "654321" },
    ]);
  });

  it("closes the dialog and empties it after a failed disable, showing the error on the page", async () => {
    service({
      mfa_status: () => ({ mfa_enabled: true, recovery_codes_remaining: 8 }),
      mfa_disable: () => Promise.reject({ code: "unknown", message: "Password is incorrect" }),
    });
    renderInApp(<MfaPage />, "/mfa");
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Disable MFA" }));
    const dialog = await screen.findByRole("dialog");
    await user.type(within(dialog).getByLabelText("Password"), "wrong");
    await user.type(within(dialog).getByLabelText("Authenticator code"), "111111");
    await user.click(within(dialog).getByRole("button", { name: "Disable MFA" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Password is incorrect");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Disable MFA" }));
    expect(within(await screen.findByRole("dialog")).getByLabelText("Password")).toHaveValue("");
  });

  it("offers Retry when the status cannot load", async () => {
    const { bridge } = service({ mfa_status: () => Promise.reject({ code: "network_error", message: "down" }) });
    renderInApp(<MfaPage />, "/mfa");
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load MFA status.");
    bridge.handlers.mfa_status = () => ({ mfa_enabled: false });
    await userEvent.setup().click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Enable MFA")).toBeInTheDocument();
  });
});
