import { lazy, type ComponentType } from "react";

// Pages load as chunks of their own, so the first script stays small.
const Unbuilt = lazy(() => import("./UnbuiltPage"));
const VaultPage = lazy(() => import("../pages/vault/VaultPage"));
const KeysPage = lazy(() => import("../pages/keys/KeysPage"));

const unbuilt = (title: string): ComponentType => {
  const Page = () => <Unbuilt title={title} />;
  Page.displayName = `Unbuilt(${title})`;
  return Page;
};

export interface PageRoute {
  path: string;
  page: ComponentType;
}

export const PAGE_ROUTES: readonly PageRoute[] = [
  { path: "/vault", page: VaultPage },
  { path: "/tokens", page: KeysPage },
  { path: "/cloud", page: unbuilt("Cloud") },
  { path: "/devices", page: unbuilt("Devices") },
  { path: "/settings", page: unbuilt("Settings") },
  { path: "/profile", page: unbuilt("Profile") },
  { path: "/subscription", page: unbuilt("Plan") },
  { path: "/mfa", page: unbuilt("MFA") },
  { path: "/mail", page: unbuilt("Mail") },
  { path: "/shield", page: unbuilt("Shield") },
  { path: "/shield-sessions", page: unbuilt("Sessions") },
  { path: "/shield-passwords", page: unbuilt("Passwords") },
  { path: "/shield-profiles", page: unbuilt("Profiles") },
  { path: "/shield-audit", page: unbuilt("Audit") },
  { path: "/shield-settings", page: unbuilt("Shield Settings") },
];

export const DEFAULT_ROUTE = "/vault";
