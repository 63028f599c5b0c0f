import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";

// Message bodies arrive as HTML or plain text from whoever sent the mail.
// They are never parsed as HTML: these fixed replacements turn them into
// text, which React then renders as text nodes.
const HTML_STEPS: ReadonlyArray<[RegExp, string | ((...groups: string[]) => string)]> = [
  [/<style[^>]*>[\s\S]*?<\/style>/gi, ""],
  [/@(?:media|font-face|keyframes)[^{]*\{(?:[^{}]*\{[^{}]*\})*[^{}]*\}/g, ""],
  [/<script[^>]*>[\s\S]*?<\/script>/gi, ""],
  [/<!--[\s\S]*?-->/g, ""],
  [/<br\s*\/?>/gi, "\n"],
  [/<\/p>/gi, "\n\n"],
  [/<\/div>/gi, "\n"],
  [/<\/tr>/gi, "\n"],
  [/<\/td>/gi, " "],
  [
    /<a[^>]*href="([^"]*)"[^>]*>([^<]*)<\/a>/gi,
    (_whole, href, text) => {
      const label = text.trim();
      return label === "" || label === href ? href : `${label} (${href})`;
    },
  ],
  [/<[^>]*>/g, ""],
  [/&amp;/g, "&"],
  [/&lt;/g, "<"],
  [/&gt;/g, ">"],
  [/&nbsp;/g, " "],
  [/&shy;/g, ""],
  [/&#8199;/g, " "],
  [/&#847;/g, ""],
  [/&#\d+;/g, ""],
  [/[ \t]+/g, " "],
  [/\n{3,}/g, "\n\n"],
];

export function htmlToText(html: string): string {
  let text = html;
  for (const [pattern, replacement] of HTML_STEPS) {
    // Two calls because TypeScript picks `replace`'s overload by the replacement's type.
    text = typeof replacement === "string" ? text.replace(pattern, replacement) : text.replace(pattern, replacement);
  }
  return text.trim();
}

export type TextRun = { kind: "text"; text: string } | { kind: "link"; href: string; text: string };

const WEB_ADDRESS = /(https?:\/\/[^\s<>"']+)/;

/** The text as plain runs and links; only http and https addresses become links. */
export function linkifyText(text: string): TextRun[] {
  return text
    .split(WEB_ADDRESS)
    .map((part, index): TextRun => (index % 2 === 1 ? { kind: "link", href: part, text: part } : { kind: "text", text: part }))
    .filter((run) => run.kind === "link" || run.text !== "");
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
