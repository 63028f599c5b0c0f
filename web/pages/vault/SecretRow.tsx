import type { KeyboardEvent } from "react";
import { Badge } from "../../ui/Badge";
import { ProviderIcon } from "../../ui/ProviderIcon";
import { StatusDot } from "../../ui/StatusDot";
import { Tooltip } from "../../ui/Tooltip";
import { getProviderInfo } from "./providers";
import { typeBadgeText, typeBadgeVariant, type VaultSecret } from "./records";
import styles from "./SecretList.module.css";

interface SecretRowProps {
  secret: VaultSecret;
  selected: boolean;
  onSelect: (refName: string) => void;
}

export function SecretRow({ secret, selected, onSelect }: SecretRowProps) {
  const label = [
    secret.ref_name,
    getProviderInfo(secret.provider).label,
    secret.secret_type,
    secret.enabled ? "enabled" : "disabled",
  ].join(", ");

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onSelect(secret.ref_name);
  };

  const className = [styles.row, selected ? styles.selected : "", secret.enabled ? "" : styles.disabled]
    .filter(Boolean)
    .join(" ");

  return (
    <div
      role="row"
      tabIndex={0}
      aria-selected={selected}
      aria-label={label}
      data-ref={secret.ref_name}
      className={className}
      onClick={() => onSelect(secret.ref_name)}
      onKeyDown={onKeyDown}
    >
      <ProviderIcon provider={secret.provider} size={16} />
      <span className={styles.name}>
        <Tooltip content={secret.ref_name}>
          <span className={styles.nameText}>{secret.ref_name}</span>
        </Tooltip>
      </span>
      <Badge variant={typeBadgeVariant(secret.secret_type)}>{typeBadgeText(secret.secret_type)}</Badge>
      <span className={styles.trailing}>
        {secret.environments.length > 0 && (
          <span className={styles.pills}>
            {secret.environments.map((env, index) => (
              <span key={`${env}-${index}`} className={styles.pill}>
                {env}
              </span>
            ))}
          </span>
        )}
        <StatusDot status={secret.enabled ? "healthy" : "inactive"} pulse={false} label={secret.enabled ? "Enabled" : "Disabled"} />
      </span>
    </div>
  );
}
