export const REF_NAME_PATTERN = /^[a-z][a-z0-9_]*$/;
export const REF_NAME_PATTERN_TEXT = "^[a-z][a-z0-9_]*$";

export const SECRET_TYPES: readonly { value: string; label: string }[] = [
  { value: "api_key", label: "API Key" },
  { value: "connection_string", label: "Connection String" },
  { value: "oauth_token", label: "OAuth Token" },
  { value: "dsn", label: "DSN" },
  { value: "custom", label: "Custom" },
];

export interface EnvRow {
  name: string;
  value: string;
}

export const INITIAL_ENV_ROWS: readonly EnvRow[] = [
  { name: "prod", value: "" },
  { name: "test", value: "" },
];

/** The message for a reference name, or null when it is fine. */
export function validateRefName(name: string): string | null {
  if (name === "") return "Ref name is required";
  if (!REF_NAME_PATTERN.test(name)) return "Must start with a-z, then a-z/0-9/_";
  return null;
}

export interface AddForm {
  refName: string;
  value: string;
  providerChoice: string;
  detected: string | null;
  perEnvironment: boolean;
  envRows: readonly EnvRow[];
}

const isComplete = (row: EnvRow) => row.name !== "" && row.value !== "";

export function canSubmit(form: AddForm, submitting: boolean): boolean {
  if (submitting || validateRefName(form.refName) !== null) return false;
  if (!form.perEnvironment) return form.value !== "";
  return form.envRows.some(isComplete);
}

/**
 * The arguments of the `add` call: the value as typed (per environment, the
 * first row that has both a name and a value, never an empty secret), and
 * the chosen or detected provider, else "custom".
 */
export function addArguments(form: AddForm) {
  return {
    refName: form.refName,
    secretValue: form.perEnvironment ? (form.envRows.find(isComplete)?.value ?? "") : form.value,
    provider: form.providerChoice || form.detected || "custom",
    upstreamUrl: "",
    injectMethod: "bearer",
  };
}
