import { useCallback, useRef } from "react";

/**
 * Numbers each load; only the newest may store its answer, so a late answer
 * to an older filter or an earlier reload never replaces the newer one's.
 */
export function useLatestOnly() {
  const latest = useRef(0);
  return useCallback(() => {
    const ticket = ++latest.current;
    return () => ticket === latest.current;
  }, []);
}
