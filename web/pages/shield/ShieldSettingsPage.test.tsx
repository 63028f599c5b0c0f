import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { renderInApp } from "../../test/render";
import { deferred, installShieldService, Refusal, type ShieldRequest } from "../../test/shieldService";
import ShieldSettingsPage, { afterDeletion } from "./ShieldSettingsPage";
import { SHIELD_SETTINGS_KEY } from "./shieldSettings";

afterEach(() => vi.unstubAllGlobals());

function textOf(blob: Blob): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.readAsText(blob);
  });
}

const stored = () => window.localStorage.getItem(SHIELD_SETTINGS_KEY);

function records() {
  const state = {
    sessions: ["s1", "s2"].map((id) => ({
      id,
      domain: `${id}.test`,
      status: "active",
      cookie_count: 1,
      captured_at: "2026-01-01T00:00:00",
      profile_id: null,
    })),
    credentials: [
      { id: "c1", domain: "a.test", created_at: "2026-01-01T00:00:00" },
      { id: "c2", domain: "a.test", created_at: "2026-01-01T00:00:00" },
      { id: "c3", domain: "b/c.test", created_at: "2026-01-01T00:00:00" },
    ],
    profiles: [{ id: "p1", name: "Work", icon: null, is_disposable: false, ttl_expires_at: null }],
  };
  const respond = (r: ShieldRequest): unknown => {
    if (r.path === "/_wallet/shield/activate") return { has_shield_key: false, user_id: "u1" };
    if (r.path === "/_wallet/shield/sessions") return { sessions: state.sessions, total: state.sessions.length };
    if (r.path === "/_wallet/shield/credentials") return { credentials: state.credentials, total: state.credentials.length };
    if (r.path === "/_wallet/shield/profiles") return { profiles: state.profiles };
    if (r.method === "DELETE") return { deleted: true };
    return new Refusal(404, "unknown route");
  };
  return { state, respond };
}

describe("local preferences", () => {
  it("shows the defaults and writes nothing until a choice changes; Disabled is stored as the number 0", async () => {
    installShieldService(records().respond);
    renderInApp(<ShieldSettingsPage />, "/shield-settings");
    expect(await screen.findByText("Connected")).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Auto-Lock" })).toHaveDisplayValue("30 minutes");
    expect(screen.getByRole("combobox", { name: "New Site Protection" })).toHaveDisplayValue("Ask each time");
    expect(screen.getByRole("combobox", { name: "Auto-Refresh" })).toHaveDisplayValue("Every 4 hours");
    expect(stored()).toBeNull();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Auto-Lock" }), "Disabled");
    expect(stored()).toBe('{"auto_lock_minutes":0,"new_domain_capture":"ask","auto_refresh_hours":4}');
  });

  it("merges a partial record over the defaults and keeps unknown fields; unreadable text gives the defaults", async () => {
    window.localStorage.setItem(SHIELD_SETTINGS_KEY, '{"auto_lock_minutes":5,"extra":true}');
    installShieldService(records().respond);
    const first = renderInApp(<ShieldSettingsPage />, "/shield-settings");
    expect(screen.getByRole("combobox", { name: "Auto-Lock" })).toHaveDisplayValue("5 minutes");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "New Site Protection" }), "Manual only");
    expect(JSON.parse(stored()!)).toEqual({ auto_lock_minutes: 5, new_domain_capture: "ignore", auto_refresh_hours: 4, extra: true });
    first.unmount();

    window.localStorage.setItem(SHIELD_SETTINGS_KEY, "{not json");
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderInApp(<ShieldSettingsPage />, "/shield-settings");
    expect(screen.getByRole("combobox", { name: "Auto-Lock" })).toHaveDisplayValue("30 minutes");
    expect(console.error).toHaveBeenCalledWith("[Shield]", expect.anything());
  });

  it("shows Offline when the service does not answer", async () => {
    installShieldService(() => new Refusal(503, "down"));
    renderInApp(<ShieldSettingsPage />, "/shield-settings");
    expect(await screen.findByText("Offline")).toBeInTheDocument();
  });
});

describe("Delete Everything", () => {
  async function confirmTwice() {
    await userEvent.click(await screen.findByRole("button", { name: "Delete Everything" }));
    expect(screen.getByRole("dialog")).toHaveTextContent("Permanently delete ALL Shield data? This cannot be undone.");
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("dialog")).toHaveTextContent("Are you absolutely sure?");
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete Everything" }));
  }

  it("stops when either confirmation is declined", async () => {
    const { requests } = installShieldService(records().respond);
    renderInApp(<ShieldSettingsPage />, "/shield-settings");
    await userEvent.click(await screen.findByRole("button", { name: "Delete Everything" }));
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(requests.filter((r) => r.method === "DELETE")).toEqual([]);
  });

  it("deletes the records one by one, reports N of M when one fails, and keeps the settings and the page", async () => {
    window.localStorage.setItem(SHIELD_SETTINGS_KEY, '{"auto_lock_minutes":5}');
    const { respond } = records();
    const reload = vi.spyOn(afterDeletion, "reloadRoot").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { requests, shell } = installShieldService((r) =>
      r.method === "DELETE" && r.path === "/_wallet/shield/sessions/s2" ? new Refusal(500, "no") : respond(r),
    );
    renderInApp(<ShieldSettingsPage />, "/shield-settings");
    await confirmTwice();
    expect(await screen.findByRole("alert")).toHaveTextContent("Deleted 5 of 6 Shield records; 1 could not be deleted");
    expect(requests.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual([
      "/_wallet/shield/sessions/s1",
      "/_wallet/shield/sessions/s2",
      "/_wallet/shield/credential/a.test",
      "/_wallet/shield/credential/b/c.test",
      "/_wallet/shield/profile/p1",
    ]);
    expect(shell.invoke.mock.calls.map(([name]) => name)).not.toContain("delete_account");
    expect(stored()).toBe('{"auto_lock_minutes":5}');
    expect(reload).not.toHaveBeenCalled();
  });

  it("after every deletion succeeded clears the settings and reloads the app's root", async () => {
    window.localStorage.setItem(SHIELD_SETTINGS_KEY, '{"auto_lock_minutes":5}');
    const reload = vi.spyOn(afterDeletion, "reloadRoot").mockImplementation(() => {});
    installShieldService(records().respond);
    renderInApp(<ShieldSettingsPage />, "/shield-settings");
    await confirmTwice();
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(stored()).toBeNull();
  });

  it.each([
    ["every deletion succeeds", null, "Deleted 6 of 6 Shield records", null],
    ["one fails", "/_wallet/shield/sessions/s2", "Deleted 5 of 6 Shield records; 1 could not be deleted", '{"auto_lock_minutes":5}'],
  ])("finishes after the page was left when %s: a toast reports it", async (_, refused, text, settingsAfter) => {
    window.localStorage.setItem(SHIELD_SETTINGS_KEY, '{"auto_lock_minutes":5}');
    const reload = vi.spyOn(afterDeletion, "reloadRoot").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { respond } = records();
    const held = deferred<void>();
    installShieldService(async (r) => {
      if (r.method === "DELETE" && r.path === "/_wallet/shield/sessions/s1") await held.promise;
      return r.method === "DELETE" && r.path === refused ? new Refusal(500, "no") : respond(r);
    });
    renderInApp(<LeavablePage />, "/shield-settings");
    await confirmTwice();
    await screen.findByText("Deleting 0 of 6...");
    await userEvent.click(screen.getByRole("button", { name: "Leave" }));
    held.resolve();

    expect(await within(screen.getByTestId("toast-region")).findByText(text)).toBeInTheDocument();
    expect(stored()).toBe(settingsAfter);
    // The app is not reloaded under the page the user went on to.
    expect(reload).not.toHaveBeenCalled();
  });
});

/** The settings page with a way to leave it while the rest of the app stays. */
function LeavablePage() {
  const [shown, setShown] = useState(true);
  if (!shown) return <p>Elsewhere</p>;
  return (
    <>
      <button type="button" onClick={() => setShown(false)}>
        Leave
      </button>
      <ShieldSettingsPage />
    </>
  );
}

describe("export", () => {
  it("saves the account export as indented JSON named with the time", async () => {
    const answer = { user: { username: "alice" }, refs: [], tokens: [], audit_entries: [] };
    installShieldService(records().respond, { export_data: () => answer });
    const blobs: Blob[] = [];
    const names: string[] = [];
    const { createObjectURL, revokeObjectURL } = URL;
    URL.createObjectURL = (b: Blob) => (blobs.push(b), "blob:export");
    URL.revokeObjectURL = () => {};
    onTestFinished(() => {
      Object.assign(URL, { createObjectURL, revokeObjectURL });
    });
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    renderInApp(<ShieldSettingsPage />, "/shield-settings");
    expect(screen.getByText("Export account data (JSON)")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(click).toHaveBeenCalled());
    expect(names[0]).toMatch(/^zorv-shield-export-\d+\.json$/);
    expect(await textOf(blobs[0])).toBe(JSON.stringify(answer, null, 2));
    expect(blobs[0].type).toBe("application/json");
  });
});
