import { Clock, ShieldCheck, Smartphone, Tablet, Trash2, TriangleAlert } from "lucide-react";
import type { DeviceInfo } from "../../api/devicesApi";
import { Badge } from "../../ui/Badge";
import { CopyButton } from "../../ui/CopyButton";
import { Tooltip } from "../../ui/Tooltip";
import { formatRelativeTime, idPrefix, isDeviceActive, shortId } from "./deviceTime";
import styles from "./DevicesPage.module.css";

function DeviceBadge({ device }: { device: DeviceInfo }) {
  if (isDeviceActive(device)) return <Badge variant="success">Active</Badge>;
  return <Badge variant="warning">{device.push_stale ? "Push Stale" : "Inactive"}</Badge>;
}

export function DeviceCard({ device, onRevoke }: { device: DeviceInfo; onRevoke: () => void }) {
  const PlatformIcon = device.platform === "ios" ? Tablet : Smartphone;
  return (
    <li className={styles.card} data-device={device.device_id}>
      <PlatformIcon size={16} className={styles.platformIcon} aria-hidden="true" />
      <div className={styles.cardInfo}>
        <div className={styles.cardHeader}>
          <code className={styles.deviceId}>{shortId(device.device_id)}</code>
          <CopyButton value={device.device_id} label="Copy device ID" />
          <DeviceBadge device={device} />
        </div>
        <div className={styles.cardDetails}>
          <span>{device.platform === "android" ? "Android" : "iOS"}</span>
          <span className={styles.detail}>
            <ShieldCheck size={12} aria-hidden="true" />
            {device.attestation_level === "strongbox" ? "StrongBox" : "TEE"}
          </span>
          <Tooltip content={device.registered_at}>
            <span className={styles.detail} data-testid="device-age">
              <Clock size={12} aria-hidden="true" />
              {formatRelativeTime(device.registered_at)}
            </span>
          </Tooltip>
          {device.push_stale && (
            <span className={`${styles.detail} ${styles.warning}`}>
              <TriangleAlert size={12} aria-hidden="true" />
              Push token needs refresh
            </span>
          )}
        </div>
      </div>
      <button
        type="button"
        className={styles.revokeButton}
        aria-label={`Revoke device ${idPrefix(device.device_id)}`}
        onClick={onRevoke}
      >
        <Trash2 size={14} aria-hidden="true" />
      </button>
    </li>
  );
}
