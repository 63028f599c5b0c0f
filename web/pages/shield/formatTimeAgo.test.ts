import { describe, expect, it } from "vitest";
import { formatTimeAgo } from "./formatTimeAgo";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const S = 1000;
const M = 60 * S;
const H = 60 * M;

describe("formatTimeAgo", () => {
  it.each([
    [ago(59 * S), "Just now"],
    [ago(60 * S), "1m ago"],
    [ago(59 * M + 59 * S), "59m ago"],
    [ago(60 * M), "1h ago"],
    [ago(23 * H + 59 * M), "23h ago"],
    [ago(24 * H), "1d ago"],
    [ago(400 * 24 * H), "400d ago"],
    [ago(-H), "Just now"],
    ["2026-03-10T11:55:00", "5m ago"],
    ["not a time", "—"],
    [null, "—"],
  ])("%s reads %s", (text, expected) => {
    expect(formatTimeAgo(text, NOW)).toBe(expected);
  });
});
