// What the tests and the timing script (bench/mail_text_bench.mjs) feed the
// body's text conversion; the page itself uses none of it.

// The conversion written as its patterns, applied one after another: the
// reference for the page's scanning conversion. The page never runs it, as
// some of these patterns take time quadratic or worse in a hostile body.
const PATTERN_STEPS: ReadonlyArray<[RegExp, string | ((...groups: string[]) => string)]> = [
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

export function htmlToTextByPatterns(html: string): string {
  let text = html;
  for (const [pattern, replacement] of PATTERN_STEPS) {
    // Two calls because TypeScript picks `replace`'s overload by the replacement's type.
    text = typeof replacement === "string" ? text.replace(pattern, replacement) : text.replace(pattern, replacement);
  }
  return text.trim();
}

/** `unit` repeated to `size` characters. */
const repeated = (unit: string, size: number) => unit.repeat(Math.floor(size / unit.length));

/** Bodies that made the pattern conversion slow, or might make a scan slow, each `size` characters long. */
export function hostileBodies(size: number): Array<[string, string]> {
  const half = Math.floor(size / 2);
  return [
    ['links never closed: <a href=""', repeated('<a href=""', size)],
    ['link attributes up to one far ">"', `${repeated('<a href="" ', size - 1)}>`],
    ["a run of <", repeated("<", size)],
    ["comments never closed", repeated("<!--", size)],
    ["style elements never closed", repeated("<style>", size)],
    ["style tags never ended", repeated("<style", size)],
    ["script elements never closed", repeated("<script>", size)],
    ["style-sheet rules without a block", repeated("@media ", size)],
    ["style-sheet rules sharing one unclosed block", `${repeated("@media ", half)}{${repeated("{}", half - 1)}`],
    ["line breaks with blanks", repeated("<br  ", size)],
    ["character references never ended", repeated("&#1", size)],
    ["letters in mixed case", repeated("aA", size)],
    ["letters that lower-case to ASCII", repeated("\u0130\u212a", size)],
    ["many tags", repeated("<b>", size)],
    ["many links", repeated('<a href="https://x.example">x</a>', size)],
    ["many line breaks", repeated("<br>", size)],
    ["many character references", repeated("&amp;&#1;", size)],
    ["one word without spaces", repeated("a", size)],
    ["http prefixes", repeated("http", size)],
    ["web addresses run together", repeated("http://", size)],
    ["spaced web addresses", repeated("https://x ", size)],
  ];
}
