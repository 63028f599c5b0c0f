import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";
import type { ShieldTtlMinutes } from "../../api/shieldApi";

/** The icon choices of a new profile, in order; the rocket is the default. */
export const profileIcons = ["💼", "🏠", "🚀", "🎮", "🔬", "🎨", "🌍", "\u23F1"] as const;
export const DEFAULT_ICON = "🚀";
/** Shown for a profile without an icon. */
export const NO_ICON = "👤";

export const ttlOptions: readonly { label: string; minutes: ShieldTtlMinutes }[] = [
  { label: "30 minutes", minutes: 30 },
  { label: "1 hour", minutes: 60 },
  { label: "2 hours", minutes: 120 },
  { label: "6 hours", minutes: 360 },
  { label: "24 hours", minutes: 1440 },
];
export const DEFAULT_TTL: ShieldTtlMinutes = 120;
export const PROFILE_NAME_MAX = 50;

/** The time left before a disposable profile destroys itself: "Expired", "12 min", "1h 1m". */
export function formatTtlRemaining(text: string | null | undefined, now = Date.now()): string {
  const time = parseServiceTime(text);
  if (time === null) return UNREADABLE_TIME;
  const left = time - now;
  if (left <= 0) return "Expired";
  const minutes = Math.floor(left / 60_000);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}
