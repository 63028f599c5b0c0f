import { describe, expect, it } from "vitest";
import type { UsageResponse } from "../../api/commandsApi";
import { exportFileName, planCardsOf, usageFiguresOf, usageText } from "./records";

describe("usageText", () => {
  it.each([
    [3, 5, "3 / 5"],
    [3, 0, "3 / ∞"],
    [7, undefined, "7"],
    [undefined, 5, " / 5"],
    ["12", "100", "12 / 100"],
  ])("%j with limit %j reads %j", (value, limit, expected) => {
    expect(usageText(value, limit)).toBe(expected);
  });
});

describe("exportFileName", () => {
  it("carries the UTC date, also when the local day is another", () => {
    expect(exportFileName(new Date("2026-03-31T23:30:00-05:00"))).toBe("zorv-export-2026-04-01.json");
    expect(exportFileName(new Date("2026-01-01T00:10:00+03:00"))).toBe("zorv-export-2025-12-31.json");
  });
});

describe("answers of the service", () => {
  const usage = (value: unknown): UsageResponse => ({ tier: "pro", price: "29", usage: value, limits: null });

  it("takes usage figures only from an object", () => {
    expect(usageFiguresOf(usage({ secrets: 1 }))).toEqual({ secrets: 1 });
    expect(usageFiguresOf(usage(null))).toBeNull();
    expect(usageFiguresOf(usage([1, 2]))).toBeNull();
    expect(usageFiguresOf(undefined)).toBeNull();
  });

  it("makes cards of the plans, none of a null list", () => {
    expect(planCardsOf({ plans: [{ tier: "pro", price: "29" }, { tier: "free", price: 0 }] })).toEqual([
      { tier: "pro", price: "29" },
      { tier: "free", price: "0" },
    ]);
    expect(planCardsOf({ plans: null })).toEqual([]);
  });
});
