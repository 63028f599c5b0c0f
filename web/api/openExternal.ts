import { ipc } from "./apiClient";

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

export const USER_INFO_REFUSAL = "Addresses with user information are not opened";
export const NOT_WEB_REFUSAL = "Only https addresses are opened";

/**
 * Why the page does not hand an address to the browser, or null when it
 * does: only `https:`, or `http:` on this machine, and never with user
 * information, which hands a secret to the browser or shows one host while
 * opening another ("https://checkout.example.com@evil.example/"). The text
 * says what kind of address was refused and never repeats it: it may hold a
 * password.
 */
export function refusalOf(address: string): string | null {
  if (hasUserInfo(address)) return USER_INFO_REFUSAL;
  return isWebAddress(address) ? null : NOT_WEB_REFUSAL;
}

export function isOpenableUrl(address: string): boolean {
  return refusalOf(address) === null;
}

// Read from the text as the URL parser reads it, and as the shell does:
// `new URL` drops an empty user ("https://@evil.example/") that the shell
// would then refuse. The parser strips blanks and controls at either end,
// drops tabs and line breaks anywhere, and after the scheme skips any run of
// "/" and "\"; the authority then ends at the first "/", "\", "?" or "#".
function hasUserInfo(address: string): boolean {
  const text = address.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").replace(/[\t\n\r]/g, "");
  const scheme = /^https?:/i.exec(text);
  if (scheme === null) return false;
  const authority = /^[/\\]*([^/\\?#]*)/.exec(text.slice(scheme[0].length))![1];
  return authority.includes("@");
}

// The shell opens only "http://" or "https://" followed by the host, with no
// blank or control anywhere: forms the parser would repair first
// ("https:example.com", "https:///example.com") are refused, not guessed at.
function isWebAddress(address: string): boolean {
  if (!/^https?:\/\/[^/\\]/i.test(address) || /[\u0000-\u0020]/.test(address)) return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol === "https:") return url.hostname !== "";
  return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname);
}

/**
 * Opens a service-supplied address in the system browser. The shell's open
 * command is used because a new window asked for after an awaited call no
 * longer counts as a user's click and is blocked as a popup.
 */
export async function openExternal(address: string): Promise<boolean> {
  if (!isOpenableUrl(address)) return false;
  await ipc("plugin:shell|open", { path: address });
  return true;
}
