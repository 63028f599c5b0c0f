import { Check, Clock, Key, PenLine, Power, PowerOff, RefreshCw, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { messageOr } from "../../api/apiClient";
import { removeRef } from "../../api/commandsApi";
import type { GrantsListResponse } from "../../api/types";
import { listGrants, refRename, refToggle } from "../../api/grantsApi";
import { Badge } from "../../ui/Badge";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { ProviderIcon } from "../../ui/ProviderIcon";
import { StatusDot } from "../../ui/StatusDot";
import { grantKeys, ownerKeys, type LinkedKey } from "./linkedKeys";
import { getProviderInfo } from "./providers";
import { formatExpiry, hasPassed, type VaultSecret } from "./records";
import styles from "./SecretDetailPanel.module.css";

interface SecretDetailPanelProps {
  secret: VaultSecret;
  onRemoved: () => void;
  onUpdateClick: (refName: string) => void;
}

/** Lower case, and only a–z, 0–9 and "_": other characters never enter the input. */
export function normaliseRefName(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9_]/g, "");
}

export function SecretDetailPanel({ secret, onRemoved, onUpdateClick }: SecretDetailPanelProps) {
  const { ref_name: refName, _token_id: tokenId, _expires: expires } = secret;
  const [switchOn, setSwitchOn] = useState(true);
  // The reference whose toggle call is running, if any.
  const [togglingFor, setTogglingFor] = useState<string | null>(null);
  const [renameOpen, setRenameOpen] = useState(false);
  const [newName, setNewName] = useState("");
  const [renameError, setRenameError] = useState<string | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [linkedKeys, setLinkedKeys] = useState<LinkedKey[]>([]);
  const buildRef = useRef(0);
  const shownRef = useRef(refName);
  shownRef.current = refName;
  const renameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setSwitchOn(true);
    setRenameOpen(false);
    const build = ++buildRef.current;
    const now = Date.now();
    const owner = ownerKeys({ _token_id: tokenId, _expires: expires }, now);
    listGrants<GrantsListResponse>().then(
      (answer) => {
        // An answer for a reference the panel has since left is dropped.
        if (build !== buildRef.current) return;
        setLinkedKeys([...owner, ...grantKeys(refName, answer?.created, Date.now())]);
      },
      () => {
        if (build === buildRef.current) setLinkedKeys(owner);
      },
    );
  }, [refName, tokenId, expires]);

  useEffect(() => {
    if (renameOpen) renameInput.current?.focus();
  }, [renameOpen]);

  const toggle = async () => {
    const name = refName;
    setTogglingFor(name);
    try {
      const answer = await refToggle(name, !switchOn);
      // An answer about a reference the panel has since left must not set
      // the switch of the one it shows now.
      if (shownRef.current === name) setSwitchOn(answer.enabled);
    } catch {
      // The switch keeps the state the service last confirmed.
    } finally {
      setTogglingFor((current) => (current === name ? null : current));
    }
  };

  const openRename = () => {
    setNewName(refName);
    setRenameError(null);
    setRenameOpen(true);
  };

  const rename = async () => {
    setRenameError(null);
    try {
      await refRename(refName, newName);
      setRenameOpen(false);
      onRemoved();
    } catch (reason) {
      setRenameError(messageOr(reason, "Rename failed."));
    }
  };

  const remove = async () => {
    try {
      await removeRef(refName);
    } catch {
      // The dialog stays open: nothing was removed.
      return;
    }
    setConfirmOpen(false);
    onRemoved();
  };

  const expired = hasPassed(expires, Date.now());
  const status = !switchOn
    ? { text: "Disabled", variant: "error" as const }
    : expired
      ? { text: "Expired", variant: "warning" as const }
      : { text: "Active", variant: "success" as const };

  return (
    <div className={styles.panel} key={refName}>
      <header className={styles.header}>
        <ProviderIcon provider={secret.provider} size={24} />
        <div className={styles.heading}>
          <h2 className={styles.name} title={refName}>
            {refName}
          </h2>
          <p className={styles.provider}>{getProviderInfo(secret.provider).label}</p>
        </div>
        <button
          type="button"
          className={`${styles.switch} ${switchOn ? styles.on : styles.off}`}
          title={switchOn ? "Disable" : "Enable"}
          aria-pressed={switchOn}
          disabled={togglingFor === refName}
          onClick={() => void toggle()}
        >
          {switchOn ? <Power size={12} aria-hidden="true" /> : <PowerOff size={12} aria-hidden="true" />}
          {switchOn ? "ON" : "OFF"}
        </button>
      </header>

      <dl className={styles.meta}>
        <div className={styles.metaRow}>
          <dt>Status</dt>
          <dd>
            <Badge variant={status.variant}>{status.text}</Badge>
          </dd>
        </div>
        <div className={styles.metaRow}>
          <dt>
            <Clock size={12} aria-hidden="true" />
            Expires
          </dt>
          <dd className={styles.mono}>{formatExpiry(expires)}</dd>
        </div>
      </dl>

      {linkedKeys.length > 0 && (
        <section className={styles.section} aria-label="Linked Keys">
          <h3 className={styles.sectionTitle}>
            <Key size={12} aria-hidden="true" />
            Linked Keys
            <span className={styles.count}>{linkedKeys.length}</span>
          </h3>
          <ul className={styles.keys}>
            {linkedKeys.map((key) => (
              <li key={`${key.type}:${key.id}`} className={styles.keyRow}>
                <StatusDot
                  status={key.active ? "healthy" : "inactive"}
                  pulse={false}
                  label={key.active ? "Active" : "Inactive"}
                />
                <span className={styles.keyLabel}>{key.label}</span>
                <Badge variant={key.type === "grant" ? "warning" : "default"}>{key.type}</Badge>
                <span className={styles.keyTarget} title={key.target}>
                  {key.target}
                </span>
              </li>
            ))}
          </ul>
        </section>
      )}

      {renameOpen && (
        <div className={styles.rename}>
          <label className={styles.renameLabel} htmlFor="detail-rename">
            New name
          </label>
          <div className={styles.renameRow}>
            <input
              id="detail-rename"
              ref={renameInput}
              className={styles.input}
              placeholder="new_name"
              value={newName}
              spellCheck={false}
              autoComplete="off"
              onChange={(event: ChangeEvent<HTMLInputElement>) => setNewName(normaliseRefName(event.target.value))}
            />
            <button
              type="button"
              className={`${styles.iconButton} ${styles.ok}`}
              aria-label="Save new name"
              disabled={newName === "" || newName === refName}
              onClick={() => void rename()}
            >
              <Check size={14} aria-hidden="true" />
            </button>
            <button
              type="button"
              className={styles.iconButton}
              aria-label="Cancel rename"
              onClick={() => setRenameOpen(false)}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
          {renameError && (
            <p className={styles.error} role="alert">
              {renameError}
            </p>
          )}
        </div>
      )}

      <div className={styles.spacer} />
      <div className={styles.actions}>
        <button type="button" className={styles.action} onClick={openRename}>
          <PenLine size={14} aria-hidden="true" />
          Rename
        </button>
        <button type="button" className={styles.action} onClick={() => onUpdateClick(refName)}>
          <RefreshCw size={14} aria-hidden="true" />
          Update Secret
        </button>
        <button type="button" className={`${styles.action} ${styles.destructive}`} onClick={() => setConfirmOpen(true)}>
          <Trash2 size={14} aria-hidden="true" />
          Remove
        </button>
      </div>

      <ConfirmDialog
        open={confirmOpen}
        onClose={() => setConfirmOpen(false)}
        onConfirm={() => void remove()}
        title={`Remove "${refName}"?`}
        body="This permanently deletes the secret and revokes all ZoRV keys associated with it."
        confirmLabel="Remove"
        destructive
      />
    </div>
  );
}
