import type { PlansResponse, UsageResponse } from "../../api/commandsApi";

/** The figures the page reads from the `usage` member of the usage answer. */
export interface UsageFigures {
  secrets?: unknown;
  secrets_limit?: unknown;
  tokens?: unknown;
  tokens_limit?: unknown;
  requests_today?: unknown;
  requests_limit?: unknown;
  requests_remaining?: unknown;
}

export interface PlanCard {
  tier: string;
  price: string;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The usage figures when the answer carries an object of them, else none. */
export function usageFiguresOf(usage: UsageResponse | undefined): UsageFigures | null {
  return usage && isObject(usage.usage) ? usage.usage : null;
}

const asText = (value: unknown): string => (value === null || value === undefined ? "" : String(value));

/** The plans as cards; a null list shows no cards. */
export function planCardsOf(plans: PlansResponse | undefined): PlanCard[] {
  return (plans?.plans ?? []).map((plan) => ({ tier: plan.tier, price: asText(plan.price) }));
}

/** A usage figure with its limit: "3 / 5", "3 / ∞" for a limit of 0, or the figure alone. */
export function usageText(value: unknown, limit?: unknown): string {
  const shown = asText(value);
  if (limit === undefined || limit === null) return shown;
  return `${shown} / ${limit === 0 ? "∞" : asText(limit)}`;
}

/** The name of the downloaded export: the date is the current UTC date. */
export function exportFileName(now: Date = new Date()): string {
  return `zorv-export-${now.toISOString().slice(0, 10)}.json`;
}
