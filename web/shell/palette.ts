import { Cloud, FileDown, KeyRound, Settings, Smartphone, Ticket, type LucideIcon } from "lucide-react";

/** Where a palette command leads: a page path, or a section handed to the root's navigate. */
export type PaletteTarget = { path: string } | { section: string };

export interface PaletteEntry {
  id: string;
  label: string;
  group: string;
  icon: LucideIcon;
  shortcut: readonly string[];
  target: PaletteTarget;
}

export interface PaletteCommand extends Omit<PaletteEntry, "target"> {
  action: () => void;
}

export const MOD_KEY = "Ctrl";

export const PALETTE_ENTRIES: readonly PaletteEntry[] = [
  { id: "add-secret", label: "Add Secret", group: "Secrets", icon: KeyRound, shortcut: [MOD_KEY, "N"], target: { path: "/vault" } },
  { id: "import-env", label: "Import from .env", group: "Secrets", icon: FileDown, shortcut: [MOD_KEY, "I"], target: { path: "/vault" } },
  { id: "create-token", label: "Create Token", group: "Tokens", icon: Ticket, shortcut: [MOD_KEY, "T"], target: { path: "/tokens" } },
  { id: "go-vault", label: "Go to Vault", group: "Navigation", icon: KeyRound, shortcut: [MOD_KEY, "1"], target: { section: "vault" } },
  { id: "go-tokens", label: "Go to Tokens", group: "Navigation", icon: Ticket, shortcut: [MOD_KEY, "2"], target: { section: "tokens" } },
  { id: "go-cloud", label: "Go to Cloud", group: "Navigation", icon: Cloud, shortcut: [MOD_KEY, "3"], target: { section: "cloud" } },
  { id: "go-devices", label: "Go to Devices", group: "Navigation", icon: Smartphone, shortcut: [MOD_KEY, "4"], target: { section: "devices" } },
  { id: "go-settings", label: "Settings", group: "Navigation", icon: Settings, shortcut: [MOD_KEY, ","], target: { path: "/settings" } },
];

export const SHORTCUT_SECTIONS = ["vault", "tokens", "cloud", "devices"] as const;

/** 3: label starts with the query; 2: a word does; 1: contained (or empty query); 0: no match. */
export function scoreCommand(query: string, label: string): number {
  const q = query.toLowerCase();
  const l = label.toLowerCase();
  if (q === "") return 1;
  if (l.startsWith(q)) return 3;
  if (l.split(/\s+/).some((word) => word.startsWith(q))) return 2;
  if (l.includes(q)) return 1;
  return 0;
}

export interface CommandGroup<T> {
  name: string;
  commands: T[];
}

/** The palette's list for a query: filtered, ranked, then grouped by first appearance. */
export function visibleGroups<T extends { label: string; group: string }>(commands: readonly T[], query: string): CommandGroup<T>[] {
  const ranked =
    query.trim() === ""
      ? [...commands]
      : commands
          .map((command, index) => ({ command, index, score: scoreCommand(query, command.label) }))
          .filter((entry) => entry.score > 0)
          .sort((a, b) => b.score - a.score || a.index - b.index)
          .map((entry) => entry.command);
  const groups: CommandGroup<T>[] = [];
  for (const command of ranked) {
    let group = groups.find((candidate) => candidate.name === command.group);
    if (!group) {
      group = { name: command.group, commands: [] };
      groups.push(group);
    }
    group.commands.push(command);
  }
  return groups;
}
