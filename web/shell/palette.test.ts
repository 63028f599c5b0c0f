import { describe, expect, it } from "vitest";
import { PALETTE_ENTRIES, scoreCommand, visibleGroups } from "./palette";

const labels = (query: string) => visibleGroups(PALETTE_ENTRIES, query).map((g) => [g.name, g.commands.map((c) => c.label)]);

describe("scoreCommand", () => {
  it.each([
    { query: "", label: "Add Secret", score: 1 },
    { query: "add", label: "Add Secret", score: 3 },
    { query: "ADD S", label: "Add Secret", score: 3 },
    { query: "sec", label: "Add Secret", score: 2 },
    { query: "cret", label: "Add Secret", score: 1 },
    { query: ".env", label: "Import from .env", score: 2 },
    { query: "xyz", label: "Add Secret", score: 0 },
    { query: " sec", label: "Add Secret", score: 1 },
    { query: "  ", label: "Add Secret", score: 0 },
  ])("'$query' against '$label' scores $score", ({ query, label, score }) => {
    expect(scoreCommand(query, label)).toBe(score);
  });
});

describe("visibleGroups", () => {
  it("shows only the four Go to commands for 'go'", () => {
    expect(labels("go")).toEqual([["Navigation", ["Go to Vault", "Go to Tokens", "Go to Cloud", "Go to Devices"]]]);
  });

  it("ranks then groups by first appearance for 't'", () => {
    expect(labels("t")).toEqual([
      ["Tokens", ["Create Token"]],
      ["Navigation", ["Go to Vault", "Go to Tokens", "Go to Cloud", "Go to Devices", "Settings"]],
      ["Secrets", ["Add Secret", "Import from .env"]],
    ]);
  });

  it("puts Settings before Add Secret for 'se'", () => {
    expect(labels("se")).toEqual([
      ["Navigation", ["Settings"]],
      ["Secrets", ["Add Secret"]],
    ]);
  });

  it.each(["", "   "])("shows all eight in table order for '%s'", (query) => {
    expect(visibleGroups(PALETTE_ENTRIES, query).flatMap((g) => g.commands)).toEqual([...PALETTE_ENTRIES]);
  });

  it("is empty when nothing matches", () => {
    expect(visibleGroups(PALETTE_ENTRIES, "zzz")).toEqual([]);
  });
});
