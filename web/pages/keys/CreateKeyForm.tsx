import { Key, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { messageOr } from "../../api/apiClient";
import { CopyButton } from "../../ui/CopyButton";
import { planCreate } from "./keyCards";
import styles from "./KeysPage.module.css";
import type { CreateRequest } from "./useKeysPage";

interface CreateKeyFormProps {
  refNames: readonly string[];
  defaultAddress: string;
  onCreate: (request: CreateRequest) => Promise<string>;
  onClose: () => void;
}

const INITIAL_FORM = { keyName: "", credential: "", grantee: "", expiresHours: "24", maxUses: "" };

/** The create form; mounted only while open, so each opening starts afresh. */
export function CreateKeyForm({ refNames, defaultAddress, onCreate, onClose }: CreateKeyFormProps) {
  const [form, setForm] = useState(INITIAL_FORM);
  const [error, setError] = useState<string | null>(null);
  const [createdKey, setCreatedKey] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  // A key's text is shown once: a second press while the first call runs
  // would make a second key and hide the first one's text.
  const running = useRef(false);
  const keyNameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (createdKey === null) keyNameInput.current?.focus();
  }, [createdKey]);

  const field = (name: keyof typeof INITIAL_FORM) => ({
    value: form[name],
    onChange: (event: { target: { value: string } }) => setForm((current) => ({ ...current, [name]: event.target.value })),
  });

  const create = async () => {
    if (running.current) return;
    setError(null);
    const plan = planCreate(form, defaultAddress);
    if ("error" in plan) {
      setError(plan.error);
      return;
    }
    running.current = true;
    setCreating(true);
    try {
      setCreatedKey(await onCreate(plan));
    } catch (reason) {
      setError(messageOr(reason, "Failed."));
    } finally {
      running.current = false;
      setCreating(false);
    }
  };

  return (
    <section className={styles.createForm} aria-label="Create ZoRV Key">
      <div className={styles.createHeader}>
        <h2 className={styles.createTitle}>Create ZoRV Key</h2>
        <button type="button" className={styles.iconButton} aria-label="Close" onClick={onClose}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      {createdKey !== null ? (
        <div className={styles.created}>
          <p className={styles.label}>Your new ZoRV key:</p>
          <div className={styles.keyBlock}>
            <code className={styles.keyText} data-testid="created-key">
              {createdKey}
            </code>
            <CopyButton value={createdKey} label="Copy key" />
          </div>
          <p className={styles.hint}>Use this in place of the original credential.</p>
          <button type="button" className={styles.primary} onClick={onClose}>
            Done
          </button>
        </div>
      ) : (
        // The number bounds only guide the spin buttons: typed values go out as typed.
        <form
          className={styles.fields}
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void create();
          }}
        >
          <label className={styles.field}>
            <span className={styles.label}>Key name</span>
            <input
              ref={keyNameInput}
              className={styles.input}
              placeholder="e.g. ci-pipeline, staging, alice-laptop"
              {...field("keyName")}
            />
          </label>
          <label className={styles.field}>
            <span className={styles.label}>Credential</span>
            <select className={styles.input} {...field("credential")}>
              <option value="">Select a vault credential...</option>
              {refNames.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
          <label className={styles.field}>
            <span className={styles.label}>For (leave empty = yourself)</span>
            <input
              className={`${styles.input} ${styles.mono}`}
              placeholder={defaultAddress || "zorv_username"}
              spellCheck={false}
              {...field("grantee")}
            />
          </label>
          <div className={styles.twoColumns}>
            <label className={styles.field}>
              <span className={styles.label}>Expires (hours)</span>
              <input className={styles.input} type="number" min={1} max={8760} {...field("expiresHours")} />
            </label>
            <label className={styles.field}>
              <span className={styles.label}>Max uses</span>
              <input className={styles.input} type="number" min={1} placeholder="unlimited" {...field("maxUses")} />
            </label>
          </div>
          {error && (
            <p className={styles.error} role="alert">
              {error}
            </p>
          )}
          <button type="submit" className={styles.primary} disabled={creating}>
            <Key size={14} aria-hidden="true" /> Create Key
          </button>
        </form>
      )}
    </section>
  );
}
