import { MailOpen, Search } from "lucide-react";
import { useEffect, useMemo, useState, type MouseEvent, type ReactNode, type RefObject } from "react";
import { mailEmailBody, type MailAlias, type MailEmail, type MailId } from "../../api/mailApi";
import { isOpenableUrl, openExternal } from "../../api/openExternal";
import { EmptyState } from "../../ui/EmptyState";
import { searchEmails } from "./mailLogic";
import styles from "./MailPage.module.css";
import {
  formatMailDate,
  formatMailTime,
  htmlToText,
  linkifyText,
  scoreTone,
  verdictTone,
  wordPieces,
  type Tone,
} from "./mailText";

const TONE_CLASS: Record<Tone, string> = {
  success: styles.toneSuccess,
  warning: styles.toneWarning,
  error: styles.toneError,
  neutral: styles.toneNeutral,
};

function ScoreChip({ score }: { score: number }) {
  return <span className={TONE_CLASS[scoreTone(score)]}>{score}</span>;
}

interface MailInboxProps {
  emails: readonly MailEmail[];
  aliases: readonly MailAlias[];
  aliasFilter: MailId | null;
  clearAliasFilter: () => void;
  selected: MailEmail | null;
  select: (email: MailEmail | null) => void;
  searchRef: RefObject<HTMLInputElement | null>;
}

export function MailInbox({ emails, aliases, aliasFilter, clearAliasFilter, selected, select, searchRef }: MailInboxProps) {
  const [search, setSearch] = useState("");
  const listed = useMemo(() => searchEmails(emails, search), [emails, search]);

  if (emails.length === 0) {
    return aliasFilter !== null ? (
      <EmptyState
        icon={MailOpen}
        title="No emails for this alias"
        description="Emails will appear here once they arrive."
        action={{ label: "Show all emails", onClick: clearAliasFilter }}
      />
    ) : (
      <EmptyState icon={MailOpen} title="Your inbox is empty" description="Emails forwarded to your aliases will appear here." />
    );
  }

  const filterLabel = aliases.find((alias) => alias.id === aliasFilter)?.label ?? "Unknown";

  return (
    <div className={selected ? `${styles.inbox} ${styles.split}` : styles.inbox}>
      <div className={styles.listColumn}>
        <div className={styles.toolbar}>
          <label className={styles.searchBox}>
            <Search size={14} aria-hidden="true" />
            <input
              ref={searchRef}
              aria-label="Search emails"
              placeholder="Search emails..."
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            {search !== "" && (
              <button type="button" aria-label="Clear search" className={styles.clearButton} onClick={() => setSearch("")}>
                ×
              </button>
            )}
          </label>
          {aliasFilter !== null && (
            <span className={styles.filterChip}>
              {filterLabel}
              <button type="button" aria-label="Clear filter" className={styles.clearButton} onClick={clearAliasFilter}>
                ×
              </button>
            </span>
          )}
        </div>
        {search.trim() !== "" && listed.length === 0 ? (
          <p className={styles.muted}>No emails matching "{search}"</p>
        ) : (
          <ul className={styles.rows} aria-label="Emails">
            {listed.map((email) => (
              <li key={String(email.id)}>
                <button
                  type="button"
                  className={selected?.id === email.id ? `${styles.row} ${styles.rowOn}` : styles.row}
                  onClick={() => select(email)}
                >
                  <span className={styles.sender}>{email.sender}</span>
                  <span className={styles.subjectLine}>
                    {email.subject || "(no subject)"}
                    {email.snippet ? <span className={styles.snippet}> — {email.snippet}</span> : null}
                  </span>
                  {email.status === "blocked" && <span className={styles.blocked}>blocked</span>}
                  <ScoreChip score={email.spam_score} />
                  <span className={styles.time}>{formatMailTime(email.received_at)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      {selected && <MailEmailDetail email={selected} aliases={aliases} onBack={() => select(null)} />}
    </div>
  );
}

/** Hands a body's link to the system browser; the page itself never navigates. */
function openLink(event: MouseEvent<HTMLAnchorElement>, href: string) {
  event.preventDefault();
  void openExternal(href).catch(() => undefined);
}

/** The text with a `<wbr>` wherever `wordPieces` cuts it; copied text stays the same. */
function withBreaks(text: string): ReactNode {
  const pieces = wordPieces(text);
  if (pieces.length === 1) return text;
  return pieces.flatMap((piece, index) => (index === 0 ? [piece] : [<wbr key={index} />, piece]));
}

export function MailBody({ text }: { text: string }) {
  // Built once for each body: a megabyte is a long scan and many nodes, and
  // the message view renders again for reasons that leave the body as it is.
  const content = useMemo(
    () =>
      linkifyText(htmlToText(text)).map((run, index) =>
        run.kind === "link" && isOpenableUrl(run.href) ? (
          <a
            key={index}
            href={run.href}
            target="_blank"
            rel="noopener noreferrer"
            className={styles.bodyLink}
            onClick={(event) => openLink(event, run.href)}
          >
            {withBreaks(run.text)}
          </a>
        ) : (
          withBreaks(run.text)
        ),
      ),
    [text],
  );
  return (
    <pre className={styles.body} data-testid="mail-body">
      {content}
    </pre>
  );
}

interface MailEmailDetailProps {
  email: MailEmail;
  aliases: readonly MailAlias[];
  onBack: () => void;
}

export function MailEmailDetail({ email, aliases, onBack }: MailEmailDetailProps) {
  const [body, setBody] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const alias = aliases.find((candidate) => candidate.id === email.alias_id);

  useEffect(() => {
    // An answer for a message that is no longer the selected one is dropped.
    let current = true;
    setLoading(true);
    setBody(null);
    mailEmailBody(email.id).then(
      (reply) => {
        if (!current) return;
        setBody(typeof reply?.body === "string" ? reply.body : null);
        setLoading(false);
      },
      () => {
        if (!current) return;
        setBody(null);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [email]);

  const shown = body ? body : email.snippet ? email.snippet : "No preview available.";

  return (
    <article className={styles.detail} aria-label="Email">
      <button type="button" className={styles.backButton} onClick={onBack}>
        ← Back to {alias ? `${alias.label} inbox` : "Inbox"}
      </button>
      <h2 className={styles.detailSubject}>{email.subject || "(no subject)"}</h2>
      <dl className={styles.facts}>
        <dt>From</dt>
        <dd>{email.sender}</dd>
        <dt>To</dt>
        <dd>{alias ? <code>{alias.alias_address}</code> : "—"}</dd>
        <dt>Date</dt>
        <dd>
          {formatMailDate(email.received_at)} — {formatMailTime(email.received_at)}
        </dd>
        <dt>Auth</dt>
        <dd className={styles.verdicts}>
          {(["spf", "dkim", "dmarc"] as const).map((check) => (
            <span key={check} className={TONE_CLASS[verdictTone(email[check])]}>
              {check.toUpperCase()}: {email[check]}
            </span>
          ))}
        </dd>
        <dt>Score</dt>
        <dd>
          <span className={TONE_CLASS[scoreTone(email.spam_score)]}>{email.spam_score}/10</span>
        </dd>
        <dt>Status</dt>
        <dd className={email.status === "forwarded" ? styles.success : styles.error}>{email.status}</dd>
      </dl>
      <div className={styles.bodyBox}>{loading ? <p className={styles.muted}>Loading email body...</p> : <MailBody text={shown} />}</div>
    </article>
  );
}
