import { Badge } from "../../ui/Badge";
import { Skeleton } from "../../ui/Skeleton";
import { StatusDot } from "../../ui/StatusDot";
import styles from "./CloudPage.module.css";
import type { HealthResponse } from "../../api/commandsApi";

const PAID_TIERS = new Set(["pro", "team"]);

export function CloudStatusCard({ status }: { status: HealthResponse }) {
  const connected = status.status === "ok";
  return (
    <div className={styles.card} data-testid="cloud-status">
      <div className={styles.cardHeader}>
        <span className={styles.connection}>
          <StatusDot
            status={connected ? "healthy" : "inactive"}
            pulse={connected}
            label={connected ? "Cloud connected" : "Cloud disconnected"}
          />
          <span className={connected ? styles.connected : styles.disconnected}>
            {connected ? "Connected" : "Disconnected"}
          </span>
        </span>
        <Badge variant={PAID_TIERS.has(status.tier.toLowerCase()) ? "success" : "default"}>{status.tier}</Badge>
      </div>
      <dl className={styles.rows}>
        <div className={styles.row}>
          <dt>URL</dt>
          <dd className={styles.mono}>—</dd>
        </div>
        <div className={styles.row}>
          <dt>Tier</dt>
          <dd>{status.tier}</dd>
        </div>
        <div className={styles.row}>
          <dt>Mode</dt>
          <dd>Cloud-native (always synced)</dd>
        </div>
      </dl>
    </div>
  );
}

export function CloudStatusSkeleton() {
  return (
    <div className={styles.card} aria-hidden="true">
      <div className={styles.cardHeader}>
        <Skeleton width="120px" height="14px" />
        <Skeleton width="48px" height="20px" />
      </div>
      <div className={styles.skeletonRows}>
        <Skeleton height="14px" />
        <Skeleton height="14px" />
        <Skeleton height="14px" />
      </div>
    </div>
  );
}
