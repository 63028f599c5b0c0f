import { useCallback, useEffect, useRef, useState } from "react";
import { toApiError } from "../../api/apiClient";
import {
  shieldProfilesList,
  shieldSessionDelete,
  shieldSessionGet,
  shieldSessionsList,
  shieldSessionStatus,
  type ShieldId,
  type ShieldProfile,
  type ShieldSession,
  type ShieldSessionStatus,
} from "../../api/shieldApi";
import { formatTimeAgo } from "./formatTimeAgo";
import { useLatestOnly } from "../../api/useLatestOnly";
import { LoadFailure, type LoadFailureProps } from "../../ui";
import s from "./shield.module.css";
import { TableCard } from "./TableCard";

/** What a failed open of one session names in its message. */
const OPEN_FAILED = "the session";

const statusBadge = (status: string) => (status === "active" ? s.badgeGreen : s.badgeGray);

/** The kill needs the whole domain typed, in any letter case; nothing is trimmed. */
export function killConfirmed(typed: string, domain: string): boolean {
  return typed.toLowerCase() === domain.toLowerCase();
}

export default function ShieldSessionsPage() {
  const [sessions, setSessions] = useState<ShieldSession[]>([]);
  const [profiles, setProfiles] = useState<ShieldProfile[]>([]);
  const [profileFilter, setProfileFilter] = useState<ShieldId | null>(null);
  const [search, setSearch] = useState("");
  const [loading, setLoading] = useState(true);
  const [detail, setDetail] = useState<ShieldSession | null>(null);
  // The session the detail view shows now, for answers that arrive after the
  // user may have gone back to the list.
  const shownId = useRef<ShieldId | null>(null);
  const [killTarget, setKillTarget] = useState<ShieldSession | null>(null);
  const [killing, setKilling] = useState(false);
  const [failure, setFailure] = useState<LoadFailureProps | null>(null);
  const begin = useLatestOnly();

  const showDetail = (session: ShieldSession | null) => {
    shownId.current = session?.id ?? null;
    setDetail(session);
  };

  const load = useCallback(async () => {
    const isLatest = begin();
    setLoading(true);
    try {
      const [sessionList, profileList] = await Promise.all([shieldSessionsList(profileFilter), shieldProfilesList()]);
      if (!isLatest()) return;
      setSessions(sessionList.sessions);
      setProfiles(profileList.profiles);
      setFailure(null);
    } catch (err) {
      console.error("[Shield] handled", err);
      if (isLatest()) setFailure({ what: "sessions", error: toApiError(err) });
    } finally {
      if (isLatest()) setLoading(false);
    }
  }, [begin, profileFilter]);

  useEffect(() => {
    void load();
    // Leaving the page makes every load under way stale.
    return () => void begin();
  }, [load, begin]);

  const changeStatus = async (id: ShieldId, status: ShieldSessionStatus) => {
    try {
      await shieldSessionStatus(id, status);
    } catch (err) {
      console.error("Status change failed:", err);
      return;
    }
    await load();
    if (shownId.current !== id) return;
    // A session that cannot be read again closes the view.
    const fresh = await shieldSessionGet(id).catch(() => null);
    if (shownId.current === id) showDetail(fresh);
  };

  const openDetail = async (id: ShieldId) => {
    try {
      showDetail(await shieldSessionGet(id));
      // An earlier open that failed is over; a failed list load still stands.
      setFailure((current) => (current?.what === OPEN_FAILED ? null : current));
    } catch (err) {
      console.error("Failed to load detail:", err);
      setFailure({ what: OPEN_FAILED, error: toApiError(err) });
    }
  };

  const kill = async () => {
    if (!killTarget) return;
    setKilling(true);
    try {
      await shieldSessionDelete(killTarget.id);
      setKillTarget(null);
      showDetail(null);
      void load();
    } catch (err) {
      console.error("Kill failed:", err);
    } finally {
      setKilling(false);
    }
  };

  const needle = search.toLowerCase();
  const visible = needle === "" ? sessions : sessions.filter((x) => x.domain.toLowerCase().includes(needle));

  const dialog = killTarget && (
    <KillSessionDialog
      domain={killTarget.domain}
      killing={killing}
      onCancel={() => setKillTarget(null)}
      onConfirm={() => void kill()}
    />
  );

  if (detail) {
    const active = detail.status === "active";
    return (
      <div className={s.page}>
        <div className={s.pageHeader}>
          <div className={s.row}>
            <button type="button" className={s.btnSmOutline} onClick={() => showDetail(null)}>
              ← Back
            </button>
            <h1 className={s.pageTitle} style={{ marginLeft: 8 }}>
              {detail.domain}
            </h1>
            <span className={statusBadge(detail.status)}>{detail.status}</span>
          </div>
          <div className={s.row}>
            {active ? (
              <button type="button" className={s.btnSmOutline} onClick={() => void changeStatus(detail.id, "locked")}>
                Lock
              </button>
            ) : (
              <button type="button" className={s.btnSmPrimary} onClick={() => void changeStatus(detail.id, "active")}>
                Unlock
              </button>
            )}
            <button type="button" className={s.btnSmDanger} onClick={() => setKillTarget(detail)}>
              Kill
            </button>
          </div>
        </div>
        <div className={s.statsGrid} style={{ gridTemplateColumns: "repeat(3, 1fr)" }}>
          <div className={s.statCard}>
            <span className={s.statValue} style={{ fontSize: 22, color: "var(--color-accent)" }}>
              {detail.cookie_count}
            </span>
            <span className={s.statLabel}>Cookies</span>
          </div>
          <div className={s.statCard}>
            <span className={s.muted} style={{ fontSize: 14 }}>
              {formatTimeAgo(detail.captured_at)}
            </span>
            <span className={s.statLabel}>Last Captured</span>
          </div>
          <div className={s.statCard}>
            <span className={s.muted} style={{ fontSize: 14 }}>
              {detail.profile_id ?? "default"}
            </span>
            <span className={s.statLabel}>Profile</span>
          </div>
        </div>
        <div className={s.card}>
          <span className={s.cardTitle}>Session data is encrypted in the vault.</span>
          <span className={s.hint}>Cookie details are only visible when decrypted via the Shield extension.</span>
        </div>
        {dialog}
      </div>
    );
  }

  return (
    <div className={s.page}>
      <div className={s.pageHeader}>
        <div>
          <h1 className={s.pageTitle}>Sessions</h1>
          <p className={s.pageSub}>Protected browser sessions (encrypted cookies)</p>
        </div>
        <div className={s.row}>
          <input
            className={s.input}
            style={{ width: 140, padding: "6px 10px", fontSize: 11 }}
            placeholder="Search..."
            aria-label="Search sessions"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {profiles.map((profile) => (
            <button
              key={profile.id}
              type="button"
              className={profile.id === profileFilter ? s.profileChipActive : s.profileChip}
              aria-pressed={profile.id === profileFilter}
              onClick={() => setProfileFilter((current) => (current === profile.id ? null : profile.id))}
            >
              {profile.icon || "👤"} {profile.name}
            </button>
          ))}
        </div>
      </div>
      {failure && <LoadFailure {...failure} />}
      <TableCard loading={loading} empty={visible.length === 0} emptyText="No sessions found">
        <table className={s.table}>
          <thead>
            <tr>
              <th style={{ width: 24 }} aria-label="State" />
              <th style={{ width: "35%" }}>Domain</th>
              <th>Cookies</th>
              <th>Status</th>
              <th>Captured</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {visible.map((session) => (
              <tr
                key={session.id}
                data-session={session.domain}
                style={{ cursor: "pointer" }}
                onClick={() => void openDetail(session.id)}
              >
                <td>
                  <span className={session.status === "active" ? s.dotGreen : s.dotGray} />
                </td>
                <td className={s.mono}>{session.domain}</td>
                <td>{session.cookie_count}</td>
                <td>
                  <span className={statusBadge(session.status)}>{session.status}</span>
                </td>
                <td className={s.muted}>{formatTimeAgo(session.captured_at)}</td>
                <td onClick={(e) => e.stopPropagation()}>
                  <div className={s.row}>
                    {session.status === "active" ? (
                      <button
                        type="button"
                        className={s.btnSmOutline}
                        onClick={() => void changeStatus(session.id, "locked")}
                      >
                        Lock
                      </button>
                    ) : (
                      <>
                        <button
                          type="button"
                          className={s.btnSmPrimary}
                          onClick={() => void changeStatus(session.id, "active")}
                        >
                          Unlock
                        </button>
                        <button type="button" className={s.btnSmDanger} onClick={() => setKillTarget(session)}>
                          Kill
                        </button>
                      </>
                    )}
                  </div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </TableCard>
      {dialog}
    </div>
  );
}

interface KillSessionDialogProps {
  domain: string;
  killing: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

function KillSessionDialog({ domain, killing, onCancel, onConfirm }: KillSessionDialogProps) {
  const [typed, setTyped] = useState("");
  return (
    <div className={s.overlay} role="dialog" aria-modal="true" aria-labelledby="shield-kill-title">
      <div className={s.dialog} style={{ borderColor: "var(--color-error-subtle)" }}>
        <div className={s.dialogIcon}>💀</div>
        <h2 id="shield-kill-title" className={s.dialogTitle} style={{ color: "var(--color-error)" }}>
          Kill Session
        </h2>
        <p className={s.dialogText}>
          This will permanently delete <b>{domain}</b> from both your browser and vault. This cannot be undone.
        </p>
        <div className={s.formGroup}>
          <label className={s.label} htmlFor="shield-kill-confirm">
            Type <code className={s.mono} style={{ color: "var(--color-error)" }}>{domain}</code> to confirm
          </label>
          <input
            id="shield-kill-confirm"
            className={s.input}
            style={{ borderColor: "var(--color-error-subtle)" }}
            placeholder={domain}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
        </div>
        <div className={s.dialogActions}>
          <button type="button" className={s.btnOutline} disabled={killing} onClick={onCancel}>
            Cancel
          </button>
          <button
            type="button"
            className={s.btnDanger}
            disabled={killing || !killConfirmed(typed, domain)}
            onClick={onConfirm}
          >
            {killing ? "Killing..." : "Kill Permanently"}
          </button>
        </div>
      </div>
    </div>
  );
}
