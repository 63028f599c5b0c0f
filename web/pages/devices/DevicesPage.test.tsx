import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { DeviceInfo } from "../../api/devicesApi";
import { installBridge, SESSION, type Handler } from "../../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { renderInApp } from "../../test/render";
import DevicesPage from "./DevicesPage";

const HOUR = 3_600_000;
const zonelessAgo = (ms: number) => new Date(Date.now() - ms).toISOString().replace("Z", "");

const PIXEL: DeviceInfo = {
  device_id: "dev_pixel0001",
  platform: "android",
  attestation_level: "strongbox",
  registered_at: zonelessAgo(3 * HOUR),
  last_seen_at: zonelessAgo(HOUR),
  push_stale: false,
};
const IPHONE: DeviceInfo = {
  device_id: "dev_iphone002",
  platform: "ios",
  attestation_level: "tee",
  registered_at: zonelessAgo(2 * 24 * HOUR),
  last_seen_at: null,
  push_stale: true,
};

/** A stand-in for the service's device list, which the revocations change. */
function setup(changes: Record<string, Handler> = {}, devices: DeviceInfo[] = [PIXEL, IPHONE]) {
  setMediaQuery(REDUCED_MOTION, true);
  const state = { devices: [...devices] };
  const bridge = installBridge({
    get_session: () => SESSION,
    device_list: () => ({ devices: state.devices.map((d) => ({ ...d })) }),
    device_revoke: (args) => {
      const before = state.devices.length;
      state.devices = state.devices.filter((d) => d.device_id !== args.device_id);
      if (state.devices.length === before)
        throw { code: "device_not_found", message: `Device not found: No device '${String(args.device_id)}'`, fix_command: null };
      return { revoked: true, device_id: args.device_id };
    },
    device_revoke_all: () => {
      const count = state.devices.length;
      state.devices = [];
      return { revoked_count: count };
    },
    ...changes,
  });
  renderInApp(<DevicesPage />, "/devices");
  return { state, bridge, user: userEvent.setup() };
}

const card = (deviceId: string) => document.querySelector<HTMLElement>(`[data-device="${deviceId}"]`);
const findCard = (deviceId: string) =>
  waitFor(() => {
    const found = card(deviceId);
    if (!found) throw new Error(`no card for ${deviceId}`);
    return found;
  });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("DevicesPage", () => {
  it("shows the loading view, never the empty one, until the first answer", async () => {
    const answer = deferred<unknown>();
    setup({ device_list: () => answer.promise });
    expect(screen.getByRole("heading", { level: 1, name: "Devices" })).toBeInTheDocument();
    expect(screen.getByLabelText("Loading devices")).toBeInTheDocument();
    expect(screen.queryByText("No devices registered")).not.toBeInTheDocument();
    await act(async () => answer.resolve({ devices: [] }));
    expect(await screen.findByText("No devices registered")).toBeInTheDocument();
    expect(screen.queryByLabelText("Revoke all devices")).not.toBeInTheDocument();
  });

  it("lists each phone with platform, key store, state and age", async () => {
    setup();
    const pixel = await findCard(PIXEL.device_id);
    expect(within(pixel).getByText("dev_pixe…")).toBeInTheDocument();
    expect(within(pixel).getByText("Active")).toHaveAttribute("data-variant", "success");
    expect(within(pixel).getByText("Android")).toBeInTheDocument();
    expect(within(pixel).getByText("StrongBox")).toBeInTheDocument();
    expect(within(pixel).getByTestId("device-age")).toHaveTextContent("3h ago");
    expect(within(pixel).queryByText("Push token needs refresh")).not.toBeInTheDocument();

    const iphone = await findCard(IPHONE.device_id);
    expect(within(iphone).getByText("Push Stale")).toHaveAttribute("data-variant", "warning");
    expect(within(iphone).getByText("iOS")).toBeInTheDocument();
    expect(within(iphone).getByText("TEE")).toBeInTheDocument();
    expect(within(iphone).getByTestId("device-age")).toHaveTextContent("2d ago");
    expect(within(iphone).getByText("Push token needs refresh")).toBeInTheDocument();
    expect(within(screen.getByRole("region", { name: "Registered Devices" })).getByText("2")).toBeInTheDocument();
  });

  it("revokes one device after its confirmation and reloads the list", async () => {
    const { bridge, user } = setup();
    await user.click(await screen.findByLabelText("Revoke device dev_ipho"));
    const dialog = screen.getByRole("dialog", { name: "Revoke Device" });
    expect(dialog).toHaveTextContent(
      "Revoke device dev_ipho… (ios)? This will clear all pending requests and invalidate all tickets for this device.",
    );
    await user.click(within(dialog).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(card(IPHONE.device_id)).toBeNull());
    expect(bridge.callsOf("device_revoke")).toEqual([{ device_id: IPHONE.device_id }]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(card(PIXEL.device_id)).not.toBeNull();
  });

  it("keeps a failed revocation's error in the dialogs until the next attempt", async () => {
    const { bridge, user } = setup({
      device_revoke: () => {
        throw { code: "device_not_found", message: "Device not found: gone", fix_command: "Check registered devices." };
      },
    });
    await user.click(await screen.findByLabelText("Revoke device dev_pixe"));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Revoke" }));
    const dialog = screen.getByRole("dialog", { name: "Revoke Device" });
    await waitFor(() => expect(dialog).toHaveTextContent("Error: Device not found: gone"));
    expect(bridge.callsOf("device_list")).toHaveLength(1);

    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await user.click(screen.getByLabelText("Revoke all devices"));
    const all = screen.getByRole("dialog", { name: "Revoke All Devices" });
    expect(all).toHaveTextContent("Revoke all 2 registered device(s)? This is irreversible. All devices must be re-paired.");
    expect(all).toHaveTextContent("Error: Device not found: gone");

    await user.click(within(all).getByRole("button", { name: "Revoke All" }));
    expect(await screen.findByText("No devices registered")).toBeInTheDocument();
    expect(bridge.callsOf("device_revoke_all")).toEqual([{}]);
  });

  it("falls back to a fixed text when a failure carries no message", async () => {
    const { user } = setup({ device_revoke_all: () => Promise.reject({ code: "unknown" }) });
    await user.click(await screen.findByLabelText("Revoke all devices"));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Revoke All" }));
    await waitFor(() => expect(screen.getByRole("dialog")).toHaveTextContent("Error: Failed to revoke devices"));
  });

  it("sends one revocation however often the confirm button is pressed while it runs", async () => {
    const answer = deferred<unknown>();
    const { bridge, user } = setup({ device_revoke: () => answer.promise });
    await user.click(await screen.findByLabelText("Revoke device dev_pixe"));
    const confirm = within(screen.getByRole("dialog")).getByRole("button", { name: "Revoke" });
    await user.click(confirm);
    await user.click(confirm);
    await user.dblClick(confirm);
    expect(bridge.callsOf("device_revoke")).toHaveLength(1);
    await act(async () => answer.resolve({ revoked: true, device_id: PIXEL.device_id }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("shows a failed first load with its message and loads again on Retry", async () => {
    let fail = true;
    const { user } = setup({
      device_list: () => {
        if (fail) throw { code: "unknown", message: "Network error: connection refused", fix_command: null };
        return { devices: [PIXEL] };
      },
    });
    expect(await screen.findByText("Unable to load devices")).toBeInTheDocument();
    expect(screen.getByText("Network error: connection refused")).toBeInTheDocument();
    fail = false;
    await user.click(screen.getByRole("button", { name: "Retry" }));
    await findCard(PIXEL.device_id);
  });

  it("keeps the list when a reload fails", async () => {
    let fail = false;
    const { user } = setup({
      device_list: () => {
        if (fail) throw { code: "unknown", message: "down" };
        return { devices: [PIXEL] };
      },
    });
    await findCard(PIXEL.device_id);
    fail = true;
    await user.click(screen.getByLabelText("Refresh device list"));
    await waitFor(() => expect(screen.getByLabelText("Refresh device list")).toBeEnabled());
    expect(card(PIXEL.device_id)).not.toBeNull();
    expect(screen.queryByText("down")).not.toBeInTheDocument();
  });

  it("explains pairing in four steps", async () => {
    const { user } = setup({}, []);
    await user.click(await screen.findByRole("button", { name: "Pair Device" }));
    const dialog = screen.getByRole("dialog", { name: "Pair Mobile Device" });
    expect(within(dialog).getAllByRole("listitem").map((step) => step.textContent)).toEqual([
      "1 Install ZoRV WalletDownload the ZoRV Wallet app from Google Play or the App Store.",
      expect.stringContaining("2 Sign in to your account"),
      expect.stringContaining("3 Device appears here"),
      expect.stringContaining("4 Route requests through your phone"),
    ]);
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });
});
