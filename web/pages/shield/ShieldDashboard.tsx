import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { toApiError, type ApiError } from "../../api/apiClient";
import { getSession } from "../../api/authApi";
import {
  shieldActivate,
  shieldAuditList,
  shieldCredentialsList,
  shieldPairCode,
  shieldSessionsList,
  shieldSessionStatus,
  type ShieldActivation,
  type ShieldAuditEvent,
  type ShieldSession,
} from "../../api/shieldApi";
import { CopyButton, LoadFailure } from "../../ui";
import { formatTimeAgo } from "./formatTimeAgo";
import { PAIR_MAX_TICKS, PAIR_POLL_MS, openInBrowser, pairingAddress } from "./pairing";
import { badgeOf, dashboardActionColors, scoreColor, securityScore } from "./shieldFigures";
import s from "./shield.module.css";

const RECENT_EVENTS = 5;

export const PAIR_TIMEOUT_TEXT = "Extension did not connect. Open the Shield extension popup and confirm your password.";

/** The outcome of locking every active session, for the words shown after it. */
export function lockAllOutcome(sent: number, failed: number): { reload: boolean; error: string | null } {
  if (failed === 0) return { reload: true, error: null };
  if (failed === sent) return { reload: false, error: "Lock All failed" };
  return { reload: true, error: `Lock All locked ${sent - failed} of ${sent} sessions; ${failed} failed` };
}

export default function ShieldDashboard() {
  const navigate = useNavigate();
  const [sessions, setSessions] = useState<ShieldSession[]>([]);
  const [credentialTotal, setCredentialTotal] = useState(0);
  const [events, setEvents] = useState<ShieldAuditEvent[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Set when the page cannot tell a paired account's state: its activation
  // or, once paired, its lists failed to load.
  const [failure, setFailure] = useState<ApiError | null>(null);
  const [dataLoaded, setDataLoaded] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [locking, setLocking] = useState(false);
  const [hasKey, setHasKey] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [handOff, setHandOff] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const pairRun = useRef(0);
  const keyFound = useRef(false);
  const alive = useRef(true);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setFailure(null);
    let activation: ShieldActivation | null = null;
    try {
      activation = await shieldActivate();
      if (!alive.current) return;
      setHasKey(activation.has_shield_key);
      const [sessionList, credentialList, audit] = await Promise.all([
        shieldSessionsList(),
        shieldCredentialsList(),
        shieldAuditList({ limit: RECENT_EVENTS }),
      ]);
      if (!alive.current) return;
      setSessions(sessionList.sessions);
      setCredentialTotal(credentialList.total);
      setEvents(audit.events);
      setDataLoaded(true);
    } catch (err) {
      console.error("[Shield] handled", err);
      if (!alive.current) return;
      setDataLoaded(false);
      // An account known not to be paired is offered the pairing whatever
      // its lists do; any other failure would pass for an unpaired account.
      if (activation?.has_shield_key !== false) setFailure(toApiError(err));
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
      stopTimer();
    };
  }, [load, stopTimer]);

  const reloadLists = useCallback(async () => {
    const [sessionList, credentialList] = await Promise.all([shieldSessionsList(), shieldCredentialsList()]);
    if (!alive.current) return;
    setSessions(sessionList.sessions);
    setCredentialTotal(credentialList.total);
  }, []);

  const poll = useCallback(
    async (run: number, tick: number) => {
      let found = false;
      try {
        const activation = await shieldActivate();
        found = activation.has_shield_key;
      } catch (err) {
        console.error("[Shield] keep polling", err);
      }
      if (!alive.current) return;
      if (found) {
        keyFound.current = true;
        stopTimer();
        setWaiting(false);
        setHasKey(true);
        setDataLoaded(true);
        try {
          await reloadLists();
        } catch (err) {
          console.error("[Shield] keep polling", err);
          if (alive.current) setFailure(toApiError(err));
        }
        return;
      }
      if (tick > PAIR_MAX_TICKS && run === pairRun.current && !keyFound.current) {
        setWaiting(false);
        setError(PAIR_TIMEOUT_TEXT);
      }
    },
    [reloadLists, stopTimer],
  );

  const startPairing = async () => {
    let code: string;
    try {
      const session = await getSession();
      if (!session?.api_token) {
        setError("Not logged in");
        return;
      }
      setError(null);
      setHandOff(null);
      setWaiting(true);
      code = (await shieldPairCode()).code;
    } catch (err) {
      console.error("Pair failed:", err);
      if (alive.current) {
        setWaiting(false);
        setError("Failed to open pairing URL");
      }
      return;
    }
    const address = pairingAddress(code);
    // The browser hand-off may be refused; the user can still paste the address.
    if (!(await openInBrowser(address)) && alive.current) setHandOff(address);
    if (!alive.current) return;
    stopTimer();
    const run = ++pairRun.current;
    keyFound.current = false;
    let ticks = 0;
    timer.current = setInterval(() => {
      ticks += 1;
      // The 31st poll is the last; its answer decides whether the pairing timed out.
      if (ticks > PAIR_MAX_TICKS) stopTimer();
      void poll(run, ticks);
    }, PAIR_POLL_MS);
  };

  const lockAll = async () => {
    setLocking(true);
    try {
      const fresh = await shieldSessionsList();
      const active = fresh.sessions.filter((session) => session.status === "active");
      const results = await Promise.allSettled(active.map((session) => shieldSessionStatus(session.id, "locked")));
      const failures = results.filter((r) => r.status === "rejected");
      failures.forEach((f) => console.error("Lock All failed:", (f as PromiseRejectedResult).reason));
      const outcome = lockAllOutcome(active.length, failures.length);
      if (outcome.reload) await reloadLists();
      if (alive.current) setError(outcome.error);
    } catch (err) {
      console.error("Lock All failed:", err);
      if (alive.current) setError("Lock All failed");
    } finally {
      if (alive.current) {
        setLocking(false);
        setDialogOpen(false);
      }
    }
  };

  const activeCount = useMemo(() => sessions.filter((x) => x.status === "active").length, [sessions]);
  const lockedCount = useMemo(() => sessions.filter((x) => x.status === "locked").length, [sessions]);
  const score = useMemo(() => securityScore(sessions), [sessions]);

  if (loading) {
    return (
      <div className={s.page}>
        <div className={s.center}>
          <span className={s.muted}>Loading Shield...</span>
        </div>
      </div>
    );
  }

  if (failure) {
    return (
      <div className={s.page}>
        <div className={s.pageHeader}>
          <DashboardTitle />
        </div>
        <LoadFailure what="Shield" error={failure} onRetry={() => void load()} />
      </div>
    );
  }

  if (!hasKey || sessions.length === 0) {
    return (
      <Onboarding
        waiting={waiting}
        error={error}
        handOff={handOff}
        onConnect={() => void startPairing()}
      />
    );
  }

  return (
    <div className={s.page}>
      <div className={s.pageHeader}>
        <DashboardTitle />
        <div className={s.row}>
          {dataLoaded && <span className={s.badgeGreen}>Extension Connected</span>}
          <button type="button" className={s.btnSmDanger} onClick={() => setDialogOpen(true)}>
            Lock All
          </button>
        </div>
      </div>
      {error && (
        <p className={s.hint} role="alert" style={{ color: "var(--color-error)", margin: 0 }}>
          {error}
        </p>
      )}
      <div className={s.statsGrid}>
        <Stat value={activeCount} color="var(--color-success)" label="Active Sessions" />
        <Stat value={lockedCount} color="var(--color-text-tertiary)" label="Locked" />
        <Stat value={credentialTotal} color="var(--color-accent)" label="Saved Passwords" />
        <div className={s.statCard}>
          <ScoreRing score={score} />
          <span className={s.statLabel}>Security Score</span>
        </div>
      </div>
      <div className={s.card}>
        <div className={s.rowBetween}>
          <span className={s.cardTitle}>Recent Activity</span>
          <button type="button" className={s.btnSmOutline} onClick={() => navigate("/shield-audit")}>
            View All
          </button>
        </div>
        {events.length === 0 ? (
          <div className={s.muted} style={{ textAlign: "center", padding: "12px 0" }}>
            No activity yet
          </div>
        ) : (
          <table className={s.table}>
            <thead>
              <tr>
                <th>Action</th>
                <th>Site</th>
                <th>Time</th>
              </tr>
            </thead>
            <tbody>
              {events.map((event) => (
                <tr key={event.id}>
                  <td>
                    <span className={s[badgeOf(dashboardActionColors, event.action)]}>{event.action}</span>
                  </td>
                  <td className={s.mono}>{event.domain ?? "—"}</td>
                  <td className={s.muted}>{formatTimeAgo(event.created_at)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      {dialogOpen && (
        <LockAllDialog
          count={activeCount}
          locking={locking}
          onCancel={() => setDialogOpen(false)}
          onConfirm={() => void lockAll()}
        />
      )}
    </div>
  );
}

function Stat({ value, color, label }: { value: number; color: string; label: string }) {
  return (
    <div className={s.statCard}>
      <span className={s.statValue} style={{ color }}>
        {value}
      </span>
      <span className={s.statLabel}>{label}</span>
    </div>
  );
}

export function ScoreRing({ score }: { score: number }) {
  const color = scoreColor(score);
  return (
    <div className={s.scoreRing} style={{ borderColor: color }}>
      <span className={s.scoreValue} style={{ color }}>
        {score}
      </span>
      <span className={s.scoreLabel}>/ 10</span>
    </div>
  );
}

interface OnboardingProps {
  waiting: boolean;
  error: string | null;
  handOff: string | null;
  onConnect: () => void;
}

function Onboarding({ waiting, error, handOff, onConnect }: OnboardingProps) {
  return (
    <div className={s.page}>
      <div className={s.center}>
        <div className={s.centerIcon}>🛡️</div>
        <h1 className={s.pageTitle}>Shield</h1>
        <p className={s.hint} style={{ maxWidth: 400, textAlign: "center", margin: 0 }}>
          Protect your browser sessions with zero-knowledge encryption. Lock, unlock, and transfer sessions across
          devices.
        </p>
        <button
          type="button"
          className={s.btnPrimary}
          style={{ maxWidth: 320, padding: "14px 24px", fontSize: 14 }}
          disabled={waiting}
          onClick={onConnect}
        >
          {waiting ? "Waiting for extension..." : "Connect Shield Extension"}
        </button>
        {error && (
          <p className={s.hint} role="alert" style={{ color: "var(--color-error)", margin: 0 }}>
            {error}
          </p>
        )}
        {handOff && (
          <div className={s.row} data-testid="pairing-address">
            <span className={s.hint}>The browser did not open. Open this address in it:</span>
            <code className={s.mono}>{handOff}</code>
            <CopyButton value={handOff} label="Copy the pairing address" />
          </div>
        )}
        <p className={s.hint} style={{ margin: 0 }}>
          {waiting ? "Open the Shield extension and confirm your password" : "Opens Chrome and links your wallet session"}
        </p>
        <div className={s.card} style={{ textAlign: "left", maxWidth: 420, marginTop: 8 }}>
          <span className={s.cardTitle}>How it works</span>
          <div className={s.hint} style={{ lineHeight: 1.8 }}>
            <HowStep n="1." text=" Install the extension above" />
            <HowStep n="2." text=" Shield auto-detects your wallet login — no separate sign-in" />
            <HowStep n="3." text={' Click "Protect" on any site to encrypt its session'} />
            <HowStep n="4." text={' "Lock All" wipes your browser. Unlock restores everything.'} />
          </div>
        </div>
      </div>
    </div>
  );
}

function HowStep({ n, text }: { n: string; text: string }) {
  return (
    <div>
      <b style={{ color: "var(--color-text-primary)" }}>{n}</b>
      {text}
    </div>
  );
}

interface LockAllDialogProps {
  count: number;
  locking: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

function LockAllDialog({ count, locking, onCancel, onConfirm }: LockAllDialogProps) {
  return (
    <div className={s.overlay} role="dialog" aria-modal="true" aria-labelledby="shield-lock-all-title">
      <div className={s.dialog}>
        <div className={s.dialogIcon}>🔒</div>
        <h2 id="shield-lock-all-title" className={s.dialogTitle} style={{ color: "var(--color-error)" }}>
          Lock All Sessions
        </h2>
        <p className={s.dialogText}>
          This will save all cookies to your vault, then <b>wipe your entire browser</b> — cookies, cache,
          localStorage, history. All {count} active sessions will be locked.
        </p>
        <p className={s.dialogHint}>You can unlock them anytime from the extension.</p>
        <div className={s.dialogActions}>
          <button type="button" className={s.btnOutline} disabled={locking} onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className={s.btnDanger} disabled={locking} onClick={onConfirm}>
            {locking ? "Locking..." : "Lock Everything"}
          </button>
        </div>
      </div>
    </div>
  );
}

function DashboardTitle() {
  return (
    <div>
      <h1 className={s.pageTitle}>Shield</h1>
      <p className={s.pageSub}>Browser identity management</p>
    </div>
  );
}
