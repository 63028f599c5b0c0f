import { CheckSquare, Globe, Mail, Pause, Play, ShieldCheck, Square, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import type { MailAlias, MailBreach, MailEmail, MailId } from "../../api/mailApi";
import { EmptyState } from "../../ui/EmptyState";
import { aliasColor, aliasDayCounts, avatarLetter, domainChips, sparkHeights } from "./mailLogic";
import styles from "./MailPage.module.css";

export function MailSparkline({ counts, color }: { counts: readonly number[]; color: string }) {
  const heights = sparkHeights(counts);
  return (
    <div className={styles.sparkline} title={`Last 7 days: ${counts.join(", ")} emails`} data-testid="sparkline">
      {counts.map((count, index) => (
        <span
          key={index}
          className={styles.sparkBar}
          style={{ height: `${heights[index]}%`, background: count > 0 ? color : "var(--color-border)" }}
        />
      ))}
    </div>
  );
}

interface MailAliasGridProps {
  aliases: readonly MailAlias[];
  breaches: readonly MailBreach[];
  emails: readonly MailEmail[];
  onToggle: (alias: MailAlias) => void;
  onDelete: (alias: MailAlias) => void;
  onViewInbox: (id: MailId) => void;
  onBulkDisable: (ids: readonly MailId[]) => void;
  onBulkDelete: (ids: readonly MailId[], onYes: () => void) => void;
}

export function MailAliasGrid({ aliases, breaches, emails, onToggle, onDelete, onViewInbox, onBulkDisable, onBulkDelete }: MailAliasGridProps) {
  const [selection, setSelection] = useState<MailId[]>([]);
  const [chosenDomain, setChosenDomain] = useState<string | null>(null);
  const dayCounts = useMemo(() => aliasDayCounts(aliases, emails, Date.now()), [aliases, emails]);
  const chips = useMemo(() => domainChips(aliases), [aliases]);
  // A reload can take away the chosen domain's chip (its last alias went, or
  // every other domain did and the chips with it): the filter goes with it,
  // rather than hide aliases with nothing left to undo it.
  if (chosenDomain !== null && !chips.some((chip) => chip.domain === chosenDomain)) setChosenDomain(null);

  if (aliases.length === 0) {
    return (
      <EmptyState
        icon={ShieldCheck}
        title="No aliases yet"
        description="Create your first alias to start protecting your email identity."
      />
    );
  }

  const shown = chosenDomain === null ? aliases : aliases.filter((alias) => alias.domain === chosenDomain);
  const allShownSelected = selection.length === shown.length;
  const toggleSelected = (id: MailId) =>
    setSelection((current) => (current.includes(id) ? current.filter((other) => other !== id) : [...current, id]));

  return (
    <div className={styles.grid}>
      {chips.length > 0 && (
        <div className={styles.chips} role="group" aria-label="Filter by domain">
          <button
            type="button"
            className={chosenDomain === null ? `${styles.chip} ${styles.chipOn}` : styles.chip}
            aria-pressed={chosenDomain === null}
            onClick={() => setChosenDomain(null)}
          >
            All ({aliases.length})
          </button>
          {chips.map(({ domain, count }) => (
            <button
              key={domain}
              type="button"
              className={chosenDomain === domain ? `${styles.chip} ${styles.chipOn}` : styles.chip}
              aria-pressed={chosenDomain === domain}
              onClick={() => setChosenDomain((current) => (current === domain ? null : domain))}
            >
              {domain} ({count})
            </button>
          ))}
        </div>
      )}

      {selection.length > 0 && (
        <div className={styles.bulkBar} role="toolbar" aria-label="Selected aliases">
          <button
            type="button"
            className={styles.iconButton}
            title={allShownSelected ? "Deselect all" : "Select all"}
            aria-label={allShownSelected ? "Deselect all" : "Select all"}
            onClick={() => setSelection(allShownSelected ? [] : shown.map((alias) => alias.id))}
          >
            {allShownSelected ? <CheckSquare size={14} aria-hidden="true" /> : <Square size={14} aria-hidden="true" />}
          </button>
          <span>{selection.length} selected</span>
          <span className={styles.spacer} />
          <button
            type="button"
            className={styles.secondary}
            onClick={() => {
              onBulkDisable(selection);
              setSelection([]);
            }}
          >
            <Pause size={14} aria-hidden="true" /> Disable
          </button>
          <button
            type="button"
            className={styles.danger}
            onClick={() => onBulkDelete(selection, () => setSelection([]))}
          >
            <Trash2 size={14} aria-hidden="true" /> Delete
          </button>
        </div>
      )}

      <ul className={styles.cards}>
        {shown.map((alias, position) => {
          const color = aliasColor(position);
          const breached = breaches.some((breach) => breach.alias_id === alias.id);
          const isSelected = selection.includes(alias.id);
          const active = alias.status === "active";
          const cardClass = [
            styles.card,
            breached ? styles.cardBreached : "",
            alias.status === "disabled" ? styles.cardDisabled : "",
            isSelected ? styles.cardSelected : "",
            selection.length > 0 ? styles.selecting : "",
          ]
            .filter(Boolean)
            .join(" ");
          return (
            <li key={String(alias.id)} className={cardClass} data-alias={alias.label}>
              <button
                type="button"
                className={styles.selectButton}
                aria-label={isSelected ? "Deselect" : "Select"}
                aria-pressed={isSelected}
                onClick={() => toggleSelected(alias.id)}
              >
                {isSelected ? <CheckSquare size={14} aria-hidden="true" /> : <Square size={14} aria-hidden="true" />}
              </button>
              <span className={styles.avatar} style={{ color, background: `${color}20` }} aria-hidden="true">
                {avatarLetter(alias.label)}
              </span>
              <div className={styles.cardMain}>
                <span className={styles.cardLabel}>{alias.label}</span>
                <code className={styles.cardAddress}>{alias.alias_address}</code>
                {alias.domain && (
                  <span className={styles.cardDomain}>
                    <Globe size={11} aria-hidden="true" /> {alias.domain}
                  </span>
                )}
              </div>
              <div className={styles.cardStats}>
                <MailSparkline counts={dayCounts.get(alias.id) ?? [0, 0, 0, 0, 0, 0, 0]} color={color} />
                <span className={styles.counter}>
                  <strong>{alias.forwarded_count}</strong> fwd
                </span>
                <span className={styles.counter}>
                  <strong>{alias.blocked_count}</strong> blk
                </span>
                <span className={styles[breached ? "toneError" : active ? "toneSuccess" : "toneNeutral"]}>
                  {breached ? "breach" : alias.status}
                </span>
              </div>
              <div className={styles.cardActions}>
                <button type="button" className={styles.iconButton} title="View inbox" aria-label="View inbox" onClick={() => onViewInbox(alias.id)}>
                  <Mail size={14} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className={styles.iconButton}
                  title={active ? "Disable" : "Enable"}
                  aria-label={active ? "Disable" : "Enable"}
                  onClick={() => onToggle(alias)}
                >
                  {active ? <Pause size={14} aria-hidden="true" /> : <Play size={14} aria-hidden="true" />}
                </button>
                <button
                  type="button"
                  className={`${styles.iconButton} ${styles.iconDanger}`}
                  title="Delete"
                  aria-label="Delete"
                  onClick={() => onDelete(alias)}
                >
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              </div>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
