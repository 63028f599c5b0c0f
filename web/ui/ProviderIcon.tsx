import {
  BarChart3,
  Bell,
  Bug,
  Cloud,
  CreditCard,
  Database,
  Github,
  KeyRound,
  Mail,
  MessageSquare,
  Phone,
  Shield,
  Sparkles,
  Triangle,
  type LucideIcon,
} from "lucide-react";
import styles from "./ProviderIcon.module.css";

const PROVIDER_ICONS: Record<string, LucideIcon> = {
  stripe: CreditCard,
  openai: Sparkles,
  github: Github,
  aws: Cloud,
  slack: MessageSquare,
  sendgrid: Mail,
  sentry: Bug,
  vercel: Triangle,
  supabase: Database,
  cloudflare: Shield,
  datadog: BarChart3,
  pagerduty: Bell,
  twilio: Phone,
};

// Providers that have a colour token of their own in the design tokens.
const PROVIDER_COLOURS = new Set([
  "stripe",
  "openai",
  "github",
  "aws",
  "slack",
  "sendgrid",
  "sentry",
  "vercel",
  "supabase",
  "cloudflare",
  "datadog",
  "pagerduty",
  "unknown",
]);

const BOX_SIZES: Record<number, string> = { 16: styles.size16, 20: styles.size20, 24: styles.size24 };

export function providerIconOf(provider: string): LucideIcon {
  return PROVIDER_ICONS[provider.toLowerCase()] ?? KeyRound;
}

export function providerColourOf(provider: string): string {
  const id = provider.toLowerCase();
  return PROVIDER_COLOURS.has(id) ? `var(--provider-${id})` : "var(--color-text-secondary)";
}

export function ProviderIcon({ provider, size = 20 }: { provider: string; size?: number }) {
  const Icon = providerIconOf(provider);
  const className = [styles.box, BOX_SIZES[size] ?? ""].filter(Boolean).join(" ");
  return (
    <span className={className} style={{ color: providerColourOf(provider) }} aria-hidden="true">
      <Icon size={size} strokeWidth={1.5} />
    </span>
  );
}
