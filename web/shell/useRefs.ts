import { useEffect } from "react";
import { listRefs } from "../api/commandsApi";
import type { ListRefsResponse } from "../api/types";
import { useCommandQuery, type CommandQuery } from "../api/useCommandQuery";
import { useSessionSend } from "./SessionMachine";

/** One entry per reference of a list answer, as the session machine keeps them. */
export function refsOf(data: ListRefsResponse): { ref_name: string; token_id?: string; expires?: string }[] {
  const refs = data?.refs;
  if (!refs || typeof refs !== "object") return [];
  return Object.entries(refs).map(([ref_name, entry]) => ({ ref_name, ...entry }));
}

/**
 * The user's references. Every load is reported to the session machine, so
 * the status bar counts what the last load of any page found.
 */
export function useRefs(): CommandQuery<ListRefsResponse> {
  const query = useCommandQuery(listRefs);
  const send = useSessionSend();
  useEffect(() => {
    if (query.data) send({ type: "REFS_LOADED", refs: refsOf(query.data) });
  }, [query.data, send]);
  return query;
}
