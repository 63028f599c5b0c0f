import { ipc, SERVICE_BASE_URL } from "../../api/apiClient";

export const PAIR_POLL_MS = 2000;
/** Polls after which a pairing that found no key gives up: 31 in all, the last 62 s in. */
export const PAIR_MAX_TICKS = 30;

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** The service's pairing page for a code; the code travels URL-encoded. */
export function pairingAddress(code: string, base = SERVICE_BASE_URL): string {
  return `${base}/_wallet/shield/pair?code=${encodeURIComponent(code)}`;
}

/** Only https, or plain http to this machine, is handed to the browser. */
export function isOpenableAddress(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol === "https:") return true;
  return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname);
}

/** Opens the address in the system browser; false when it was refused or could not be opened. */
export async function openInBrowser(address: string): Promise<boolean> {
  if (!isOpenableAddress(address)) return false;
  try {
    await ipc("plugin:shell|open", { path: address });
    return true;
  } catch {
    return false;
  }
}
