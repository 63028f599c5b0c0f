import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// The test runner stands in for style modules, so the sheet is read as text.
const css = readFileSync(join(import.meta.dirname, "MailPage.module.css"), "utf8");

function ruleFor(selector: string): CSSStyleDeclaration {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
  try {
    const rule = [...style.sheet!.cssRules].find((candidate): candidate is CSSStyleRule =>
      candidate instanceof CSSStyleRule && candidate.selectorText === selector);
    return rule!.style;
  } finally {
    style.remove();
  }
}

describe("the message body's style", () => {
  // Its blanks are folded by the conversion; pre-wrap would keep them too,
  // but the webview takes seconds to lay out a megabyte of it.
  it("keeps the text's line breaks and lets the webview fold its blanks", () => {
    expect(ruleFor(".body").getPropertyValue("white-space")).toBe("pre-line");
  });
});
