import { Search } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { Kbd } from "../ui/Kbd";
import { pushDialog, removeDialog } from "../ui/dialogStack";
import styles from "./CommandPalette.module.css";
import { PALETTE_ENTRIES, visibleGroups, type PaletteCommand } from "./palette";

interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
  onNavigate: (section: string) => void;
}

export function CommandPalette({ open, onClose, onNavigate }: CommandPaletteProps) {
  if (!open) return null;
  return <PalettePanel onClose={onClose} onNavigate={onNavigate} />;
}

// Mounted only while open, so every opening starts with an empty query and
// the first command selected.
function PalettePanel({ onClose, onNavigate }: Omit<CommandPaletteProps, "open">) {
  const navigate = useNavigate();
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listId = useId();

  const commands: PaletteCommand[] = useMemo(
    () =>
      PALETTE_ENTRIES.map(({ target, ...entry }) => ({
        ...entry,
        action: () => {
          if ("path" in target) navigate(target.path);
          else onNavigate(target.section);
          onClose();
        },
      })),
    [navigate, onNavigate, onClose],
  );
  const groups = useMemo(() => visibleGroups(commands, query), [commands, query]);
  const displayed = groups.flatMap((group) => group.commands);
  const optionId = (id: string) => `${listId}-${id}`;
  const active = displayed[selected];

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const dialog = pushDialog();
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => {
      cancelAnimationFrame(frame);
      removeDialog(dialog);
      previous?.focus();
    };
  }, []);

  useEffect(() => {
    if (!active) return;
    const element = document.getElementById(optionId(active.id));
    element?.scrollIntoView?.({ block: "nearest" });
  });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key === "Tab") {
      // The search field is the palette's only stop: focus stays inside.
      event.preventDefault();
      return;
    }
    if (displayed.length === 0) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelected((current) => (current + 1) % displayed.length);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected((current) => (current - 1 + displayed.length) % displayed.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      active?.action();
    }
  };

  return (
    <div
      className={styles.backdrop}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      data-testid="palette-backdrop"
    >
      <div className={styles.panel} role="dialog" aria-modal="true" aria-label="Command palette" onKeyDown={onKeyDown}>
        <div className={styles.search}>
          <Search size={16} aria-hidden="true" />
          <input
            ref={inputRef}
            className={styles.input}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setSelected(0);
            }}
            aria-label="Search commands"
            placeholder="Type a command..."
            autoComplete="off"
            spellCheck={false}
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={active ? optionId(active.id) : undefined}
          />
        </div>
        <div id={listId} role="listbox" aria-label="Commands" className={styles.list}>
          {displayed.length === 0 ? (
            <div className={styles.empty}>No commands match your search</div>
          ) : (
            groups.map((group) => (
              <div key={group.name} role="group" aria-label={group.name}>
                <div className={styles.groupName} aria-hidden="true">
                  {group.name}
                </div>
                {group.commands.map((command) => {
                  const index = displayed.indexOf(command);
                  const isSelected = index === selected;
                  const Icon = command.icon;
                  return (
                    <div
                      key={command.id}
                      id={optionId(command.id)}
                      role="option"
                      aria-selected={isSelected}
                      className={isSelected ? `${styles.option} ${styles.selected}` : styles.option}
                      onPointerMove={() => setSelected(index)}
                      onClick={command.action}
                    >
                      <span className={styles.iconBox}>
                        <Icon size={16} strokeWidth={1.5} aria-hidden="true" />
                      </span>
                      <span className={styles.label}>{command.label}</span>
                      <Kbd keys={command.shortcut} />
                    </div>
                  );
                })}
              </div>
            ))
          )}
        </div>
        <div className={styles.footer}>
          <span className={styles.hint}>
            <Kbd keys={["↑", "↓"]} /> navigate
          </span>
          <span className={styles.hint}>
            <Kbd keys={["↵"]} /> select
          </span>
          <span className={styles.hint}>
            <Kbd keys={["esc"]} /> close
          </span>
        </div>
      </div>
    </div>
  );
}
