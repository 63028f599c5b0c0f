import { ChevronDown, ChevronRight, Clock, PenLine, Trash2, UserMinus, UserPlus, Users } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { messageOr } from "../../api/apiClient";
import { Badge } from "../../ui/Badge";
import { CopyButton } from "../../ui/CopyButton";
import { StatusDot } from "../../ui/StatusDot";
import { formatExpiry } from "../vault/records";
import { cardId, keyTextOf, partyLabel, type KeyListItem, type KeyOwner } from "./keyCards";
import styles from "./KeysPage.module.css";

interface KeyCardProps {
  card: KeyListItem;
  expanded: boolean;
  onToggle: () => void;
  /** The title being edited, or null while the title shows. */
  renameText: string | null;
  onRenameStart: () => void;
  onRenameChange: (text: string) => void;
  onRenameEnd: () => void;
  owners: readonly KeyOwner[];
  onAddOwner: (address: string) => Promise<void>;
  onRemoveOwner: (grantId: string) => void;
  onRevoke: () => void;
}

export function KeyCard(props: KeyCardProps) {
  const { card, expanded, onToggle } = props;
  const onHeaderKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onToggle();
    }
  };
  return (
    <li
      className={[styles.card, expanded ? styles.expanded : "", card.active ? "" : styles.inactive].filter(Boolean).join(" ")}
      data-card={cardId(card)}
    >
      <div
        role="button"
        tabIndex={0}
        aria-expanded={expanded}
        className={styles.cardHeader}
        onClick={onToggle}
        onKeyDown={onHeaderKey}
      >
        <StatusDot status={card.active ? "healthy" : "inactive"} pulse={false} label={card.active ? "Active" : "Inactive"} />
        <div className={styles.cardTitles}>
          {props.renameText !== null ? (
            <input
              className={styles.titleInput}
              value={props.renameText}
              autoFocus
              aria-label="Key title"
              onClick={(event) => event.stopPropagation()}
              onChange={(event) => props.onRenameChange(event.target.value)}
              onKeyDown={(event) => {
                event.stopPropagation();
                if (event.key === "Enter" || event.key === "Escape") props.onRenameEnd();
              }}
            />
          ) : (
            <span className={styles.cardTitle}>{card.label}</span>
          )}
          <span className={styles.cardRef}>{card.ref_name}</span>
        </div>
        <Badge variant={card.type === "grant" ? "warning" : "default"}>{card.type === "grant" ? "shared" : "owner"}</Badge>
        {!card.active && <Badge variant="error">inactive</Badge>}
        {expanded ? (
          <ChevronDown size={14} aria-hidden="true" className={styles.chevron} />
        ) : (
          <ChevronRight size={14} aria-hidden="true" className={styles.chevron} />
        )}
      </div>
      {expanded && <KeyCardBody {...props} />}
    </li>
  );
}

function KeyCardBody({ card, owners, onAddOwner, onRemoveOwner, onRenameStart, onRevoke }: KeyCardProps) {
  const keyText = keyTextOf(card);
  return (
    <div className={styles.cardBody}>
      <div className={styles.detailRow}>
        <span className={styles.detailLabel}>ZoRV Key</span>
        <div className={styles.keyBlock}>
          <code
            className={`${styles.keyText} ${styles.accent}`}
            onClick={(event) => window.getSelection()?.selectAllChildren(event.currentTarget)}
          >
            {keyText}
          </code>
          {/* A text built from the token id is not a key: it is shown, never offered for copying. */}
          {card.zorvw_key !== undefined && <CopyButton value={keyText} label="Copy" />}
        </div>
      </div>
      <dl className={styles.facts}>
        <div>
          <dt>Status</dt>
          <dd>
            <Badge variant={card.active ? "success" : "error"}>{card.active ? "Active" : "Inactive"}</Badge>
          </dd>
        </div>
        <div>
          <dt>
            <Clock size={11} aria-hidden="true" /> Expires
          </dt>
          <dd>{formatExpiry(card.expires)}</dd>
        </div>
        {card.grant_from !== undefined && (
          <div>
            <dt>
              <Users size={11} aria-hidden="true" />
              {partyLabel(card)}
            </dt>
            <dd className={styles.mono}>{card.grant_from}</dd>
          </div>
        )}
        <div>
          <dt>Token ID</dt>
          <dd className={styles.mono}>{card.token_id}</dd>
        </div>
      </dl>

      {card.type === "owner" && <OwnersList owners={owners} onAdd={onAddOwner} onRemove={onRemoveOwner} />}

      <div className={styles.cardActions}>
        <button type="button" className={styles.ghost} onClick={onRenameStart}>
          <PenLine size={13} aria-hidden="true" /> Rename
        </button>
        {card.grant_id && (
          <button type="button" className={`${styles.ghost} ${styles.danger}`} onClick={onRevoke}>
            <Trash2 size={13} aria-hidden="true" /> Revoke
          </button>
        )}
      </div>
    </div>
  );
}

interface OwnersListProps {
  owners: readonly KeyOwner[];
  onAdd: (address: string) => Promise<void>;
  onRemove: (grantId: string) => void;
}

// Only the expanded card shows its owners, so one add-owner form is open at most.
function OwnersList({ owners, onAdd, onRemove }: OwnersListProps) {
  const [formOpen, setFormOpen] = useState(false);
  const [address, setAddress] = useState("");
  const [error, setError] = useState<string | null>(null);

  const open = () => {
    setFormOpen(true);
    setAddress("");
    setError(null);
  };
  const close = () => {
    setFormOpen(false);
    setAddress("");
    setError(null);
  };

  const add = async () => {
    const trimmed = address.trim();
    if (!trimmed) return;
    setError(null);
    try {
      await onAdd(trimmed);
      close();
    } catch (reason) {
      setError(messageOr(reason, "Failed."));
    }
  };

  return (
    <div className={styles.owners}>
      <span className={styles.detailLabel}>
        <Users size={11} aria-hidden="true" /> Owners
      </span>
      <ul className={styles.ownerList}>
        {owners.map((owner) => (
          <li key={owner.grant_id} className={styles.ownerRow}>
            <StatusDot status={owner.status === "active" ? "healthy" : "inactive"} pulse={false} label={owner.status} />
            <span className={styles.ownerAddress}>{owner.address}</span>
            {owner.grant_id === "owner" ? (
              <Badge>you</Badge>
            ) : (
              <button
                type="button"
                className={styles.iconButton}
                title="Remove access"
                aria-label={`Remove access for ${owner.address}`}
                onClick={() => onRemove(owner.grant_id)}
              >
                <UserMinus size={12} aria-hidden="true" />
              </button>
            )}
          </li>
        ))}
      </ul>
      {formOpen ? (
        <div className={styles.ownerForm}>
          <input
            className={`${styles.input} ${styles.mono}`}
            placeholder="zorv_username"
            aria-label="Owner address"
            autoFocus
            spellCheck={false}
            value={address}
            onChange={(event) => setAddress(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void add();
              if (event.key === "Escape") {
                setFormOpen(false);
                setAddress("");
              }
            }}
          />
          <button type="button" className={styles.secondary} onClick={() => void add()}>
            <UserPlus size={12} aria-hidden="true" /> Add
          </button>
          <button type="button" className={styles.ghost} onClick={close}>
            Cancel
          </button>
          {error && (
            <p className={styles.error} role="alert">
              {error}
            </p>
          )}
        </div>
      ) : (
        <button type="button" className={styles.link} onClick={open}>
          <UserPlus size={12} aria-hidden="true" /> Add owner
        </button>
      )}
    </div>
  );
}
