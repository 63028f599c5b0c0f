import { useState } from "react";
import type { DecryptedCredential, ShieldCredentialSummary } from "../../api/shieldApi";
import { useSession } from "../../shell/SessionMachine";
import { ConfirmDialog, LoadFailure } from "../../ui";
import { formatTimeAgo } from "./formatTimeAgo";
import styles from "./shield.module.css";
import { TableCard } from "./TableCard";
import { useShieldPasswords } from "./useShieldPasswords";
import { VaultPasswordDialog } from "./VaultPasswordDialog";

const HIDDEN_PASSWORD = "••••••••••••";

export default function ShieldPasswordsPage() {
  const username = useSession()?.username ?? "";
  const page = useShieldPasswords(username);
  const [confirming, setConfirming] = useState<string | null>(null);

  return (
    <div className={styles.page}>
      <header className={styles.pageHeader}>
        <div>
          <h1 className={styles.pageTitle}>Passwords</h1>
          <p className={styles.pageSub}>Saved credentials (zero-knowledge encrypted)</p>
        </div>
        <input
          className={styles.input}
          style={{ width: 240 }}
          type="search"
          placeholder="Search by domain..."
          aria-label="Search by domain"
          value={page.search}
          onChange={(event) => page.setSearch(event.target.value)}
        />
      </header>

      {page.error && (
        <div className={styles.warningBanner} role="alert">
          <span style={{ color: "var(--color-error)", fontSize: 12 }}>{page.error}</span>
        </div>
      )}

      {page.loadFailure && <LoadFailure what="saved passwords" error={page.loadFailure} />}
      <TableCard loading={page.loading} empty={page.visible.length === 0} emptyText="No saved passwords">
        <table className={styles.table}>
          <thead>
            <tr>
              <th>Domain</th>
              <th>Username</th>
              <th>Password</th>
              <th>Saved</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {page.visible.map((credential) => (
              <CredentialRow
                key={credential.id}
                credential={credential}
                shown={page.revealed.get(credential.domain)}
                busy={page.busyDomain === credential.domain}
                onToggle={() => page.toggleReveal(credential.domain)}
                onDelete={() => setConfirming(credential.domain)}
              />
            ))}
          </tbody>
        </table>
      </TableCard>

      <div className={styles.infoBanner}>
        <span style={{ color: "var(--color-accent)", fontSize: 12 }}>
          🛡️ All passwords are encrypted client-side. We cannot see them.
        </span>
      </div>

      {page.dialogOpen && (
        <VaultPasswordDialog
          password={page.password}
          unlocking={page.unlocking}
          onPasswordChange={page.setPassword}
          onDecrypt={() => void page.decrypt()}
          onCancel={page.cancelDialog}
        />
      )}

      <ConfirmDialog
        open={confirming !== null}
        title="Delete credential"
        body={`Delete credential for ${confirming ?? ""}?`}
        confirmLabel="Delete"
        destructive
        onClose={() => setConfirming(null)}
        onConfirm={() => {
          const domain = confirming;
          setConfirming(null);
          if (domain !== null) void page.deleteCredential(domain);
        }}
      />
    </div>
  );
}

interface CredentialRowProps {
  credential: ShieldCredentialSummary;
  shown: DecryptedCredential | undefined;
  busy: boolean;
  onToggle: () => void;
  onDelete: () => void;
}

function CredentialRow({ credential, shown, busy, onToggle, onDelete }: CredentialRowProps) {
  return (
    <tr data-domain={credential.domain} style={shown ? { background: "var(--color-accent-subtle)" } : undefined}>
      <td className={styles.mono}>{credential.domain}</td>
      <td>{shown ? shown.username : "—"}</td>
      <td className={styles.mono}>
        {shown ? (
          <span style={{ color: "var(--color-accent)" }}>{shown.password}</span>
        ) : (
          <span style={{ color: "var(--color-text-tertiary)" }}>{HIDDEN_PASSWORD}</span>
        )}
      </td>
      <td className={styles.muted}>{formatTimeAgo(credential.created_at)}</td>
      <td>
        <div className={styles.row} style={{ justifyContent: "flex-end" }}>
          <button type="button" className={shown ? styles.btnSmPrimary : styles.btnSmOutline} disabled={busy} onClick={onToggle}>
            {busy ? "..." : shown ? "Hide" : "Reveal"}
          </button>
          <button type="button" className={styles.btnSmDanger} onClick={onDelete}>
            Delete
          </button>
        </div>
      </td>
    </tr>
  );
}
