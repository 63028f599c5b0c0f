import { Suspense, lazy, useCallback, useEffect, useState } from "react";
import { BrowserRouter, Navigate, Route, Routes, useLocation, useNavigate } from "react-router";
import { notifyReady } from "./api/bridge";
import type { SessionRecord } from "./api/types";
import { useTokenRefresh } from "./pages/account/useTokenRefresh";
import { AppProviders } from "./shell/AppProviders";
import { AppShell } from "./shell/AppShell";
import { BootSplash } from "./shell/BootSplash";
import { CommandPalette } from "./shell/CommandPalette";
import { DEFAULT_ROUTE, PAGE_ROUTES } from "./shell/routes";
import { useAppStateValue, useSessionSend } from "./shell/SessionMachine";
import { useGlobalShortcuts } from "./shell/useGlobalShortcuts";

const LoginScreen = lazy(() => import("./pages/account/LoginScreen"));
const GitHubCallback = lazy(() => import("./pages/account/GitHubCallback"));

export const OAUTH_CALLBACK_PATH = "/auth/github/callback";

function RootContent() {
  const state = useAppStateValue();
  const send = useSessionSend();
  const navigate = useNavigate();
  const location = useLocation();
  const [paletteOpen, setPaletteOpen] = useState(false);

  const goToSection = useCallback((section: string) => navigate(`/${section}`), [navigate]);
  const closePalette = useCallback(() => setPaletteOpen(false), []);
  const signedIn = useCallback((session: SessionRecord) => send({ type: "LOGIN_SUCCESS", session }), [send]);

  useGlobalShortcuts({
    onPalette: () => setPaletteOpen((open) => !open),
    onEscape: () => setPaletteOpen(false),
    onNavigate: goToSection,
    onSettings: () => navigate("/settings"),
    onAddSecret: () => navigate("/vault"),
    onImport: () => navigate("/vault"),
    onCreateToken: () => navigate("/tokens"),
  });
  useTokenRefresh({ isAuthenticated: state === "ready", onAuthExpired: () => send({ type: "LOGOUT" }) });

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
    return (
      <Suspense fallback={<BootSplash />}>
        <LoginScreen onAuthenticated={signedIn} />
      </Suspense>
    );
  }

  return (
    <>
      <AppShell>
        <Suspense fallback={null}>
          <Routes>
            {PAGE_ROUTES.map(({ path, page: Page }) => (
              <Route key={path} path={path} element={<Page />} />
            ))}
            <Route path="*" element={<Navigate to={DEFAULT_ROUTE} replace />} />
          </Routes>
        </Suspense>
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
