import { useCallback, useEffect, useRef, useState } from "react";
import { toApiError, type ApiError } from "../../api/apiClient";
import {
  mailAliasesList,
  mailBreachesList,
  mailEmailsList,
  mailSettingsGet,
  mailStatsGet,
  type MailAlias,
  type MailBreach,
  type MailEmail,
  type MailSettings,
  type MailStats,
} from "../../api/mailApi";

declare global {
  interface Window {
    __zorv_mail_refetch?: () => Promise<void>;
  }
}

export interface MailData {
  aliases: MailAlias[];
  emails: MailEmail[];
  stats: MailStats | null;
  breaches: MailBreach[];
  settings: MailSettings | null;
  loading: boolean;
  /** Why the last load failed; its data stays on screen. */
  failure: ApiError | null;
}

const EMPTY: MailData = { aliases: [], emails: [], stats: null, breaches: [], settings: null, loading: true, failure: null };

/** The Mail page's service data, loaded on mount and again on request. */
export function useMailData() {
  const [data, setData] = useState<MailData>(EMPTY);
  // An older load that answers late must not replace a newer one.
  const generation = useRef(0);

  const loadMailData = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const [aliases, emails, stats, breaches] = await Promise.all([
        mailAliasesList(),
        mailEmailsList(),
        mailStatsGet(),
        mailBreachesList(),
      ]);
      let settings: MailSettings | null = null;
      try {
        settings = await mailSettingsGet();
      } catch {
        settings = null;
      }
      if (mine !== generation.current) return;
      setData({
        aliases: aliases.aliases,
        emails: emails.emails,
        stats,
        breaches: breaches.breaches,
        settings,
        loading: false,
        failure: null,
      });
    } catch (reason) {
      console.error("mail:load_data", reason);
      if (mine === generation.current) {
        setData((current) => ({ ...current, loading: false, failure: toApiError(reason) }));
      }
    }
  }, []);

  useEffect(() => {
    void loadMailData();
    window.__zorv_mail_refetch = loadMailData;
    return () => {
      generation.current += 1;
      delete window.__zorv_mail_refetch;
    };
  }, [loadMailData]);

  const setSettings = useCallback(
    (change: Partial<MailSettings>) =>
      setData((current) => (current.settings ? { ...current, settings: { ...current.settings, ...change } } : current)),
    [],
  );

  return { ...data, loadMailData, setSettings };
}
