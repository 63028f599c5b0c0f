import { FileDown, KeyRound, Ticket, type LucideIcon } from "lucide-react";
import { SECTIONS, sectionPath } from "./sections";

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

// Commands that lead to a page to act there; the Navigation commands come
// from the sections table.
const ACTION_ENTRIES: readonly PaletteEntry[] = [
  { id: "add-secret", label: "Add Secret", group: "Secrets", icon: KeyRound, shortcut: [MOD_KEY, "N"], target: { path: sectionPath("vault") } },
  { id: "import-env", label: "Import from .env", group: "Secrets", icon: FileDown, shortcut: [MOD_KEY, "I"], target: { path: sectionPath("vault") } },
  { id: "create-token", label: "Create Token", group: "Tokens", icon: Ticket, shortcut: [MOD_KEY, "T"], target: { path: sectionPath("tokens") } },
];

export const PALETTE_ENTRIES: readonly PaletteEntry[] = [
  ...ACTION_ENTRIES,
  ...SECTIONS.flatMap(({ id, go }) =>
    go
      ? [{ id: `go-${id}`, label: go.label, group: "Navigation", icon: go.icon, shortcut: [MOD_KEY, go.key], target: { section: id } }]
      : [],
  ),
];

/** The section that Ctrl with each key leads to. */
export const SHORTCUT_SECTIONS: Readonly<Record<string, string>> = Object.fromEntries(
  SECTIONS.flatMap(({ id, go }) => (go ? [[go.key, id]] : [])),
);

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
