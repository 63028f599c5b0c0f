import { useEffect, useRef, useState } from "react";
import { exportData } from "../../api/commandsApi";
import { downloadText } from "../../api/download";
import { shieldActivate } from "../../api/shieldApi";
import { ConfirmDialog, useToast } from "../../ui";
import { deleteOutcomeText, deleteShieldData, type DeleteProgress } from "./deleteShieldData";
import { loadShieldSettings, saveShieldSettings, SHIELD_SETTINGS_KEY, type ShieldLocalSettings } from "./shieldSettings";
import s from "./shield.module.css";

type Choices = readonly [string | number, string][];

const AUTO_LOCK: Choices = [
  [0, "Disabled"],
  [5, "5 minutes"],
  [15, "15 minutes"],
  [30, "30 minutes"],
  [60, "1 hour"],
  [120, "2 hours"],
];
const NEW_SITE: Choices = [
  ["ask", "Ask each time"],
  ["auto", "Auto-protect all"],
  ["ignore", "Manual only"],
];
const AUTO_REFRESH: Choices = [
  [0, "Disabled"],
  [1, "Every 1 hour"],
  [4, "Every 4 hours"],
  [12, "Every 12 hours"],
  [24, "Every 24 hours"],
];

/** Where the page goes once the Shield data is gone: the app's root, loaded afresh. */
export const afterDeletion = {
  reloadRoot: () => window.location.assign("/"),
};

type Reach = "unknown" | "reachable" | "unreachable";

export default function ShieldSettingsPage() {
  const [settings, setSettings] = useState<ShieldLocalSettings>(loadShieldSettings);
  const [reach, setReach] = useState<Reach>("unknown");
  const [confirmStep, setConfirmStep] = useState<0 | 1 | 2>(0);
  const [deleting, setDeleting] = useState<DeleteProgress | null>(null);
  const [deleteResult, setDeleteResult] = useState<string | null>(null);
  const alive = useRef(true);
  const { toast } = useToast();

  useEffect(() => {
    alive.current = true;
    shieldActivate().then(
      () => alive.current && setReach("reachable"),
      () => alive.current && setReach("unreachable"),
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const choose = (field: string, value: string, numeric: boolean) => {
    const next = { ...settings, [field]: numeric ? Number(value) : value };
    setSettings(next);
    saveShieldSettings(next);
  };

  const exportAccount = async () => {
    try {
      const answer = await exportData();
      await downloadText(`zorv-shield-export-${Date.now()}.json`, JSON.stringify(answer, null, 2), "application/json");
    } catch (err) {
      console.error("Export failed:", err);
      toast("error", "Failed to export account data");
    }
  };

  // The deletion goes on when the user leaves the page: its outcome then
  // shows as a toast, which outlives the page, and the app is not reloaded
  // under whatever the user went on to.
  const report = (text: string, succeeded: boolean) => {
    if (alive.current) setDeleteResult(text);
    else toast(succeeded ? "success" : "error", text);
  };

  const deleteEverything = async () => {
    setConfirmStep(0);
    setDeleteResult(null);
    setDeleting({ deleted: 0, total: 0 });
    try {
      const outcome = await deleteShieldData((progress) => alive.current && setDeleting(progress));
      const succeeded = outcome.failed === 0;
      if (succeeded) window.localStorage.removeItem(SHIELD_SETTINGS_KEY);
      report(deleteOutcomeText(outcome), succeeded);
      if (succeeded && alive.current) afterDeletion.reloadRoot();
    } catch (err) {
      console.error("Delete failed:", err);
      report("Delete failed: the Shield records could not be listed", false);
    } finally {
      if (alive.current) setDeleting(null);
    }
  };

  return (
    <div className={s.page}>
      <div className={s.pageHeader}>
        <div>
          <h1 className={s.pageTitle}>Shield Settings</h1>
          <p className={s.pageSub}>Extension configuration and data management</p>
        </div>
      </div>
      <div className={s.card}>
        <div className={s.rowBetween}>
          <span className={s.cardTitle}>Extension</span>
          {reach === "unknown" && <span className={s.badgeGray}>Checking...</span>}
          {reach === "reachable" && <span className={s.badgeGreen}>Connected</span>}
          {reach === "unreachable" && <span className={s.badgeRed}>Offline</span>}
        </div>
        <span className={s.hint}>Shield extension · Chrome</span>
      </div>
      <Preference
        title="Auto-Lock"
        description="Lock all sessions after inactivity"
        value={settings.auto_lock_minutes}
        choices={AUTO_LOCK}
        onChange={(v) => choose("auto_lock_minutes", v, true)}
      />
      <Preference
        title="New Site Protection"
        description="When visiting a new site with cookies"
        value={settings.new_domain_capture}
        choices={NEW_SITE}
        onChange={(v) => choose("new_domain_capture", v, false)}
      />
      <Preference
        title="Auto-Refresh"
        description="Re-capture cookies for protected sites"
        value={settings.auto_refresh_hours}
        choices={AUTO_REFRESH}
        onChange={(v) => choose("auto_refresh_hours", v, true)}
      />
      <div className={s.card}>
        <span className={s.cardTitle}>Data</span>
        <div className={s.rowBetween}>
          <span className={s.muted}>Export account data (JSON)</span>
          <button type="button" className={s.btnSmOutline} onClick={() => void exportAccount()}>
            Export
          </button>
        </div>
      </div>
      <div className={s.card} style={{ borderColor: "rgba(248,113,113,0.15)" }}>
        <span className={s.cardTitle} style={{ color: "var(--color-error)" }}>
          Danger Zone
        </span>
        <div className={s.rowBetween}>
          <div>
            <div style={{ fontSize: 12 }}>Delete all Shield data</div>
            <div className={s.hint}>Permanently remove all sessions, passwords, and profiles</div>
          </div>
          <button
            type="button"
            className={s.btnSmDanger}
            disabled={deleting !== null}
            onClick={() => {
              setDeleteResult(null);
              setConfirmStep(1);
            }}
          >
            Delete Everything
          </button>
        </div>
        {deleting && (
          <span className={s.hint} role="status">
            Deleting {deleting.deleted} of {deleting.total}...
          </span>
        )}
        {deleteResult && (
          <span className={s.hint} role="alert" style={{ color: "var(--color-error)" }}>
            {deleteResult}
          </span>
        )}
      </div>
      <ConfirmDialog
        open={confirmStep === 1}
        onClose={() => setConfirmStep(0)}
        onConfirm={() => setConfirmStep(2)}
        title="Delete all Shield data"
        body="Permanently delete ALL Shield data? This cannot be undone."
        confirmLabel="Delete"
        destructive
      />
      <ConfirmDialog
        open={confirmStep === 2}
        onClose={() => setConfirmStep(0)}
        onConfirm={() => void deleteEverything()}
        title="Delete all Shield data"
        body="Are you absolutely sure? All sessions, passwords, and profiles will be destroyed."
        confirmLabel="Delete Everything"
        destructive
      />
    </div>
  );
}

interface PreferenceProps {
  title: string;
  description: string;
  value: unknown;
  choices: Choices;
  onChange: (value: string) => void;
}

function Preference({ title, description, value, choices, onChange }: PreferenceProps) {
  return (
    <div className={s.card}>
      <span className={s.cardTitle}>{title}</span>
      <div className={s.rowBetween}>
        <span className={s.muted}>{description}</span>
        <select
          className={s.select}
          style={{ width: 140 }}
          aria-label={title}
          value={String(value)}
          onChange={(e) => onChange(e.target.value)}
        >
          {choices.map(([choice, label]) => (
            <option key={choice} value={String(choice)}>
              {label}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}
