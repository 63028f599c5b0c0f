import { Key, Plus } from "lucide-react";
import { useState } from "react";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { EmptyState } from "../../ui/EmptyState";
import frame from "../../ui/Page.module.css";
import { CreateKeyForm } from "./CreateKeyForm";
import { KeyCard } from "./KeyCard";
import { cardId, ownersOf, type KeyListItem } from "./keyCards";
import styles from "./KeysPage.module.css";
import { useKeysPage } from "./useKeysPage";

export default function KeysPage() {
  const keys = useKeysPage();
  const [createOpen, setCreateOpen] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [confirmRevoke, setConfirmRevoke] = useState<KeyListItem | null>(null);

  const openCreate = () => setCreateOpen(true);

  const toggleCard = (id: string) => {
    setExpanded((current) => (current === id ? null : id));
    setRenaming(null);
  };

  const revoke = async (card: KeyListItem) => {
    // Nothing was revoked on failure: the confirmation stays for another try.
    if (!card.grant_id || !(await keys.revoke(card.grant_id))) return;
    setConfirmRevoke(null);
    setExpanded(null);
  };

  return (
    <div className={styles.page}>
      <header className={styles.header}>
        <h1 className={frame.title}>ZoRV Keys</h1>
        <button type="button" className={styles.primary} onClick={openCreate}>
          <Plus size={14} aria-hidden="true" /> New Key
        </button>
      </header>

      {createOpen && (
        <CreateKeyForm
          refNames={keys.refNames}
          defaultAddress={keys.defaultAddress}
          onCreate={keys.createKey}
          onClose={() => setCreateOpen(false)}
        />
      )}

      {keys.loading ? (
        <p className={styles.loading}>Loading keys...</p>
      ) : keys.cards.length === 0 ? (
        <EmptyState
          icon={Key}
          title="No ZoRV keys yet"
          description="Create your first key from a vault credential."
          action={{ label: "New Key", onClick: openCreate }}
        />
      ) : (
        <ul className={styles.cards}>
          {keys.cards.map((card) => {
            const id = cardId(card);
            return (
              <KeyCard
                key={id}
                card={card}
                expanded={expanded === id}
                onToggle={() => toggleCard(id)}
                renameText={renaming?.id === id ? renaming.text : null}
                onRenameStart={() => setRenaming({ id, text: card.label })}
                onRenameChange={(text) => setRenaming({ id, text })}
                onRenameEnd={() => setRenaming(null)}
                owners={card.type === "owner" ? ownersOf(card.ref_name, keys.grants, keys.defaultAddress) : []}
                onAddOwner={(address) => keys.addOwner(card.ref_name, address)}
                onRemoveOwner={(grantId) => void keys.removeOwner(grantId)}
                onRevoke={() => setConfirmRevoke(card)}
              />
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
