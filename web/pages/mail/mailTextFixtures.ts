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

// Hostile bodies made of one unit repeated, as [what, unit].
const REPEATED_UNITS: ReadonlyArray<[string, string]> = [
  ['links never closed: <a href=""', '<a href=""'],
  ["a run of <", "<"],
  ["comments never closed", "<!--"],
  ["style elements never closed", "<style>"],
  ["style tags never ended", "<style"],
  ["script elements never closed", "<script>"],
  ["style-sheet rules without a block", "@media "],
  ["line breaks with blanks", "<br  "],
  ["character references never ended", "&#1"],
  ["letters in mixed case", "aA"],
  ["letters that lower-case to ASCII", "\u0130\u212a"],
  ["many tags", "<b>"],
  ["many links", '<a href="https://x.example">x</a>'],
  ["many line breaks", "<br>"],
  ["many character references", "&amp;&#1;"],
  ["one word without spaces", "a"],
  ["http prefixes", "http"],
  ["web addresses run together", "http://"],
  ["spaced web addresses", "https://x "],
];

/** `unit` repeated to `size` characters. */
const repeated = (unit: string, size: number) => unit.repeat(Math.floor(size / unit.length));

/** Bodies that made the pattern conversion slow, or might make a scan slow, each `size` characters long. */
export function hostileBodies(size: number): Array<[string, string]> {
  const half = Math.floor(size / 2);
  return [
    ...REPEATED_UNITS.map(([what, unit]): [string, string] => [what, repeated(unit, size)]),
    ['link attributes up to one far ">"', `${repeated('<a href="" ', size - 1)}>`],
    ["style-sheet rules sharing one unclosed block", `${repeated("@media ", half)}{${repeated("{}", half - 1)}`],
  ];
}
