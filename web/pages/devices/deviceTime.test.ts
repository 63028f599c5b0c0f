import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DeviceInfo } from "../../api/devicesApi";
import { formatRelativeTime, isDeviceActive, shortId } from "./deviceTime";

const NOW = Date.UTC(2026, 5, 15, 12, 0, 0);
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** The service's way of writing a time: ISO 8601 without a zone, in UTC. */
const zoneless = (ms: number) => new Date(ms).toISOString().replace("Z", "");
const ago = (ms: number) => zoneless(NOW - ms);

describe("formatRelativeTime", () => {
  // A zone far from UTC, so a zoneless time read as local time would be hours off.
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "America/New_York";
  });
  afterAll(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each([
    [ago(59 * 1000), "just now"],
    [ago(MINUTE), "1m ago"],
    [ago(59 * MINUTE), "59m ago"],
    [ago(HOUR), "1h ago"],
    [ago(23 * HOUR), "23h ago"],
    [ago(DAY), "1d ago"],
    [ago(29 * DAY), "29d ago"],
    [zoneless(NOW + HOUR), "just now"],
  ])("writes %s as %s", (text, expected) => {
    expect(formatRelativeTime(text, NOW)).toBe(expected);
  });

  it("reads a time without a zone as UTC, and honours a zone that is given", () => {
    // Read in the page's own zone, 11:00 would be hours off wherever the zone is not UTC.
    expect(formatRelativeTime("2026-06-15T11:00:00", NOW)).toBe("1h ago");
    expect(formatRelativeTime("2026-06-15T11:00:00Z", NOW)).toBe("1h ago");
    expect(formatRelativeTime("2026-06-15T13:00:00+02:00", NOW)).toBe("1h ago");
  });

  it("shows the locale's date from 30 days on", () => {
    const time = NOW - 30 * DAY;
    expect(formatRelativeTime(zoneless(time), NOW)).toBe(new Date(time).toLocaleDateString());
  });

  it.each(["", "not a date", "2026-13-45T99:99:99"])("shows the unreadable time %j as a dash", (text) => {
    expect(formatRelativeTime(text, NOW)).toBe("—");
  });
});

describe("isDeviceActive", () => {
  const device = (fields: Partial<DeviceInfo>): DeviceInfo => ({
    device_id: "dev_1",
    platform: "android",
    attestation_level: "strongbox",
    registered_at: ago(DAY),
    last_seen_at: null,
    push_stale: false,
    ...fields,
  });

  it.each([
    ["never seen", { last_seen_at: null }, false],
    ["seen 23 h 59 min ago", { last_seen_at: ago(DAY - MINUTE) }, true],
    ["seen exactly 24 h ago", { last_seen_at: ago(DAY) }, false],
    ["seen recently with a stale push token", { last_seen_at: ago(MINUTE), push_stale: true }, false],
    ["seen in the future", { last_seen_at: zoneless(NOW + HOUR) }, true],
    ["seen at an unreadable time", { last_seen_at: "soon" }, false],
    ["seen 12 h ago by a zoneless UTC time", { last_seen_at: "2026-06-15T00:00:00" }, true],
  ])("%s: %s", (_, fields, expected) => {
    expect(isDeviceActive(device(fields), NOW)).toBe(expected);
  });
});

describe("shortId", () => {
  it("keeps 8 characters and marks the cut, also for a shorter id", () => {
    expect(shortId("dev_0123456789")).toBe("dev_0123…");
    expect(shortId("abc")).toBe("abc…");
  });
});
