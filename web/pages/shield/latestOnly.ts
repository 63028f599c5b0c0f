import { useCallback, useRef } from "react";

/**
 * Numbers each load; only the newest may store its answer, so a late answer
 * to an older filter never replaces the list of the newer one.
 */
export function useLatestOnly() {
  const latest = useRef(0);
  return useCallback(() => {
    const ticket = ++latest.current;
    return () => ticket === latest.current;
  }, []);
}
