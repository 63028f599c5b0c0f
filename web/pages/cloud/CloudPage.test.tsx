import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NOT_DELETED } from "../../api/accountDeletion";
import { installBridge, SESSION, type Handler } from "../../test/bridge";
import { captureDownloads } from "../../test/downloads";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { renderInApp } from "../../test/render";
import { hashPassword } from "../../api/hashPassword";
import CloudPage from "./CloudPage";

const HEALTH = { status: "ok", tier: "Pro", engine: "edge", components: { kv: "ok" } };
const USAGE = {
  tier: "free",
  price: "0",
  usage: {
    secrets: 3,
    secrets_limit: 0,
    tokens: 1,
    tokens_limit: 2,
    requests_today: 17,
    requests_limit: 200,
    requests_remaining: 183,
  },
  limits: null,
};
const PLANS = { plans: [{ tier: "free", price: "0" }, { tier: "Free", price: "1" }, { tier: "pro", price: "29" }] };
const EXPORT = { user: { username: "alice" }, refs: [{ ref_name: "api" }], tokens: [], audit_entries: [] };

function setup(changes: Record<string, Handler> = {}) {
  setMediaQuery(REDUCED_MOTION, true);
  const bridge = installBridge({
    get_session: () => SESSION,
    clear_session: () => null,
    cloud_status: () => HEALTH,
    cloud_usage: () => USAGE,
    cloud_plans: () => PLANS,
    export_data: () => EXPORT,
    get_wallet_addresses: () => ({
      addresses: [{ address: "zorv_alice", address_type: "username", verified: true, created_at: "" }],
    }),
    delete_account: () => ({ deleted: true, data_removed: ["account"] }),
    ...changes,
  });
  const view = renderInApp(<CloudPage />, "/cloud");
  return { bridge, user: userEvent.setup(), state: () => view.actor().getSnapshot().value };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

const section = (name: string) => screen.getByRole("region", { name });
// By the exact text: selectors may match attribute values without regard to case.
const plan = (tier: string) => [...document.querySelectorAll<HTMLElement>("[data-plan]")].find((card) => card.dataset.plan === tier)!;

function textOf(blob: Blob): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.readAsText(blob);
  });
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("CloudPage views", () => {
  it("shows the loading view from the start until the status answers", async () => {
    const answer = deferred<unknown>();
    setup({ cloud_status: () => answer.promise });
    expect(screen.getByRole("heading", { level: 1, name: "Cloud Wallet" })).toBeInTheDocument();
    expect(screen.getByLabelText("Loading cloud status")).toBeInTheDocument();
    await act(async () => answer.resolve(HEALTH));
    expect(await screen.findByText("Connected")).toBeInTheDocument();
  });

  it("shows a failed status check with its message and checks again on Retry", async () => {
    let fail = true;
    const { user } = setup({
      cloud_status: () => {
        if (fail) throw { code: "unknown", message: "Network error: connection refused", fix_command: null };
        return HEALTH;
      },
    });
    expect(await screen.findByText("Unable to check cloud status")).toBeInTheDocument();
    expect(screen.getByText("Network error: connection refused")).toBeInTheDocument();
    fail = false;
    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Connected")).toBeInTheDocument();
  });

  it("shows any status but ok as unavailable, never as a disconnected card", async () => {
    setup({ cloud_status: () => ({ ...HEALTH, status: "degraded" }) });
    expect(await screen.findByText("Cloud wallet unavailable")).toBeInTheDocument();
    expect(screen.getByText("The cloud service is currently unavailable.")).toBeInTheDocument();
    expect(screen.queryByText("Disconnected")).not.toBeInTheDocument();
    expect(screen.queryByText("Delete Account")).not.toBeInTheDocument();
  });

  it("shows health, address, usage, plans and security", async () => {
    setup();
    const status = await screen.findByTestId("cloud-status");
    expect(within(status).getByLabelText("Cloud connected")).toBeInTheDocument();
    expect(within(status).getAllByText("Pro")[0]).toHaveAttribute("data-variant", "success");
    expect(status).toHaveTextContent("Mode" + "Cloud-native (always synced)");

    expect(within(await screen.findByRole("region", { name: "Wallet Address" })).getByText("zorv_alice")).toBeInTheDocument();

    const usage = await screen.findByRole("region", { name: "Usage" });
    expect(within(usage).getByText("free")).toHaveAttribute("data-variant", "default");
    expect([...usage.querySelectorAll("[class*=usageItem]")].map((item) => item.textContent)).toEqual([
      "Secrets3 / ∞",
      "Tokens1 / 2",
      "Requests today17 / 200",
      "Remaining183",
    ]);

    await waitFor(() => expect(plan("pro")).toBeDefined());
    expect(plan("free")).toHaveAttribute("data-current", "true");
    expect(within(plan("free")).getByText("current")).toHaveAttribute("data-variant", "success");
    expect(plan("Free")).not.toHaveAttribute("data-current");
    expect(plan("pro")).toHaveTextContent("pro29");

    expect(within(section("Security")).getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "✓ Secrets encrypted with AES-256-GCM (cloud can't decrypt)",
      "✓ ZoRV keys bound to your wallet + device",
      "✗ Real credentials never leave the cloud Worker (V8 isolate)",
      "✗ Passwords never stored (PBKDF2 hashed client-side)",
    ]);
  });

  it("hides usage and address it cannot read, and marks the plan of the usage tier", async () => {
    setup({
      cloud_status: () => ({ ...HEALTH, tier: "free" }),
      cloud_usage: () => ({ ...USAGE, tier: "pro", usage: null }),
      get_wallet_addresses: () => ({ addresses: [] }),
    });
    await waitFor(() => expect(plan("pro")).toHaveAttribute("data-current", "true"));
    expect(within(screen.getByTestId("cloud-status")).getAllByText("free")[0]).toHaveAttribute("data-variant", "default");
    expect(screen.queryByRole("region", { name: "Usage" })).not.toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Wallet Address" })).not.toBeInTheDocument();
  });

  it("refreshes only the status, and says so while it runs", async () => {
    const { bridge, user } = setup();
    await screen.findByText("Connected");
    const answer = deferred<unknown>();
    bridge.handlers.cloud_status = () => answer.promise;
    await user.click(screen.getByRole("button", { name: "Refresh Status" }));
    expect(screen.getByRole("button", { name: "Refreshing..." })).toBeDisabled();
    await act(async () => answer.resolve(HEALTH));
    expect(await screen.findByRole("button", { name: "Refresh Status" })).toBeEnabled();
    expect(bridge.callsOf("cloud_status")).toHaveLength(2);
    expect(bridge.callsOf("cloud_usage")).toHaveLength(1);
    expect(bridge.callsOf("cloud_plans")).toHaveLength(1);
  });
});

describe("CloudPage export", () => {
  it("saves the whole export as indented JSON under the UTC date and releases the URL once saved", async () => {
    const { bridge, user } = setup();
    const offered = captureDownloads(bridge);
    await user.click(await screen.findByRole("button", { name: "Export Data (GDPR)" }));
    await waitFor(() => expect(offered.files).toHaveLength(1));
    const [file] = offered.files;
    // WebKit reads the address while the download runs: it is released once the shell reports the end.
    expect(offered.revoked).not.toHaveBeenCalled();
    offered.report(file, true);
    await waitFor(() => expect(offered.revoked).toHaveBeenCalledWith(file.url));
    expect(file.name).toBe(`zorv-export-${new Date().toISOString().slice(0, 10)}.json`);
    expect(file.blob.type).toBe("application/json");
    expect(await textOf(file.blob)).toBe(JSON.stringify(EXPORT, null, 2));
  });
});

describe("CloudPage account deletion", () => {
  const openPanel = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.click(await screen.findByRole("button", { name: "Delete Account" }));
    return screen.getByRole("region", { name: "Delete your account?" });
  };

  it("sends the password digest salted with the user name, then clears the session and signs out", async () => {
    const { bridge, user, state } = setup();
    await waitFor(() => expect(state()).toBe("ready"));
    const panel = await openPanel(user);
    const field = within(panel).getByPlaceholderText("Enter your password to confirm");
    expect(field).toHaveFocus();
    const button = within(panel).getByRole("button", { name: "Permanently Delete" });
    expect(button).toBeDisabled();
    await user.type(field, " pass word ");
    await user.click(button);
    await waitFor(() => expect(state()).toBe("logged_out"));
    expect(bridge.callsOf("delete_account")).toEqual([{ password_hash: await hashPassword(" pass word ", "alice") }]);
    expect(bridge.callsOf("clear_session")).toHaveLength(1);
  });

  it("shows the service's refusal and keeps the typed password and the session", async () => {
    const { bridge, user, state } = setup({
      delete_account: () => {
        throw { code: "unknown", message: "The password is not correct", fix_command: null };
      },
    });
    const panel = await openPanel(user);
    await user.type(within(panel).getByPlaceholderText("Enter your password to confirm"), "wrong");
    await user.click(within(panel).getByRole("button", { name: "Permanently Delete" }));
    expect(await within(panel).findByRole("alert")).toHaveTextContent("The password is not correct");
    expect(within(panel).getByPlaceholderText("Enter your password to confirm")).toHaveValue("wrong");
    expect(bridge.callsOf("clear_session")).toHaveLength(0);
    expect(state()).toBe("ready");

    await user.click(within(panel).getByRole("button", { name: "Cancel" }));
    const again = await openPanel(user);
    expect(within(again).getByPlaceholderText("Enter your password to confirm")).toHaveValue("");
    expect(within(again).queryByRole("alert")).not.toBeInTheDocument();
  });

  it.each([
    ["deleted false", { deleted: false, data_removed: [] }],
    ["no deleted member", { data_removed: [] }],
    ["no answer", null],
  ])("takes an answer with %s as a failure", async (_, answer) => {
    const { bridge, user, state } = setup({ delete_account: () => answer });
    const panel = await openPanel(user);
    await user.type(within(panel).getByPlaceholderText("Enter your password to confirm"), "pw");
    await user.click(within(panel).getByRole("button", { name: "Permanently Delete" }));
    expect(await within(panel).findByRole("alert")).toHaveTextContent(NOT_DELETED);
    expect(bridge.callsOf("clear_session")).toHaveLength(0);
    expect(state()).toBe("ready");
  });

  it("sends one deletion however often it is pressed while it runs", async () => {
    const answer = deferred<unknown>();
    const { bridge, user, state } = setup({ delete_account: () => answer.promise });
    const panel = await openPanel(user);
    await user.type(within(panel).getByPlaceholderText("Enter your password to confirm"), "pw");
    const button = within(panel).getByRole("button", { name: "Permanently Delete" });
    await user.click(button);
    await waitFor(() => expect(bridge.callsOf("delete_account")).toHaveLength(1));
    expect(within(panel).getByRole("button", { name: "Deleting..." })).toBeDisabled();
    await user.click(within(panel).getByRole("button", { name: "Deleting..." }));
    await act(async () => answer.resolve({ deleted: true, data_removed: [] }));
    await waitFor(() => expect(state()).toBe("logged_out"));
    expect(bridge.callsOf("delete_account")).toHaveLength(1);
  });

  it("signs out after a deletion even when the stored session cannot be removed, and says so", async () => {
    const { user, state } = setup({
      clear_session: () => {
        throw { code: "unknown", message: "keychain locked", fix_command: null };
      },
    });
    const panel = await openPanel(user);
    await user.type(within(panel).getByPlaceholderText("Enter your password to confirm"), "pw");
    await user.click(within(panel).getByRole("button", { name: "Permanently Delete" }));
    await waitFor(() => expect(state()).toBe("logged_out"));
    expect(await screen.findByText(/Account deleted, but the stored session could not be removed: keychain locked/)).toBeInTheDocument();
  });
});
