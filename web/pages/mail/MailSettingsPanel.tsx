import { useState, type ReactNode } from "react";
import type { MailSettings, MailSwitch } from "../../api/mailApi";
import { thresholdBand } from "./mailLogic";
import styles from "./MailPage.module.css";

interface MailSettingsPanelProps {
  settings: MailSettings;
  onToggle: (key: MailSwitch, on: boolean) => void;
  onSaveForwarding: (text: string) => void;
  onSaveThreshold: (value: number) => void;
  onExport: () => void;
  onDeleteAll: () => void;
}

function Row({ label, hint, children }: { label: string; hint: string; children: ReactNode }) {
  return (
    <div className={styles.settingRow}>
      <div className={styles.settingText}>
        <span className={styles.settingLabel}>{label}</span>
        <span className={styles.settingHint}>{hint}</span>
      </div>
      {children}
    </div>
  );
}

const SWITCHES: ReadonlyArray<{ key: MailSwitch; label: string; hint: string }> = [
  { key: "auto_alias", label: "Auto-create alias", hint: "Automatically create aliases for new signups" },
  { key: "strip_trackers", label: "Strip trackers", hint: "Remove tracking pixels and links" },
  { key: "block_remote", label: "Block remote content", hint: "Prevent loading external images" },
];

// Keys that move a range input: a change made with them is saved when the key is let go.
const SLIDER_KEYS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

export function MailSettingsPanel({ settings, onToggle, onSaveForwarding, onSaveThreshold, onExport, onDeleteAll }: MailSettingsPanelProps) {
  const [forwardTo, setForwardTo] = useState(settings.forward_to ?? "");
  const [threshold, setThreshold] = useState(settings.spam_threshold);

  const saveThresholdIfChanged = () => {
    if (threshold !== settings.spam_threshold) onSaveThreshold(threshold);
  };

  return (
    <div className={styles.settings}>
      <section>
        <h2 className={styles.groupCaption}>Forwarding</h2>
        <Row label="Forward to" hint="Primary email where aliases forward">
          <input
            type="email"
            aria-label="Forward to"
            className={styles.forwardField}
            value={forwardTo}
            onChange={(event) => setForwardTo(event.target.value)}
            onBlur={() => {
              if (forwardTo !== settings.forward_to) onSaveForwarding(forwardTo);
            }}
          />
        </Row>
      </section>

      <section>
        <h2 className={styles.groupCaption}>Privacy</h2>
        {SWITCHES.map(({ key, label, hint }) => {
          const on = settings[key];
          return (
            <Row key={key} label={label} hint={hint}>
              <button
                type="button"
                role="switch"
                aria-checked={on}
                aria-label={label}
                className={on ? `${styles.switch} ${styles.switchOn}` : styles.switch}
                onClick={() => onToggle(key, on)}
              >
                <span className={styles.knob} />
              </button>
            </Row>
          );
        })}
      </section>

      <section>
        <h2 className={styles.groupCaption}>Spam</h2>
        <Row label={`Spam threshold: ${threshold}/10`} hint={thresholdBand(threshold)}>
          <input
            type="range"
            min={1}
            max={10}
            step={1}
            aria-label="Spam threshold"
            className={styles.slider}
            value={threshold}
            onChange={(event) => setThreshold(Number(event.target.value))}
            onPointerUp={saveThresholdIfChanged}
            onKeyUp={(event) => {
              if (SLIDER_KEYS.has(event.key)) saveThresholdIfChanged();
            }}
          />
        </Row>
      </section>

      <section>
        <h2 className={styles.groupCaption}>Data</h2>
        <Row label="Export email metadata" hint="Download all email metadata as JSON">
          <button type="button" className={styles.secondary} onClick={onExport}>
            Export
          </button>
        </Row>
        <Row label="Delete all aliases" hint="Remove all aliases permanently">
          <button type="button" className={styles.danger} onClick={onDeleteAll}>
            Delete All
          </button>
        </Row>
      </section>
    </div>
  );
}
