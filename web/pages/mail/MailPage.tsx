import { AlertTriangle, ArrowUpRight, Ban, Copy, Inbox, Mail, Plus, Settings, ShieldCheck, Tags } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ipc } from "../../api/apiClient";
import type { MailEmail, MailId } from "../../api/mailApi";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { LoadFailure } from "../../ui/LoadFailure";
import { useToast } from "../../ui/Toast";
import { MailAliasGrid } from "./MailAliasGrid";
import { MailInbox } from "./MailInbox";
import { breachDismissalKey, mailShortcut, primaryAddress } from "./mailLogic";
import styles from "./MailPage.module.css";
import { MailSettingsPanel } from "./MailSettingsPanel";
import { MailShortcutsDialog, NewAliasDialog } from "./MailDialogs";
import { useMailActions } from "./useMailActions";
import { useMailData } from "./useMailData";

type Tab = "inbox" | "aliases" | "settings";

const TABS: ReadonlyArray<{ id: Tab; label: string; icon: typeof Inbox }> = [
  { id: "inbox", label: "Inbox", icon: Inbox },
  { id: "aliases", label: "Aliases", icon: Tags },
  { id: "settings", label: "Settings", icon: Settings },
];

export default function MailPage() {
  const data = useMailData();
  const { aliases, emails, stats, breaches, settings, loading, failure, loadMailData } = data;
  const actions = useMailActions({ aliases, reload: loadMailData, setSettings: data.setSettings });
  const { toast } = useToast();

  // Each opening of a tab is a new visit, which starts the tab's own state afresh.
  const [{ tab, visit: tabVisit }, setView] = useState<{ tab: Tab; visit: number }>({ tab: "inbox", visit: 0 });
  const [aliasFilter, setAliasFilter] = useState<MailId | null>(null);
  const [selected, setSelected] = useState<MailEmail | null>(null);
  const [newAliasOpen, setNewAliasOpen] = useState(false);
  const [label, setLabel] = useState("");
  const [domain, setDomain] = useState("");
  const [helpOpen, setHelpOpen] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const address = useMemo(primaryAddress, []);
  // Dismissals live in session storage, which React does not watch.
  const [, setDismissals] = useState(0);

  const openTab = useCallback(
    (next: Tab) => setView((current) => (current.tab === next ? current : { tab: next, visit: current.visit + 1 })),
    [],
  );

  const chooseTab = (next: Tab) => {
    openTab(next);
    if (next === "inbox") {
      setAliasFilter(null);
      setSelected(null);
    }
  };

  const viewAliasInbox = (id: MailId) => {
    setAliasFilter(id);
    openTab("inbox");
  };

  const state = useRef({ newAliasOpen, selected, aliasFilter });
  state.current = { newAliasOpen, selected, aliasFilter };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const shortcut = mailShortcut(event);
      if (shortcut === null) return;
      if (shortcut !== "back") event.preventDefault();
      switch (shortcut) {
        case "new-alias":
          openTab("aliases");
          setNewAliasOpen(true);
          break;
        case "inbox":
          openTab("inbox");
          setSelected(null);
          break;
        case "aliases":
          openTab("aliases");
          break;
        case "settings":
          openTab("settings");
          break;
        case "search":
          openTab("inbox");
          setSelected(null);
          requestAnimationFrame(() => searchRef.current?.focus());
          break;
        case "help":
          setHelpOpen((open) => !open);
          break;
        case "back": {
          // A dialog that took this Escape is the one it was meant for.
          if (event.defaultPrevented) break;
          const current = state.current;
          if (current.newAliasOpen) setNewAliasOpen(false);
          else if (current.selected) setSelected(null);
          else if (current.aliasFilter !== null) setAliasFilter(null);
          break;
        }
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [openTab]);

  const inboxEmails = useMemo(
    () => (aliasFilter === null ? emails : emails.filter((email) => email.alias_id === aliasFilter)),
    [emails, aliasFilter],
  );

  if (loading) return <div className={styles.loading}>Loading mail...</div>;

  const firstBreach = breaches[0];
  const showBanner = firstBreach !== undefined && sessionStorage.getItem(breachDismissalKey(firstBreach.alias_id)) === null;

  const copyAddress = async () => {
    try {
      await ipc("plugin:clipboard-manager|write_text", { text: address });
      toast("success", "Address copied");
    } catch {
      toast("error", "Failed to copy address");
    }
  };

  const dismissBreach = () => {
    sessionStorage.setItem(breachDismissalKey(firstBreach.alias_id), "1");
    setDismissals((n) => n + 1);
    void loadMailData();
  };

  const createAlias = async () => {
    if (await actions.createAlias(label, domain)) {
      setNewAliasOpen(false);
      setLabel("");
      setDomain("");
    }
  };

  return (
    <div className={styles.page}>
      <header className={styles.header}>
        <Mail size={20} strokeWidth={1.5} aria-hidden="true" />
        <h1 className={styles.title}>Mail</h1>
        {address !== "" && (
          <button type="button" className={styles.addressChip} title="Click to copy" onClick={() => void copyAddress()}>
            <Copy size={12} aria-hidden="true" />
            {address}
          </button>
        )}
        <span className={styles.spacer} />
        {settings?.auto_alias ? (
          <span className={styles.autoAlias}>
            <ShieldCheck size={12} aria-hidden="true" /> Auto-alias ON
          </span>
        ) : null}
      </header>

      {failure && <LoadFailure what="mail" error={failure} />}

      {showBanner && (
        <div className={styles.banner} role="region" aria-label="Breach warning">
          <AlertTriangle size={16} aria-hidden="true" />
          <span className={styles.bannerText}>
            <strong>{firstBreach.label}</strong> — possible breach detected. {firstBreach.blocked_24h} spam blocked in 24h.
            {breaches.length > 1 && ` and ${breaches.length - 1} more`}
          </span>
          <button type="button" className={styles.bannerButton} onClick={() => viewAliasInbox(firstBreach.alias_id)}>
            View Blocked
          </button>
          <button type="button" className={styles.bannerButton} onClick={dismissBreach}>
            Dismiss
          </button>
        </div>
      )}

      <div className={styles.totals} data-testid="mail-totals">
        <span>
          <Tags size={14} aria-hidden="true" /> {stats?.active_aliases ?? 0} aliases
        </span>
        <span className={styles.dot}> · </span>
        <span>
          <ArrowUpRight size={14} className={styles.success} aria-hidden="true" /> {stats?.total_forwarded ?? 0} forwarded
        </span>
        <span className={styles.dot}> · </span>
        <span>
          <Ban size={14} className={styles.error} aria-hidden="true" /> {stats?.total_blocked ?? 0} blocked
        </span>
        {breaches.length > 0 && (
          <>
            <span className={styles.dot}> · </span>
            <span className={styles.breachBadge}>
              <AlertTriangle size={12} aria-hidden="true" /> {breaches.length} breach{breaches.length > 1 ? "es" : ""}
            </span>
          </>
        )}
      </div>

      <div className={styles.tabBar}>
        <div role="tablist" aria-label="Mail views" className={styles.tabs}>
          {TABS.map(({ id, label: text, icon: Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? `${styles.tab} ${styles.tabOn}` : styles.tab}
              onClick={() => chooseTab(id)}
            >
              <Icon size={14} aria-hidden="true" /> {text}
            </button>
          ))}
        </div>
        {tab === "aliases" && (
          <button type="button" className={styles.primary} onClick={() => setNewAliasOpen(true)}>
            <Plus size={14} aria-hidden="true" /> New Alias
          </button>
        )}
      </div>

      <div className={styles.content} role="tabpanel">
        {tab === "inbox" && (
          <MailInbox
            key={tabVisit}
            emails={inboxEmails}
            aliases={aliases}
            aliasFilter={aliasFilter}
            clearAliasFilter={() => setAliasFilter(null)}
            selected={selected}
            select={setSelected}
            searchRef={searchRef}
          />
        )}
        {tab === "aliases" && (
          <MailAliasGrid
            key={tabVisit}
            aliases={aliases}
            breaches={breaches}
            emails={emails}
            onToggle={(alias) => void actions.toggleAlias(alias)}
            onDelete={actions.deleteAlias}
            onViewInbox={viewAliasInbox}
            onBulkDisable={actions.bulkDisable}
            onBulkDelete={actions.bulkDelete}
          />
        )}
        {tab === "settings" &&
          (settings ? (
            <MailSettingsPanel
              key={tabVisit}
              settings={settings}
              onToggle={(key, on) => void actions.toggleSetting(key, on)}
              onSaveForwarding={(text) => void actions.saveForwarding(text)}
              onSaveThreshold={(value) => void actions.saveThreshold(value)}
              onExport={() => void actions.exportMetadata()}
              onDeleteAll={actions.deleteAll}
            />
          ) : (
            <p className={styles.muted}>Create your first alias to configure mail settings.</p>
          ))}
      </div>

      <footer className={styles.footer}>
        {inboxEmails.length} emails <span className={styles.dot}> · </span> {aliases.length} aliases
      </footer>

      <NewAliasDialog
        open={newAliasOpen}
        label={label}
        domain={domain}
        creating={actions.creating}
        onLabel={setLabel}
        onDomain={setDomain}
        onCreate={() => void createAlias()}
        onClose={() => setNewAliasOpen(false)}
      />
      <MailShortcutsDialog open={helpOpen} onClose={() => setHelpOpen(false)} />
      <ConfirmDialog
        open={actions.confirmation !== null}
        onClose={actions.closeConfirmation}
        onConfirm={() => {
          const yes = actions.confirmation?.onYes;
          actions.closeConfirmation();
          yes?.();
        }}
        title="Please confirm"
        body={actions.confirmation?.question ?? ""}
        confirmLabel="Delete"
        destructive
      />
    </div>
  );
}
