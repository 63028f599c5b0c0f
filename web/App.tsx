import { Suspense, lazy, useCallback, useEffect, useState } from "react";
import { BrowserRouter, Navigate, useLocation, useNavigate } from "react-router";
import { notifyReady } from "./api/bridge";
import type { SessionRecord } from "./api/types";
// The first screen of a new user comes with the entry script, not behind a
// chunk and Suspense's reveal delay.
import LoginScreen from "./pages/account/LoginScreen";
import { useTokenRefresh } from "./pages/account/useTokenRefresh";
import { AppProviders } from "./shell/AppProviders";
import { AppShell } from "./shell/AppShell";
import { BootSplash } from "./shell/BootSplash";
import { CommandPalette } from "./shell/CommandPalette";
import { PageBoundary } from "./shell/PageBoundary";
import { DEFAULT_SECTION, sectionAt, sectionPath } from "./shell/sections";
import { useAppStateValue, useSessionSend } from "./shell/SessionMachine";
import { useGlobalShortcuts } from "./shell/useGlobalShortcuts";

const GitHubCallback = lazy(() => import("./pages/account/GitHubCallback"));

export const OAUTH_CALLBACK_PATH = "/auth/github/callback";

function RootContent() {
  const state = useAppStateValue();
  const send = useSessionSend();
  const navigate = useNavigate();
  const location = useLocation();
  const [paletteOpen, setPaletteOpen] = useState(false);

  const goToSection = useCallback((section: string) => navigate(sectionPath(section)), [navigate]);
  const closePalette = useCallback(() => setPaletteOpen(false), []);
  const signedIn = useCallback((session: SessionRecord) => send({ type: "LOGIN_SUCCESS", session }), [send]);

  useGlobalShortcuts({
    onPalette: () => setPaletteOpen((open) => !open),
    onEscape: () => setPaletteOpen(false),
    onNavigate: goToSection,
    onAddSecret: () => navigate("/vault"),
    onImport: () => navigate("/vault"),
    onCreateToken: () => navigate("/tokens"),
  });
  useTokenRefresh({ isAuthenticated: state === "ready", onAuthExpired: () => send({ type: "LOGOUT" }) });

  // A palette opened on the sign-in screen must not greet the next user, nor
  // one left open stand over the sign-in screen.
  useEffect(() => setPaletteOpen(false), [state]);

  if (state === "checking_session") return <BootSplash />;

  if (location.pathname === OAUTH_CALLBACK_PATH) {
    return (
      <Suspense fallback={<BootSplash />}>
        <GitHubCallback
          onAuthenticated={(session) => {
            signedIn(session);
            navigate("/", { replace: true });
          }}
        />
      </Suspense>
    );
  }

  if (state === "logged_out") {
    return <LoginScreen onAuthenticated={signedIn} />;
  }

  // Paths match whole and exactly: "/Vault" or "/vault/" has no page.
  const section = sectionAt(location.pathname);
  return (
    <>
      <AppShell>
        {section ? (
          <PageBoundary key={section.id}>
            <Suspense fallback={null}>
              <section.page />
            </Suspense>
          </PageBoundary>
        ) : (
          <Navigate to={sectionPath(DEFAULT_SECTION)} replace />
        )}
      </AppShell>
      <CommandPalette open={paletteOpen} onClose={closePalette} onNavigate={goToSection} />
    </>
  );
}

export function App() {
  useEffect(() => notifyReady(), []);
  return (
    <AppProviders>
      <BrowserRouter>
        <RootContent />
      </BrowserRouter>
    </AppProviders>
  );
}
