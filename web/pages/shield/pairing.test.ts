import { describe, expect, it } from "vitest";
import { pairingAddress } from "./pairing";

describe("pairing address", () => {
  it.each([
    ["AB12CD34", "AB12CD34"],
    ["a b&c=d", "a%20b%26c%3Dd"],
    ["x/../y?z#w", "x%2F..%2Fy%3Fz%23w"],
    ["ü+%", "%C3%BC%2B%25"],
  ])("puts the code %j in as %s", (code, encoded) => {
    expect(pairingAddress(code, "https://api.zorv.dev")).toBe(`https://api.zorv.dev/_wallet/shield/pair?code=${encoded}`);
    const read = new URL(pairingAddress(code, "https://api.zorv.dev"));
    expect([...read.searchParams]).toEqual([["code", code]]);
  });

});
