import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";

// Message bodies arrive as HTML or plain text from whoever sent the mail.
// They are never parsed as HTML: fixed steps turn them into text, which React
// then renders as text nodes. Each step gives what a replacement by one
// regular expression would; the ones whose expression would try again from
// every "<" or "@" of an unclosed body are written as forward scans (and so
// is the collapsing of blanks, for speed), so any body, however hostile,
// takes time in proportion to its length.
const HTML_STEPS: ReadonlyArray<(text: string) => string> = [
  (text) => removeSpans(text, STYLE_ELEMENT),
  removeStyleRuleBlocks,
  (text) => removeSpans(text, SCRIPT_ELEMENT),
  (text) => removeSpans(text, COMMENT),
  (text) => text.replace(/<br\s*\/?>/gi, "\n"),
  (text) => text.replace(/<\/p>/gi, "\n\n"),
  (text) => text.replace(/<\/div>/gi, "\n"),
  (text) => text.replace(/<\/tr>/gi, "\n"),
  (text) => text.replace(/<\/td>/gi, " "),
  replaceLinks,
  (text) => removeSpans(text, TAG),
  (text) => text.replaceAll("&amp;", "&"),
  (text) => text.replaceAll("&lt;", "<"),
  (text) => text.replaceAll("&gt;", ">"),
  (text) => text.replaceAll("&nbsp;", " "),
  (text) => text.replaceAll("&shy;", ""),
  (text) => text.replaceAll("&#8199;", " "),
  (text) => text.replaceAll("&#847;", ""),
  (text) => text.replace(/&#\d+;/g, ""),
  collapseBlanks,
  (text) => text.replace(/\n{3,}/g, "\n\n"),
];

export function htmlToText(html: string): string {
  return HTML_STEPS.reduce((text, step) => step(text), html).trim();
}

/** A fixed text searched for in a body: `find` gives where it next stands at or after `from`, or -1. */
interface Marker {
  length: number;
  find: (text: string, from: number) => number;
}

/**
 * The marker for `literal` (lower case). Its letters match in either case,
 * but only ASCII ones, as in a case-insensitive regular expression ("ſ" is
 * no "s"): the search is such an expression, and one made of a literal
 * cannot backtrack.
 */
function marker(literal: string): Marker {
  if (!/[a-z]/.test(literal)) return { length: literal.length, find: (text, from) => text.indexOf(literal, from) };
  // The markers are tag and attribute texts, with no character special to a pattern.
  const pattern = new RegExp(literal, "gi");
  return {
    length: literal.length,
    find: (text, from) => {
      pattern.lastIndex = from;
      return pattern.exec(text)?.index ?? -1;
    },
  };
}

const STYLE_ELEMENT = [marker("<style"), marker(">"), marker("</style>")];
const SCRIPT_ELEMENT = [marker("<script"), marker(">"), marker("</script>")];
const COMMENT = [marker("<!--"), marker("-->")];
const TAG = [marker("<"), marker(">")];

/**
 * Removes each span that starts with the first marker and runs through the
 * first occurrence of every following marker in turn. When a marker is
 * missing after one start, it is missing after every later start too, so
 * the scan ends there.
 */
function removeSpans(text: string, [first, ...rest]: readonly Marker[]): string {
  let kept = "";
  let from = 0;
  for (let start = first.find(text, 0); start >= 0; start = first.find(text, from)) {
    let end = start + first.length;
    for (const next of rest) {
      const at = next.find(text, end);
      if (at < 0) return kept + text.slice(from);
      end = at + next.length;
    }
    kept += text.slice(from, start);
    from = end;
  }
  return kept + text.slice(from);
}

const isBlank = (code: number) => code === 0x20 || code === 0x09;

/**
 * Turns each run of spaces and tabs into one space. A lone space is left
 * where it is; a body can hold a run every few characters, and a scan costs
 * far less for each than a replacement by a pattern does.
 */
function collapseBlanks(text: string): string {
  let kept = "";
  let from = 0;
  for (let at = 0; at < text.length; at += 1) {
    if (!isBlank(text.charCodeAt(at))) continue;
    let end = at + 1;
    while (end < text.length && isBlank(text.charCodeAt(end))) end += 1;
    if (end - at > 1 || text[at] === "\t") {
      kept += `${text.slice(from, at)} `;
      from = end;
    }
    at = end;
  }
  return kept + text.slice(from);
}

const STYLE_RULES = ["media", "font-face", "keyframes"];

/**
 * The end of a style-sheet rule's block whose "{" stands just before `from`:
 * after any number of empty-or-flat "{…}" blocks, the first "}"; -1 when a
 * block opens inside another or the text ends first.
 */
function styleBlockEnd(text: string, from: number): number {
  let inner = false;
  for (let at = from; at < text.length; at += 1) {
    const char = text[at];
    if (char === "{") {
      if (inner) return -1;
      inner = true;
    } else if (char === "}") {
      if (!inner) return at + 1;
      inner = false;
    }
  }
  return -1;
}

/** Removes "@media", "@font-face" and "@keyframes" rules through their block's end. */
function removeStyleRuleBlocks(text: string): string {
  let kept = "";
  let from = 0;
  // Every rule name before the same "{" shares its block: it is scanned once.
  let open = -1;
  let blockEnd = -1;
  for (let at = text.indexOf("@"); at >= 0; at = text.indexOf("@", Math.max(at + 1, from))) {
    const name = STYLE_RULES.find((rule) => text.startsWith(rule, at + 1));
    if (name === undefined) continue;
    const nameEnd = at + 1 + name.length;
    if (open < nameEnd) {
      open = text.indexOf("{", nameEnd);
      if (open < 0) break;
      blockEnd = styleBlockEnd(text, open + 1);
    }
    if (blockEnd < 0) continue;
    kept += text.slice(from, at);
    from = blockEnd;
  }
  return kept + text.slice(from);
}

/**
 * Where `marker` next stands at or after `from`, for `from` that never goes
 * back: a search reaches past its answer only when asked past it, so all
 * calls together read the text once.
 */
function forwardFinder(text: string, { find }: Marker): (from: number) => number {
  let found = -Infinity;
  return (from) => {
    if (found !== -1 && found < from) found = find(text, from);
    return found;
  };
}

const LINK_START = marker("<a");
const HREF = marker('href="');
const LINK_END = marker("</a>");

/**
 * Replaces each link whose address stands in double quotes and whose text
 * holds no tag by its trimmed text and the address in parentheses (the
 * address alone when the text is empty or the address itself). Of several
 * "href=" in one tag the last that completes a link is taken. Whether a
 * "href=" completes a link does not depend on where its tag starts, so each
 * is checked once, in text order, as the tag ends ahead of the scan grow.
 */
function replaceLinks(text: string): string {
  const tagEnd = forwardFinder(text, marker(">"));
  const valueEnd = forwardFinder(text, marker('"'));
  const attributesEnd = forwardFinder(text, marker(">"));
  const linkTextEnd = forwardFinder(text, marker("<"));
  const linkEnd = forwardFinder(text, LINK_END);
  let href = HREF.find(text, 0);
  let last: { href: number; valueEnd: number; attributesEnd: number; textEnd: number } | null = null;
  let kept = "";
  let from = 0;
  for (let start = LINK_START.find(text, 0); start >= 0; start = LINK_START.find(text, Math.max(start + 1, from))) {
    const end = tagEnd(start + LINK_START.length);
    if (end < 0) break;
    for (; href >= 0 && href + HREF.length <= end; href = HREF.find(text, href + 1)) {
      const quote = valueEnd(href + HREF.length);
      const close = quote < 0 ? -1 : attributesEnd(quote + 1);
      const lt = close < 0 ? -1 : linkTextEnd(close + 1);
      if (lt < 0) {
        href = -1;
        break;
      }
      if (linkEnd(lt) === lt) last = { href, valueEnd: quote, attributesEnd: close, textEnd: lt };
    }
    if (last === null || last.href < start + LINK_START.length) continue;
    const address = text.slice(last.href + HREF.length, last.valueEnd);
    const label = text.slice(last.attributesEnd + 1, last.textEnd).trim();
    kept += text.slice(from, start) + (label === "" || label === address ? address : `${label} (${address})`);
    from = last.textEnd + LINK_END.length;
  }
  return kept + text.slice(from);
}

export type TextRun = { kind: "text"; text: string } | { kind: "link"; href: string; text: string };

// A fixed start and one greedy class that ends the pattern: it never
// backtracks, and each address is read once.
const WEB_ADDRESS = /https?:\/\/[^\s<>"']+/g;

/**
 * Links drawn in one body at the most. The webview lays out a long run of
 * inline links in time that grows with the square of their number (a
 * megabyte of addresses froze the window for minutes); no real message
 * comes near this many, and the addresses after it stay readable as text.
 */
export const MAX_BODY_LINKS = 1000;

/** The text as plain runs and links; only http and https addresses become links. */
export function linkifyText(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let from = 0;
  let links = 0;
  for (const match of text.matchAll(WEB_ADDRESS)) {
    if (links === MAX_BODY_LINKS) break;
    links += 1;
    if (match.index > from) runs.push({ kind: "text", text: text.slice(from, match.index) });
    runs.push({ kind: "link", href: match[0], text: match[0] });
    from = match.index + match[0].length;
  }
  if (from < text.length) runs.push({ kind: "text", text: text.slice(from) });
  return runs;
}

/**
 * A word longer than this gets a break opportunity every `WORD_PIECE`
 * characters. The webview breaks a long word without one in time that grows
 * with the square of its length (one word of a megabyte held the window for
 * seconds, two for a quarter of a minute); with them it lays the word out as
 * it lays out ordinary lines. Shorter words keep the usual line breaking.
 */
export const LONG_WORD = 256;
export const WORD_PIECE = 16;

const isBreakable = (code: number) => code <= 0x20 || (code >= 0x2000 && code <= 0x200b) || code === 0x3000;

// A piece never starts inside a character: not on the second half of a
// surrogate pair, not on a combining mark, and not next to a joiner.
const JOINED = /^[\p{M}\u200d\udc00-\udfff]$/u;
const startsCharacter = (text: string, at: number) =>
  !JOINED.test(text[at]) && text.charCodeAt(at - 1) !== 0x200d;

/**
 * The text cut where the page draws a break opportunity (`<wbr>`): inside
 * words longer than `LONG_WORD` only. The pieces joined are the text.
 */
export function wordPieces(text: string): string[] {
  const pieces: string[] = [];
  let pieceStart = 0;
  let at = 0;
  while (at < text.length) {
    if (isBreakable(text.charCodeAt(at))) {
      at += 1;
      continue;
    }
    let end = at;
    while (end < text.length && !isBreakable(text.charCodeAt(end))) end += 1;
    if (end - at > LONG_WORD) {
      for (let cut = at + WORD_PIECE; cut < end; cut += WORD_PIECE) {
        while (cut < end && !startsCharacter(text, cut)) cut += 1;
        if (cut >= end) break;
        pieces.push(text.slice(pieceStart, cut));
        pieceStart = cut;
      }
    }
    at = end;
  }
  pieces.push(text.slice(pieceStart));
  return pieces;
}

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

/** The short age of a message: "now", "5m", "3h", or its date such as "Jan 5". */
export function formatMailTime(receivedAt: string, now: number = Date.now()): string {
  const time = parseServiceTime(receivedAt);
  if (time === null) return UNREADABLE_TIME;
  const diff = now - time;
  if (diff < MINUTE) return "now";
  if (diff < HOUR) return `${Math.floor(diff / MINUTE)}m`;
  if (diff < DAY) return `${Math.floor(diff / HOUR)}h`;
  return new Date(time).toLocaleDateString("en-US", { month: "short", day: "numeric" });
}

/** The full local date and time of a message, or the unreadable mark. */
export function formatMailDate(receivedAt: string): string {
  const time = parseServiceTime(receivedAt);
  return time === null ? UNREADABLE_TIME : new Date(time).toLocaleString();
}

export type Tone = "success" | "warning" | "error" | "neutral";

export function scoreTone(score: number): Tone {
  if (score <= 2) return "success";
  if (score <= 5) return "warning";
  return "error";
}

export function verdictTone(verdict: string): Tone {
  if (verdict === "pass") return "success";
  if (verdict === "fail") return "error";
  return "neutral";
}
