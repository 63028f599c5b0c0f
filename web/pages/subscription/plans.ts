export interface PlanCard {
  tier: string;
  name: string;
  price: number;
  period: string;
  features: readonly string[];
}

export const planCatalog: readonly PlanCard[] = [
  {
    tier: "free",
    name: "Free",
    price: 0,
    period: "forever",
    features: ["200 requests/day", "5 secrets", "2 API tokens", "Community support"],
  },
  {
    tier: "budget",
    name: "Budget",
    price: 9,
    period: "mo",
    features: ["500 requests/day", "100 secrets", "10 API tokens", "50K tokens/request", "Email support"],
  },
  {
    tier: "pro",
    name: "Pro",
    price: 29,
    period: "mo",
    features: [
      "Unlimited requests",
      "Unlimited secrets",
      "Unlimited tokens",
      "200K tokens/request",
      "Priority support",
      "API access",
    ],
  },
];

export interface PlanLimits {
  requests: number;
  secrets: number;
  tokens: number;
}

/** -1 means unlimited. */
export const planLimits: Readonly<Record<string, PlanLimits>> = {
  free: { requests: 200, secrets: 5, tokens: 2 },
  budget: { requests: 500, secrets: 100, tokens: 10 },
  pro: { requests: -1, secrets: -1, tokens: -1 },
};

export const tierOrder = ["free", "budget", "pro"] as const;

export type BarLevel = "critical" | "warning" | "normal";

export function limitsOf(tier: string): PlanLimits {
  return Object.hasOwn(planLimits, tier) ? planLimits[tier] : planLimits.free;
}

/** Position in `tierOrder`; -1 for a tier outside it, below every plan. */
export function tierPosition(tier: string): number {
  return (tierOrder as readonly string[]).indexOf(tier);
}

export function formatUsage(value: number, limit: number): string {
  const format = (n: number) => n.toLocaleString();
  return limit === -1 ? `${format(value)} / Unlimited` : `${format(value)} / ${format(limit)}`;
}

export function usagePercent(value: number, limit: number): number {
  if (limit === -1 || limit === 0) return 0;
  return Math.min(100, Math.round((value / limit) * 100));
}

export function usageBarLevel(percent: number): BarLevel {
  if (percent >= 90) return "critical";
  if (percent >= 70) return "warning";
  return "normal";
}

export function tierBadgeVariant(tier: string): "success" | "warning" | "default" {
  if (tier === "pro") return "success";
  if (tier === "budget") return "warning";
  return "default";
}

/** A count of the usage answer: taken only when it is a number. */
export function countOf(usage: unknown, key: "requests_today" | "secrets" | "tokens"): number {
  if (typeof usage !== "object" || usage === null) return 0;
  const value = (usage as Record<string, unknown>)[key];
  return typeof value === "number" ? value : 0;
}

/** The card's foot: the current plan, one already covered, or one to upgrade to. */
export function cardFoot(cardTier: string, currentTier: string): "active" | "included" | "upgrade" {
  if (cardTier === currentTier) return "active";
  const current = tierPosition(currentTier);
  return tierPosition(cardTier) <= current ? "included" : "upgrade";
}
