import { ipc } from "./apiClient";

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

/**
 * Addresses the page hands to the browser: `https:`, or `http:` on this
 * machine only, and never with user information, which hands a secret to the
 * browser or shows one host while opening another
 * ("https://checkout.example.com@evil.example/").
 */
export function isOpenableUrl(address: string): boolean {
  if (hasUserInfo(address)) return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol === "https:") return url.hostname !== "";
  return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname);
}

// Read from the text, as the shell reads it: the parser drops an empty
// user part ("https://@evil.example/"), which the shell would then refuse.
function hasUserInfo(address: string): boolean {
  const start = address.indexOf("//");
  if (start < 0) return false;
  const rest = address.slice(start + 2);
  const end = rest.search(/[/?#\\]/);
  return (end < 0 ? rest : rest.slice(0, end)).includes("@");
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
