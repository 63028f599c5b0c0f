import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// The test runner stands in for style modules, so the sheet is read as text.
const css = readFileSync(join(import.meta.dirname, "shield.module.css"), "utf8");

/** The class selectors that the narrow-window rules set `property` to `value` for. */
function narrowSelectors(property: string, value: string): string[] {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
  try {
    return [...style.sheet!.cssRules]
      .filter((rule): rule is CSSMediaRule => rule instanceof CSSMediaRule && rule.conditionText === "(max-width: 700px)")
      .flatMap((rule) => [...rule.cssRules] as CSSStyleRule[])
      .filter((rule) => rule.style.getPropertyValue(property) === value)
      .flatMap((rule) => rule.selectorText.split(",").map((selector) => selector.trim()));
  } finally {
    style.remove();
  }
}

describe("Shield styles in a window 700 px wide or less", () => {
  it("wrap the page header and both kinds of row", () => {
    expect(narrowSelectors("flex-wrap", "wrap")).toEqual(expect.arrayContaining([".pageHeader", ".row", ".rowBetween"]));
  });
});
