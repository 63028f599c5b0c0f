import type { ShieldSession } from "../../api/shieldApi";
import { parseServiceTime } from "../../api/serviceTime";

const STALE_AFTER_MS = 720 * 60 * 60 * 1000;
const MAX_STALE_DEDUCTION = 3;
const CROWD = 10;
const LOCKED_SHARE = 0.3;

/** 1 to 10: stale captures and a large, mostly unlocked list lower it. */
export function securityScore(sessions: readonly ShieldSession[], now = Date.now()): number {
  // A capture time the page cannot read counts nowhere, so it is never stale.
  const stale = sessions.filter((s) => {
    const captured = parseServiceTime(s.captured_at);
    return captured !== null && now - captured > STALE_AFTER_MS;
  }).length;
  let score = 10 - Math.min(stale, MAX_STALE_DEDUCTION);
  const locked = sessions.filter((s) => s.status === "locked").length;
  if (sessions.length > CROWD && locked < LOCKED_SHARE * sessions.length) score -= 1;
  return Math.min(10, Math.max(1, score));
}

export function scoreColor(score: number): string {
  if (score >= 8) return "var(--color-success)";
  if (score >= 5) return "var(--color-warning)";
  return "var(--color-error)";
}

export type BadgeClass = "badgeGreen" | "badgeGray" | "badgeBlue" | "badgeRed" | "badgeAmber";

/** The dashboard's badges: only the actions the extension itself reports. */
export const dashboardActionColors: Readonly<Record<string, BadgeClass>> = {
  protect: "badgeGreen",
  lock: "badgeGray",
  unlock: "badgeBlue",
  kill: "badgeRed",
  agent_browse: "badgeAmber",
  agent_done: "badgeGray",
  password_capture: "badgeGreen",
  lock_all: "badgeRed",
  unlock_all: "badgeBlue",
};

export const auditActionColors: Readonly<Record<string, BadgeClass>> = {
  ...dashboardActionColors,
  credential_delete: "badgeRed",
  profile_create: "badgeBlue",
  profile_delete: "badgeRed",
  shield_key_create: "badgeGreen",
  shield_key_update: "badgeAmber",
  device_revoke: "badgeRed",
};

export function badgeOf(colors: Readonly<Record<string, BadgeClass>>, action: string): BadgeClass {
  return Object.hasOwn(colors, action) ? colors[action] : "badgeGray";
}
