import type { ReactNode } from "react";
import s from "./shield.module.css";

interface TableCardProps {
  loading: boolean;
  empty: boolean;
  /** What the card says when there is nothing to list. */
  emptyText: string;
  children: ReactNode;
}

/** A Shield list's card: a note while it loads or when it is empty, else its table. */
export function TableCard({ loading, empty, emptyText, children }: TableCardProps) {
  const note = loading ? "Loading..." : empty ? emptyText : null;
  return (
    <div className={s.card}>
      {note === null ? children : <div className={`${s.muted} ${s.tableNote}`}>{note}</div>}
    </div>
  );
}
