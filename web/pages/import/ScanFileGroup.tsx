import { ChevronDown, ChevronRight, FileText } from "lucide-react";
import { useState } from "react";
import styles from "./ScanImportPanel.module.css";
import type { DiscoveredFile } from "../../api/types";
import { confidenceLevel, confidenceText, credentialCountText, realInFile, scanProviderColor, selectionKey } from "./scanSelection";

export function ScanProviderBadge({ provider }: { provider: string }) {
  return (
    <span className={styles.providerBadge} style={{ background: scanProviderColor(provider) }}>
      {provider}
    </span>
  );
}

export function ConfidenceDot({ confidence }: { confidence: number | null }) {
  const text = confidenceText(confidence);
  return (
    <span
      className={`${styles.confidence} ${styles[confidenceLevel(confidence)]}`}
      title={text}
      role="img"
      aria-label={text}
    />
  );
}

interface ScanFileGroupProps {
  file: DiscoveredFile;
  selected: ReadonlySet<string>;
  onToggle: (key: string) => void;
}

export function ScanFileGroup({ file, selected, onToggle }: ScanFileGroupProps) {
  const [expanded, setExpanded] = useState(true);
  const Chevron = expanded ? ChevronDown : ChevronRight;

  return (
    <section className={styles.fileGroup}>
      <button
        type="button"
        className={styles.fileHeader}
        aria-expanded={expanded}
        onClick={() => setExpanded((open) => !open)}
      >
        <Chevron size={14} aria-hidden="true" />
        <FileText size={14} aria-hidden="true" className={styles.fileIcon} />
        <span className={styles.filePath} title={file.path}>
          {file.relative_path}
        </span>
        <span className={styles.fileCount}>{credentialCountText(realInFile(file))}</span>
      </button>
      {expanded && (
        <div className={styles.rows}>
          {file.credentials.map((credential) => {
            const key = selectionKey(file.path, credential.env_key);
            return (
              <label
                key={`${credential.env_key}:${credential.line_number}`}
                className={`${styles.credential} ${credential.is_real ? "" : styles.placeholderRow}`}
                data-env-key={credential.env_key}
              >
                <input
                  type="checkbox"
                  checked={selected.has(key)}
                  disabled={!credential.is_real}
                  onChange={() => onToggle(key)}
                />
                <span className={styles.envKey}>{credential.env_key}</span>
                <ScanProviderBadge provider={credential.provider} />
                <ConfidenceDot confidence={credential.confidence} />
                <span className={styles.masked}>{credential.masked_value}</span>
                {!credential.is_real && <span className={styles.placeholderTag}>placeholder</span>}
              </label>
            );
          })}
        </div>
      )}
    </section>
  );
}
