import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS as SETTINGS } from "../pages/settings/settingsForm";
import { installBridge } from "../test/bridge";
import * as auth from "./authApi";
import * as commands from "./commandsApi";
import * as grants from "./grantsApi";

describe("command wrappers", () => {
  it.each([
    { call: () => commands.listRefs(), cmd: "list_refs", args: {} },
    {
      call: () => commands.addRef("stripe_live", "sk_1", "stripe", "https://api.stripe.com", "bearer"),
      cmd: "add",
      args: { ref_name: "stripe_live", secret_value: "sk_1", provider: "stripe", upstream_url: "https://api.stripe.com", inject_method: "bearer" },
    },
    { call: () => commands.removeRef("a"), cmd: "remove", args: { ref_name: "a" } },
    { call: () => commands.updateProfile({ display_name: "A" }), cmd: "update_profile", args: { display_name: "A" } },
    { call: () => commands.loginOAuth("github", "c"), cmd: "login_oauth", args: { provider: "github", token: "c" } },
    { call: () => commands.passwordResetRequest({ email: "a@b" }), cmd: "password_reset_request", args: { email: "a@b" } },
    { call: () => commands.mfaVerify("123456"), cmd: "mfa_verify", args: { code: "123456" } },
    { call: () => commands.mfaDisable("h", "1"), cmd: "mfa_disable", args: { password_hash: "h", code: "1" } },
    { call: () => commands.upgradeTier("pro"), cmd: "upgrade", args: { tier: "pro" }, answer: { checkout_url: "https://pay.example/1" } },
    { call: () => commands.setSettings(SETTINGS), cmd: "set_settings", args: { settings: SETTINGS } },
    { call: () => commands.deleteAccount("h"), cmd: "delete_account", args: { password_hash: "h" } },
    {
      call: () => commands.cloudUsage(),
      cmd: "cloud_usage",
      args: {},
      answer: { tier: "free", price: "0", usage: { secrets: 1 }, limits: null },
    },
    { call: () => grants.refToggle("a", false), cmd: "ref_toggle", args: { ref_name: "a", enabled: false } },
    { call: () => grants.refRename("a", "b"), cmd: "ref_rename", args: { old_name: "a", new_name: "b" } },
    { call: () => grants.createGrant("0xabc", "a"), cmd: "create_grant", args: { grantee_address: "0xabc", ref_name: "a" } },
    {
      call: () => grants.createGrant("0xabc", "a", 0, 24),
      cmd: "create_grant",
      args: { grantee_address: "0xabc", ref_name: "a", max_uses: 0, expires_in_hours: 24 },
    },
    { call: () => grants.createGrant("0xabc", "a", undefined, 1), cmd: "create_grant", args: { grantee_address: "0xabc", ref_name: "a", expires_in_hours: 1 } },
    { call: () => grants.revokeGrant("g1"), cmd: "revoke_grant", args: { grant_id: "g1" } },
    { call: () => auth.register("a", "h"), cmd: "register", args: { username: "a", password_hash: "h" } },
    { call: () => auth.login("a", "h"), cmd: "login", args: { username: "a", password_hash: "h" } },
    { call: () => auth.rotateToken(), cmd: "rotate_token", args: {} },
    { call: () => auth.getSession(), cmd: "get_session", args: {} },
    { call: () => auth.clearSession(), cmd: "clear_session", args: {} },
  ])("$cmd gets exactly $args", async ({ call, cmd, args, answer = "ok" }: { call: () => Promise<unknown>; cmd: string; args: object; answer?: unknown }) => {
    const bridge = installBridge({ [cmd]: () => answer });
    await expect(call()).resolves.toEqual(answer);
    expect(bridge.invoke.mock.calls).toEqual([[cmd, args]]);
  });

  it("saves a copy of the whole session object, extra keys included", async () => {
    const bridge = installBridge({ save_session: () => null });
    const session = { api_token: "t", user_id: "u", username: "a", tier: "free", token_obtained_at: 5, extra: 1 };
    await auth.saveSession(session);
    const [[, sent]] = bridge.invoke.mock.calls;
    expect(sent).toEqual(session);
    expect(sent).not.toBe(session);
  });

  it("passes rejections through untouched", async () => {
    const ipcError = { code: "tier_not_allowed", fix_command: "Upgrade your plan.", message: "Tier not allowed" };
    installBridge({
      upgrade: () => {
        throw ipcError;
      },
    });
    await expect(commands.upgradeTier("team").catch((e: unknown) => e)).resolves.toBe(ipcError);
  });
});
