import { describe, expect, it } from "vitest";
import type { ShieldSession } from "../../api/shieldApi";
import { auditActionColors, badgeOf, dashboardActionColors, scoreColor, securityScore } from "./shieldFigures";

const NOW = Date.parse("2026-06-01T12:00:00Z");
const HOUR = 3_600_000;

function sessions(count: number, { locked = 0, stale = 0, ageHours = 1 } = {}): ShieldSession[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `s${i}`,
    domain: `site${i}.test`,
    status: i < locked ? "locked" : "active",
    cookie_count: 1,
    captured_at: new Date(NOW - (i < stale ? 721 : ageHours) * HOUR).toISOString(),
    profile_id: null,
  }));
}

describe("securityScore", () => {
  it.each([
    ["no sessions", sessions(0), 10],
    ["11 sessions, 3 locked: 3 is under 3.3", sessions(11, { locked: 3 }), 9],
    ["11 sessions, 4 locked", sessions(11, { locked: 4 }), 10],
    ["10 sessions, none locked: the rule needs more than 10", sessions(10), 10],
    ["20 sessions, exactly 6 locked", sessions(20, { locked: 6 }), 10],
    ["20 sessions, 5 locked", sessions(20, { locked: 5 }), 9],
    ["one stale session", sessions(2, { stale: 1 }), 9],
    ["5 stale sessions subtract 3, not 5", sessions(5, { stale: 5 }), 7],
    ["30 stale, none locked", sessions(30, { stale: 30 }), 6],
    ["captured exactly 720 hours ago is not stale", sessions(3, { ageHours: 720 }), 10],
  ])("%s", (_, list, score) => {
    expect(securityScore(list, NOW)).toBe(score);
  });

  it("counts a capture time it cannot read as not stale", () => {
    const unreadable = sessions(3).map((s) => ({ ...s, captured_at: "yesterday" }));
    expect(securityScore(unreadable, NOW)).toBe(10);
  });

  it("reads a capture time without a zone as UTC", () => {
    const noZone = sessions(1).map((s) => ({ ...s, captured_at: "2026-05-02T11:59:00" }));
    expect(securityScore(noZone, NOW)).toBe(9);
  });
});

describe("score colour", () => {
  it.each([
    [10, "var(--color-success)"],
    [8, "var(--color-success)"],
    [7, "var(--color-warning)"],
    [5, "var(--color-warning)"],
    [4, "var(--color-error)"],
  ])("%i", (score, colour) => expect(scoreColor(score)).toBe(colour));
});

describe("action badges", () => {
  it("colours the six later actions on the audit page only", () => {
    for (const action of ["credential_delete", "profile_create", "shield_key_update", "device_revoke"]) {
      expect(badgeOf(dashboardActionColors, action)).toBe("badgeGray");
      expect(badgeOf(auditActionColors, action)).not.toBe("badgeGray");
    }
    expect(badgeOf(auditActionColors, "kill")).toBe("badgeRed");
    expect(badgeOf(dashboardActionColors, "agent_browse")).toBe("badgeAmber");
  });

  it("gives an unknown action, even one named like an object member, the gray badge", () => {
    for (const action of ["brand_new", "toString", "constructor"]) {
      expect(badgeOf(auditActionColors, action)).toBe("badgeGray");
    }
  });
});
