import {
  Cloud,
  CircleUser,
  CreditCard,
  Globe,
  Key,
  KeyRound,
  Lock,
  Mail,
  Settings,
  Shield,
  ShieldCheck,
  SlidersVertical,
  Smartphone,
  Ticket,
  User,
  type LucideIcon,
} from "lucide-react";
import { lazy, type ComponentType } from "react";
// The vault is the first view after sign-in: it comes with the entry script,
// not behind a chunk and Suspense's reveal delay.
import VaultPage from "../pages/vault/VaultPage";

// Later pages load as chunks of their own, so the first script stays small.
const KeysPage = lazy(() => import("../pages/keys/KeysPage"));
const ShieldDashboard = lazy(() => import("../pages/shield/ShieldDashboard"));
const ShieldSessionsPage = lazy(() => import("../pages/shield/ShieldSessionsPage"));
const ShieldAuditPage = lazy(() => import("../pages/shield/ShieldAuditPage"));
const ShieldSettingsPage = lazy(() => import("../pages/shield/ShieldSettingsPage"));

export type SidebarGroup = "manage" | "shield" | "connect" | "account";

/** One page of the signed-in window, and every way that leads to it. */
export interface Section {
  /** The page's path is "/" followed by it. */
  id: string;
  page: ComponentType;
  /** Its sidebar entry; "foot" stands alone at the bottom. */
  nav?: { label: string; icon: LucideIcon; group: SidebarGroup | "foot" };
  /** Its palette command in the Navigation group, and the key that goes there with Ctrl. */
  go?: { label: string; icon: LucideIcon; key: string };
}

// The order is the palette's for the Navigation commands, and each sidebar
// group's within the group.
export const SECTIONS: readonly Section[] = [
  {
    id: "vault",
    page: VaultPage,
    nav: { label: "Vault", icon: Shield, group: "manage" },
    go: { label: "Go to Vault", icon: KeyRound, key: "1" },
  },
  {
    id: "tokens",
    page: KeysPage,
    nav: { label: "Keys", icon: Key, group: "manage" },
    go: { label: "Go to Tokens", icon: Ticket, key: "2" },
  },
  {
    id: "cloud",
    page: lazy(() => import("../pages/cloud/CloudPage")),
    nav: { label: "Cloud", icon: Cloud, group: "connect" },
    go: { label: "Go to Cloud", icon: Cloud, key: "3" },
  },
  {
    id: "devices",
    page: lazy(() => import("../pages/devices/DevicesPage")),
    nav: { label: "Devices", icon: Smartphone, group: "connect" },
    go: { label: "Go to Devices", icon: Smartphone, key: "4" },
  },
  {
    id: "settings",
    page: lazy(() => import("../pages/settings/SettingsPage")),
    nav: { label: "Settings", icon: Settings, group: "foot" },
    go: { label: "Settings", icon: Settings, key: "," },
  },
  {
    id: "profile",
    page: lazy(() => import("../pages/profile/ProfilePage")),
    nav: { label: "Profile", icon: User, group: "account" },
  },
  {
    id: "subscription",
    page: lazy(() => import("../pages/subscription/SubscriptionPage")),
    nav: { label: "Plan", icon: CreditCard, group: "account" },
  },
  {
    id: "mfa",
    page: lazy(() => import("../pages/mfa/MfaPage")),
    nav: { label: "MFA", icon: ShieldCheck, group: "account" },
  },
  {
    id: "mail",
    page: lazy(() => import("../pages/mail/MailPage")),
    nav: { label: "Mail", icon: Mail, group: "manage" },
  },
  {
    id: "shield",
    page: ShieldDashboard,
    nav: { label: "Dashboard", icon: ShieldCheck, group: "shield" },
  },
  {
    id: "shield-sessions",
    page: ShieldSessionsPage,
    nav: { label: "Sessions", icon: Globe, group: "shield" },
  },
  {
    id: "shield-passwords",
    page: lazy(() => import("../pages/shield/ShieldPasswordsPage")),
    nav: { label: "Passwords", icon: Lock, group: "shield" },
  },
  {
    id: "shield-profiles",
    page: lazy(() => import("../pages/shield/ShieldProfilesPage")),
    nav: { label: "Profiles", icon: CircleUser, group: "shield" },
  },
  {
    id: "shield-audit",
    page: ShieldAuditPage,
  },
  {
    id: "shield-settings",
    page: ShieldSettingsPage,
    nav: { label: "Shield Settings", icon: SlidersVertical, group: "shield" },
  },
];

export const DEFAULT_SECTION = "vault";

export const SIDEBAR_GROUPS: readonly { group: SidebarGroup; label: string }[] = [
  { group: "manage", label: "Manage" },
  { group: "shield", label: "Shield" },
  { group: "connect", label: "Connect" },
  { group: "account", label: "Account" },
];

export const sectionPath = (id: string) => `/${id}`;

/** The section whose path is exactly this one: no other case, no trailing slash. */
export function sectionAt(pathname: string): Section | undefined {
  return SECTIONS.find((section) => sectionPath(section.id) === pathname);
}

/** The sidebar section a path marks as current: "/" counts as the vault. */
export function currentSection(pathname: string): string {
  return pathname.replace(/^\//, "") || DEFAULT_SECTION;
}
