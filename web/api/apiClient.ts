import { invokeBridge } from "./bridge";

/** The rejection value of every failed call. */
export interface ApiError {
  code: string;
  message: string;
  [member: string]: unknown;
}

export interface RouteEntry {
  method: "GET" | "POST" | "PATCH" | "PUT" | "DELETE";
  path: string;
  auth: boolean;
}

export type CommandArgs = Record<string, unknown>;

const DEFAULT_SERVICE_BASE_URL = "https://api.zorv.dev";

export const SERVICE_BASE_URL: string = (import.meta.env.VITE_ZORV_SERVICE_ORIGIN || DEFAULT_SERVICE_BASE_URL).replace(
  /\/+$/,
  "",
);

export const TOKEN_CACHE_MS = 5000;

const row = (method: RouteEntry["method"], path: string, auth = true): RouteEntry => ({ method, path, auth });

export const routeTable: Readonly<Record<string, RouteEntry>> = {
  shield_activate: row("GET", "/_wallet/shield/activate"),
  shield_key_create: row("POST", "/_wallet/shield-key"),
  shield_key_get: row("GET", "/_wallet/shield-key"),
  shield_key_update: row("PUT", "/_wallet/shield-key"),
  shield_pre_login: row("POST", "/_wallet/shield/pre-login", false),
  shield_pair_code: row("POST", "/_wallet/shield/pair-code"),
  shield_logout: row("POST", "/_wallet/shield/logout"),
  shield_sessions_list: row("GET", "/_wallet/shield/sessions"),
  shield_session_get: row("GET", "/_wallet/shield/sessions/:id"),
  shield_session_save: row("POST", "/_wallet/shield/sessions"),
  shield_session_status: row("PATCH", "/_wallet/shield/sessions/:id/status"),
  shield_session_delete: row("DELETE", "/_wallet/shield/sessions/:id"),
  shield_credentials_list: row("GET", "/_wallet/shield/credentials"),
  shield_credential_get: row("GET", "/_wallet/shield/credential/:domain"),
  shield_credential_save: row("POST", "/_wallet/shield/credential"),
  shield_credential_delete: row("DELETE", "/_wallet/shield/credential/:domain"),
  shield_profiles_list: row("GET", "/_wallet/shield/profiles"),
  shield_profile_create: row("POST", "/_wallet/shield/profile"),
  shield_profile_delete: row("DELETE", "/_wallet/shield/profile/:id"),
  shield_blob_save: row("POST", "/_wallet/shield/blob/:type"),
  shield_blob_get: row("GET", "/_wallet/shield/blob/:type"),
  shield_blob_delete: row("DELETE", "/_wallet/shield/blob/:type"),
  shield_audit_list: row("GET", "/_wallet/shield/audit"),
  shield_devices_list: row("GET", "/_wallet/shield/devices"),
  shield_device_revoke: row("DELETE", "/_wallet/shield/devices/:device_id"),
  mail_aliases_list: row("GET", "/_wallet/mail/aliases"),
  mail_alias_create: row("POST", "/_wallet/mail/aliases"),
  mail_alias_update: row("PATCH", "/_wallet/mail/aliases/:id"),
  mail_alias_delete: row("DELETE", "/_wallet/mail/aliases/:id"),
  mail_emails_list: row("GET", "/_wallet/mail/emails"),
  mail_email_body: row("GET", "/_wallet/mail/emails/:id/body"),
  mail_settings_get: row("GET", "/_wallet/mail/settings"),
  mail_settings_update: row("PATCH", "/_wallet/mail/settings"),
  mail_breaches_list: row("GET", "/_wallet/mail/breaches"),
  mail_stats_get: row("GET", "/_wallet/mail/stats"),
};

export function apiError(code: string, message: string): ApiError {
  return { code, message };
}

export function isApiError(value: unknown): value is ApiError {
  return typeof value === "object" && value !== null && "code" in value;
}

/** Any rejection value as an `ApiError`: objects with a `code` pass through. */
export function toApiError(value: unknown): ApiError {
  if (isApiError(value)) return value;
  return apiError("unknown", typeof value === "string" ? value : String(value));
}

/** The `message` of a failure that is an object carrying one, else the fallback text. */
export function messageOr(reason: unknown, fallback: string): string {
  if (typeof reason === "object" && reason !== null && "message" in reason) {
    const message = (reason as { message: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}

/** Sends a command: "shield_"/"mail_" names to the service, all others to the backend. */
export function ipc<T = unknown>(name: string, args?: CommandArgs): Promise<T> {
  if (name.startsWith("shield_") || name.startsWith("mail_")) {
    const route = routeTable[name];
    if (!route) return Promise.reject(apiError("unknown_command", `No API mapping for command: ${name}`));
    return requestCloud(route.method, route.path, args, route.auth) as Promise<T>;
  }
  return invokeBridge(name, args ?? {}).then(
    (value) => value as T,
    (reason: unknown) => Promise.reject(toApiError(reason)),
  );
}

// The only page state shared outside components: a short-lived copy of the
// session's API token, so bursts of direct calls do not each read the keychain.
let tokenCache: { token: string | null; obtainedAt: number } = { token: null, obtainedAt: 0 };
let tokenGeneration = 0;

/** Drops the token copy; any lookup already under way will not store its answer. */
export function clearTokenCache(): void {
  tokenGeneration += 1;
  tokenCache = { token: null, obtainedAt: 0 };
}

export async function resolveApiToken(): Promise<string | null> {
  if (tokenCache.token && Date.now() - tokenCache.obtainedAt < TOKEN_CACHE_MS) return tokenCache.token;
  const generation = tokenGeneration;
  let token: string | null = null;
  try {
    const session = await invokeBridge("get_session", {});
    if (typeof session === "object" && session !== null && "api_token" in session) {
      const value = (session as { api_token: unknown }).api_token;
      token = typeof value === "string" ? value : null;
    }
  } catch {
    return null;
  }
  if (generation === tokenGeneration) tokenCache = { token, obtainedAt: Date.now() };
  return token;
}

const PLACEHOLDER = /:([a-z_]+)/g;

// URL parsing drops "." and ".." segments and folds an empty one away, so such
// a value would send the request to another path: it never leaves the page.
const PATH_CHANGING_SEGMENTS = new Set(["", ".", ".."]);

function fillPath(path: string, copy: CommandArgs | undefined): string {
  if (!copy) return path;
  return path.replace(PLACEHOLDER, (whole, member: string) => {
    const value = copy[member];
    if (value === null || value === undefined) return whole;
    const segment = String(value);
    if (PATH_CHANGING_SEGMENTS.has(segment)) {
      throw apiError("invalid_path_segment", `The ${member} "${segment}" cannot be sent: it would change the request's path.`);
    }
    delete copy[member];
    return encodeURIComponent(segment);
  });
}

function queryString(copy: CommandArgs): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(copy)) {
    if (value !== null && value !== undefined) params.append(key, String(value));
  }
  return `?${params.toString()}`;
}

const NETWORK_ERROR = "Cannot reach the server. Check your internet connection.";

/** The direct path to the wallet service for one route row. */
export async function requestCloud(
  method: RouteEntry["method"],
  path: string,
  args: CommandArgs | undefined,
  auth: boolean,
): Promise<unknown> {
  const copy = args ? { ...args } : undefined;
  let url = SERVICE_BASE_URL + fillPath(path, copy);

  const headers: Record<string, string> = {};
  if (auth) {
    const token = await resolveApiToken();
    if (!token) throw apiError("not_logged_in", "Not logged in. Please login first.");
    headers["X-ZoRV-Token"] = token;
  }

  let body: string | undefined;
  if (method === "GET" || method === "DELETE") {
    if (copy && Object.keys(copy).length > 0) url += queryString(copy);
  } else {
    headers["Content-Type"] = "application/json";
    body = copy ? JSON.stringify(copy) : "{}";
  }

  let status: number;
  let text: string;
  try {
    const response = await fetch(url, { method, headers, body, credentials: "omit", cache: "no-store" });
    status = response.status;
    text = await response.text();
  } catch {
    throw apiError("network_error", NETWORK_ERROR);
  }

  if (status >= 200 && status <= 299) return text === "" ? undefined : JSON.parse(text);
  if (status === 401 && auth) throw apiError("session_expired", "Session expired. Please login again.");
  throw problemError(status, text);
}

function problemError(status: number, text: string): ApiError {
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = null;
  }
  const isObject = typeof parsed === "object" && parsed !== null && !Array.isArray(parsed);
  const body = isObject ? (parsed as Record<string, unknown>) : undefined;
  const type = body?.type;
  if (parsed === null || (type !== undefined && type !== null && typeof type !== "string")) {
    return apiError("api_error", `API error ${status}: ${text}`);
  }
  const detail = body?.detail;
  const error: ApiError = {
    code: typeof type === "string" ? type.replace("zorv://errors/", "") : "unknown",
    message: detail !== undefined && detail !== null ? (detail as string) : text,
    ...body,
  };
  // A body may carry a non-text `detail` or `message`; the user still gets words.
  if (typeof error.message !== "string") error.message = text;
  return error;
}

export { usePlatform } from "./bridge";
