export function isPremiumTier(tier: string | null | undefined): boolean {
  return ["pro", "premium", "enterprise", "team"].includes((tier ?? "").toLowerCase());
}
