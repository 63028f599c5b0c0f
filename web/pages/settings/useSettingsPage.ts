import { useCallback, useEffect, useRef, useState } from "react";
import { clearTokenCache, toApiError } from "../../api/apiClient";
import { checkUpdate, getSettings, resetWallet, setSettings } from "../../api/commandsApi";
import type { Settings, UpdateInfo } from "../../api/types";
import { useCommandQuery } from "../../api/useCommandQuery";
import { useSignOut } from "../../shell/SessionMachine";
import { DEFAULT_SETTINGS, formOf, parsePort, STARTING_FORM, type SettingsForm } from "./settingsForm";

type PortField = "proxyPort" | "cloudRouterPort";
const PORT_KEYS: Record<PortField, "proxy_port" | "cloud_router_port"> = {
  proxyPort: "proxy_port",
  cloudRouterPort: "cloud_router_port",
};

/** The settings screen's state: load, edit and save, with saves kept in order. */
export function useSettingsPage() {
  // Saves run one after another, and a load waits for the saves before it,
  // so the file ends with the last change and a reload never shows an older one.
  const saveChain = useRef<Promise<unknown>>(Promise.resolve());
  const load = useCallback(() => saveChain.current.then(getSettings), []);
  const query = useCommandQuery(load);

  const working = useRef<Settings>(DEFAULT_SETTINGS);
  const [form, setForm] = useState<SettingsForm>(STARTING_FORM);
  const [loaded, setLoaded] = useState(false);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    if (!query.data) return;
    working.current = query.data;
    setForm(formOf(query.data));
    setLoaded(true);
  }, [query.data]);

  const save = (change: Partial<Settings>) => {
    // Nothing is written before the stored record is known: a save of the
    // starting values would overwrite the user's file.
    if (!loaded) return;
    working.current = { ...working.current, ...change };
    const record = working.current;
    saveChain.current = saveChain.current.then(() => setSettings(record)).catch(() => undefined);
  };

  const chooseTheme = (theme: string) => {
    setForm((current) => ({ ...current, theme }));
    document.documentElement.setAttribute("data-theme", theme === "system" ? "" : theme);
    save({ theme });
  };

  const chooseSidebar = (mode: string) => {
    setForm((current) => ({ ...current, sidebarMode: mode }));
    save({ sidebar_mode: mode });
  };

  const typePort = (field: PortField, text: string) => setForm((current) => ({ ...current, [field]: text }));

  const leavePort = (field: PortField) => {
    const port = parsePort(form[field]);
    if (port !== null) save({ [PORT_KEYS[field]]: port });
  };

  const flipStartOnLaunch = () => {
    const next = !form.startOnLaunch;
    setForm((current) => ({ ...current, startOnLaunch: next }));
    save({ start_on_launch: next });
  };

  const chooseSessionTtl = (value: string) => {
    setForm((current) => ({ ...current, sessionTtl: value }));
    save({ session_ttl: value });
  };

  const chooseInactivity = (value: string) => {
    setForm((current) => ({ ...current, inactivity: value }));
    save({ inactivity_timeout: value });
  };

  const signOut = useSignOut();
  const [resetting, setResetting] = useState(false);
  const [resetError, setResetError] = useState<string | null>(null);
  const reset = async () => {
    if (resetting) return;
    setResetting(true);
    setResetError(null);
    // After the saves already on their way, so none of them writes the file again.
    const removal = saveChain.current.then(resetWallet);
    saveChain.current = removal.catch(() => undefined);
    try {
      await removal;
      signOut();
    } catch (reason) {
      setResetError(`The wallet was not fully reset. ${toApiError(reason).message}`);
    } finally {
      // The stored sign-in may be gone even when something else stayed.
      clearTokenCache();
      setResetting(false);
    }
  };

  const runUpdateCheck = async () => {
    if (checking) return;
    setChecking(true);
    try {
      setUpdate(await checkUpdate());
    } catch {
      // A failed check keeps the last answer.
    } finally {
      setChecking(false);
    }
  };

  return {
    isLoading: query.isLoading,
    record: query.data,
    loaded,
    // Until a record has loaded, the controls stay locked and the page says why.
    loadError: !loaded && query.error ? query.error.message : null,
    retryLoad: query.refetch,
    form,
    update,
    checking,
    chooseTheme,
    chooseSidebar,
    typePort,
    leavePort,
    flipStartOnLaunch,
    chooseSessionTtl,
    chooseInactivity,
    runUpdateCheck,
    resetting,
    resetError,
    reset,
  };
}
