/** One provider of the catalogue: its display label. */
export interface ProviderInfo {
  label: string;
}

/** The providers whose secrets the wallet knows, in the order lists show them. */
export const providerCatalog: ReadonlyMap<string, ProviderInfo> = new Map([
  ["stripe", { label: "Stripe" }],
  ["openai", { label: "OpenAI" }],
  ["github", { label: "GitHub" }],
  ["aws", { label: "AWS" }],
  ["slack", { label: "Slack" }],
  ["sendgrid", { label: "SendGrid" }],
  ["sentry", { label: "Sentry" }],
  ["vercel", { label: "Vercel" }],
  ["supabase", { label: "Supabase" }],
  ["cloudflare", { label: "Cloudflare" }],
  ["datadog", { label: "Datadog" }],
  ["pagerduty", { label: "PagerDuty" }],
  ["twilio", { label: "Twilio" }],
]);

const FALLBACK: ProviderInfo = { label: "Unknown" };

/** The entry of an identifier, matched exactly (case-sensitive), else "Unknown". */
export function getProviderInfo(provider: string): ProviderInfo {
  return providerCatalog.get(provider) ?? FALLBACK;
}

// Published key formats of each vendor. The value is lower-cased before the
// test, so prefixes are written in lower case here.
const DETECTION_RULES: readonly { provider: string; matches: (value: string) => boolean }[] = [
  {
    provider: "stripe",
    matches: (v) => ["sk_live_", "sk_test_", "pk_live_", "pk_test_", "rk_live_", "rk_test_"].some((p) => v.startsWith(p)),
  },
  { provider: "openai", matches: (v) => v.startsWith("sk-") && v.length > 30 },
  { provider: "github", matches: (v) => ["ghp_", "ghs_", "github_pat_"].some((p) => v.startsWith(p)) },
  { provider: "aws", matches: (v) => v.startsWith("akia") },
  { provider: "slack", matches: (v) => v.startsWith("xoxb-") || v.startsWith("xoxp-") },
  { provider: "sendgrid", matches: (v) => v.startsWith("sg.") },
  { provider: "sentry", matches: (v) => v.startsWith("https://") && v.includes("sentry.io") },
  { provider: "supabase", matches: (v) => v.startsWith("sbp_") },
  { provider: "cloudflare", matches: (v) => v.includes(".r2.cloudflarestorage.com") || v.startsWith("cf_") },
];

/** The catalogue provider a secret value looks like, from its vendor prefix; null when none. */
export function detectProvider(value: string): string | null {
  const normalised = value.trim().toLowerCase();
  return DETECTION_RULES.find((rule) => rule.matches(normalised))?.provider ?? null;
}
