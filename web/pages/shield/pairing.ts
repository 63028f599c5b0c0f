import { SERVICE_BASE_URL } from "../../api/apiClient";
import { openExternal } from "../../api/openExternal";

export const PAIR_POLL_MS = 2000;
/** Polls after which a pairing that found no key gives up: 31 in all, the last 62 s in. */
export const PAIR_MAX_TICKS = 30;

/** The service's pairing page for a code; the code travels URL-encoded. */
export function pairingAddress(code: string, base = SERVICE_BASE_URL): string {
  return `${base}/_wallet/shield/pair?code=${encodeURIComponent(code)}`;
}

/** Opens the address in the system browser; false when it was refused or could not be opened. */
export async function openInBrowser(address: string): Promise<boolean> {
  try {
    return await openExternal(address);
  } catch {
    return false;
  }
}
