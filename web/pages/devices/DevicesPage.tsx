import { Plus, RefreshCw, Shield, ShieldCheck, Smartphone, Trash2, WifiOff } from "lucide-react";
import { useState, type ReactNode } from "react";
import { deviceList } from "../../api/devicesApi";
import { useCommandQuery } from "../../api/useCommandQuery";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { EmptyState } from "../../ui/EmptyState";
import frame from "../../ui/Page.module.css";
import { PageSection } from "../../ui/PageSection";
import { Skeleton } from "../../ui/Skeleton";
import { DeviceCard } from "./DeviceCard";
import { shortId } from "./deviceTime";
import styles from "./DevicesPage.module.css";
import { PairDeviceModal } from "./PairDeviceModal";
import { useDeviceRevocation, withError } from "./useDeviceRevocation";

const ROUTING_FACTS = [
  "Proxy requests routed through your phone's native connection",
  "Real TLS fingerprint — bypasses bot detection",
  "Credentials stored locally on phone — never transit the cloud",
  "All responses cryptographically signed by device key",
];

export function RoutingInfoItem({ text }: { text: string }) {
  return (
    <li className={styles.routingItem}>
      <ShieldCheck size={14} className={styles.success} aria-hidden="true" />
      {text}
    </li>
  );
}

export default function DevicesPage() {
  const query = useCommandQuery(deviceList);
  const [pairDialogOpen, setPairDialogOpen] = useState(false);
  const revocation = useDeviceRevocation(query.refetch);
  const openPairing = () => setPairDialogOpen(true);
  const pairing = <PairDeviceModal open={pairDialogOpen} onClose={() => setPairDialogOpen(false)} />;

  const page = (content: ReactNode) => (
    <div className={styles.page}>
      <h1 className={frame.title}>Devices</h1>
      {content}
    </div>
  );

  const { data, error, isLoading } = query;
  // Until the first answer there is nothing to say about the devices: no
  // "No devices registered" before the list has been read.
  if (!data && (isLoading || !error)) {
    return page(
      <div className={styles.loading} aria-busy="true" aria-label="Loading devices">
        <Skeleton variant="block" height="80px" />
        <Skeleton variant="block" height="80px" />
        <Skeleton variant="line" width="200px" height="36px" />
      </div>,
    );
  }
  if (!data && error) {
    return page(
      <EmptyState
        icon={WifiOff}
        title="Unable to load devices"
        description={error.message}
        action={{ label: "Retry", onClick: () => void query.refetch() }}
      />,
    );
  }

  const devices = data?.devices ?? [];
  if (devices.length === 0) {
    return page(
      <>
        <EmptyState
          icon={Smartphone}
          title="No devices registered"
          description="Register a mobile device to route proxy requests through your phone's native network — real TLS fingerprint, real IP, real device attestation."
          action={{ label: "Pair Device", onClick: openPairing }}
        />
        {pairing}
      </>,
    );
  }

  const device = revocation.deviceToRevoke;
  return page(
    <>
      <PageSection className={styles.section} icon={Shield} title="Registered Devices" extra={<span className={styles.count}>{devices.length}</span>}>
        <ul className={styles.list}>
          {devices.map((item) => (
            <DeviceCard key={item.device_id} device={item} onRevoke={() => revocation.askRevoke(item)} />
          ))}
        </ul>
      </PageSection>
      <PageSection className={styles.section} icon={RefreshCw} title="Actions">
        <div className={styles.actions}>
          <button type="button" className={styles.primary} aria-label="Pair a new mobile device" onClick={openPairing}>
            <Plus size={14} aria-hidden="true" /> Pair Device
          </button>
          <button
            type="button"
            className={styles.secondary}
            aria-label="Refresh device list"
            disabled={isLoading}
            onClick={() => void query.refetch()}
          >
            <RefreshCw size={14} aria-hidden="true" className={isLoading ? frame.spinning : undefined} /> Refresh
          </button>
          <button
            type="button"
            className={styles.danger}
            aria-label="Revoke all devices"
            onClick={revocation.askRevokeAll}
          >
            <Trash2 size={14} aria-hidden="true" /> Revoke All
          </button>
        </div>
      </PageSection>
      <PageSection className={styles.section} icon={ShieldCheck} title="How Device Routing Works">
        <ul className={styles.routing}>
          {ROUTING_FACTS.map((text) => (
            <RoutingInfoItem key={text} text={text} />
          ))}
        </ul>
      </PageSection>
      {pairing}
      <ConfirmDialog
        open={device !== null}
        onClose={revocation.cancelRevoke}
        onConfirm={revocation.confirmRevoke}
        title="Revoke Device"
        body={withError(
          device
            ? `Revoke device ${shortId(device.device_id)} (${device.platform})? This will clear all pending requests and invalidate all tickets for this device.`
            : "",
          revocation.actionError,
        )}
        confirmLabel="Revoke"
        destructive
      />
      <ConfirmDialog
        open={revocation.revokeAllOpen}
        onClose={revocation.cancelRevokeAll}
        onConfirm={revocation.confirmRevokeAll}
        title="Revoke All Devices"
        body={withError(
          `Revoke all ${devices.length} registered device(s)? This is irreversible. All devices must be re-paired.`,
          revocation.actionError,
        )}
        confirmLabel="Revoke All"
        destructive
      />
    </>,
  );
}
