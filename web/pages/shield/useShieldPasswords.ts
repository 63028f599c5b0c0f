import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toApiError, type ApiError } from "../../api/apiClient";
import {
  shieldCredentialDelete,
  shieldCredentialGet,
  shieldCredentialsList,
  type DecryptedCredential,
  type ShieldCredentialSummary,
} from "../../api/shieldApi";
import { CREDENTIAL_KIND, DEFAULT_PROFILE, decryptData, unlockMasterKey, zeroBytes, type Bytes } from "../../api/shieldCrypto";
import { useLatestOnly } from "../../api/useLatestOnly";

/** How long a revealed credential stays in clear. */
export const REVEAL_MS = 30_000;
export const UNLOCK_FAILED = "Wrong password or key derivation failed";
export const DECRYPT_FAILED = "Failed to decrypt credential for ";

/** The credentials whose domain holds the search text, ignoring case, in the service's order. */
export function visibleCredentials(credentials: ShieldCredentialSummary[], search: string): ShieldCredentialSummary[] {
  const needle = search.toLowerCase();
  return needle ? credentials.filter((c) => c.domain.toLowerCase().includes(needle)) : credentials;
}

function asCredential(plain: string): DecryptedCredential {
  const value: unknown = JSON.parse(plain);
  if (typeof value !== "object" || value === null) throw new TypeError("The credential is not an object");
  const { username, password } = value as Record<string, unknown>;
  if (typeof username !== "string" || typeof password !== "string") throw new TypeError("The credential lacks its fields");
  return { username, password };
}

/**
 * The passwords page's state and actions. The master key lives only in this
 * hook's memory while the page is shown; leaving the page zeroes it, drops
 * the typed password with the page's state, and ends every reveal timer.
 * One unlock runs at a time, so the kept key is never replaced (and zeroed)
 * while a reveal still decrypts with it.
 */
export function useShieldPasswords(username: string) {
  const [credentials, setCredentials] = useState<ShieldCredentialSummary[]>([]);
  const [search, setSearch] = useState("");
  const [loading, setLoading] = useState(true);
  const [revealed, setRevealed] = useState<ReadonlyMap<string, DecryptedCredential>>(new Map());
  const [busyDomain, setBusyDomain] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [password, setPassword] = useState("");
  const [unlocking, setUnlocking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [loadFailure, setLoadFailure] = useState<ApiError | null>(null);

  const masterKey = useRef<Bytes | null>(null);
  const pendingDomain = useRef<string | null>(null);
  const unlockRunning = useRef(false);
  // Counts the dialog's openings and cancels: an unlock that finishes after
  // Cancel keeps no key.
  const dialogRound = useRef(0);
  // One hide timer per revealed domain: a new reveal starts its full time again.
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const alive = useRef(true);
  const begin = useLatestOnly();

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
      if (masterKey.current) zeroBytes(masterKey.current);
      masterKey.current = null;
    };
  }, []);

  const load = useCallback(async () => {
    const isLatest = begin();
    setLoading(true);
    try {
      const answer = await shieldCredentialsList();
      if (alive.current && isLatest()) {
        setCredentials(answer.credentials);
        setLoadFailure(null);
      }
    } catch (e) {
      console.error("[Shield] handled", e);
      if (alive.current && isLatest()) setLoadFailure(toApiError(e));
    } finally {
      if (alive.current && isLatest()) setLoading(false);
    }
  }, [begin]);

  useEffect(() => {
    void load();
  }, [load]);

  const hide = useCallback((domain: string) => {
    setRevealed((current) => {
      if (!current.has(domain)) return current;
      const next = new Map(current);
      next.delete(domain);
      return next;
    });
  }, []);

  const revealCredential = useCallback(
    async (domain: string, key: Bytes) => {
      setBusyDomain(domain);
      setError(null);
      try {
        const record = await shieldCredentialGet(domain);
        const credential = asCredential(
          await decryptData(key, record.credential_encrypted, CREDENTIAL_KIND, DEFAULT_PROFILE, domain),
        );
        if (!alive.current) return;
        setRevealed((current) => new Map(current).set(domain, credential));
        clearTimeout(timers.current.get(domain));
        timers.current.set(
          domain,
          setTimeout(() => {
            timers.current.delete(domain);
            hide(domain);
          }, REVEAL_MS),
        );
      } catch {
        if (alive.current) setError(DECRYPT_FAILED + domain);
      } finally {
        if (alive.current) setBusyDomain(null);
      }
    },
    [hide],
  );

  const toggleReveal = useCallback(
    (domain: string) => {
      if (revealed.has(domain)) {
        hide(domain);
        return;
      }
      if (!masterKey.current) {
        pendingDomain.current = domain;
        setDialogOpen(true);
        return;
      }
      void revealCredential(domain, masterKey.current);
    },
    [revealed, hide, revealCredential],
  );

  const decrypt = useCallback(async () => {
    if (unlockRunning.current) return;
    unlockRunning.current = true;
    setUnlocking(true);
    const round = dialogRound.current;
    try {
      let key: Bytes;
      try {
        key = await unlockMasterKey(password, username);
      } catch {
        if (alive.current && round === dialogRound.current) setError(UNLOCK_FAILED);
        return;
      }
      if (!alive.current || round !== dialogRound.current) {
        zeroBytes(key);
        return;
      }
      masterKey.current = key;
      setDialogOpen(false);
      setPassword("");
      const domain = pendingDomain.current;
      if (domain !== null) {
        await revealCredential(domain, key);
        pendingDomain.current = null;
      }
    } finally {
      unlockRunning.current = false;
      if (alive.current) setUnlocking(false);
    }
  }, [password, username, revealCredential]);

  const cancelDialog = useCallback(() => {
    dialogRound.current += 1;
    setDialogOpen(false);
    setPassword("");
    pendingDomain.current = null;
  }, []);

  const deleteCredential = useCallback(
    async (domain: string) => {
      try {
        await shieldCredentialDelete(domain);
      } catch (e) {
        console.error("[Shield] handled", e);
        return;
      }
      if (!alive.current) return;
      hide(domain);
      await load();
    },
    [hide, load],
  );

  const visible = useMemo(() => visibleCredentials(credentials, search), [credentials, search]);

  return {
    visible,
    search,
    setSearch,
    loading,
    loadFailure,
    revealed,
    busyDomain,
    dialogOpen,
    password,
    setPassword,
    unlocking,
    error,
    toggleReveal,
    decrypt,
    cancelDialog,
    deleteCredential,
  };
}
