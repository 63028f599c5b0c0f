import { describe, expect, it } from "vitest";
import { formatMailTime, htmlToText, linkifyText, scoreTone, verdictTone } from "./mailText";

describe("htmlToText", () => {
  it.each([
    ["plain text stays", "Hello there", "Hello there"],
    ["style elements go with their content", "<STYLE type=x>p{color:red}</style>a<style>b{}</style>b", "ab"],
    ["style-sheet rules left in the text go", "@media screen { p { color: red } } Hi @font-face {x:y}", "Hi"],
    ["scripts go with their content", 'a<script>alert("x")</script>b<SCRIPT src=x></SCRIPT>c', "abc"],
    ["comments go", "a<!-- <b>hidden</b> -->b", "ab"],
    ["line breaks", "a<br>b<BR/>c<br />d", "a\nb\nc\nd"],
    ["paragraphs and blocks", "<p>one</p><p>two</p><div>three</div>four", "one\n\ntwo\n\nthree\nfour"],
    ["table cells and rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b \nc"],
    ["a link with text", '<a href="https://x.example/p">Open</a>', "Open (https://x.example/p)"],
    ["a link whose text is its address", '<a class="l" href="https://x.example">https://x.example</a>', "https://x.example"],
    ["a link without text", '<a href="https://x.example"> </a>', "https://x.example"],
    ["event attributes go with their tag", '<img src=x onerror="alert(1)">Hi<div onclick="steal()">there</div>', "Hithere"],
    ["entities: ampersand first, so a twice-escaped less-than ends as <", "&amp;lt;b&amp;gt; &amp;amp; &lt;i&gt;", "<b> &amp; <i>"],
    ["spacing entities", "a&nbsp;b&shy;c&#8199;d&#847;e", "a bc de"],
    ["other numeric references go, named ones stay", "it&#39;s &quot;q&quot; &#x27; &copy;", "its &quot;q&quot; &#x27; &copy;"],
    ["nested lists flatten to text", "<ul><li>one<ul><li>two</li></ul></li><li>three</li></ul>", "onetwothree"],
    ["a bracketed address in plain text is taken for a tag", "From: Ann <ann@x.example>\nHi", "From: Ann \nHi"],
    ["blanks and blank lines fold", "a \t  b\n\n\n\n\nc  ", "a b\n\nc"],
  ])("%s", (_why, html, text) => {
    expect(htmlToText(html)).toBe(text);
  });

  it("handles very long input quickly", () => {
    const part = '<div class="row"><p>Hello &amp; welcome <a href="https://x.example/a">link</a></p><br></div>';
    const html = `<style>p{}</style>${part.repeat(20_000)}<script>x()</script>`;
    const started = performance.now();
    const text = htmlToText(html);
    expect(performance.now() - started).toBeLessThan(2000);
    expect(text.startsWith("Hello & welcome link (https://x.example/a)")).toBe(true);
    expect(text).not.toContain("<");
  });
});

describe("linkifyText", () => {
  it("links every http and https address and keeps the rest as text", () => {
    expect(linkifyText("see https://a.example/x?y=1 and http://b.example.")).toEqual([
      { kind: "text", text: "see " },
      { kind: "link", href: "https://a.example/x?y=1", text: "https://a.example/x?y=1" },
      { kind: "text", text: " and " },
      { kind: "link", href: "http://b.example.", text: "http://b.example." },
    ]);
  });

  it("takes the closing parenthesis of a link's address along", () => {
    expect(linkifyText(htmlToText('<a href="https://x.example">Open</a>'))).toEqual([
      { kind: "text", text: "Open (" },
      { kind: "link", href: "https://x.example)", text: "https://x.example)" },
    ]);
  });

  it.each(["javascript:alert(1)", "data:text/html,<script>x</script>", "HTTP://upper.example", "ftp://f.example", "vbscript:x"])(
    "never links %s",
    (text) => {
      expect(linkifyText(text).every((run) => run.kind === "text")).toBe(true);
    },
  );
});

describe("formatMailTime", () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  const ago = (ms: number) => new Date(now - ms).toISOString().replace("Z", "");
  it.each([
    [59_000, "now"],
    [-3_600_000, "now"],
    [60_000, "1m"],
    [3_599_000, "59m"],
    [3_600_000, "1h"],
    [86_340_000, "23h"],
    [86_400_000, "Jan 9"],
  ])("%i ms ago reads %s", (ms, label) => {
    expect(formatMailTime(ago(ms), now)).toBe(label);
  });

  it("reads a time without a zone as UTC and shows an unreadable one as a dash", () => {
    expect(formatMailTime("2026-01-10T11:30:00", now)).toBe("30m");
    expect(formatMailTime("yesterday", now)).toBe("—");
  });
});

describe("bands", () => {
  it.each([
    [0, "success"],
    [2, "success"],
    [2.5, "warning"],
    [5, "warning"],
    [5.5, "error"],
  ])("score %s is %s", (score, tone) => {
    expect(scoreTone(score)).toBe(tone);
  });

  it.each([
    ["pass", "success"],
    ["fail", "error"],
    ["softfail", "neutral"],
    ["", "neutral"],
  ])("verdict %s is %s", (verdict, tone) => {
    expect(verdictTone(verdict)).toBe(tone);
  });
});
