import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";

const MINUTE_MS = 60_000;

/** A short relative time of a service time: "Just now", "5m ago", "3h ago", "400d ago". */
export function formatTimeAgo(text: string | null | undefined, now = Date.now()): string {
  const time = parseServiceTime(text);
  if (time === null) return UNREADABLE_TIME;
  const minutes = Math.floor((now - time) / MINUTE_MS);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
