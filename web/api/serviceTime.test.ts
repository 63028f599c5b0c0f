import { describe, expect, it } from "vitest";
import { parseServiceTime } from "./serviceTime";

describe("parseServiceTime", () => {
  it.each([
    ["2026-03-04T09:30:00", Date.UTC(2026, 2, 4, 9, 30)],
    ["2026-03-04T09:30:00.250", Date.UTC(2026, 2, 4, 9, 30, 0, 250)],
    ["2026-03-04T09:30:00Z", Date.UTC(2026, 2, 4, 9, 30)],
    ["2026-03-04T09:30:00+02:00", Date.UTC(2026, 2, 4, 7, 30)],
    [" 2026-03-04T09:30:00Z ", Date.UTC(2026, 2, 4, 9, 30)],
  ])("reads %s", (text, expected) => {
    expect(parseServiceTime(text)).toBe(expected);
  });

  it.each([null, undefined, "", "   ", "yesterday", "2026-13-45T99:99:99"])("gives null for %s", (text) => {
    expect(parseServiceTime(text)).toBeNull();
  });
});
