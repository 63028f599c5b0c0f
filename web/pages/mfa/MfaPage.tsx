import { Check, CircleAlert, Copy, Download, Shield, ShieldCheck, ShieldOff } from "lucide-react";
import { QRCodeSVG } from "qrcode.react";
import { useEffect, useRef, type ReactNode } from "react";
import { Badge } from "../../ui/Badge";
import fieldStyles from "../../ui/Field.module.css";
import { LoadingFrame } from "../../ui/LoadingFrame";
import page from "../account/AccountPages.module.css";
import { PageDialog } from "../account/PageDialog";
import { RECOVERY_CODES_UNCOUNTED, recoveryCodesLeft } from "../profile/records";
import styles from "./MfaPage.module.css";
import { useMfaPage } from "./useMfaPage";

const TITLE = "Two-Factor Authentication";

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className={page.group}>
      <h3 className={page.groupTitle}>{title}</h3>
      <div className={page.card}>{children}</div>
    </section>
  );
}

function CopyBlock(props: { label: string; value: string; copied: boolean; title: string; onCopy: () => void }) {
  return (
    <div className={page.field}>
      <span className={page.label}>{props.label}</span>
      <div className={styles.copyBlock}>
        <code className={page.code}>{props.value}</code>
        <button type="button" className={styles.copyButton} title={props.title} aria-label={props.title} onClick={props.onCopy}>
          {props.copied ? <Check size={14} /> : <Copy size={14} />}
        </button>
      </div>
    </div>
  );
}

const codeInputProps = {
  type: "text",
  inputMode: "numeric",
  pattern: "[0-9]*",
  maxLength: 6,
  autoComplete: "one-time-code",
} as const;

export default function MfaPage() {
  const m = useMfaPage();
  const codeInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (m.view === "setup") codeInput.current?.focus();
  }, [m.view]);

  const plainHeader = (
    <header className={page.header}>
      <h2 className={page.title}>{TITLE}</h2>
    </header>
  );
  if (m.status.isLoading) {
    return <LoadingFrame className={page.page} header={plainHeader} placeholderHeight="300px" />;
  }
  if (m.status.error && !m.status.data) {
    const failure = { message: "Failed to load MFA status.", onRetry: () => void m.status.refetch() };
    return <LoadingFrame className={page.page} header={plainHeader} failure={failure} />;
  }

  const left = recoveryCodesLeft(m.status.data);

  return (
    <div className={page.page}>
      <header className={page.header}>
        <Shield size={22} className={page.headerIcon} />
        <h2 className={page.title}>{TITLE}</h2>
      </header>

      {m.error && (
        <div role="alert" className={page.alert}>
          <CircleAlert size={16} />
          <span>{m.error}</span>
        </div>
      )}

      {m.view === "enabled" && (
        <section className={page.group}>
          <h3 className={page.groupTitle}>Status</h3>
          <div className={`${page.card} ${styles.statusCard}`}>
            <span className={styles.statusIcon}>
              <ShieldCheck size={20} />
            </span>
            <div>
              <div className={styles.statusLabel}>
                MFA is active <Badge variant="success">enabled</Badge>
              </div>
              <div className={page.muted}>
                {left === null ? RECOVERY_CODES_UNCOUNTED : `${left} recovery codes remaining`}
              </div>
            </div>
          </div>
          <button type="button" className={`${page.danger} ${styles.disableButton}`} onClick={m.openDialog}>
            <ShieldOff size={14} />
            Disable MFA
          </button>
        </section>
      )}

      {m.view === "idle" && (
        <Group title="Enable MFA">
          <p className={page.text}>
            Add an extra layer of security to your account. When enabled, you will need to enter a code from your
            authenticator app each time you sign in.
          </p>
          <div>
            <button type="button" className={page.primary} disabled={m.enrolling} onClick={() => void m.startEnrolment()}>
              <Shield size={14} />
              {m.enrolling ? "Setting up..." : "Set Up MFA"}
            </button>
          </div>
        </Group>
      )}

      {m.view === "setup" && m.enrolment && (
        <>
          <Group title="Step 1 - Add to Authenticator">
            <p className={page.text}>
              Scan the code below with your authenticator app (Google Authenticator, Authy, 1Password, etc.), or enter
              the secret manually.
            </p>
            <div className={styles.qrFrame}>
              <QRCodeSVG value={m.enrolment.uri} size={180} level="M" bgColor="#ffffff" fgColor="#000000" marginSize={0} />
            </div>
            <CopyBlock
              label="OTPAuth URI"
              value={m.enrolment.uri}
              title="Copy URI"
              copied={m.copied === "uri"}
              onCopy={() => void m.copy("uri")}
            />
            <CopyBlock
              label="Manual Entry Key"
              value={m.enrolment.secret}
              title="Copy secret"
              copied={m.copied === "secret"}
              onCopy={() => void m.copy("secret")}
            />
          </Group>
          <Group title="Step 2 - Verify Code">
            <p className={page.text}>Enter the 6-digit code from your authenticator app to activate MFA.</p>
            <div className={styles.verifyRow}>
              <input
                ref={codeInput}
                {...codeInputProps}
                placeholder="000000"
                aria-label="Verification code"
                className={`${fieldStyles.input} ${styles.codeInput}`}
                value={m.code}
                onChange={(event) => m.setCode(event.target.value)}
              />
              <button
                type="button"
                className={page.primary}
                disabled={m.code.length !== 6 || m.verifying}
                onClick={() => void m.verify()}
              >
                <Check size={14} />
                {m.verifying ? "Verifying..." : "Verify & Activate"}
              </button>
            </div>
          </Group>
        </>
      )}

      {m.view === "recovery" && m.recoveryCodes.length > 0 && (
        <Group title="Recovery Codes">
          <p className={page.text}>
            Save these recovery codes in a safe place. If you lose access to your authenticator app, you can use these
            codes to sign in. Each code can only be used once.
          </p>
          <ol className={styles.codes} aria-label="Recovery codes">
            {m.recoveryCodes.map((recovery, index) => (
              <li key={`${index}-${recovery}`}>{`${index + 1}. ${recovery}`}</li>
            ))}
          </ol>
          <div className={styles.actions}>
            <button type="button" className={page.secondary} onClick={m.downloadCodes}>
              <Download size={14} />
              Download Codes
            </button>
            <button type="button" className={page.primary} onClick={m.done}>
              <Check size={14} />
              Done
            </button>
          </div>
        </Group>
      )}

      {m.dialogOpen && (
        <PageDialog
          title="Disable MFA"
          onDismiss={m.closeDialog}
          closeOnEscape={false}
          confirm={{
            label: "Disable MFA",
            busyLabel: "Disabling...",
            busy: m.disabling,
            ready: m.disablePassword !== "" && m.disableCode.length === 6,
            onConfirm: () => void m.disable(),
          }}
        >
          <p className={page.text}>
            This will remove two-factor authentication from your account. You will need to enter your password and a
            current TOTP code to confirm.
          </p>
          <div className={page.field}>
            <label className={page.label} htmlFor="disable-mfa-password">
              Password
            </label>
            <input
              id="disable-mfa-password"
              type="password"
              placeholder="Your password"
              autoComplete="current-password"
              autoFocus
              className={fieldStyles.input}
              value={m.disablePassword}
              onChange={(event) => m.setDisablePassword(event.target.value)}
            />
          </div>
          <div className={page.field}>
            <label className={page.label} htmlFor="disable-mfa-code">
              Authenticator code
            </label>
            <input
              id="disable-mfa-code"
              {...codeInputProps}
              placeholder="6-digit code"
              className={fieldStyles.input}
              value={m.disableCode}
              onChange={(event) => m.setDisableCode(event.target.value)}
            />
          </div>
        </PageDialog>
      )}
    </div>
  );
}
