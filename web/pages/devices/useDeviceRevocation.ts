import { useRef, useState } from "react";
import { messageOr } from "../../api/apiClient";
import { deviceRevoke, deviceRevokeAll, type DeviceInfo } from "../../api/devicesApi";

/**
 * The two revocation confirmations. One error text serves both and stays
 * until the next attempt starts; a revocation already under way makes
 * further confirms do nothing, so a double click sends one request.
 */
export function useDeviceRevocation(reload: () => Promise<void>) {
  const [deviceToRevoke, setDeviceToRevoke] = useState<DeviceInfo | null>(null);
  const [revokeAllOpen, setRevokeAllOpen] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  // A ref, not state: two clicks in one frame must both see the first one.
  const revoking = useRef(false);

  const attempt = async (call: () => Promise<unknown>, fallback: string, closeDialog: () => void) => {
    if (revoking.current) return;
    revoking.current = true;
    setActionError(null);
    try {
      await call();
      closeDialog();
      void reload();
    } catch (reason) {
      setActionError(messageOr(reason, fallback));
    } finally {
      revoking.current = false;
    }
  };

  const confirmRevoke = () => {
    const device = deviceToRevoke;
    if (!device) return;
    void attempt(() => deviceRevoke(device.device_id), "Failed to revoke device", () => setDeviceToRevoke(null));
  };

  const confirmRevokeAll = () => {
    void attempt(deviceRevokeAll, "Failed to revoke devices", () => setRevokeAllOpen(false));
  };

  return {
    deviceToRevoke,
    askRevoke: setDeviceToRevoke,
    cancelRevoke: () => setDeviceToRevoke(null),
    confirmRevoke,
    revokeAllOpen,
    askRevokeAll: () => setRevokeAllOpen(true),
    cancelRevokeAll: () => setRevokeAllOpen(false),
    confirmRevokeAll,
    actionError,
  };
}

/** A confirmation text with the last failure under it, when there is one. */
export function withError(text: string, actionError: string | null): string {
  return actionError ? `${text}\n\nError: ${actionError}` : text;
}
