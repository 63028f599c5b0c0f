// The service writes times as ISO 8601 text, sometimes without a zone. A
// time without a zone is UTC on the service's side, so it gets a "Z"
// before parsing; the page's own zone would otherwise shift it by hours.
const HAS_ZONE = /(?:[zZ]|[+-]\d{2}(?::?\d{2})?)$/;
const HAS_TIME = /T\d{2}:\d{2}/;

/** Milliseconds since the epoch of a service time, or null when the text does not read as one. */
export function parseServiceTime(text: string | null | undefined): number | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  const trimmed = text.trim();
  const zoned = HAS_TIME.test(trimmed) && !HAS_ZONE.test(trimmed) ? `${trimmed}Z` : trimmed;
  const time = Date.parse(zoned);
  return Number.isNaN(time) ? null : time;
}

/** The text shown for a time the page cannot read. */
export const UNREADABLE_TIME = "—";
