import type { Settings } from "../../api/types";

export const DEFAULT_SETTINGS: Settings = {
  theme: "dark",
  sidebar_mode: "expanded",
  proxy_port: 9800,
  cloud_router_port: 9801,
  start_on_launch: false,
  session_ttl: "24h",
  inactivity_timeout: "30m",
  wallet_directory: "",
  version: "0.1.0",
};

export const SESSION_TTL_OPTIONS = [
  { value: "1h", label: "1 hour" },
  { value: "4h", label: "4 hours" },
  { value: "8h", label: "8 hours" },
  { value: "24h", label: "24 hours" },
] as const;

export const INACTIVITY_OPTIONS = [
  { value: "15m", label: "15 minutes" },
  { value: "30m", label: "30 minutes" },
  { value: "1h", label: "1 hour" },
] as const;

/** The controls' values before a record has loaded (not the stored defaults). */
export interface SettingsForm {
  theme: string;
  sidebarMode: string;
  proxyPort: string;
  cloudRouterPort: string;
  startOnLaunch: boolean;
  sessionTtl: string;
  inactivity: string;
}

export const STARTING_FORM: SettingsForm = {
  theme: "system",
  sidebarMode: "expanded",
  proxyPort: "9800",
  cloudRouterPort: "9801",
  startOnLaunch: false,
  sessionTtl: "8h",
  inactivity: "30m",
};

export function formOf(settings: Settings): SettingsForm {
  return {
    theme: settings.theme,
    sidebarMode: settings.sidebar_mode,
    proxyPort: String(settings.proxy_port),
    cloudRouterPort: String(settings.cloud_router_port),
    startOnLaunch: settings.start_on_launch,
    sessionTtl: settings.session_ttl,
    inactivity: settings.inactivity_timeout,
  };
}

/**
 * A port typed by the user, read as a decimal integer from the start of the
 * text (leading blanks, an optional sign, the digits; the rest is dropped);
 * null unless it is 1 to 65535.
 */
export function parsePort(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return null;
  const value = Number.parseInt(match[1], 10);
  return value > 0 && value < 65536 ? value : null;
}
