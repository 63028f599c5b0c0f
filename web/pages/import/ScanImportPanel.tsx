import { ArrowRight, CircleAlert, CircleCheck, CircleX, FolderSearch, LoaderCircle, Shield } from "lucide-react";
import { useState } from "react";
import { messageOr } from "../../api/apiClient";
import { EmptyState } from "../../ui/EmptyState";
import { ScanFileGroup } from "./ScanFileGroup";
import styles from "./ScanImportPanel.module.css";
import type { BatchMigrateResult, ScanResult } from "../../api/types";
import { migrateCredentials, scanCredentials } from "./scannerApi";
import { migrateRequests, migrationOutcome, realCount, realKeys, resultsTitle } from "./scanSelection";

type Phase = "idle" | "scanning" | "results" | "migrating" | "done";

export const FOLDER_PICKER_TITLE = "Select folder to scan";

const OUTCOME_ICONS = {
  complete: { Icon: CircleCheck, style: styles.success },
  partial: { Icon: CircleAlert, style: styles.partial },
  failed: { Icon: CircleX, style: styles.failure },
} as const;

interface ScanImportPanelProps {
  /** Called after every migration call, whatever came of it: references may have been added. */
  onMigrated?: () => void;
}

export default function ScanImportPanel({ onMigrated }: ScanImportPanelProps) {
  const [phase, setPhase] = useState<Phase>("idle");
  const [scanResult, setScanResult] = useState<ScanResult | null>(null);
  const [migrateResult, setMigrateResult] = useState<BatchMigrateResult | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [error, setError] = useState<string | null>(null);

  const chooseAndScan = async () => {
    setError(null);
    try {
      const { pickFolder } = await import("./folderPicker");
      const folder = await pickFolder(FOLDER_PICKER_TITLE);
      if (folder === null) return;
      setPhase("scanning");
      const result = await scanCredentials(folder);
      setScanResult(result);
      setSelected(realKeys(result));
      setPhase("results");
    } catch (reason) {
      setError(messageOr(reason, "Scan failed."));
      setPhase("idle");
    }
  };

  const toggle = (key: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  const migrate = async () => {
    if (!scanResult || selected.size === 0) return;
    setPhase("migrating");
    setError(null);
    try {
      const result = await migrateCredentials(migrateRequests(scanResult, selected));
      setMigrateResult(result);
      setPhase("done");
    } catch (reason) {
      setError(messageOr(reason, "Migration failed."));
      setPhase("results");
    }
    onMigrated?.();
  };

  const startOver = () => {
    setPhase("idle");
    setScanResult(null);
    setMigrateResult(null);
    setSelected(new Set());
    setError(null);
  };

  const errorLine = error && (
    <p className={styles.error} role="alert">
      {error}
    </p>
  );

  if (phase === "idle") {
    return (
      <div className={styles.centre}>
        <EmptyState
          icon={FolderSearch}
          title="Scan for credentials"
          description="Select a folder to discover .env files. ZoRV will find all credentials, migrate them to the wallet, and replace them with secure proxy tokens."
          action={{ label: "Choose Folder & Scan", onClick: () => void chooseAndScan() }}
        />
        {errorLine}
      </div>
    );
  }

  if (phase === "scanning" || phase === "migrating") {
    return (
      <div className={styles.centre} aria-busy="true">
        <div className={styles.progress}>
          <LoaderCircle size={24} className={styles.spinner} aria-hidden="true" />
          {phase === "scanning" ? (
            <p>Scanning for .env files...</p>
          ) : (
            <>
              <p>Migrating {selected.size} credentials to wallet...</p>
              <p className={styles.subtle}>Creating backups and replacing values</p>
            </>
          )}
        </div>
      </div>
    );
  }

  if (phase === "results" && scanResult) {
    const real = realCount(scanResult);
    return (
      <div className={styles.results}>
        <div className={styles.resultsHeader}>
          <h3 className={styles.title}>{resultsTitle(scanResult)}</h3>
          <div className={styles.links}>
            <button type="button" onClick={() => setSelected(realKeys(scanResult))}>
              Select all
            </button>
            <button type="button" onClick={() => setSelected(new Set())}>
              Deselect all
            </button>
            <button type="button" onClick={() => void chooseAndScan()}>
              Scan again
            </button>
          </div>
        </div>
        {errorLine}
        <div className={styles.files}>
          {scanResult.files.map((file) => (
            <ScanFileGroup key={file.path} file={file} selected={selected} onToggle={toggle} />
          ))}
        </div>
        <div className={styles.bar}>
          <span className={styles.selectedCount}>
            {selected.size} of {real} selected
          </span>
          <button type="button" className={styles.migrate} disabled={selected.size === 0} onClick={() => void migrate()}>
            <Shield size={14} aria-hidden="true" />
            Migrate to Wallet
            <ArrowRight size={14} aria-hidden="true" />
          </button>
        </div>
      </div>
    );
  }

  if (phase === "done" && migrateResult) {
    const outcome = migrationOutcome(migrateResult);
    const { Icon, style } = OUTCOME_ICONS[outcome.kind];
    return (
      <div className={styles.done}>
        <div className={styles.doneHeader}>
          <Icon size={32} className={style} aria-hidden="true" />
          <h3 className={outcome.kind === "failed" ? `${styles.title} ${styles.failedHeading}` : styles.title}>
            {outcome.title}
          </h3>
          <p className={styles.subtle}>{outcome.summary}</p>
        </div>
        {migrateResult.migrated.length > 0 && (
          <section className={styles.outcome} aria-label="Migrated">
            <h4 className={styles.outcomeTitle}>Migrated</h4>
            {migrateResult.migrated.map((item, index) => (
              <div key={`${item.env_key}-${index}`} className={styles.outcomeRow}>
                <CircleCheck size={14} className={styles.success} aria-hidden="true" />
                <span className={styles.envKey}>{item.env_key}</span>
                <ArrowRight size={12} aria-hidden="true" className={styles.arrow} />
                <span className={styles.refName}>{item.ref_name}</span>
              </div>
            ))}
          </section>
        )}
        {migrateResult.failed.length > 0 && (
          <section className={styles.outcome} aria-label="Failed">
            <h4 className={`${styles.outcomeTitle} ${styles.failedTitle}`}>Failed</h4>
            {migrateResult.failed.map((item, index) => (
              <div key={`${item.env_key}-${index}`} className={styles.outcomeRow}>
                <CircleX size={14} className={styles.failure} aria-hidden="true" />
                <span className={styles.envKey}>{item.env_key}</span>
                <span className={styles.failureText}>{item.error}</span>
              </div>
            ))}
          </section>
        )}
        <button type="button" className={styles.again} onClick={startOver}>
          Scan Another Folder
        </button>
      </div>
    );
  }

  return null;
}
