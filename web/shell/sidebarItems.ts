import {
  Cloud,
  CircleUser,
  CreditCard,
  Globe,
  Key,
  Lock,
  Mail,
  Settings,
  Shield,
  ShieldCheck,
  SlidersVertical,
  Smartphone,
  User,
  type LucideIcon,
} from "lucide-react";

export type SidebarGroup = "manage" | "shield" | "connect" | "account";

export interface SidebarItem {
  section: string;
  label: string;
  icon: LucideIcon;
  group: SidebarGroup;
}

export const SIDEBAR_ITEMS: readonly SidebarItem[] = [
  { section: "vault", label: "Vault", icon: Shield, group: "manage" },
  { section: "tokens", label: "Keys", icon: Key, group: "manage" },
  { section: "shield", label: "Dashboard", icon: ShieldCheck, group: "shield" },
  { section: "shield-sessions", label: "Sessions", icon: Globe, group: "shield" },
  { section: "shield-passwords", label: "Passwords", icon: Lock, group: "shield" },
  { section: "shield-profiles", label: "Profiles", icon: CircleUser, group: "shield" },
  { section: "shield-settings", label: "Shield Settings", icon: SlidersVertical, group: "shield" },
  { section: "mail", label: "Mail", icon: Mail, group: "manage" },
  { section: "cloud", label: "Cloud", icon: Cloud, group: "connect" },
  { section: "devices", label: "Devices", icon: Smartphone, group: "connect" },
  { section: "profile", label: "Profile", icon: User, group: "account" },
  { section: "subscription", label: "Plan", icon: CreditCard, group: "account" },
  { section: "mfa", label: "MFA", icon: ShieldCheck, group: "account" },
];

export const SETTINGS_ITEM = { section: "settings", label: "Settings", icon: Settings } as const;

export const SIDEBAR_GROUPS: readonly { group: SidebarGroup; label: string }[] = [
  { group: "manage", label: "Manage" },
  { group: "shield", label: "Shield" },
  { group: "connect", label: "Connect" },
  { group: "account", label: "Account" },
];

/** The sidebar section a path marks as current: "/" counts as the vault. */
export function currentSection(pathname: string): string {
  return pathname.replace(/^\//, "") || "vault";
}

export function isPremiumTier(tier: string | null | undefined): boolean {
  return ["pro", "premium", "enterprise", "team"].includes((tier ?? "").toLowerCase());
}
