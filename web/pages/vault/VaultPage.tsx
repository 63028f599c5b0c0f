import { KeyRound, Plus, Search } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { useRefs } from "../../shell/useRefs";
import { EmptyState } from "../../ui/EmptyState";
import field from "../../ui/Field.module.css";
import { AddSecretModal } from "./AddSecretModal";
import { SecretDetailPanel } from "./SecretDetailPanel";
import { SecretList } from "./SecretList";
import { UpdateSecretModal } from "./UpdateSecretModal";
import { countText, filterSecrets, toVaultSecrets } from "./vaultRecords";
import styles from "./VaultPage.module.css";

const ScanImportPanel = lazy(() => import("../import/ScanImportPanel"));

type VaultTab = "secrets" | "manifest";
const TABS: { id: VaultTab; label: string }[] = [
  { id: "secrets", label: "Secrets" },
  { id: "manifest", label: "Scan & Import" },
];

export default function VaultPage() {
  const { data, isLoading, refetch } = useRefs();
  const [tab, setTab] = useState<VaultTab>("secrets");
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [updating, setUpdating] = useState<string | null>(null);

  const secrets = useMemo(() => toVaultSecrets(data), [data]);
  const shown = useMemo(() => filterSecrets(secrets, search), [secrets, search]);
  const selectedSecret = secrets.find((secret) => secret.ref_name === selected);
  const enabledCount = secrets.filter((secret) => secret.enabled).length;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && selected !== null && !addOpen && updating === null) setSelected(null);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [selected, addOpen, updating]);

  const choose = useCallback((name: string) => setSelected((current) => (current === name ? null : name)), []);
  // Arrow keys that land on the row already shown keep its panel open.
  const navigate = useCallback((name: string) => setSelected(name), []);
  const openAdd = useCallback(() => setAddOpen(true), []);
  const closeAdd = useCallback(() => setAddOpen(false), []);
  const closeUpdate = useCallback(() => setUpdating(null), []);
  const afterChange = useCallback(() => {
    setSelected(null);
    void refetch();
  }, [refetch]);

  const showDetail = tab === "secrets" && selectedSecret !== undefined;

  return (
    <div className={styles.page}>
      <div className={styles.main}>
        <h1 className="sr-only">Vault</h1>
        <div className={styles.toolbar}>
          <div role="tablist" aria-label="Vault views" className={styles.tabs}>
            {TABS.map(({ id, label }) => (
              <button
                key={id}
                type="button"
                role="tab"
                id={`vault-${id}-tab`}
                aria-controls={`vault-${id}-panel`}
                aria-selected={tab === id}
                className={styles.tab}
                onClick={() => setTab(id)}
              >
                {label}
              </button>
            ))}
          </div>
          {tab === "secrets" && (
            <>
              <label className={styles.search}>
                <Search size={14} aria-hidden="true" className={styles.searchIcon} />
                <input
                  className={field.input}
                  type="text"
                  placeholder="Search secrets..."
                  aria-label="Search secrets"
                  spellCheck={false}
                  value={search}
                  onChange={(event) => setSearch(event.target.value)}
                />
              </label>
              <button type="button" className={styles.add} aria-label="Add secret" onClick={openAdd}>
                <Plus size={14} aria-hidden="true" />
                Add
              </button>
            </>
          )}
        </div>

        {tab === "secrets" ? (
          <div role="tabpanel" id="vault-secrets-panel" aria-labelledby="vault-secrets-tab" className={styles.panel}>
            {!isLoading && secrets.length === 0 ? (
              <EmptyState
                icon={KeyRound}
                title="Your vault is empty"
                description="Add your first secret to get started. Secrets are encrypted."
                action={{ label: "Add Secret", onClick: openAdd }}
              />
            ) : (
              <>
                <div className={styles.list}>
                  <SecretList
                    secrets={shown}
                    selectedRef={selected}
                    onSelect={choose}
                    onNavigate={navigate}
                    isLoading={isLoading}
                  />
                </div>
                <footer className={styles.footer}>
                  <span>{countText(secrets.length)}</span>
                  <span className={styles.dot} aria-hidden="true" />
                  <span>{enabledCount} enabled</span>
                </footer>
              </>
            )}
          </div>
        ) : (
          <div role="tabpanel" id="vault-manifest-panel" aria-labelledby="vault-manifest-tab" className={styles.panel}>
            <Suspense fallback={null}>
              <ScanImportPanel onMigrated={() => void refetch()} />
            </Suspense>
          </div>
        )}
      </div>

      {showDetail && (
        <>
          <div className={styles.separator} aria-hidden="true" />
          <aside className={styles.detail} aria-label="Secret details">
            <SecretDetailPanel secret={selectedSecret} onRemoved={afterChange} onUpdateClick={setUpdating} />
          </aside>
        </>
      )}

      <AddSecretModal open={addOpen} onClose={closeAdd} onAdded={() => void refetch()} />
      <UpdateSecretModal refName={updating} onClose={closeUpdate} onUpdated={() => void refetch()} />
    </div>
  );
}
