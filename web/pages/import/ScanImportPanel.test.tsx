import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installBridge, type Handler } from "../../test/bridge";
import { ConfidenceDot, ScanProviderBadge } from "./ScanFileGroup";
import ScanImportPanel from "./ScanImportPanel";
import type { DiscoveredCredential, ScanResult } from "../../api/types";
import { confidenceText, migrateRequests, migrationOutcome, realKeys, resultsTitle, selectionKey } from "./scanSelection";

function credential(env_key: string, fields: Partial<DiscoveredCredential> = {}): DiscoveredCredential {
  return {
    env_key,
    provider: "openai",
    masked_value: "sk-a...wxyz",
    confidence: 1,
    suggested_ref_name: env_key.toLowerCase(),
    suggested_upstream_url: "https://api.openai.com/v1",
    suggested_inject_method: "bearer",
    is_real: true,
    line_number: 1,
    ...fields,
  };
}

const SCAN: ScanResult = {
  root: "/p",
  files: [
    {
      path: "/p/.env",
      relative_path: ".env",
      file_type: ".env",
      credentials: [
        credential("OPENAI_API_KEY"),
        credential("API_KEY", { provider: "unknown", confidence: 0.3, is_real: false, masked_value: "your...here", line_number: 2 }),
        credential("API_KEY", { provider: "stripe", confidence: 0.5, line_number: 3 }),
      ],
    },
    { path: "/p/api/.env.local", relative_path: "api/.env.local", file_type: ".env.local", credentials: [credential("STRIPE_KEY", { provider: "stripe" })] },
    { path: "/p/web/.env", relative_path: "web/.env", file_type: ".env", credentials: [] },
  ],
  total_credentials: 4,
};

function setup(handlers: Record<string, Handler>) {
  const bridge = installBridge({ "plugin:dialog|open": () => "/p", scan_credentials: () => SCAN, ...handlers });
  render(<ScanImportPanel />);
  return { bridge, user: userEvent.setup() };
}

const checkbox = (file: string, key: string, index = 0) =>
  screen.getByText(file).closest("section")!.querySelectorAll(`label[data-env-key="${key}"] input`)[index] as HTMLInputElement;

const rowsOf = (file: string) =>
  [...screen.getByText(file).closest("section")!.querySelectorAll("label")].map((label) => ({
    key: label.dataset.envKey,
    checked: (label.querySelector("input") as HTMLInputElement).checked,
    disabled: (label.querySelector("input") as HTMLInputElement).disabled,
    placeholder: within(label).queryByText("placeholder") !== null,
  }));

describe("scan helpers", () => {
  it("ticks real credentials only, one key per file and env key", () => {
    expect([...realKeys(SCAN)]).toEqual(["/p/.env::OPENAI_API_KEY", "/p/.env::API_KEY", "/p/api/.env.local::STRIPE_KEY"]);
  });

  it("builds one request per ticked credential in file and line order; shared keys go together", () => {
    const requests = migrateRequests(SCAN, new Set([selectionKey("/p/api/.env.local", "STRIPE_KEY"), selectionKey("/p/.env", "API_KEY")]));
    expect(requests).toEqual([
      { file_path: "/p/.env", env_key: "API_KEY", ref_name: "api_key", provider: "unknown", upstream_url: "https://api.openai.com/v1", inject_method: "bearer" },
      { file_path: "/p/.env", env_key: "API_KEY", ref_name: "api_key", provider: "stripe", upstream_url: "https://api.openai.com/v1", inject_method: "bearer" },
      { file_path: "/p/api/.env.local", env_key: "STRIPE_KEY", ref_name: "stripe_key", provider: "stripe", upstream_url: "https://api.openai.com/v1", inject_method: "bearer" },
    ]);
  });

  it.each([
    [{ ...SCAN, files: [SCAN.files[1]], total_credentials: 1 }, "Found 1 credentials in 1 file"],
    [SCAN, "Found 4 credentials in 3 files"],
    [{ ...SCAN, files: [], total_credentials: 0 }, "Found 0 credentials in 0 files"],
  ])("titles a scan %#: %s", (result, title) => {
    expect(resultsTitle(result)).toBe(title);
  });

  it.each([
    [1, "100% confidence", "high"],
    [0.8, "80% confidence", "high"],
    [0.5, "50% confidence", "medium"],
    [0.795, "80% confidence", "medium"],
    [0.3, "30% confidence", "low"],
    [null, "0% confidence", "low"],
  ])("confidence %s reads %s and is %s", (value, text, level) => {
    expect(confidenceText(value)).toBe(text);
    render(<ConfidenceDot confidence={value} />);
    expect(screen.getByRole("img", { name: text }).className).toMatch(level);
  });

  it.each([
    ["openai", "rgb(16, 163, 127)"],
    ["github", "rgb(51, 51, 51)"],
    ["huggingface", "rgb(107, 114, 128)"],
  ])("colours the %s badge %s", (provider, colour) => {
    render(<ScanProviderBadge provider={provider} />);
    expect(screen.getByText(provider)).toHaveStyle({ background: colour });
  });

  const outcomeOf = (migrated: number, failed: number) =>
    migrationOutcome({
      migrated: Array.from({ length: migrated }, (_, i) => ({ env_key: `K${i}`, ref_name: `k${i}`, zorvw_token: "t", file_updated: true, backup_path: "" })),
      failed: Array.from({ length: failed }, (_, i) => ({ env_key: `F${i}`, ref_name: `f${i}`, error: "no" })),
    });

  it.each([
    { migrated: 2, failed: 0, kind: "complete", title: "Migration Complete", summary: "2 migrated, 0 failed" },
    { migrated: 2, failed: 1, kind: "partial", title: "Migration Incomplete", summary: "2 of 3 migrated" },
    { migrated: 0, failed: 3, kind: "failed", title: "Migration Failed", summary: "0 of 3 migrated" },
  ])("heads $migrated migrated and $failed failed as '$title'", ({ migrated, failed, kind, title, summary }) => {
    expect(outcomeOf(migrated, failed)).toEqual({ kind, title, summary });
  });
});

describe("ScanImportPanel", () => {
  it("scans the picked folder and shows each file with its credentials", async () => {
    const { bridge, user } = setup({});
    expect(screen.getByText("Scan for credentials")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    expect(await screen.findByRole("heading", { name: "Found 4 credentials in 3 files" })).toBeInTheDocument();
    expect(bridge.callsOf("plugin:dialog|open")).toEqual([
      { options: { directory: true, multiple: false, title: "Select folder to scan" } },
    ]);
    expect(bridge.callsOf("scan_credentials")).toEqual([{ root_path: "/p" }]);

    expect(rowsOf(".env")).toEqual([
      { key: "OPENAI_API_KEY", checked: true, disabled: false, placeholder: false },
      { key: "API_KEY", checked: true, disabled: true, placeholder: true },
      { key: "API_KEY", checked: true, disabled: false, placeholder: false },
    ]);
    const envGroup = screen.getByText(".env").closest("section")!;
    expect(envGroup).toHaveTextContent("2 credentials");
    expect(within(envGroup).getAllByText("sk-a...wxyz")).toHaveLength(2);
    expect(within(envGroup).getByText("your...here")).toBeInTheDocument();
    expect(screen.getByText("api/.env.local").closest("section")).toHaveTextContent("1 credential");
    const empty = screen.getByText("web/.env").closest("section")!;
    expect(empty).toHaveTextContent("0 credentials");
    expect(within(empty).queryAllByRole("checkbox")).toHaveLength(0);
    expect(screen.getByText("3 of 3 selected")).toBeInTheDocument();

    await user.click(within(screen.getByText(".env").closest("section")!).getByRole("button"));
    expect(within(envGroup).queryAllByRole("checkbox")).toHaveLength(0);
  });

  it("ticks, clears and re-ticks the selection, and disables migration with none", async () => {
    const { user } = setup({});
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await screen.findByText("3 of 3 selected");
    await user.click(checkbox(".env", "OPENAI_API_KEY"));
    expect(screen.getByText("2 of 3 selected")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Deselect all" }));
    expect(screen.getByText("0 of 3 selected")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Migrate to Wallet" })).toBeDisabled();
    expect(rowsOf(".env").map((row) => row.checked)).toEqual([false, false, false]);
    await user.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByText("3 of 3 selected")).toBeInTheDocument();
  });

  it("stays as it was when the picker is cancelled, from idle and from the results", async () => {
    let picked: unknown = null;
    const { bridge, user } = setup({ "plugin:dialog|open": () => picked });
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(screen.getByText("Scan for credentials")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(bridge.callsOf("scan_credentials")).toHaveLength(0);

    picked = "/p";
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await screen.findByText("3 of 3 selected");
    await user.click(screen.getByRole("button", { name: "Deselect all" }));
    picked = null;
    await user.click(screen.getByRole("button", { name: "Scan again" }));
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(3));
    expect(screen.getByText("0 of 3 selected")).toBeInTheDocument();
  });

  it.each([
    ["a command error", () => Promise.reject({ code: "unknown", message: "Path does not exist or is not a directory: /p" }), "Path does not exist or is not a directory: /p"],
    ["a refusal without a message", () => Promise.reject({ code: "unknown" }), "Scan failed."],
  ])("returns to idle with %s", async (_why, scan, message) => {
    const { user } = setup({ scan_credentials: scan });
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(screen.getByText("Scan for credentials")).toBeInTheDocument();
  });

  it("shows a failing picker's refusal", async () => {
    const { user } = setup({
      "plugin:dialog|open": () => {
        throw "Command plugin:dialog|open not allowed by ACL";
      },
    });
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Command plugin:dialog|open not allowed by ACL");
  });

  it("migrates the ticked credentials in one call and shows what moved and what failed", async () => {
    let finish: (value: unknown) => void = () => {};
    const { bridge, user } = setup({ migrate_credentials: () => new Promise((resolve) => (finish = resolve)) });
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await screen.findByText("3 of 3 selected");
    await user.click(checkbox(".env", "API_KEY", 1));
    expect(checkbox(".env", "API_KEY", 0).checked).toBe(false);
    await user.click(screen.getByRole("button", { name: "Migrate to Wallet" }));
    expect(screen.getByText("Migrating 2 credentials to wallet...")).toBeInTheDocument();
    expect(screen.getByText("Creating backups and replacing values")).toBeInTheDocument();
    expect(bridge.callsOf("migrate_credentials")).toEqual([{ requests: [expect.objectContaining({ env_key: "OPENAI_API_KEY" }), expect.objectContaining({ env_key: "STRIPE_KEY" })] }]);

    finish({
      migrated: [{ env_key: "OPENAI_API_KEY", ref_name: "openai_api_key", zorvw_token: "zorvw_x", file_updated: true, backup_path: "/p/.env.zorv_backup_1" }],
      failed: [{ env_key: "STRIPE_KEY", ref_name: "stripe_key", error: "Cloud API error: Network error: down" }],
      total: 2,
    });
    expect(await screen.findByRole("heading", { name: "Migration Incomplete" })).toBeInTheDocument();
    expect(screen.getByText("1 of 2 migrated")).toBeInTheDocument();
    const migrated = screen.getByRole("region", { name: "Migrated" });
    expect(migrated).toHaveTextContent("OPENAI_API_KEYopenai_api_key");
    const failed = screen.getByRole("region", { name: "Failed" });
    expect(failed).toHaveTextContent("STRIPE_KEYCloud API error: Network error: down");
    expect(screen.queryByText("zorvw_x")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Scan Another Folder" }));
    expect(screen.getByText("Scan for credentials")).toBeInTheDocument();
  });

  it("heads a migration where every request failed as a failure, with only the Failed section", async () => {
    const { user } = setup({
      migrate_credentials: () => ({ migrated: [], failed: [{ env_key: "A", ref_name: "a", error: "no" }], total: 1 }),
    });
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await user.click(await screen.findByRole("button", { name: "Migrate to Wallet" }));
    const heading = await screen.findByRole("heading", { name: "Migration Failed" });
    expect(heading.className).toMatch(/failedHeading/);
    expect(screen.getByText("0 of 1 migrated")).toBeInTheDocument();
    expect(screen.queryByText("Migration Complete")).toBeNull();
    expect(document.querySelector("svg.lucide-circle-check")).toBeNull();
    expect(document.querySelector("svg.lucide-circle-x")).not.toBeNull();
    expect(screen.queryByRole("region", { name: "Migrated" })).toBeNull();
  });

  it("tells its host after every migration call, a failed one too", async () => {
    let calls = 0;
    const onMigrated = vi.fn();
    installBridge({
      "plugin:dialog|open": () => "/p",
      scan_credentials: () => SCAN,
      migrate_credentials: () => {
        if (++calls === 1) throw { code: "network_error", message: "down" };
        return { migrated: [], failed: [], total: 0 };
      },
    });
    const user = userEvent.setup();
    render(<ScanImportPanel onMigrated={onMigrated} />);
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await user.click(await screen.findByRole("button", { name: "Migrate to Wallet" }));
    await screen.findByRole("alert");
    expect(onMigrated).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole("button", { name: "Migrate to Wallet" }));
    await screen.findByRole("heading", { name: "Migration Complete" });
    expect(onMigrated).toHaveBeenCalledTimes(2);
  });

  it("returns to the results with the ticks kept when the migration call fails", async () => {
    const { user } = setup({ migrate_credentials: () => Promise.reject("Command migrate_credentials not found") });
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await screen.findByText("3 of 3 selected");
    await user.click(checkbox(".env", "OPENAI_API_KEY"));
    await user.click(screen.getByRole("button", { name: "Migrate to Wallet" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Command migrate_credentials not found");
    expect(screen.getByText("2 of 3 selected")).toBeInTheDocument();
  });

  it("replaces the results after a failed rescan with the idle view and its message", async () => {
    let scans = 0;
    const { user } = setup({
      scan_credentials: () => (++scans === 1 ? SCAN : Promise.reject({ code: "io_error", message: "I/O error: Cannot read /p/.env" })),
    });
    await user.click(screen.getByRole("button", { name: "Choose Folder & Scan" }));
    await screen.findByText("3 of 3 selected");
    await user.click(screen.getByRole("button", { name: "Scan again" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("I/O error: Cannot read /p/.env");
    expect(screen.getByText("Scan for credentials")).toBeInTheDocument();
    expect(screen.queryByText(".env")).toBeNull();
  });
});
