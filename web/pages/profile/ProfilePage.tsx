import {
  Check,
  CircleAlert,
  Lock,
  Mail,
  Save,
  Shield,
  ShieldCheck,
  Trash2,
  TriangleAlert,
  User,
  type LucideIcon,
} from "lucide-react";
import type { ReactNode } from "react";
import { useNavigate } from "react-router";
import { parseServiceTime, UNREADABLE_TIME } from "../../api/serviceTime";
import { Badge } from "../../ui/Badge";
import fieldStyles from "../../ui/Field.module.css";
import { LoadingFrame } from "../../ui/LoadingFrame";
import page from "../account/AccountPages.module.css";
import { PageDialog } from "../account/PageDialog";
import styles from "./ProfilePage.module.css";
import { RECOVERY_CODES_UNCOUNTED, recoveryCodesLeft } from "./records";
import { useProfilePage } from "./useProfilePage";

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className={page.group}>
      <h3 className={page.groupTitle}>{title}</h3>
      <div className={page.card}>{children}</div>
    </section>
  );
}

function memberSince(created: string | undefined): string {
  if (!created) return "--";
  const time = parseServiceTime(created);
  return time === null ? UNREADABLE_TIME : new Date(time).toLocaleDateString();
}

interface EditRowProps {
  Icon: LucideIcon;
  label: string;
  /** The field's accessible name. */
  name: string;
  type: "email" | "text";
  placeholder: string;
  field: ReturnType<typeof useProfilePage>["email"];
}

/** One profile value: its field and the button that saves it alone. */
function EditRow({ Icon, label, name, type, placeholder, field }: EditRowProps) {
  return (
    <div className={page.row}>
      <span className={page.rowLabel}>
        <Icon size={14} />
        {label}
      </span>
      <div className={`${page.rowControl} ${page.inlineField}`}>
        <input
          type={type}
          aria-label={name}
          placeholder={placeholder}
          className={fieldStyles.input}
          value={field.text}
          onChange={(event) => field.setText(event.target.value)}
        />
        <button type="button" className={page.primary} disabled={!field.canSave} onClick={() => void field.save()}>
          {field.saved ? <Check size={14} /> : <Save size={14} />}
          {field.saving ? "Saving..." : field.saved ? "Saved" : "Save"}
        </button>
      </div>
    </div>
  );
}

export default function ProfilePage() {
  const p = useProfilePage();
  const navigate = useNavigate();
  const header = (
    <header className={page.header}>
      <h2 className={page.title}>Profile</h2>
    </header>
  );

  if (p.profileQuery.isLoading) {
    return <LoadingFrame className={page.page} header={header} placeholderHeight="400px" />;
  }
  if (p.profileQuery.error && !p.profile) {
    const failure = { message: "Failed to load profile.", onRetry: () => void p.profileQuery.refetch() };
    return <LoadingFrame className={page.page} header={header} failure={failure} />;
  }

  const profile = p.profile;
  const mfaEnabled = p.mfa?.mfa_enabled === true;
  const left = recoveryCodesLeft(p.mfa);
  const setPassword = (key: keyof typeof p.passwords) => (event: { target: { value: string } }) =>
    p.setPasswords((current) => ({ ...current, [key]: event.target.value }));

  return (
    <div className={page.page}>
      {header}

      {profile && profile.email && profile.email_verified === 0 && (
        <div role="alert" className={page.warningBanner}>
          <span className={page.alertText}>
            <TriangleAlert size={16} />
            Your email is not verified.
          </span>
          <button
            type="button"
            className={page.secondary}
            disabled={p.sendingVerification || p.verificationSent}
            onClick={() => void p.sendVerification()}
          >
            {p.sendingVerification ? "Sending..." : p.verificationSent ? "Sent!" : "Verify now"}
          </button>
        </div>
      )}

      {p.error && (
        <div role="alert" className={page.alert}>
          <CircleAlert size={16} />
          <span>{p.error}</span>
        </div>
      )}

      <Group title="Account">
        <div className={styles.identity}>
          {profile?.avatar_url ? (
            <img className={styles.avatar} src={profile.avatar_url} alt="Avatar" />
          ) : (
            <span className={styles.avatar}>
              <User size={22} />
            </span>
          )}
          <div>
            <div className={styles.name}>{profile?.display_name || profile?.username || "User"}</div>
            <div className={page.muted}>@{profile?.username ?? ""}</div>
          </div>
        </div>
        <div className={page.row}>
          <span className={page.rowLabel}>
            <Shield size={14} />
            Auth provider
          </span>
          <Badge>{profile?.auth_provider || "password"}</Badge>
        </div>
        <div className={page.row}>
          <span className={page.rowLabel}>Tier</span>
          <Badge variant={(profile?.tier || "free") === "free" ? "default" : "success"}>{profile?.tier || "free"}</Badge>
        </div>
        <div className={page.row}>
          <span className={page.rowLabel}>Member since</span>
          <span>{memberSince(profile?.created)}</span>
        </div>
      </Group>

      <Group title="Edit Profile">
        <EditRow Icon={Mail} label="Email" name="Email address" type="email" placeholder="you@example.com" field={p.email} />
        <EditRow Icon={User} label="Display name" name="Display name" type="text" placeholder="Your name" field={p.displayName} />
      </Group>

      <Group title="Change Password">
        <div className={styles.passwordFields}>
          {(
            [
              ["current", "Current password", "profile-current-pw", "Enter current password", "current-password"],
              ["next", "New password", "profile-new-pw", "Enter new password", "new-password"],
              ["confirm", "Confirm new password", "profile-confirm-pw", "Confirm new password", "new-password"],
            ] as const
          ).map(([key, label, id, placeholder, autoComplete]) => (
            <div key={key} className={page.field}>
              <label className={page.label} htmlFor={id}>
                {label}
              </label>
              <input
                id={id}
                type="password"
                placeholder={placeholder}
                autoComplete={autoComplete}
                className={fieldStyles.input}
                value={p.passwords[key]}
                onChange={setPassword(key)}
              />
            </div>
          ))}
        </div>
        <div className={styles.actions}>
          <button
            type="button"
            className={page.primary}
            disabled={!p.canChangePassword}
            onClick={() => void p.submitPasswordChange()}
          >
            {p.passwordChanged ? <Check size={14} /> : <Lock size={14} />}
            {p.changingPassword ? "Changing..." : p.passwordChanged ? "Changed" : "Change Password"}
          </button>
        </div>
      </Group>

      <Group title="Two-Factor Authentication">
        <div className={page.row}>
          <span className={page.rowLabel}>
            {mfaEnabled ? <ShieldCheck size={14} /> : <Shield size={14} />}
            MFA Status
          </span>
          {mfaEnabled ? <Badge variant="success">enabled</Badge> : <Badge>not enabled</Badge>}
        </div>
        {mfaEnabled && (
          <div className={page.row}>
            <span className={page.rowLabel}>Recovery codes</span>
            <span>{left === null ? RECOVERY_CODES_UNCOUNTED : `${left} remaining`}</span>
          </div>
        )}
        <div className={styles.actions}>
          <button type="button" className={page.primary} onClick={() => void navigate("/mfa")}>
            <Shield size={14} />
            {mfaEnabled ? "Manage MFA" : "Set Up MFA"}
          </button>
        </div>
      </Group>

      <Group title="Danger Zone">
        <div>
          <button type="button" className={page.danger} onClick={p.openDelete}>
            <Trash2 size={14} />
            Delete Account
          </button>
        </div>
      </Group>

      {p.deleteOpen && (
        <PageDialog
          title="Delete Account"
          onDismiss={p.closeDelete}
          closeOnEscape
          confirm={{
            label: "Delete Account",
            busyLabel: "Deleting...",
            busy: p.deleting,
            ready: p.deletePassword !== "",
            onConfirm: () => void p.submitDelete(),
          }}
        >
          <p className={page.text}>
            This will permanently delete your account, all stored secrets, devices, and subscription data. This action
            cannot be undone.
          </p>
          <div className={page.field}>
            <label className={page.label} htmlFor="delete-password">
              Enter your password to confirm
            </label>
            <input
              id="delete-password"
              type="password"
              placeholder="Your password"
              autoComplete="current-password"
              autoFocus
              className={fieldStyles.input}
              value={p.deletePassword}
              onChange={(event) => p.setDeletePassword(event.target.value)}
            />
          </div>
        </PageDialog>
      )}
    </div>
  );
}
