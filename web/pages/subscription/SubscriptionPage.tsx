import { Calendar, Check, CircleAlert, Coins, CreditCard, ExternalLink, Gauge, Key, Zap } from "lucide-react";
import { useEffect, useRef, useState, type ComponentType } from "react";
import { messageOr } from "../../api/apiClient";
import { cloudUsage, getSubscription, upgradeTier } from "../../api/commandsApi";
import { openExternal, refusalOf } from "../../api/openExternal";
import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";
import { useCommandQuery } from "../../api/useCommandQuery";
import { Badge } from "../../ui/Badge";
import { LoadingFrame } from "../../ui/LoadingFrame";
import { Skeleton } from "../../ui/Skeleton";
import page from "../account/AccountPages.module.css";
import {
  cardFoot,
  countOf,
  formatUsage,
  limitsOf,
  planCatalog,
  tierBadgeVariant,
  usageBarLevel,
  usagePercent,
} from "./plans";
import styles from "./SubscriptionPage.module.css";

function periodDate(text: string | null | undefined): string {
  if (!text) return "--";
  const time = parseServiceTime(text);
  return time === null ? UNREADABLE_TIME : new Date(time).toLocaleDateString();
}

function UsageRow(props: { icon: ComponentType<{ size?: number }>; label: string; value: number; limit: number }) {
  const Icon = props.icon;
  const percent = usagePercent(props.value, props.limit);
  return (
    <div className={styles.usageRow}>
      <div className={page.row}>
        <span className={page.rowLabel}>
          <Icon size={14} />
          {props.label}
        </span>
        <span>{formatUsage(props.value, props.limit)}</span>
      </div>
      {props.limit !== -1 && (
        <div className={styles.track}>
          <div
            className={styles.bar}
            role="meter"
            aria-label={props.label}
            aria-valuenow={percent}
            aria-valuemin={0}
            aria-valuemax={100}
            data-level={usageBarLevel(percent)}
            style={{ width: `${percent}%` }}
          />
        </div>
      )}
    </div>
  );
}

export default function SubscriptionPage() {
  const query = useCommandQuery(getSubscription);
  const [usage, setUsage] = useState<unknown>(undefined);
  const [usageLoading, setUsageLoading] = useState(true);
  const [upgrading, setUpgrading] = useState<string | null>(null);
  const [upgradeError, setUpgradeError] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    cloudUsage()
      .then(
        (answer) => mounted.current && setUsage(answer.usage),
        () => undefined,
      )
      .finally(() => mounted.current && setUsageLoading(false));
    return () => {
      mounted.current = false;
    };
  }, []);

  const upgrade = async (tier: string) => {
    if (upgrading !== null) return;
    setUpgrading(tier);
    setUpgradeError(null);
    try {
      const answer = await upgradeTier(tier);
      const refusal = answer.checkout_url ? refusalOf(answer.checkout_url) : null;
      if (refusal !== null) {
        if (mounted.current) setUpgradeError(`Could not open the checkout page. ${refusal}.`);
      } else if (answer.checkout_url) {
        await openExternal(answer.checkout_url);
      }
    } catch (reason) {
      if (mounted.current) setUpgradeError(messageOr(reason, "Failed to start upgrade."));
    } finally {
      if (mounted.current) setUpgrading(null);
    }
  };

  const header = (
    <header className={page.header}>
      <h2 className={page.title}>Subscription</h2>
    </header>
  );
  if (query.isLoading) {
    return <LoadingFrame className={page.page} header={header} placeholderHeight="400px" />;
  }
  if (query.error && !query.data) {
    const failure = { message: "Failed to load subscription.", onRetry: () => void query.refetch() };
    return <LoadingFrame className={page.page} header={header} failure={failure} />;
  }

  const data = query.data;
  const tier = data?.tier ?? "free";
  const limits = limitsOf(tier);
  const planName = data?.plan?.name || tier.charAt(0).toUpperCase() + tier.slice(1);
  const subscription = data?.subscription;

  return (
    <div className={page.page}>
      {header}
      {upgradeError && (
        <div role="alert" className={page.alert}>
          <CircleAlert size={16} />
          <span>{upgradeError}</span>
        </div>
      )}

      <section className={page.card}>
        <div className={styles.planSection}>
          <span className={styles.planIcon}>
            <CreditCard size={20} />
          </span>
          <div className={styles.planMain}>
            <div className={styles.planName}>
              {planName}
              <Badge variant={tierBadgeVariant(tier)}>{tier}</Badge>
            </div>
            <div>
              {tier === "free" ? (
                "Free"
              ) : (
                <>
                  ${data?.price ?? "--"}
                  {data?.plan?.interval && <span className={styles.interval}> / {data.plan.interval}</span>}
                </>
              )}
            </div>
          </div>
          {subscription && (
            <Badge variant={subscription.status === "active" ? "success" : "warning"}>{subscription.status}</Badge>
          )}
        </div>
        {subscription && (
          <div className={`${styles.periodLine} ${page.muted}`}>
            <Calendar size={14} />
            {`${periodDate(subscription.current_period_start)} – ${periodDate(subscription.current_period_end)}`}
          </div>
        )}
      </section>

      <section className={page.group}>
        <h3 className={page.groupTitle}>Usage</h3>
        {usageLoading ? (
          <Skeleton variant="block" height="120px" />
        ) : (
          <div className={page.card}>
            <UsageRow icon={Gauge} label="Requests today" value={countOf(usage, "requests_today")} limit={limits.requests} />
            <UsageRow icon={Key} label="Secrets" value={countOf(usage, "secrets")} limit={limits.secrets} />
            <UsageRow icon={Coins} label="API tokens" value={countOf(usage, "tokens")} limit={limits.tokens} />
          </div>
        )}
      </section>

      <section className={page.group}>
        <h3 className={page.groupTitle}>Plans</h3>
        <div className={styles.cards}>
          {planCatalog.map((card) => {
            const foot = cardFoot(card.tier, tier);
            return (
              <div key={card.tier} className={styles.planCard} data-current={foot === "active"} aria-label={card.name} role="group">
                {foot === "active" && <span className={styles.pill}>Current Plan</span>}
                <div className={styles.cardName}>{card.name}</div>
                <div className={styles.cardPrice}>
                  {card.price === 0 ? (
                    "Free"
                  ) : (
                    <>
                      ${card.price}
                      <span className={styles.period}>/{card.period}</span>
                    </>
                  )}
                </div>
                <ul className={styles.features}>
                  {card.features.map((feature) => (
                    <li key={feature}>
                      <Check size={12} className={styles.featureCheck} />
                      {feature}
                    </li>
                  ))}
                </ul>
                {foot === "active" && (
                  <div className={styles.active}>
                    <Check size={14} />
                    Active
                  </div>
                )}
                {foot === "included" && (
                  <button type="button" className={page.secondary} disabled>
                    Included
                  </button>
                )}
                {foot === "upgrade" && (
                  <button
                    type="button"
                    className={page.primary}
                    disabled={upgrading !== null}
                    onClick={() => void upgrade(card.tier)}
                  >
                    <Zap size={14} />
                    {upgrading === card.tier ? "Redirecting..." : "Upgrade"}
                    <ExternalLink size={12} />
                  </button>
                )}
              </div>
            );
          })}
        </div>
      </section>
    </div>
  );
}
