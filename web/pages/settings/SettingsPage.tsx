import { Check, FileText, Monitor, Moon, PanelLeft, PanelLeftClose, RefreshCw, Sun, Trash2 } from "lucide-react";
import { useState, type ComponentType, type ReactNode } from "react";
import { downloadText } from "../../api/download";
import { Badge } from "../../ui/Badge";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import fieldStyles from "../../ui/Field.module.css";
import { FailureAlert, LoadingFrame } from "../../ui/LoadingFrame";
import { useToast } from "../../ui/Toast";
import page from "../account/AccountPages.module.css";
import { INACTIVITY_OPTIONS, SESSION_TTL_OPTIONS } from "./settingsForm";
import styles from "./SettingsPage.module.css";
import { useSettingsPage } from "./useSettingsPage";

interface Segment {
  value: string;
  label: string;
  icon: ComponentType<{ size?: number }>;
}

const THEMES: readonly Segment[] = [
  { value: "dark", label: "Dark", icon: Moon },
  { value: "light", label: "Light", icon: Sun },
  { value: "system", label: "System", icon: Monitor },
];

const SIDEBAR_MODES: readonly Segment[] = [
  { value: "expanded", label: "Expanded", icon: PanelLeft },
  { value: "icons", label: "Icons", icon: PanelLeftClose },
];

// Says exactly what the reset removes, and where the wallet itself is deleted.
const RESET_TEXT =
  "This removes this computer's wallet data: the stored sign-in, the keys cache (zorv_keys.json) and the " +
  "settings file (settings.json), and then shows the sign-in screen. Your wallet at the service is not " +
  "deleted; to delete it, use Cloud → Delete Account.";

// Nothing in this version records audit entries, so the export is empty.
const AUDIT_ENTRIES: readonly unknown[] = [];

function SegmentedControl(props: {
  label: string;
  options: readonly Segment[];
  value: string;
  disabled: boolean;
  onChoose: (value: string) => void;
}) {
  return (
    <div role="radiogroup" aria-label={props.label} className={styles.segmented}>
      {props.options.map(({ value, label, icon: Icon }) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={props.value === value}
          className={styles.segment}
          disabled={props.disabled}
          onClick={() => props.onChoose(value)}
        >
          <Icon size={14} />
          {label}
        </button>
      ))}
    </div>
  );
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className={page.group}>
      <h3 className={page.groupTitle}>{title}</h3>
      <div className={page.card}>{children}</div>
    </section>
  );
}

function Row({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <div className={page.row}>
      <span className={page.rowLabel}>{label}</span>
      <div className={page.rowControl}>{children}</div>
    </div>
  );
}

export default function SettingsPage() {
  const s = useSettingsPage();
  const [resetOpen, setResetOpen] = useState(false);
  const { toast } = useToast();
  const header = (
    <header className={page.header}>
      <h2 className={page.title}>Settings</h2>
    </header>
  );

  if (s.isLoading) {
    return <LoadingFrame className={page.page} header={header} placeholderHeight="400px" />;
  }

  // Controls wait for the stored record: a change made before it arrives
  // would be saved over the user's file; and during a reset, which removes
  // the file, a change would write it back.
  const locked = !s.loaded || s.resetting;
  const exportAuditLog = async () => {
    try {
      await downloadText("zorv-audit.jsonl", AUDIT_ENTRIES.map((entry) => JSON.stringify(entry)).join("\n"), "application/x-ndjson");
    } catch {
      toast("error", "Failed to export the audit log");
    }
  };

  return (
    <div className={page.page}>
      {header}
      {s.loadError && (
        <FailureAlert message={`Settings could not be loaded: ${s.loadError}`} onRetry={() => void s.retryLoad()} />
      )}
      {s.resetError && <FailureAlert message={s.resetError} />}
      <Group title="General">
        <Row label="Theme">
          <SegmentedControl label="Theme" options={THEMES} value={s.form.theme} disabled={locked} onChoose={s.chooseTheme} />
        </Row>
        <Row label="Sidebar">
          <SegmentedControl
            label="Sidebar mode"
            options={SIDEBAR_MODES}
            value={s.form.sidebarMode}
            disabled={locked}
            onChoose={s.chooseSidebar}
          />
        </Row>
      </Group>

      <Group title="Proxy">
        <Row label="Proxy port">
          <input
            type="number"
            min={1}
            max={65535}
            aria-label="Proxy port number"
            className={`${fieldStyles.input} ${styles.port}`}
            value={s.form.proxyPort}
            disabled={locked}
            onChange={(event) => s.typePort("proxyPort", event.target.value)}
            onBlur={() => s.leavePort("proxyPort")}
          />
        </Row>
        <Row label="Cloud router">
          <input
            type="number"
            min={1}
            max={65535}
            aria-label="Cloud router port number"
            className={`${fieldStyles.input} ${styles.port}`}
            value={s.form.cloudRouterPort}
            disabled={locked}
            onChange={(event) => s.typePort("cloudRouterPort", event.target.value)}
            onBlur={() => s.leavePort("cloudRouterPort")}
          />
        </Row>
        <Row label="Start on launch">
          <button
            type="button"
            role="switch"
            aria-checked={s.form.startOnLaunch}
            aria-label="Start on application launch"
            className={styles.switch}
            disabled={locked}
            onClick={s.flipStartOnLaunch}
          />
        </Row>
      </Group>

      <Group title="Session">
        <Row label="Session TTL">
          <select
            aria-label="Session time-to-live"
            className={`${fieldStyles.input} ${styles.select}`}
            value={s.form.sessionTtl}
            disabled={locked}
            onChange={(event) => s.chooseSessionTtl(event.target.value)}
          >
            {SESSION_TTL_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Row>
        <Row label="Inactivity">
          <select
            aria-label="Inactivity timeout"
            className={`${fieldStyles.input} ${styles.select}`}
            value={s.form.inactivity}
            disabled={locked}
            onChange={(event) => s.chooseInactivity(event.target.value)}
          >
            {INACTIVITY_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Row>
      </Group>

      <Group title="Updates">
        <Row label="Current version">
          <span>v{s.record?.version ?? "0.0.0"}</span>
        </Row>
        <div className={page.row}>
          <span className={page.rowLabel}>
            {s.update?.update_available === true && <Badge variant="success">Update available</Badge>}
            {s.update?.update_available === false && (
              <span className={`${page.alertText} ${page.success}`}>
                <Check size={14} />
                Up to date
              </span>
            )}
          </span>
          <button type="button" className={page.secondary} disabled={s.checking} onClick={() => void s.runUpdateCheck()}>
            <RefreshCw size={14} className={s.checking ? page.spin : undefined} />
            {s.checking ? "Checking..." : "Check for Updates"}
          </button>
        </div>
      </Group>

      <Group title="Advanced">
        <Row label="Wallet directory">
          <code className={page.code}>{s.record ? s.record.wallet_directory : "~/.zorv"}</code>
        </Row>
        <div className={page.rowControl}>
          <button type="button" className={page.secondary} onClick={() => void exportAuditLog()}>
            <FileText size={14} />
            Export Audit Log
          </button>
          <button
            type="button"
            className={`${page.secondary} ${styles.resetButton}`}
            disabled={s.resetting}
            onClick={() => setResetOpen(true)}
          >
            <Trash2 size={14} />
            {s.resetting ? "Resetting..." : "Reset Wallet"}
          </button>
        </div>
      </Group>

      <ConfirmDialog
        open={resetOpen}
        onClose={() => setResetOpen(false)}
        onConfirm={() => {
          setResetOpen(false);
          void s.reset();
        }}
        title="Reset Wallet"
        body={RESET_TEXT}
        confirmLabel="Reset Wallet"
        cancelLabel="Cancel"
        destructive
      />
    </div>
  );
}
