import { useEffect, useRef, useState } from "react";
import type { ShieldProfileOptions, ShieldTtlMinutes } from "../../api/shieldApi";
import { DEFAULT_ICON, DEFAULT_TTL, PROFILE_NAME_MAX, profileIcons, ttlOptions } from "./profiles";
import styles from "./shield.module.css";

interface NewProfileDialogProps {
  creating: boolean;
  onConfirm: (name: string, options: ShieldProfileOptions) => void;
  onCancel: () => void;
}

/** Creates a profile; neither Enter, Escape nor a click beside it submits or closes it. */
export function NewProfileDialog({ creating, onConfirm, onCancel }: NewProfileDialogProps) {
  const [name, setName] = useState("");
  const [icon, setIcon] = useState<string>(DEFAULT_ICON);
  const [disposable, setDisposable] = useState(false);
  const [ttl, setTtl] = useState<ShieldTtlMinutes>(DEFAULT_TTL);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  const create = () =>
    onConfirm(name, { icon, is_disposable: disposable, ...(disposable ? { ttl_minutes: ttl } : {}) });

  return (
    <div className={styles.overlay}>
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-labelledby="new-profile-title">
        <div className={styles.dialogHeader}>
          <h2 id="new-profile-title" className={styles.dialogTitle}>
            New Profile
          </h2>
          <button type="button" className={styles.btnIcon} aria-label="Close" onClick={onCancel}>
            ✕
          </button>
        </div>
        <label className={styles.formGroup}>
          <span className={styles.label}>Name</span>
          <input
            ref={field}
            className={styles.input}
            placeholder="e.g., Freelance"
            maxLength={PROFILE_NAME_MAX}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <div className={styles.formGroup}>
          <span className={styles.label} id="new-profile-icon">
            Icon
          </span>
          <div className={styles.iconPicker} role="radiogroup" aria-labelledby="new-profile-icon">
            {profileIcons.map((choice) => (
              <button
                key={choice}
                type="button"
                role="radio"
                aria-checked={choice === icon}
                className={choice === icon ? styles.iconSelected : styles.iconOption}
                onClick={() => setIcon(choice)}
              >
                {choice}
              </button>
            ))}
          </div>
        </div>
        <label className={styles.checkRow}>
          <input type="checkbox" checked={disposable} onChange={(event) => setDisposable(event.target.checked)} />
          Disposable (auto-destroy after TTL)
        </label>
        {disposable && (
          <label className={styles.formGroup}>
            <span className={styles.label}>Self-destruct after</span>
            <select
              className={styles.select}
              value={ttl}
              onChange={(event) => setTtl(Number(event.target.value) as ShieldTtlMinutes)}
            >
              {ttlOptions.map((option) => (
                <option key={option.minutes} value={option.minutes}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <button type="button" className={styles.btnPrimary} disabled={name.trim() === "" || creating} onClick={create}>
          {creating ? "Creating..." : "Create Profile"}
        </button>
      </div>
    </div>
  );
}
