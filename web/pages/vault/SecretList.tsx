import { useEffect, useMemo, useRef, type KeyboardEvent } from "react";
import { Skeleton } from "../../ui/Skeleton";
import type { VaultSecret } from "./records";
import { groupSecrets, isNavigationKey, navigationTarget } from "./secretList";
import styles from "./SecretList.module.css";
import { SecretRow } from "./SecretRow";

interface SecretListProps {
  secrets: readonly VaultSecret[];
  selectedRef: string | null;
  onSelect: (refName: string) => void;
  /** Where keyboard navigation reports its target; the row choice otherwise. */
  onNavigate?: (refName: string) => void;
  isLoading: boolean;
}

export function SecretList({ secrets, selectedRef, onSelect, onNavigate, isLoading }: SecretListProps) {
  const groups = useMemo(() => groupSecrets(secrets), [secrets]);
  const gridRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!selectedRef) return;
    const row = Array.from(gridRef.current?.querySelectorAll<HTMLElement>("[role=row]") ?? []).find(
      (element) => element.dataset.ref === selectedRef,
    );
    row?.scrollIntoView?.({ block: "nearest", behavior: "instant" });
  }, [selectedRef]);

  if (isLoading && secrets.length === 0) {
    return (
      <div className={styles.loading} aria-busy="true">
        <Skeleton variant="row" count={5} />
      </div>
    );
  }

  // Navigation moves the selection, never the focus.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!isNavigationKey(event.key)) return;
    const target = navigationTarget(groups.order, selectedRef, event.key);
    if (target === null) return;
    event.preventDefault();
    (onNavigate ?? onSelect)(target);
  };

  const section = (title: string, rows: VaultSecret[]) =>
    rows.length > 0 && (
      <div role="rowgroup" className={styles.group} aria-label={title}>
        <div role="presentation" className={styles.groupHeader}>
          <span>{title}</span>
          <span className={styles.groupCount}>{rows.length}</span>
        </div>
        {rows.map((secret) => (
          <SecretRow key={secret.ref_name} secret={secret} selected={secret.ref_name === selectedRef} onSelect={onSelect} />
        ))}
      </div>
    );

  return (
    <div
      ref={gridRef}
      role="grid"
      aria-label="Secrets list"
      aria-rowcount={secrets.length}
      className={styles.grid}
      onKeyDown={onKeyDown}
    >
      {section("Enabled", groups.enabled)}
      {section("Disabled", groups.disabled)}
    </div>
  );
}
