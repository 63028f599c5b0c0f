import { Plus, Sparkles } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { messageOr } from "../../api/apiClient";
import { addRef } from "../../api/commandsApi";
import { Modal } from "../../ui/Modal";
import {
  INITIAL_ENV_ROWS,
  REF_NAME_PATTERN_TEXT,
  SECRET_TYPES,
  addArguments,
  canSubmit,
  validateRefName,
  type EnvRow,
} from "./addSecret";
import styles from "./AddSecretModal.module.css";
import { detectProvider, getProviderInfo, providerCatalog } from "./providers";

interface AddSecretModalProps {
  open: boolean;
  onClose: () => void;
  onAdded: () => void;
}

const PASSWORD_MANAGERS_IGNORE = { "data-lpignore": "true", "data-1p-ignore": "true" } as const;

export function AddSecretModal({ open, onClose, onAdded }: AddSecretModalProps) {
  const [refName, setRefName] = useState("");
  const [value, setValue] = useState("");
  const [providerChoice, setProviderChoice] = useState("");
  const [type, setType] = useState("api_key");
  const [perEnvironment, setPerEnvironment] = useState(false);
  const [envRows, setEnvRows] = useState<EnvRow[]>(() => [...INITIAL_ENV_ROWS]);
  const [nameError, setNameError] = useState<string | null>(null);
  const [nameTouched, setNameTouched] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [submitError, setSubmitError] = useState<string | null>(null);
  const nameInput = useRef<HTMLInputElement>(null);

  const detected = useMemo(() => detectProvider(value), [value]);

  useEffect(() => {
    if (open) {
      const frame = requestAnimationFrame(() => nameInput.current?.focus());
      return () => cancelAnimationFrame(frame);
    }
    // Every opening starts from an empty form.
    setRefName("");
    setValue("");
    setProviderChoice("");
    setType("api_key");
    setPerEnvironment(false);
    setEnvRows([...INITIAL_ENV_ROWS]);
    setNameError(null);
    setNameTouched(false);
    setSubmitting(false);
    setSubmitError(null);
  }, [open]);

  const form = { refName, value, providerChoice, detected, perEnvironment, envRows };
  const showNameError = nameTouched && nameError !== null;

  const changeName = (text: string) => {
    const lowered = text.toLowerCase();
    setRefName(lowered);
    if (nameTouched) setNameError(validateRefName(lowered));
  };

  const leaveName = () => {
    setNameTouched(true);
    setNameError(validateRefName(refName));
  };

  const changeRow = (index: number, change: Partial<EnvRow>) =>
    setEnvRows((rows) => rows.map((row, at) => (at === index ? { ...row, ...change } : row)));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const error = validateRefName(refName);
    if (error) {
      setNameError(error);
      setNameTouched(true);
      return;
    }
    if (!canSubmit(form, submitting)) return;
    setSubmitting(true);
    setSubmitError(null);
    const args = addArguments(form);
    try {
      await addRef(args.refName, args.secretValue, args.provider, args.upstreamUrl, args.injectMethod);
      setValue("");
      setEnvRows((rows) => rows.map((row) => ({ ...row, value: "" })));
      onAdded();
      onClose();
    } catch (reason) {
      setSubmitError(messageOr(reason, "Failed to add secret"));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title="Add Secret" width={480}>
      <form className={styles.form} autoComplete="off" onSubmit={(event) => void submit(event)} noValidate>
        <div className={styles.field}>
          <label htmlFor="add-ref-name" className={styles.label}>
            Ref name <span className={styles.required}>*</span>
          </label>
          <input
            id="add-ref-name"
            ref={nameInput}
            className={`${styles.input} ${styles.mono} ${showNameError ? styles.invalid : ""}`}
            placeholder="stripe_api_key"
            value={refName}
            spellCheck={false}
            autoCapitalize="off"
            autoCorrect="off"
            aria-invalid={showNameError}
            aria-describedby="add-ref-name-hint"
            onChange={(event) => changeName(event.target.value)}
            onBlur={leaveName}
          />
          <p id="add-ref-name-hint" className={styles.hint} aria-live="polite">
            {showNameError ? (
              <span className={styles.errorText} key={nameError}>
                {nameError}
              </span>
            ) : (
              <code className={styles.pattern}>{REF_NAME_PATTERN_TEXT}</code>
            )}
          </p>
        </div>

        {!perEnvironment && (
          <div className={styles.field}>
            <label htmlFor="add-secret-value" className={styles.label}>
              Value <span className={styles.required}>*</span>
            </label>
            <input
              id="add-secret-value"
              type="password"
              className={`${styles.input} ${styles.mono}`}
              placeholder="Paste secret value"
              autoComplete="off"
              {...PASSWORD_MANAGERS_IGNORE}
              value={value}
              onChange={(event) => setValue(event.target.value)}
            />
          </div>
        )}

        <div className={styles.row}>
          <div className={styles.field}>
            <label htmlFor="add-provider" className={styles.label}>
              Provider
            </label>
            <select
              id="add-provider"
              className={styles.input}
              value={providerChoice}
              onChange={(event) => setProviderChoice(event.target.value)}
            >
              <option value="">Auto-detect</option>
              {[...providerCatalog].map(([id, info]) => (
                <option key={id} value={id}>
                  {info.label}
                </option>
              ))}
            </select>
            {providerChoice === "" && detected && (
              <span className={styles.detected}>
                <Sparkles size={12} aria-hidden="true" />
                Auto-detected: {getProviderInfo(detected).label}
              </span>
            )}
          </div>
          <div className={styles.field}>
            <label htmlFor="add-type" className={styles.label}>
              Type
            </label>
            <select id="add-type" className={styles.input} value={type} onChange={(event) => setType(event.target.value)}>
              {SECRET_TYPES.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </div>
        </div>

        <div className={styles.environments}>
          <label className={styles.checkbox}>
            <input type="checkbox" checked={perEnvironment} onChange={(event) => setPerEnvironment(event.target.checked)} />
            Per-environment values
          </label>
          {perEnvironment && (
            <div className={styles.envRows}>
              {envRows.map((row, index) => (
                <div className={styles.envRow} key={index}>
                  <input
                    className={`${styles.input} ${styles.mono} ${styles.envName}`}
                    placeholder="env"
                    aria-label={`Environment ${index + 1} name`}
                    spellCheck={false}
                    value={row.name}
                    onChange={(event) => changeRow(index, { name: event.target.value.toLowerCase() })}
                  />
                  <input
                    type="password"
                    className={`${styles.input} ${styles.mono}`}
                    placeholder="Secret value"
                    aria-label={`Environment ${index + 1} value`}
                    autoComplete="off"
                    {...PASSWORD_MANAGERS_IGNORE}
                    value={row.value}
                    onChange={(event) => changeRow(index, { value: event.target.value })}
                  />
                </div>
              ))}
              <button
                type="button"
                className={styles.addRow}
                onClick={() => setEnvRows((rows) => [...rows, { name: "", value: "" }])}
              >
                <Plus size={12} aria-hidden="true" />
                Add environment
              </button>
            </div>
          )}
        </div>

        {submitError && (
          <p className={`${styles.submitError} ${styles.errorText}`} role="alert" key={submitError}>
            {submitError}
          </p>
        )}

        <button
          type="submit"
          className={styles.submit}
          disabled={!canSubmit(form, submitting)}
          data-submitting={submitting || undefined}
        >
          {submitting ? "Adding..." : "Add Secret"}
        </button>
      </form>
    </Modal>
  );
}
