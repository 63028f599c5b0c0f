import {
  CircleArrowUp,
  Cloud,
  CloudOff,
  Database,
  Download,
  RefreshCw,
  ShieldCheck,
  Trash2,
  User,
} from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { deletionNotice } from "../../api/accountDeletion";
import { downloadText } from "../../api/download";
import { cloudPlans, cloudStatus, cloudUsage, exportData } from "../../api/commandsApi";
import { getWalletAddresses } from "../../api/grantsApi";
import { useCommandQuery } from "../../api/useCommandQuery";
import { useSession, useSignOut } from "../../shell/SessionMachine";
import { Badge } from "../../ui/Badge";
import { CopyButton } from "../../ui/CopyButton";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailure } from "../../ui/LoadFailure";
import frame from "../../ui/Page.module.css";
import { PageSection } from "../../ui/PageSection";
import { Skeleton } from "../../ui/Skeleton";
import { useToast } from "../../ui/Toast";
import type { AddressesResponse } from "../../api/types";
import { CloudSecurityItem, UsageItem } from "./CloudItems";
import styles from "./CloudPage.module.css";
import { CloudStatusCard, CloudStatusSkeleton } from "./CloudStatusCard";
import { DeletePanel } from "./DeletePanel";
import { exportFileName, planCardsOf, usageFiguresOf } from "./records";
import { useDeletePanel } from "./useDeletePanel";

const SECURITY: readonly { positive: boolean; text: string }[] = [
  { positive: true, text: "Secrets encrypted with AES-256-GCM (cloud can't decrypt)" },
  { positive: true, text: "ZoRV keys bound to your wallet + device" },
  { positive: false, text: "Real credentials never leave the cloud Worker (V8 isolate)" },
  { positive: false, text: "Passwords never stored (PBKDF2 hashed client-side)" },
];

export default function CloudPage() {
  const status = useCommandQuery(cloudStatus);
  const usage = useCommandQuery(cloudUsage);
  const plans = useCommandQuery(cloudPlans);
  const [address, setAddress] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const session = useSession();
  const { toast } = useToast();
  const exportAccount = async () => {
    try {
      await downloadText(exportFileName(), JSON.stringify(await exportData(), null, 2), "application/json");
    } catch {
      toast("error", "Failed to export data");
    }
  };

  const signOut = useSignOut();
  const panel = useDeletePanel(session?.username ?? "", (result) => signOut(deletionNotice(result)));

  useEffect(() => {
    getWalletAddresses<AddressesResponse>().then(
      (answer) => setAddress(answer?.addresses?.[0]?.address ?? null),
      () => undefined,
    );
  }, []);

  const refresh = async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      await status.refetch();
    } finally {
      setRefreshing(false);
    }
  };

  const page = (content: ReactNode) => (
    <div className={styles.page}>
      <h1 className={frame.title}>Cloud Wallet</h1>
      {content}
    </div>
  );

  // Until the first answer the page has nothing to tell: it shows the
  // loading view from the start rather than an empty page.
  if (!status.data && (status.isLoading || !status.error)) {
    return page(
      <div className={styles.loading} aria-busy="true" aria-label="Loading cloud status">
        <CloudStatusSkeleton />
        <Skeleton variant="block" height="120px" />
      </div>,
    );
  }
  if (!status.data && status.error) {
    return page(
      <EmptyState
        icon={CloudOff}
        title="Unable to check cloud status"
        description={status.error.message}
        action={{ label: "Retry", onClick: () => void status.refetch() }}
      />,
    );
  }
  if (status.data?.status !== "ok") {
    return page(
      <EmptyState
        icon={Cloud}
        title="Cloud wallet unavailable"
        description="The cloud service is currently unavailable."
        action={{ label: "Retry", onClick: () => void status.refetch() }}
      />,
    );
  }

  const currentTier = usage.data?.tier ?? "free";
  const figures = usageFiguresOf(usage.data);

  return page(
    <>
      <section className={frame.section} aria-label="Cloud status">
        <CloudStatusCard status={status.data} />
      </section>

      {address && (
        <PageSection icon={User} title="Wallet Address">
          <div className={styles.card}>
            <div className={styles.addressRow}>
              <code className={styles.address}>{address}</code>
              <CopyButton value={address} label="Copy wallet address" />
            </div>
          </div>
          <p className={styles.hint}>Share this address so others can grant you access to their ZoRV keys.</p>
        </PageSection>
      )}

      {figures ? (
        <PageSection icon={Database} title="Usage" extra={<Badge>{currentTier}</Badge>}>
          <div className={styles.usageGrid}>
            <UsageItem label="Secrets" value={figures.secrets} limit={figures.secrets_limit} />
            <UsageItem label="Tokens" value={figures.tokens} limit={figures.tokens_limit} />
            <UsageItem label="Requests today" value={figures.requests_today} limit={figures.requests_limit} />
            <UsageItem label="Remaining" value={figures.requests_remaining} />
          </div>
        </PageSection>
      ) : (
        !usage.data &&
        usage.error && (
          <PageSection icon={Database} title="Usage">
            <LoadFailure what="usage" error={usage.error} />
          </PageSection>
        )
      )}

      {!plans.data && plans.error && (
        <PageSection icon={CircleArrowUp} title="Plans">
          <LoadFailure what="plans" error={plans.error} />
        </PageSection>
      )}
      {plans.data && (
        <PageSection icon={CircleArrowUp} title="Plans">
          <ul className={styles.plans}>
            {planCardsOf(plans.data).map((plan, index) => {
              const current = plan.tier === currentTier;
              return (
                <li
                  key={`${index}:${plan.tier}`}
                  className={current ? `${styles.plan} ${styles.currentPlan}` : styles.plan}
                  data-plan={plan.tier}
                  data-current={current || undefined}
                >
                  <span className={styles.planTier}>{plan.tier}</span>
                  <span className={styles.planPrice}>{plan.price}</span>
                  {current && <Badge variant="success">current</Badge>}
                </li>
              );
            })}
          </ul>
        </PageSection>
      )}

      <PageSection icon={ShieldCheck} title="Security">
        <ul className={styles.security}>
          {SECURITY.map((item) => (
            <CloudSecurityItem key={item.text} {...item} />
          ))}
        </ul>
      </PageSection>

      <PageSection title="Actions">
        <div className={styles.actions}>
          <button type="button" className={styles.button} disabled={refreshing} onClick={() => void refresh()}>
            <RefreshCw size={14} aria-hidden="true" className={refreshing ? frame.spinning : undefined} />
            {refreshing ? "Refreshing..." : "Refresh Status"}
          </button>
          <button type="button" className={styles.button} onClick={() => void exportAccount()}>
            <Download size={14} aria-hidden="true" /> Export Data (GDPR)
          </button>
          <button type="button" className={`${styles.button} ${styles.danger}`} onClick={panel.show}>
            <Trash2 size={14} aria-hidden="true" /> Delete Account
          </button>
        </div>
      </PageSection>

      {panel.open && <DeletePanel panel={panel} />}
    </>,
  );
}
