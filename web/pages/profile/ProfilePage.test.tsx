import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { hashPassword } from "../../api/hashPassword";
import { installBridge, SESSION, type Handler } from "../../test/bridge";
import { renderInApp } from "../../test/render";
import { changePassword, SHIELD_REWRAP_FAILED, type ShieldKeyStep } from "./passwordChange";
import ProfilePage from "./ProfilePage";
import type { ProfileResponse } from "./records";

// The key chain has tests of its own; here it stands for an account without
// a Shield key unless a test says otherwise.
const shieldStep = vi.hoisted(() => ({ rewrap: vi.fn<ShieldKeyStep>(async () => false) }));
vi.mock("../../api/shieldCrypto", () => ({ rewrapShieldKey: shieldStep.rewrap }));

const PROFILE: ProfileResponse = {
  id: "u1",
  username: "alice",
  tier: "free",
  email: "alice@example.com",
  display_name: "Alice",
  avatar_url: null,
  auth_provider: "password",
  login_count: 3,
  last_login_at: null,
  email_verified: 1,
  created: "2024-01-15T10:30:00Z",
  subscription: null,
};

function account(profile: Partial<ProfileResponse> = {}, changes: Record<string, Handler> = {}) {
  const state = { profile: { ...PROFILE, ...profile } };
  const bridge = installBridge({
    get_session: () => SESSION,
    get_profile: () => ({ ...state.profile }),
    mfa_status: () => ({ mfa_enabled: false, recovery_codes_remaining: null }),
    update_profile: (args) => {
      if (typeof args.email === "string") state.profile.email = args.email;
      if (typeof args.display_name === "string") state.profile.display_name = args.display_name;
      return { updated: Object.keys(args) };
    },
    email_verify_send: () => ({ sent: true }),
    delete_account: () => ({ deleted: true, data_removed: ["refs"] }),
    clear_session: () => null,
    ...changes,
  });
  return { state, bridge };
}

async function showProfile() {
  const view = renderInApp(<ProfilePage />, "/profile");
  await screen.findByText("@alice");
  await waitFor(() => expect(screen.getByLabelText("Email address")).not.toHaveValue(""));
  return view;
}

/** Fills the three password fields as a user does. */
async function typePasswords(user: ReturnType<typeof userEvent.setup>, current: string, next: string, confirm = next) {
  await user.type(screen.getByLabelText("Current password"), current);
  await user.type(screen.getByLabelText("New password"), next);
  await user.type(screen.getByLabelText("Confirm new password"), confirm);
}

const rowOf = (label: string) => screen.getByLabelText(label).closest("div") as HTMLElement;
const saveIn = (label: string) => within(rowOf(label)).getByRole("button");

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ProfilePage", () => {
  it.each([
    [{ email: "a@b.c", email_verified: 0 }, true],
    [{ email: "a@b.c", email_verified: 1 }, false],
    [{ email: null, email_verified: 0 }, false],
  ])("shows the unverified banner for %j: %s", async (fields, shown) => {
    account(fields);
    renderInApp(<ProfilePage />, "/profile");
    await screen.findByText("@alice");
    expect(screen.queryByText("Your email is not verified.") !== null).toBe(shown);
  });

  it("sends the verification e-mail once and says so", async () => {
    const { bridge } = account({ email_verified: 0 });
    await showProfile();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Verify now" }));
    const sent = await screen.findByRole("button", { name: "Sent!" });
    expect(sent).toBeDisabled();
    expect(bridge.callsOf("email_verify_send")).toHaveLength(1);
  });

  it("saves the display name on its own and offers Save only for a changed, non-empty field", async () => {
    const { bridge } = account();
    await showProfile();
    const user = userEvent.setup();
    const name = screen.getByLabelText("Display name");
    expect(saveIn("Display name")).toBeDisabled();
    await user.clear(name);
    expect(saveIn("Display name")).toBeDisabled();
    await user.type(name, "Ally");
    expect(saveIn("Display name")).toBeEnabled();
    await user.click(saveIn("Display name"));
    await waitFor(() => expect(saveIn("Display name")).toHaveTextContent("Saved"));
    expect(bridge.callsOf("update_profile")).toEqual([{ display_name: "Ally" }]);
    await waitFor(() => expect(bridge.callsOf("get_profile").length).toBeGreaterThanOrEqual(2));
    expect(name).toHaveValue("Ally");
  });

  it("shows the failure of a save", async () => {
    account({}, { update_profile: () => Promise.reject("no message") });
    await showProfile();
    const user = userEvent.setup();
    await user.clear(screen.getByLabelText("Email address"));
    await user.type(screen.getByLabelText("Email address"), "new@example.com");
    await user.click(saveIn("Email address"));
    expect(await screen.findByRole("alert")).toHaveTextContent("no message");
  });

  it.each([
    ["1234567", "1234567", true],
    ["12345678", "12345678", false],
    ["12345678", "12345679", true],
  ])("a new password %j confirmed as %j keeps Change Password disabled: %s", async (next, confirm, disabled) => {
    account();
    await showProfile();
    const user = userEvent.setup();
    await typePasswords(user, "old-password", next, confirm);
    expect(screen.getByRole("button", { name: "Change Password" }).hasAttribute("disabled")).toBe(disabled);
  });

  it("lets the Shield key step make the change when the account has a Shield key", async () => {
    const { bridge } = account();
    shieldStep.rewrap.mockImplementationOnce(async (_change, commit) => {
      await commit();
      return true;
    });
    await showProfile();
    const user = userEvent.setup();
    await typePasswords(user, "old-password", "new-password");
    await user.click(screen.getByRole("button", { name: "Change Password" }));
    expect(await screen.findByRole("button", { name: "Changed" })).toBeInTheDocument();
    expect(shieldStep.rewrap).toHaveBeenCalledWith(
      { username: "alice", currentPassword: "old-password", newPassword: "new-password" },
      expect.any(Function),
    );
    expect(bridge.callsOf("update_profile")).toHaveLength(1);
  });

  it("changes the password with digests salted with the user name and empties the fields", async () => {
    const { bridge } = account();
    await showProfile();
    const user = userEvent.setup();
    await typePasswords(user, "old-password", "new-password");
    await user.click(screen.getByRole("button", { name: "Change Password" }));
    expect(await screen.findByRole("button", { name: "Changed" })).toBeInTheDocument();
    expect(bridge.callsOf("update_profile")).toEqual([
      {
        current_password_hash: await hashPassword("old-password", "alice"),
        new_password_hash: await hashPassword("new-password", "alice"),
      },
    ]);
    for (const label of ["Current password", "New password", "Confirm new password"])
      expect(screen.getByLabelText(label)).toHaveValue("");
  });

  it("keeps the fields and shows the service's refusal of a password change", async () => {
    account({}, { update_profile: () => Promise.reject({ code: "unknown", message: "Current password is incorrect" }) });
    await showProfile();
    const user = userEvent.setup();
    await typePasswords(user, "wrong-password", "new-password");
    await user.click(screen.getByRole("button", { name: "Change Password" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Current password is incorrect");
    expect(screen.getByLabelText("Current password")).toHaveValue("wrong-password");
  });

  it("shows the two-factor status and leads to the two-factor page", async () => {
    account({}, { mfa_status: () => ({ mfa_enabled: true, recovery_codes_remaining: 3 }) });
    const view = await showProfile();
    expect(await screen.findByText("3 remaining")).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole("button", { name: "Manage MFA" }));
    expect(view.location()).toBe("/mfa");
  });

  it.each([
    [3, "3 remaining"],
    [0, "0 remaining"],
    [null, "Recovery codes available"],
    [undefined, "Recovery codes available"],
  ])("reads a recovery count of %j as %j", async (remaining, text) => {
    account({}, { mfa_status: () => ({ mfa_enabled: true, recovery_codes_remaining: remaining }) });
    await showProfile();
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("treats a failed two-factor status as not enabled", async () => {
    account({}, { mfa_status: () => Promise.reject({ code: "network_error", message: "down" }) });
    await showProfile();
    expect(screen.getByText("not enabled")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Set Up MFA" })).toBeInTheDocument();
  });

  it("offers Retry when the profile cannot load", async () => {
    const { bridge } = account({}, { get_profile: () => Promise.reject({ code: "network_error", message: "down" }) });
    renderInApp(<ProfilePage />, "/profile");
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load profile.");
    bridge.handlers.get_profile = () => ({ ...PROFILE });
    await userEvent.setup().click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("@alice")).toBeInTheDocument();
  });
});

describe("account deletion", () => {
  async function deleteWith(password: string) {
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete Account" });
    const field = within(dialog).getByLabelText("Enter your password to confirm");
    expect(field).toHaveFocus();
    expect(within(dialog).getByRole("button", { name: "Delete Account" })).toBeDisabled();
    await user.type(field, password);
    await user.click(within(dialog).getByRole("button", { name: "Delete Account" }));
  }

  it("deletes with the salted digest, clears the session and shows the sign-in screen", async () => {
    const { bridge } = account();
    const view = await showProfile();
    await deleteWith("hunter22");
    await waitFor(() => expect(view.actor().getSnapshot().value).toBe("logged_out"));
    expect(bridge.callsOf("delete_account")).toEqual([{ password_hash: await hashPassword("hunter22", "alice") }]);
    expect(bridge.callsOf("clear_session")).toHaveLength(1);
  });

  it("signs out after a deletion even when the stored session cannot be removed, and says so", async () => {
    account({}, { clear_session: () => Promise.reject({ code: "unknown", message: "keychain locked", fix_command: null }) });
    const view = await showProfile();
    await deleteWith("hunter22");
    await waitFor(() => expect(view.actor().getSnapshot().value).toBe("logged_out"));
    expect(
      await screen.findByText("Account deleted, but the stored session could not be removed: keychain locked"),
    ).toBeInTheDocument();
  });

  it.each([
    ["a refusal", () => Promise.reject({ code: "unknown", message: "Password is incorrect" }), "Password is incorrect"],
    ["an answer without deleted true", () => ({ deleted: false, data_removed: [] }), "The account was not deleted. Please try again."],
  ])("shows %s on the page and keeps the session", async (_, answer, text) => {
    const { bridge } = account({}, { delete_account: answer });
    const view = await showProfile();
    await deleteWith("hunter22");
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("clear_session")).toEqual([]);
    expect(view.actor().getSnapshot().value).toBe("ready");
  });

  it("closes on Cancel and on a click beside the card, not inside it", async () => {
    const { bridge } = account();
    await showProfile();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    await user.click(await screen.findByText(/This will permanently delete your account/));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.click(screen.getByTestId("dialog-overlay"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    await user.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("delete_account")).toEqual([]);
  });
});

describe("changePassword with a Shield key step", () => {
  const change = { username: "alice", currentPassword: "old-password", newPassword: "new-password" };

  it("leaves the update to the step when the account has a Shield key", async () => {
    const bridge = installBridge({ update_profile: () => ({}) });
    const step: ShieldKeyStep = async (_, commit) => {
      await commit();
      return true;
    };
    await changePassword(change, step);
    expect(bridge.callsOf("update_profile")).toHaveLength(1);
  });

  it("makes the plain update when the step finds no Shield key", async () => {
    const bridge = installBridge({ update_profile: () => ({}) });
    await changePassword(change, async () => false);
    expect(bridge.callsOf("update_profile")).toHaveLength(1);
  });

  it.each([
    ["a service refusal", { code: "unknown", message: "Not found" }, SHIELD_REWRAP_FAILED],
    ["a failed decryption", new Error("The operation failed for an operation-specific reason"), "The operation failed for an operation-specific reason"],
  ])("reports %s of the step and changes nothing", async (_, failure, text) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const bridge = installBridge({ update_profile: () => ({}) });
    await expect(changePassword(change, () => Promise.reject(failure))).rejects.toThrow(text);
    expect(bridge.callsOf("update_profile")).toEqual([]);
  });
});
