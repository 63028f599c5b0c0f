import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MailEmail } from "../api/mailApi";
import { installBridge, SESSION, type Handler } from "../test/bridge";
import { captureDownloads } from "../test/downloads";
import { REDUCED_MOTION, setMediaQuery } from "../test/media";
import { renderInApp } from "../test/render";
import { installShieldService, Refusal } from "../test/shieldService";
import CloudPage from "./cloud/CloudPage";
import MailPage from "./mail/MailPage";
import MfaPage from "./mfa/MfaPage";
import SettingsPage from "./settings/SettingsPage";
import ShieldSettingsPage from "./shield/ShieldSettingsPage";

afterEach(() => vi.unstubAllGlobals());

const EXPORT = { user: { username: "alice" }, refs: [], tokens: [], audit_entries: [] };

const email = (id: number): MailEmail => ({
  id,
  alias_id: 1,
  sender: "a@x.example",
  sender_domain: "x.example",
  subject: `Subject ${id}`,
  status: "forwarded",
  spam_score: 1,
  received_at: "2026-01-02T03:04:05",
  spf: "pass",
  dkim: "pass",
  dmarc: "pass",
});

const MAIL: Record<string, unknown> = {
  "/_wallet/mail/aliases": { aliases: [] },
  "/_wallet/mail/emails": { emails: [email(1), email(2)] },
  "/_wallet/mail/stats": { active_aliases: 0, total_forwarded: 0, total_blocked: 0 },
  "/_wallet/mail/breaches": { breaches: [] },
  "/_wallet/mail/settings": { forward_to: "", auto_alias: 0, strip_trackers: 0, block_remote: 0, spam_threshold: 5 },
};

type Shell = ReturnType<typeof installBridge>;
type User = ReturnType<typeof userEvent.setup>;

/** A page that talks only to the shell, signed in. */
const onShell = (page: ReactElement, route: string, handlers: Record<string, Handler>) => () => {
  const shell = installBridge({ get_session: () => SESSION, ...handlers });
  renderInApp(page, route);
  return shell;
};

/** Each page that saves a file: how to reach its download button, and what it says afterwards. */
const PAGES: [string, () => Shell, (user: User) => Promise<void>, string, string | null][] = [
  [
    "Mail export",
    () => {
      const { shell } = installShieldService((r) => MAIL[r.path] ?? new Refusal(404));
      renderInApp(<MailPage />, "/mail");
      return shell;
    },
    async (user) => {
      await screen.findByText("Subject 1");
      await user.click(screen.getByRole("tab", { name: /Settings/ }));
      await user.click(await screen.findByRole("button", { name: "Export" }));
    },
    "Failed to export",
    "Exported 2 emails",
  ],
  [
    "cloud export",
    onShell(<CloudPage />, "/cloud", {
      cloud_status: () => ({ status: "ok", tier: "pro" }),
      cloud_usage: () => ({ tier: "pro", usage: {} }),
      cloud_plans: () => ({ plans: [] }),
      get_wallet_addresses: () => ({ addresses: [] }),
      export_data: () => EXPORT,
    }),
    async (user) => user.click(await screen.findByRole("button", { name: "Export Data (GDPR)" })),
    "Failed to export data",
    null,
  ],
  [
    "recovery codes",
    onShell(<MfaPage />, "/mfa", {
      mfa_status: () => ({ mfa_enabled: false }),
      mfa_enroll: () => ({ secret: "JBSWY3DPEHPK3PXP", uri: "otpauth://totp/ZoRV:alice", recovery_codes: ["aaaa-1111"] }),
      mfa_verify: () => ({ verified: true, mfa_activated: true }),
    }),
    async (user) => {
      await user.click(await screen.findByRole("button", { name: "Set Up MFA" }));
      await user.type(await screen.findByLabelText("Verification code"), "123456");
      await user.click(screen.getByRole("button", { name: "Verify & Activate" }));
      await user.click(await screen.findByRole("button", { name: "Download Codes" }));
    },
    "Failed to save the recovery codes. Try again, or copy them by hand.",
    null,
  ],
  [
    "Shield export",
    () => {
      const { shell } = installShieldService(() => ({ has_shield_key: false, user_id: "u1" }), { export_data: () => EXPORT });
      renderInApp(<ShieldSettingsPage />, "/shield-settings");
      return shell;
    },
    async (user) => user.click(await screen.findByRole("button", { name: "Export" })),
    "Failed to export account data",
    null,
  ],
  [
    "audit export",
    onShell(<SettingsPage />, "/settings", {
      get_settings: () => ({ theme: "dark", sidebar_mode: "expanded", proxy_port: 9800, cloud_router_port: 9801 }),
    }),
    async (user) => user.click(await screen.findByRole("button", { name: /Export Audit Log/ })),
    "Failed to export the audit log",
    null,
  ],
];

describe("a page's download", () => {
  it.each(PAGES)("%s: a file the shell could not save shows the failure, never a success", async (_, show, download, failure, success) => {
    setMediaQuery(REDUCED_MOTION, true);
    const offered = captureDownloads(show(), "failed");
    await download(userEvent.setup());
    expect(await screen.findByText(failure)).toBeInTheDocument();
    expect(offered.files).toHaveLength(1);
    if (success) expect(screen.queryByText(success)).not.toBeInTheDocument();
  });

  it.each(PAGES)("%s: succeeds only once the shell reports the file saved", async (_, show, download, failure, success) => {
    setMediaQuery(REDUCED_MOTION, true);
    const offered = captureDownloads(show());
    await download(userEvent.setup());
    await waitFor(() => expect(offered.files).toHaveLength(1));
    if (success) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(screen.queryByText(success)).not.toBeInTheDocument();
    }
    offered.report(offered.files[0], true);
    await waitFor(() => expect(offered.revoked).toHaveBeenCalledWith(offered.files[0].url));
    if (success) expect(await screen.findByText(success)).toBeInTheDocument();
    expect(screen.queryByText(failure)).not.toBeInTheDocument();
  });
});
