import { useEffect, useState } from "react";
import { toApiError, type ApiError } from "../../api/apiClient";
import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";
import { shieldAuditList, type ShieldAuditEvent } from "../../api/shieldApi";
import { useLatestOnly } from "../../api/useLatestOnly";
import { LoadFailure } from "../../ui";
import { auditActionColors, badgeOf } from "./shieldFigures";
import s from "./shield.module.css";
import { TableCard } from "./TableCard";

export const AUDIT_PAGE_SIZE = 50;

const ACTION_CHOICES: readonly [string, string][] = [
  ["", "All actions"],
  ["protect", "protect"],
  ["lock", "lock"],
  ["unlock", "unlock"],
  ["kill", "kill"],
  ["agent_browse", "agent"],
  ["password_capture", "password"],
];

/** Today's events show the time with seconds; older ones the short date and the time. */
export function formatAuditTime(text: string, now = new Date()): string {
  const time = parseServiceTime(text);
  if (time === null) return UNREADABLE_TIME;
  const date = new Date(time);
  if (date.toDateString() === now.toDateString()) {
    return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  }
  const day = date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  return `${day} ${date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })}`;
}

export default function ShieldAuditPage() {
  const [events, setEvents] = useState<ShieldAuditEvent[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [action, setAction] = useState("");
  const [domain, setDomain] = useState("");
  const [offset, setOffset] = useState(0);
  const [failure, setFailure] = useState<ApiError | null>(null);
  const begin = useLatestOnly();

  useEffect(() => {
    const isLatest = begin();
    setLoading(true);
    shieldAuditList({
      action: action || undefined,
      domain: domain || undefined,
      limit: AUDIT_PAGE_SIZE,
      offset,
    })
      .then((answer) => {
        if (!isLatest()) return;
        setEvents(answer.events);
        setTotal(answer.total);
        setFailure(null);
      })
      .catch((err: unknown) => {
        console.error("[Shield] handled", err);
        if (isLatest()) setFailure(toApiError(err));
      })
      .finally(() => {
        if (isLatest()) setLoading(false);
      });
    return () => void begin();
  }, [begin, action, domain, offset]);

  const last = Math.min(offset + AUDIT_PAGE_SIZE, total);

  return (
    <div className={s.page}>
      <div className={s.pageHeader}>
        <div>
          <h1 className={s.pageTitle}>Audit Log</h1>
          <p className={s.pageSub}>Every action is logged and timestamped</p>
        </div>
        <div className={s.row}>
          <select
            className={s.select}
            style={{ width: 120, padding: "6px 24px 6px 10px", fontSize: 11 }}
            aria-label="Action"
            value={action}
            onChange={(e) => {
              setAction(e.target.value);
              setOffset(0);
            }}
          >
            {ACTION_CHOICES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
          <input
            className={s.input}
            style={{ width: 160, padding: "6px 10px", fontSize: 11 }}
            placeholder="Filter by domain..."
            aria-label="Domain"
            value={domain}
            onChange={(e) => {
              setDomain(e.target.value);
              setOffset(0);
            }}
          />
        </div>
      </div>
      {failure && <LoadFailure what="audit events" error={failure} />}
      <TableCard loading={loading} empty={events.length === 0} emptyText="No audit events">
        <table className={s.table}>
          <thead>
            <tr>
              <th>Time</th>
              <th>Action</th>
              <th>Domain</th>
              <th>Profile</th>
              <th>Actor</th>
            </tr>
          </thead>
          <tbody>
            {events.map((event) => (
              <tr key={event.id} data-audit-action={event.action}>
                <td className={s.muted}>{formatAuditTime(event.created_at)}</td>
                <td>
                  <span className={s[badgeOf(auditActionColors, event.action)]}>{event.action}</span>
                </td>
                <td className={s.mono}>{event.domain ?? "—"}</td>
                <td>{event.profile_id ?? "—"}</td>
                <td className={s.muted}>{event.actor}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </TableCard>
      {total > AUDIT_PAGE_SIZE && (
        <div className={s.row} style={{ justifyContent: "center" }}>
          <button
            type="button"
            className={s.btnSmOutline}
            disabled={offset === 0}
            onClick={() => setOffset((o) => Math.max(0, o - AUDIT_PAGE_SIZE))}
          >
            Prev
          </button>
          <span className={s.muted} data-testid="audit-range">
            {offset + 1}–{last} of {total}
          </span>
          <button
            type="button"
            className={s.btnSmOutline}
            disabled={offset + AUDIT_PAGE_SIZE >= total}
            onClick={() => setOffset((o) => o + AUDIT_PAGE_SIZE)}
          >
            Next
          </button>
        </div>
      )}
    </div>
  );
}
