import { ChevronDown, ChevronRight, Clock, Key, PenLine, Plus, Trash2, UserMinus, UserPlus, Users, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { messageOr } from "../../api/apiClient";
import { listRefs } from "../../api/commandsApi";
import { createGrant, getWalletAddresses, listGrants, revokeGrant } from "../../api/grantsApi";
import { useCommandQuery } from "../../api/useCommandQuery";
import { Badge } from "../../ui/Badge";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { CopyButton } from "../../ui/CopyButton";
import { EmptyState } from "../../ui/EmptyState";
import { StatusDot } from "../../ui/StatusDot";
import { getZorvKeys, type KeysCache } from "../import/scannerApi";
import {
  formatExpiry,
  type AddressesResponse,
  type CreateGrantResponse,
  type GrantsListResponse,
} from "../vault/records";
import { buildKeyCards, cardId, keyTextOf, ownersOf, planCreate, type KeyListItem } from "./keyCards";
import styles from "./KeysPage.module.css";

const fetchGrants = () => listGrants<GrantsListResponse>();

const INITIAL_FORM = { keyName: "", credential: "", grantee: "", expiresHours: "24", maxUses: "" };

export default function KeysPage() {
  const refs = useCommandQuery(listRefs);
  const grants = useCommandQuery(fetchGrants);
  const [cache, setCache] = useState<KeysCache>({});
  const [defaultAddress, setDefaultAddress] = useState("");
  const [createOpen, setCreateOpen] = useState(false);
  const [form, setForm] = useState(INITIAL_FORM);
  const [createError, setCreateError] = useState<string | null>(null);
  const [createdKey, setCreatedKey] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  const [confirmRevoke, setConfirmRevoke] = useState<KeyListItem | null>(null);
  const [ownerFormRef, setOwnerFormRef] = useState<string | null>(null);
  const [ownerAddress, setOwnerAddress] = useState("");
  const [ownerError, setOwnerError] = useState<string | null>(null);
  const keyNameInput = useRef<HTMLInputElement>(null);

  const loadCache = useCallback(async () => {
    try {
      const keys = await getZorvKeys();
      setCache(keys && typeof keys === "object" ? keys : {});
    } catch {
      // Without the cache, owner keys show their stand-in text.
    }
  }, []);

  useEffect(() => {
    void loadCache();
    getWalletAddresses<AddressesResponse>().then(
      (answer) => setDefaultAddress(answer?.addresses?.[0]?.address ?? ""),
      () => undefined,
    );
  }, [loadCache]);

  useEffect(() => {
    if (createOpen && createdKey === null) keyNameInput.current?.focus();
  }, [createOpen, createdKey]);

  const cards = useMemo(
    () => buildKeyCards(refs.data, grants.data, cache, Date.now()),
    [refs.data, grants.data, cache],
  );
  const refNames = useMemo(() => Object.keys(refs.data?.refs ?? {}), [refs.data]);

  const reloadGrantsThenRefs = async () => {
    await grants.refetch();
    await refs.refetch();
  };

  const field = (name: keyof typeof INITIAL_FORM) => ({
    value: form[name],
    onChange: (event: { target: { value: string } }) => setForm((current) => ({ ...current, [name]: event.target.value })),
  });

  const openCreate = () => setCreateOpen(true);
  const closeCreate = () => {
    setCreateOpen(false);
    setCreatedKey(null);
    setCreateError(null);
    setForm(INITIAL_FORM);
  };

  const create = async () => {
    setCreateError(null);
    setCreatedKey(null);
    const plan = planCreate(form, defaultAddress);
    if ("error" in plan) {
      setCreateError(plan.error);
      return;
    }
    try {
      const answer = await createGrant<CreateGrantResponse>(plan.grantee, plan.refName, plan.maxUses, plan.expiresInHours);
      setCreatedKey(answer.zorvw_token);
      await refs.refetch();
      await grants.refetch();
      await loadCache();
    } catch (reason) {
      setCreateError(messageOr(reason, "Failed."));
    }
  };

  const toggleCard = (id: string) => {
    setExpanded((current) => (current === id ? null : id));
    setRenaming(null);
  };

  const startRename = (card: KeyListItem) => {
    setRenaming(cardId(card));
    setRenameText(card.label);
  };

  const openOwnerForm = (refName: string) => {
    setOwnerFormRef(refName);
    setOwnerAddress("");
    setOwnerError(null);
  };
  const closeOwnerForm = () => {
    setOwnerFormRef(null);
    setOwnerAddress("");
    setOwnerError(null);
  };

  const addOwner = async (refName: string) => {
    const address = ownerAddress.trim();
    if (!address) return;
    setOwnerError(null);
    try {
      await createGrant(address, refName, undefined, 8760);
      setOwnerAddress("");
      setOwnerFormRef(null);
      await reloadGrantsThenRefs();
    } catch (reason) {
      setOwnerError(messageOr(reason, "Failed."));
    }
  };

  const removeOwner = async (grantId: string) => {
    try {
      await revokeGrant(grantId);
    } catch {
      return;
    }
    await reloadGrantsThenRefs();
  };

  const revoke = async (card: KeyListItem) => {
    if (!card.grant_id) return;
    try {
      await revokeGrant(card.grant_id);
    } catch {
      // Nothing was revoked: the confirmation stays for another try.
      return;
    }
    setConfirmRevoke(null);
    setExpanded(null);
    await reloadGrantsThenRefs();
  };

  const loading = refs.isLoading || grants.isLoading;

  return (
    <div className={styles.page}>
      <header className={styles.header}>
        <h1 className={styles.title}>ZoRV Keys</h1>
        <button type="button" className={styles.primary} onClick={openCreate}>
          <Plus size={14} aria-hidden="true" /> New Key
        </button>
      </header>

      {createOpen && (
        <section className={styles.createForm} aria-label="Create ZoRV Key">
          <div className={styles.createHeader}>
            <h2 className={styles.createTitle}>Create ZoRV Key</h2>
            <button type="button" className={styles.iconButton} aria-label="Close" onClick={closeCreate}>
              <X size={14} aria-hidden="true" />
            </button>
          </div>
          {createdKey !== null ? (
            <div className={styles.created}>
              <p className={styles.label}>Your new ZoRV key:</p>
              <div className={styles.keyBlock}>
                <code className={styles.keyText} data-testid="created-key">
                  {createdKey}
                </code>
                <CopyButton value={createdKey} label="Copy key" />
              </div>
              <p className={styles.hint}>Use this in place of the original credential.</p>
              <button type="button" className={styles.primary} onClick={closeCreate}>
                Done
              </button>
            </div>
          ) : (
            // The number bounds only guide the spin buttons: typed values go out as typed.
            <form
              className={styles.fields}
              noValidate
              onSubmit={(event) => {
                event.preventDefault();
                void create();
              }}
            >
              <label className={styles.field}>
                <span className={styles.label}>Key name</span>
                <input
                  ref={keyNameInput}
                  className={styles.input}
                  placeholder="e.g. ci-pipeline, staging, alice-laptop"
                  {...field("keyName")}
                />
              </label>
              <label className={styles.field}>
                <span className={styles.label}>Credential</span>
                <select className={styles.input} {...field("credential")}>
                  <option value="">Select a vault credential...</option>
                  {refNames.map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))}
                </select>
              </label>
              <label className={styles.field}>
                <span className={styles.label}>For (leave empty = yourself)</span>
                <input
                  className={`${styles.input} ${styles.mono}`}
                  placeholder={defaultAddress || "zorv_username"}
                  spellCheck={false}
                  {...field("grantee")}
                />
              </label>
              <div className={styles.twoColumns}>
                <label className={styles.field}>
                  <span className={styles.label}>Expires (hours)</span>
                  <input className={styles.input} type="number" min={1} max={8760} {...field("expiresHours")} />
                </label>
                <label className={styles.field}>
                  <span className={styles.label}>Max uses</span>
                  <input className={styles.input} type="number" min={1} placeholder="unlimited" {...field("maxUses")} />
                </label>
              </div>
              {createError && (
                <p className={styles.error} role="alert">
                  {createError}
                </p>
              )}
              <button type="submit" className={styles.primary}>
                <Key size={14} aria-hidden="true" /> Create Key
              </button>
            </form>
          )}
        </section>
      )}

      {loading ? (
        <p className={styles.loading}>Loading keys...</p>
      ) : cards.length === 0 ? (
        <EmptyState
          icon={Key}
          title="No ZoRV keys yet"
          description="Create your first key from a vault credential."
          action={{ label: "New Key", onClick: openCreate }}
        />
      ) : (
        <ul className={styles.cards}>
          {cards.map((card) => {
            const id = cardId(card);
            const isOpen = expanded === id;
            const onHeaderKey = (event: KeyboardEvent<HTMLDivElement>) => {
              if (event.target !== event.currentTarget) return;
              if (event.key === "Enter" || event.key === " ") {
                event.preventDefault();
                toggleCard(id);
              }
            };
            return (
              <li
                key={id}
                className={[styles.card, isOpen ? styles.expanded : "", card.active ? "" : styles.inactive]
                  .filter(Boolean)
                  .join(" ")}
                data-card={id}
              >
                <div
                  role="button"
                  tabIndex={0}
                  aria-expanded={isOpen}
                  className={styles.cardHeader}
                  onClick={() => toggleCard(id)}
                  onKeyDown={onHeaderKey}
                >
                  <StatusDot
                    status={card.active ? "healthy" : "inactive"}
                    pulse={false}
                    label={card.active ? "Active" : "Inactive"}
                  />
                  <div className={styles.cardTitles}>
                    {renaming === id ? (
                      <input
                        className={styles.titleInput}
                        value={renameText}
                        autoFocus
                        aria-label="Key title"
                        onClick={(event) => event.stopPropagation()}
                        onChange={(event) => setRenameText(event.target.value)}
                        onKeyDown={(event) => {
                          event.stopPropagation();
                          if (event.key === "Enter" || event.key === "Escape") setRenaming(null);
                        }}
                      />
                    ) : (
                      <span className={styles.cardTitle}>{card.label}</span>
                    )}
                    <span className={styles.cardRef}>{card.ref_name}</span>
                  </div>
                  <Badge variant={card.type === "grant" ? "warning" : "default"}>
                    {card.type === "grant" ? "shared" : "owner"}
                  </Badge>
                  {!card.active && <Badge variant="error">inactive</Badge>}
                  {isOpen ? (
                    <ChevronDown size={14} aria-hidden="true" className={styles.chevron} />
                  ) : (
                    <ChevronRight size={14} aria-hidden="true" className={styles.chevron} />
                  )}
                </div>

                {isOpen && (
                  <div className={styles.cardBody}>
                    <div className={styles.detailRow}>
                      <span className={styles.detailLabel}>ZoRV Key</span>
                      <div className={styles.keyBlock}>
                        <code
                          className={`${styles.keyText} ${styles.accent}`}
                          onClick={(event) => window.getSelection()?.selectAllChildren(event.currentTarget)}
                        >
                          {keyTextOf(card)}
                        </code>
                        <CopyButton value={keyTextOf(card)} label="Copy" />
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
                            {card.type === "grant" && card.grant_id?.startsWith("gr_") ? "Shared with" : "From"}
                          </dt>
                          <dd className={styles.mono}>{card.grant_from}</dd>
                        </div>
                      )}
                      <div>
                        <dt>Token ID</dt>
                        <dd className={styles.mono}>{card.token_id}</dd>
                      </div>
                    </dl>

                    {card.type === "owner" && (
                      <div className={styles.owners}>
                        <span className={styles.detailLabel}>
                          <Users size={11} aria-hidden="true" /> Owners
                        </span>
                        <ul className={styles.ownerList}>
                          {ownersOf(card.ref_name, grants.data, defaultAddress).map((owner) => (
                            <li key={owner.grant_id} className={styles.ownerRow}>
                              <StatusDot
                                status={owner.status === "active" ? "healthy" : "inactive"}
                                pulse={false}
                                label={owner.status}
                              />
                              <span className={styles.ownerAddress}>{owner.address}</span>
                              {owner.grant_id === "owner" ? (
                                <Badge>you</Badge>
                              ) : (
                                <button
                                  type="button"
                                  className={styles.iconButton}
                                  title="Remove access"
                                  aria-label={`Remove access for ${owner.address}`}
                                  onClick={() => void removeOwner(owner.grant_id)}
                                >
                                  <UserMinus size={12} aria-hidden="true" />
                                </button>
                              )}
                            </li>
                          ))}
                        </ul>
                        {ownerFormRef === card.ref_name ? (
                          <div className={styles.ownerForm}>
                            <input
                              className={`${styles.input} ${styles.mono}`}
                              placeholder="zorv_username"
                              aria-label="Owner address"
                              autoFocus
                              spellCheck={false}
                              value={ownerAddress}
                              onChange={(event) => setOwnerAddress(event.target.value)}
                              onKeyDown={(event) => {
                                if (event.key === "Enter") void addOwner(card.ref_name);
                                if (event.key === "Escape") {
                                  setOwnerFormRef(null);
                                  setOwnerAddress("");
                                }
                              }}
                            />
                            <button type="button" className={styles.secondary} onClick={() => void addOwner(card.ref_name)}>
                              <UserPlus size={12} aria-hidden="true" /> Add
                            </button>
                            <button type="button" className={styles.ghost} onClick={closeOwnerForm}>
                              Cancel
                            </button>
                            {ownerError && (
                              <p className={styles.error} role="alert">
                                {ownerError}
                              </p>
                            )}
                          </div>
                        ) : (
                          <button type="button" className={styles.link} onClick={() => openOwnerForm(card.ref_name)}>
                            <UserPlus size={12} aria-hidden="true" /> Add owner
                          </button>
                        )}
                      </div>
                    )}

                    <div className={styles.cardActions}>
                      <button type="button" className={styles.ghost} onClick={() => startRename(card)}>
                        <PenLine size={13} aria-hidden="true" /> Rename
                      </button>
                      {card.grant_id && (
                        <button
                          type="button"
                          className={`${styles.ghost} ${styles.danger}`}
                          onClick={() => setConfirmRevoke(card)}
                        >
                          <Trash2 size={13} aria-hidden="true" /> Revoke
                        </button>
                      )}
                    </div>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}

      <ConfirmDialog
        open={confirmRevoke !== null}
        onClose={() => setConfirmRevoke(null)}
        onConfirm={() => confirmRevoke && void revoke(confirmRevoke)}
        title={`Revoke "${confirmRevoke?.label ?? ""}"?`}
        body="This key will stop working immediately. This cannot be undone."
        confirmLabel="Revoke"
        cancelLabel="Cancel"
        destructive
      />
    </div>
  );
}
