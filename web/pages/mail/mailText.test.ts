import { describe, expect, it } from "vitest";
import {
  formatMailTime,
  htmlToText,
  linkifyText,
  LONG_WORD,
  MAX_BODY_LINKS,
  scoreTone,
  verdictTone,
  WORD_PIECE,
  wordPieces,
} from "./mailText";
import { hostileBodies, htmlToTextByPatterns } from "./mailTextFixtures";

const KB = 1024;
const MB = 1024 * KB;

const convert = (body: string) => linkifyText(htmlToText(body));

/** The processor time, in ms, that this process spends on `work`. */
function processorTime(work: () => void): number {
  const before = process.cpuUsage();
  work();
  const { user, system } = process.cpuUsage(before);
  return (user + system) / 1000;
}

/** A repeatable stream of numbers in [0, 1), so a failing case can be found again. */
function randomFrom(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Pieces that the steps' patterns start, stop or fail on, in both cases, with
// letters a case-insensitive pattern must not take for ASCII ("ſ", "ı"). Each
// group is dense in one step's pieces, so that its matches are common (links
// need whole tags for that); the last group mixes them all.
const COMMON_PIECES = ["<", ">", "/", '"', " ", "\n", "x", "ſ", "ı", "😀"];
const LINK_PIECES = [
  '<a href="x">', '<A HREF="https://x.example">', '<a class="c" href="y" href="z">', '<abbr href=">">', '<a href="', "<a ", "<a",
  'href="', '"', ">", '">', "<", " ", "x", "ſ", "https://x.example", "</a>", "</A>", "</ a>",
];
const STEP_PIECES = [
  ["<style", "<STYLE>", "<ſtyle>", "</style>", "</Style>", "<script", "<script>", "</script>", "</SCRIPT>", "<scrıpt>"],
  ["<!--", "-->", "--", "-", "<!-->", "!"],
  ["@media", "@font-face", "@keyframes", "@", "{", "}", "{}", "@media{", "@Media{"],
  ["<br", "<BR/>", "<br />", "\t", "</p>", "</P>", "</div>", "</tr>", "</td>", "<p>", "\n\n\n", "  ", "\t "],
  ["&amp;", "&lt;", "&gt;", "&amp;lt;", "&nbsp;", "&shy;", "&#8199;", "&#847;", "&#39;", "&#", "&#12", ";", "&quot;", "&", "#"],
].map((pieces) => [...COMMON_PIECES, ...pieces]);
const PIECE_GROUPS = [LINK_PIECES, ...STEP_PIECES, [...LINK_PIECES, ...STEP_PIECES.flat()]];

/** Mail as it is commonly sent: a styled HTML letter, a plain-text one and old upper-case HTML. */
const ORDINARY_MAIL = [
  `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Deals</title>
<style type="text/css">body { margin: 0 } @media (max-width: 600px) { .col { width: 100% } }</style></head>
<body><!-- preheader --><div class="wrap"><table role="presentation"><tr><td class="col">Hello&nbsp;Ann,</td>
<td><img src="https://t.example/p.gif" width="1" height="1" alt=""></td></tr></table>
<p>Your order &#8199;#1234 has shipped &amp; will arrive <b>Tuesday</b>.</p>
<p><a class="btn" href="https://shop.example/track?id=1234&amp;u=9" target="_blank" style="color:#fff">Track it</a></p>
<p>Questions? Write to <a href="mailto:help@shop.example">help@shop.example</a>.<br/>See https://shop.example/help</p>
<div style="font-size:10px">&copy; 2026 Shop &lt;shop.example&gt;&#847;&shy;</div><script>track()</script></div></body></html>`,
  "Hi Bob,\r\n\r\nThe meeting moved to 3pm.\tRoom 4.\n\n\n\n-- \nAnn <ann@x.example>\nhttp://ann.example/cal?d=1",
  "<P>Two<BR>lines</P><DIV>and a <A HREF=\"https://x.example\">https://x.example</A></DIV>",
];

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

  it("gives what the patterns, applied one after another, give for ordinary mail and for hostile bodies", () => {
    for (const html of [...ORDINARY_MAIL, ...hostileBodies(2048).map(([, body]) => body)]) {
      expect(htmlToText(html)).toBe(htmlToTextByPatterns(html));
    }
  });

  it("gives what the patterns give for many small generated bodies", () => {
    const random = randomFrom(20260110);
    for (let round = 0; round < 21_000; round += 1) {
      const pieces = PIECE_GROUPS[round % PIECE_GROUPS.length];
      const html = Array.from({ length: 1 + Math.floor(random() * 24) }, () => pieces[Math.floor(random() * pieces.length)]).join("");
      expect(htmlToText(html), JSON.stringify(html)).toBe(htmlToTextByPatterns(html));
    }
  });

  // A body is text from a stranger: none may make the message view wait.
  it.each(hostileBodies(16).map(([what], index) => [what, index] as const))(
    "turns a body of %s into text and links in time in proportion to its length",
    (_what, index) => {
      expectTimeInProportion((size) => hostileBodies(size)[index][1]);
    },
  );

  it("turns a long ordinary message into text in time in proportion to its length", () => {
    const part = '<div class="row"><p>Hello &amp; welcome <a href="https://x.example/a">link</a></p><br></div>';
    const html = (size: number) => `<style>p{}</style>${part.repeat(Math.ceil(size / part.length))}<script>x()</script>`;
    const text = htmlToText(html(MB));
    expect(text.startsWith("Hello & welcome link (https://x.example/a)")).toBe(true);
    expect(text).not.toContain("<");
    expectTimeInProportion(html);
  });
});

/**
 * Converts bodies of 4 KB, then twice as long each time up to 1 MB: each
 * may take at most three times as long for each of its characters as the
 * first did. What is checked is how the time grows, not what it is on this
 * machine: the conversion's time per character grows by far less on the way
 * (a body in the processor's cache is faster), while time that grows with
 * the square of the length is 4 times as long per character at 16 KB and
 * 256 times at 1 MB. The processor time of this process is compared, the
 * least of a few runs, so other programs sharing the processors do not count.
 * A failing size ends the climb: a slow conversion stops near its start.
 */
function expectTimeInProportion(body: (size: number) => string) {
  const first = body(4 * KB);
  convert(first);
  const firstTime = Math.min(...Array.from({ length: 5 }, () => processorTime(() => convert(first))));
  for (let size = 8 * KB; size <= MB; size *= 2) {
    const text = body(size);
    const limit = 3 * (text.length / first.length) * firstTime;
    const times: number[] = [];
    while (times.length < 3 && !times.some((time) => time < limit)) times.push(processorTime(() => convert(text)));
    expect(Math.min(...times), `ms for ${size / KB} KB, with ${firstTime.toFixed(3)} ms for 4 KB`).toBeLessThan(limit);
  }
}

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

describe("linkifyText on a body of addresses", () => {
  it.each([
    ["fewer than the bound", 10, 10],
    ["exactly the bound", MAX_BODY_LINKS, MAX_BODY_LINKS],
    ["a megabyte of them", 90_000, MAX_BODY_LINKS],
  ])("links %s and keeps every character", (_, count, linked) => {
    const text = "http://a.io ".repeat(count);
    const runs = linkifyText(text);
    expect(runs.filter((run) => run.kind === "link")).toHaveLength(linked);
    expect(runs.map((run) => run.text).join("")).toBe(text);
  });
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

describe("wordPieces", () => {
  const long = (unit: string) => unit.repeat(Math.ceil((LONG_WORD + 1) / unit.length) * 3);
  it.each([
    ["ordinary words", "Hello there, how are you?", 1],
    ["a word as long as the limit", "x".repeat(LONG_WORD), 1],
    ["a word just over the limit", "x".repeat(LONG_WORD + 1), Math.ceil((LONG_WORD + 1) / WORD_PIECE)],
    ["emoji, never cut in half", long("a😀"), -1],
    ["letters with combining marks, kept with their marks", long("xe\u0301"), -1],
    ["joined emoji, never cut at the joiner", long("👩\u200d💻"), -1],
    ["a long word between short ones", `a ${"y".repeat(1000)} b`, -1],
  ])("%s", (_what, text, count) => {
    const pieces = wordPieces(text);
    expect(pieces.join("")).toBe(text);
    if (count > 0) expect(pieces).toHaveLength(count);
    else expect(pieces.length).toBeGreaterThan(1);
    for (const piece of pieces.slice(1)) {
      expect(piece).not.toMatch(/^[\p{M}\u200d\udc00-\udfff]/u);
      expect(piece.length).toBeGreaterThanOrEqual(1);
    }
    for (const piece of pieces.slice(0, -1)) expect(piece).not.toMatch(/\u200d$/);
  });

  it("cuts only inside the long word, every few characters", () => {
    const pieces = wordPieces(`start ${"z".repeat(LONG_WORD * 2)} end`);
    expect(pieces[0]).toBe(`start ${"z".repeat(WORD_PIECE)}`);
    expect(pieces.at(-1)).toMatch(/^z+ end$/);
    expect(pieces.slice(1, -1).every((piece) => piece === "z".repeat(WORD_PIECE))).toBe(true);
  });
});
