import { CircleAlert, LogIn, UserPlus } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { messageOr } from "../../api/apiClient";
import { login, register, saveSession, sessionFrom } from "../../api/authApi";
import { mfaVerify, passwordResetRequest } from "../../api/commandsApi";
import type { SessionRecord } from "../../api/types";
import logoUrl from "../../assets/zorv-logo.svg";
import { hashPassword } from "../../api/hashPassword";
import { clearPendingMark, discardPendingSession, markPending } from "./pendingSignIn";
import styles from "./LoginScreen.module.css";

type Mode = "login" | "register";

interface LoginScreenProps {
  onAuthenticated: (session: SessionRecord) => void;
}

const CODE_LENGTH = 8;

/** Keeps only hexadecimal digits, at most eight of them. */
export function cleanCode(value: string): string {
  return value.replace(/[^0-9a-fA-F]/g, "").slice(0, CODE_LENGTH);
}

function Card({ title, subtitle, children }: { title: string; subtitle?: string; children: ReactNode }) {
  return (
    <div className={styles.screen}>
      <div className={styles.card}>
        <div className={styles.header}>
          <img src={logoUrl} alt="ZoRV" width={80} height={80} className={styles.logo} draggable={false} />
          <h1 className={styles.title}>{title}</h1>
          {subtitle && <p className={styles.subtitle}>{subtitle}</p>}
        </div>
        {children}
      </div>
    </div>
  );
}

function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className={styles.error} role="alert">
      <CircleAlert size={14} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

export default function LoginScreen({ onAuthenticated }: LoginScreenProps) {
  const [mode, setMode] = useState<Mode>("login");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [resetView, setResetView] = useState(false);
  const [resetText, setResetText] = useState("");
  const [resetSent, setResetSent] = useState(false);
  const [pending, setPendingState] = useState<SessionRecord | null>(null);
  const [code, setCode] = useState("");
  // Read by the unmount cleanup, which sees no later state.
  const pendingRef = useRef<SessionRecord | null>(null);

  const setPending = (session: SessionRecord | null) => {
    pendingRef.current = session;
    setPendingState(session);
  };

  // Leaving the screen while the code is still owed must not leave behind a
  // stored session that opens nothing but the verify route.
  useEffect(
    () => () => {
      if (pendingRef.current) void discardPendingSession();
    },
    [],
  );

  const submitSignIn = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (!username || !password) {
      setError("Username and password are required");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const hash = await hashPassword(password, username);
      let session: SessionRecord;
      if (mode === "register") {
        session = sessionFrom(await register(username, hash));
      } else {
        const answer = await login(username, hash);
        session = sessionFrom(answer);
        if (answer.mfa_required === true) {
          markPending(session);
          await saveSession(session);
          setPending(session);
          return;
        }
      }
      await saveSession(session);
      onAuthenticated(session);
    } catch (reason) {
      setError(messageOr(reason, mode === "register" ? "Registration failed." : "Login failed."));
    } finally {
      setBusy(false);
    }
  };

  const submitCode = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || !code || !pending) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await mfaVerify(code);
      if (answer.verified === false) {
        setError("Invalid code.");
        return;
      }
      let session = pending;
      if (answer.api_token) {
        session = { ...pending, api_token: answer.api_token, token_obtained_at: Date.now() };
        await saveSession(session);
      }
      pendingRef.current = null;
      clearPendingMark();
      onAuthenticated(session);
    } catch (reason) {
      setError(messageOr(reason, "Invalid code."));
    } finally {
      setBusy(false);
    }
  };

  const backToLogin = async () => {
    await discardPendingSession();
    setPending(null);
    setCode("");
    setError(null);
  };

  const submitReset = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || !resetText) return;
    setBusy(true);
    try {
      await passwordResetRequest({ email: resetText });
    } catch {
      // The answer must not reveal whether the account exists.
    }
    setResetSent(true);
    setBusy(false);
  };

  if (pending) {
    return (
      <Card title="Two-Factor Authentication" subtitle="Enter the code from your authenticator app">
        <form className={styles.form} onSubmit={submitCode} autoComplete="off">
          <div className={styles.field}>
            <label className={styles.label} htmlFor="mfa-code">
              6-digit code or recovery code
            </label>
            <input
              id="mfa-code"
              className={`${styles.input} ${styles.codeInput}`}
              placeholder="000000"
              autoComplete="one-time-code"
              inputMode="numeric"
              autoFocus
              value={code}
              onChange={(event) => setCode(cleanCode(event.target.value))}
            />
          </div>
          <ErrorLine text={error} />
          <button type="submit" className={styles.submit} disabled={busy || !code}>
            {busy ? "Verifying..." : "Verify"}
          </button>
          <button type="button" className={styles.link} onClick={() => void backToLogin()}>
            Back to login
          </button>
        </form>
      </Card>
    );
  }

  if (resetView) {
    const leaveReset = () => {
      setResetView(false);
      setResetText("");
      setResetSent(false);
      setError(null);
    };
    return (
      <Card title="Reset Password">
        {resetSent ? (
          <div className={styles.form}>
            <p className={styles.notice} role="status">
              If an account exists with that email, a reset link has been sent. Check your inbox.
            </p>
            <button type="button" className={styles.submit} onClick={leaveReset}>
              Back to Login
            </button>
          </div>
        ) : (
          <form className={styles.form} onSubmit={submitReset} autoComplete="off">
            <div className={styles.field}>
              <label className={styles.label} htmlFor="reset-email">
                Username or Email
              </label>
              <input
                id="reset-email"
                type="text"
                className={styles.input}
                placeholder="username or you@example.com"
                autoFocus
                value={resetText}
                onChange={(event) => setResetText(event.target.value)}
              />
            </div>
            <button type="submit" className={styles.submit} disabled={busy || !resetText}>
              {busy ? "Sending..." : "Send Reset Link"}
            </button>
            <button
              type="button"
              className={styles.link}
              onClick={() => {
                setResetView(false);
                setError(null);
              }}
            >
              Back to Login
            </button>
          </form>
        )}
      </Card>
    );
  }

  const chooseMode = (next: Mode) => {
    setMode(next);
    setError(null);
  };

  return (
    <Card title="ZoRV — Wallet" subtitle="Tolvane">
      <div className={styles.tabs} role="tablist" aria-label="Auth mode">
        {(
          [
            ["login", "Login", LogIn],
            ["register", "Register", UserPlus],
          ] as const
        ).map(([value, label, Icon]) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={mode === value}
            className={mode === value ? `${styles.tab} ${styles.tabActive}` : styles.tab}
            onClick={() => chooseMode(value)}
          >
            <Icon size={14} aria-hidden="true" />
            {label}
          </button>
        ))}
      </div>
      <form className={styles.form} onSubmit={submitSignIn} autoComplete="off">
        <div className={styles.field}>
          <label className={styles.label} htmlFor="auth-username">
            Username
          </label>
          <input
            id="auth-username"
            className={styles.input}
            placeholder="your_username"
            autoFocus
            spellCheck={false}
            autoCapitalize="none"
            autoCorrect="off"
            value={username}
            onChange={(event) => setUsername(event.target.value.toLowerCase())}
          />
        </div>
        <div className={styles.field}>
          <label className={styles.label} htmlFor="auth-password">
            Password
          </label>
          <input
            id="auth-password"
            type="password"
            className={styles.input}
            placeholder="Enter password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </div>
        <ErrorLine text={error} />
        <button type="submit" className={styles.submit} disabled={busy || !username || !password}>
          {mode === "register" ? (busy ? "Creating account..." : "Create Account") : busy ? "Logging in..." : "Login"}
        </button>
        {mode === "login" && (
          <button type="button" className={styles.link} onClick={() => setResetView(true)}>
            Forgot password?
          </button>
        )}
      </form>
    </Card>
  );
}
