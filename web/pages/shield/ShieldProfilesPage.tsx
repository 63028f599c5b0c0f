import { useState } from "react";
import type { ShieldProfile, ShieldProfileOptions } from "../../api/shieldApi";
import { ConfirmDialog, LoadFailure, Modal } from "../../ui";
import { NewProfileDialog } from "./NewProfileDialog";
import { formatTtlRemaining, NO_ICON } from "./profiles";
import styles from "./shield.module.css";
import { useShieldProfiles } from "./useShieldProfiles";

const SWITCH_MESSAGE = "Open the Shield extension popup to switch profiles. The extension manages browser cookies.";

function cardBorder(profile: ShieldProfile, active: boolean): string | undefined {
  if (profile.is_disposable) return "rgba(251,191,36,0.15)";
  if (active) return undefined;
  return "rgba(255,255,255,0.04)";
}

export default function ShieldProfilesPage() {
  const page = useShieldProfiles();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [deleting, setDeleting] = useState<ShieldProfile | null>(null);
  const [switching, setSwitching] = useState(false);

  if (page.loading) {
    return (
      <div className={styles.page}>
        <div className={styles.center}>
          <span className={styles.muted}>Loading profiles...</span>
        </div>
      </div>
    );
  }

  const create = async (name: string, options: ShieldProfileOptions) => {
    if (await page.create(name, options)) setDialogOpen(false);
  };

  return (
    <div className={styles.page}>
      <header className={styles.pageHeader}>
        <div>
          <h1 className={styles.pageTitle}>Profiles</h1>
          <p className={styles.pageSub}>Separate identities for different contexts</p>
        </div>
        <button type="button" className={styles.btnSmPrimary} onClick={() => setDialogOpen(true)}>
          + New Profile
        </button>
      </header>

      {page.failure && <LoadFailure what="profiles" error={page.failure} />}
      <div className={styles.profileGrid}>
        {page.profiles.map((profile, index) => (
          <ProfileCard
            key={profile.id}
            profile={profile}
            active={index === 0}
            sessions={page.sessionCounts.get(profile.id) ?? 0}
            onSwitch={() => setSwitching(true)}
            onDelete={() => setDeleting(profile)}
          />
        ))}
        <button type="button" className={styles.profileCardNew} onClick={() => setDialogOpen(true)}>
          <span style={{ fontSize: 24 }}>+</span>
          <span style={{ fontSize: 12 }}>New Profile</span>
        </button>
      </div>

      {dialogOpen && (
        <NewProfileDialog creating={page.creating} onConfirm={(name, options) => void create(name, options)} onCancel={() => setDialogOpen(false)} />
      )}

      <ConfirmDialog
        open={deleting !== null}
        title="Delete profile"
        body={`Delete profile "${deleting?.name ?? ""}" and all its sessions/credentials?`}
        confirmLabel="Delete"
        destructive
        onClose={() => setDeleting(null)}
        onConfirm={() => {
          const profile = deleting;
          setDeleting(null);
          if (profile) void page.remove(profile);
        }}
      />

      <Modal open={switching} onClose={() => setSwitching(false)} title="Switch profile" width={420}>
        <p className={styles.dialogText}>{SWITCH_MESSAGE}</p>
        <div className={styles.dialogActions}>
          <button type="button" className={styles.btnPrimary} onClick={() => setSwitching(false)}>
            OK
          </button>
        </div>
      </Modal>
    </div>
  );
}

interface ProfileCardProps {
  profile: ShieldProfile;
  active: boolean;
  sessions: number;
  onSwitch: () => void;
  onDelete: () => void;
}

function ProfileCard({ profile, active, sessions, onSwitch, onDelete }: ProfileCardProps) {
  return (
    <article className={styles.card} style={{ borderColor: cardBorder(profile, active) }} data-profile={profile.id}>
      <div className={styles.rowBetween}>
        <div className={styles.row}>
          <span style={{ fontSize: 20 }}>{profile.icon ?? NO_ICON}</span>
          <span style={{ fontWeight: 600 }}>{profile.name}</span>
          {active && <span className={styles.badgeGreen}>Active</span>}
          {profile.is_disposable && profile.ttl_expires_at && (
            <span className={styles.badgeAmber}>TTL: {formatTtlRemaining(profile.ttl_expires_at)}</span>
          )}
        </div>
      </div>
      <div className={styles.row} style={{ gap: 24, fontSize: 12, color: "var(--color-text-secondary)" }}>
        <span>{sessions} sessions</span>
      </div>
      <div className={styles.row} style={{ marginTop: 8 }}>
        {active ? (
          <span className={styles.muted}>Currently active</span>
        ) : (
          <>
            <button type="button" className={styles.btnSmPrimary} onClick={onSwitch}>
              Switch To
            </button>
            <button type="button" className={styles.btnSmDanger} onClick={onDelete}>
              {profile.is_disposable ? "Destroy Now" : "Delete"}
            </button>
          </>
        )}
      </div>
    </article>
  );
}
