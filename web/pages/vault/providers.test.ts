import { describe, expect, it } from "vitest";
import { detectProvider, getProviderInfo, providerCatalog } from "./providers";

describe("provider catalogue", () => {
  it("lists the thirteen providers in display order", () => {
    expect([...providerCatalog.values()].map((info) => info.label)).toEqual([
      "Stripe",
      "OpenAI",
      "GitHub",
      "AWS",
      "Slack",
      "SendGrid",
      "Sentry",
      "Vercel",
      "Supabase",
      "Cloudflare",
      "Datadog",
      "PagerDuty",
      "Twilio",
    ]);
  });

  it.each([
    ["stripe", "Stripe"],
    ["pagerduty", "PagerDuty"],
    ["Stripe", "Unknown"],
    ["custom", "Unknown"],
    ["unknown", "Unknown"],
    ["", "Unknown"],
    ["toString", "Unknown"],
  ])("getProviderInfo(%j) is %s", (id, label) => {
    expect(getProviderInfo(id).label).toBe(label);
  });
});

describe("detectProvider", () => {
  const long = (prefix: string, total: number) => prefix + "a".repeat(total - prefix.length);

  it.each([
    ["sk_live_abc123", "stripe"],
    ["pk_test_abc", "stripe"],
    ["RK_LIVE_ABC", "stripe"],
    [long("sk-", 30), null],
    [long("sk-", 31), "openai"],
    [`  ${long("sk-", 31)}  `, "openai"],
    ["ghp_0123456789abcdef", "github"],
    ["   ghp_0123456789abcdef  ", "github"],
    ["ghs_token", "github"],
    ["github_pat_11AAAA", "github"],
    ["AKIAIOSFODNN7EXAMPLE", "aws"],
    ["xoxb-1-2-3", "slack"],
    ["xoxp-1-2-3", "slack"],
    ["SG.abc.def", "sendgrid"],
    ["https://0123abcd@o1.ingest.sentry.io/42", "sentry"],
    ["0123abcd@o1.ingest.sentry.io/42", null],
    ["sbp_0123456789", "supabase"],
    ["https://acct.r2.cloudflarestorage.com/bucket", "cloudflare"],
    ["cf_abcdef", "cloudflare"],
    ["r2.cloudflarestorage.com", null],
    ["plain-password", null],
    ["", null],
  ])("%j → %s", (value, provider) => {
    expect(detectProvider(value)).toBe(provider);
  });
});
