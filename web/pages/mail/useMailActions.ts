import { useRef, useState } from "react";
import { messageOr } from "../../api/apiClient";
import { downloadText } from "../../api/download";
import {
  mailAliasCreate,
  mailAliasDelete,
  mailAliasUpdate,
  mailEmailsList,
  mailSettingsUpdate,
  type MailAlias,
  type MailId,
  type MailSettings,
  type MailSettingsChange,
  type MailSwitch,
} from "../../api/mailApi";
import { useToast } from "../../ui/Toast";
import { bulkResult, exportFileName } from "./mailLogic";

export interface Confirmation {
  question: string;
  onYes: () => void;
}

interface Deps {
  aliases: readonly MailAlias[];
  reload: () => Promise<void>;
  setSettings: (change: Partial<MailSettings>) => void;
}

/** The Mail page's changes: each reports its outcome as a toast and reloads after a success. */
export function useMailActions({ aliases, reload, setSettings }: Deps) {
  const { toast } = useToast();
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [creating, setCreating] = useState(false);
  // Setting changes go out one after another, so the service ends with the last one.
  const settingsQueue = useRef<Promise<unknown>>(Promise.resolve());
  const updateSettings = (change: MailSettingsChange): Promise<void> => {
    const sent = settingsQueue.current.then(() => mailSettingsUpdate(change));
    settingsQueue.current = sent.catch(() => undefined);
    return sent;
  };

  const ask = (question: string, onYes: () => void) => setConfirmation({ question, onYes });

  const createAlias = async (label: string, domain: string): Promise<boolean> => {
    const trimmed = label.trim();
    if (trimmed === "" || creating) return false;
    setCreating(true);
    try {
      await mailAliasCreate(trimmed, domain);
      toast("success", `Alias "${trimmed}" created`);
      void reload();
      return true;
    } catch (reason) {
      toast("error", messageOr(reason, "Failed to create alias"));
      return false;
    } finally {
      setCreating(false);
    }
  };

  const toggleAlias = async (alias: MailAlias) => {
    const status = alias.status === "active" ? "disabled" : "active";
    try {
      await mailAliasUpdate(alias.id, { status });
    } catch {
      toast("error", "Failed to update alias");
      return;
    }
    toast("success", `${alias.label} ${status === "active" ? "enabled" : "disabled"}`);
    void reload();
  };

  const deleteAlias = (alias: MailAlias) =>
    ask(`Delete "${alias.label}"? This cannot be undone.`, async () => {
      try {
        await mailAliasDelete(alias.id);
      } catch {
        toast("error", "Failed to delete alias");
        return;
      }
      toast("success", `${alias.label} deleted`);
      void reload();
    });

  const runBulk = async (ids: readonly MailId[], verb: "disabled" | "deleted") => {
    let succeeded = 0;
    for (const id of ids) {
      try {
        if (verb === "disabled") await mailAliasUpdate(id, { status: "disabled" });
        else await mailAliasDelete(id);
        succeeded += 1;
      } catch {
        // Counted below: the toast says how many failed.
      }
    }
    const { variant, message } = bulkResult(verb, succeeded, ids.length - succeeded);
    toast(variant, message);
    void reload();
  };

  const bulkDisable = (ids: readonly MailId[]) => void runBulk(ids, "disabled");

  /** Asks first; `onYes` runs only once the user has said yes, so a "no" keeps what they selected. */
  const bulkDelete = (ids: readonly MailId[], onYes: () => void) =>
    ask(`Delete ${ids.length} aliases? This cannot be undone.`, () => {
      onYes();
      void runBulk(ids, "deleted");
    });

  const toggleSetting = async (key: MailSwitch, on: boolean) => {
    const change = { [key]: on ? 0 : 1 } as MailSettingsChange;
    try {
      await updateSettings(change);
      setSettings({ [key]: !on });
    } catch {
      toast("error", "Failed to update setting");
    }
  };

  const saveForwarding = async (address: string) => {
    if (!address.includes("@")) return;
    try {
      await updateSettings({ forward_to: address });
      setSettings({ forward_to: address });
      toast("success", "Forwarding address updated");
    } catch {
      toast("error", "Failed to update forwarding address");
    }
  };

  const saveThreshold = async (value: number) => {
    try {
      await updateSettings({ spam_threshold: value });
      setSettings({ spam_threshold: value });
      toast("success", `Spam threshold set to ${value}/10`);
    } catch {
      toast("error", "Failed to update spam threshold");
    }
  };

  const exportMetadata = async () => {
    try {
      const reply = await mailEmailsList();
      const emails = reply?.emails ?? [];
      await downloadText(exportFileName(new Date()), JSON.stringify(emails, null, 2), "application/json");
      toast("success", `Exported ${emails.length} emails`);
    } catch {
      toast("error", "Failed to export");
    }
  };

  const deleteAll = () =>
    ask("Delete ALL aliases? This removes every alias permanently. This cannot be undone.", async () => {
      const all = [...aliases];
      let deleted = 0;
      for (const alias of all) {
        try {
          await mailAliasDelete(alias.id);
          deleted += 1;
        } catch {
          toast("error", "Failed to delete");
          // What was deleted before the failure is gone: show the lists as they are now.
          if (deleted > 0) void reload();
          return;
        }
      }
      toast("success", "All aliases deleted");
      void reload();
    });

  return {
    confirmation,
    closeConfirmation: () => setConfirmation(null),
    creating,
    createAlias,
    toggleAlias,
    deleteAlias,
    bulkDisable,
    bulkDelete,
    toggleSetting,
    saveForwarding,
    saveThreshold,
    exportMetadata,
    deleteAll,
  };
}
