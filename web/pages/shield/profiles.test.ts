import { describe, expect, it } from "vitest";
import { formatTtlRemaining, profileIcons } from "./profiles";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const inMs = (ms: number) => new Date(NOW + ms).toISOString();
const MIN = 60_000;

describe("formatTtlRemaining", () => {
  it.each([
    [inMs(0), "Expired"],
    [inMs(-MIN), "Expired"],
    [inMs(59_999), "0 min"],
    [inMs(59 * MIN), "59 min"],
    [inMs(60 * MIN), "1h 0m"],
    [inMs(61 * MIN), "1h 1m"],
    [inMs(24 * 60 * MIN), "24h 0m"],
    ["2026-03-10T12:30:00", "30 min"],
    ["soon", "—"],
  ])("%s leaves %s", (text, expected) => {
    expect(formatTtlRemaining(text, NOW)).toBe(expected);
  });
});

describe("profileIcons", () => {
  it("ends with the stopwatch without an emoji presentation selector", () => {
    expect(profileIcons).toHaveLength(8);
    expect([...profileIcons[7]].map((c) => c.codePointAt(0))).toEqual([0x23f1]);
  });
});
