import { ipc } from "./apiClient";

export type DevicePlatform = "android" | "ios";
export type AttestationLevel = "strongbox" | "tee";

/** One phone registered for device routing. */
export interface DeviceInfo {
  device_id: string;
  platform: DevicePlatform;
  attestation_level: AttestationLevel;
  registered_at: string;
  last_seen_at: string | null;
  push_stale: boolean;
}

export interface DeviceListResponse {
  devices: DeviceInfo[];
}

export interface DeviceRegisterResult {
  device_id: string;
  attestation_level: string;
}

export interface DeviceRevokeResult {
  revoked: boolean;
  device_id: string;
}

export interface DeviceRevokeAllResult {
  revoked_count: number;
}

export interface DeviceUpdatePushTokenResult {
  updated: boolean;
}

export function deviceList(): Promise<DeviceListResponse> {
  return ipc("device_list");
}

export function deviceRegister(publicKeySpkiB64: string, pushToken: string, platform: string): Promise<DeviceRegisterResult> {
  return ipc("device_register", { public_key_spki_b64: publicKeySpkiB64, push_token: pushToken, platform });
}

export function deviceRevoke(deviceId: string): Promise<DeviceRevokeResult> {
  return ipc("device_revoke", { device_id: deviceId });
}

export function deviceRevokeAll(): Promise<DeviceRevokeAllResult> {
  return ipc("device_revoke_all");
}

export function deviceUpdatePushToken(deviceId: string, newPushToken: string): Promise<DeviceUpdatePushTokenResult> {
  return ipc("device_update_push_token", { device_id: deviceId, new_push_token: newPushToken });
}
