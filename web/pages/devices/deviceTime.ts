import type { DeviceInfo } from "../../api/devicesApi";
import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";

const MINUTE_MS = 60_000;
export const ACTIVE_WINDOW_MS = 86_400_000;

/** A short age: "just now", "5m ago", "3h ago", "2d ago", then the locale's date. */
export function formatRelativeTime(text: string, now: number = Date.now()): string {
  const time = parseServiceTime(text);
  if (time === null) return UNREADABLE_TIME;
  const difference = now - time;
  if (difference < 0) return "just now";
  const minutes = Math.floor(difference / MINUTE_MS);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return new Date(time).toLocaleDateString();
}

/** Seen within the last day and with a usable push token; an unreadable time counts as never seen. */
export function isDeviceActive(device: DeviceInfo, now: number = Date.now()): boolean {
  if (device.push_stale) return false;
  const seen = parseServiceTime(device.last_seen_at);
  return seen !== null && now - seen < ACTIVE_WINDOW_MS;
}

/** The first 8 characters of a device id, as the page names a device. */
export function idPrefix(deviceId: string): string {
  return deviceId.slice(0, 8);
}

export function shortId(deviceId: string): string {
  return `${idPrefix(deviceId)}…`;
}
