import { describe, expect, it } from "vitest";
import { installBridge } from "../test/bridge";
import * as devices from "./devicesApi";

describe("device wrappers", () => {
  it.each([
    { call: () => devices.deviceList(), cmd: "device_list", args: {} },
    {
      call: () => devices.deviceRegister("spki", "push", "ios"),
      cmd: "device_register",
      args: { public_key_spki_b64: "spki", push_token: "push", platform: "ios" },
    },
    { call: () => devices.deviceRevoke(""), cmd: "device_revoke", args: { device_id: "" } },
    { call: () => devices.deviceRevokeAll(), cmd: "device_revoke_all", args: {} },
    {
      call: () => devices.deviceUpdatePushToken("dev_1", "push2"),
      cmd: "device_update_push_token",
      args: { device_id: "dev_1", new_push_token: "push2" },
    },
  ])("$cmd sends its arguments under their own names", async ({ call, cmd, args }) => {
    const bridge = installBridge({ [cmd]: () => ({ ok: true }) });
    await expect(call()).resolves.toEqual({ ok: true });
    expect(bridge.invoke).toHaveBeenCalledWith(cmd, args);
  });

  it("passes a rejection on as the command error", async () => {
    installBridge({ device_list: () => Promise.reject({ code: "device_not_found", message: "Device not found: x", fix_command: null }) });
    await expect(devices.deviceList()).rejects.toMatchObject({ code: "device_not_found", message: "Device not found: x" });
  });
});
