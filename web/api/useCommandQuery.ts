import { useCallback, useEffect, useRef, useState } from "react";
import { toApiError, type ApiError } from "./apiClient";
import { useLatestOnly } from "./useLatestOnly";

export const LOADING_DELAY_MS = 200;

export interface CommandQuery<T> {
  data: T | undefined;
  isLoading: boolean;
  error: ApiError | null;
  refetch: () => Promise<void>;
}

/** Loads one wrapper's data, keeps the last good result and reloads on return to view. */
export function useCommandQuery<T>(fetcher: () => Promise<T>): CommandQuery<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<ApiError | null>(null);
  const [isLoading, setIsLoading] = useState(false);

  const fetcherRef = useRef(fetcher);
  fetcherRef.current = fetcher;
  const mounted = useRef(false);
  const loadingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Answers can settle out of order: only the newest run may store its answer.
  const begin = useLatestOnly();

  const cancelTimer = () => {
    if (loadingTimer.current !== null) {
      clearTimeout(loadingTimer.current);
      loadingTimer.current = null;
    }
  };

  const run = useCallback(async () => {
    const isLatest = begin();
    cancelTimer();
    loadingTimer.current = setTimeout(() => {
      loadingTimer.current = null;
      if (mounted.current) setIsLoading(true);
    }, LOADING_DELAY_MS);

    try {
      const result = await fetcherRef.current();
      if (mounted.current && isLatest()) {
        setData(result);
        setError(null);
      }
    } catch (reason) {
      if (mounted.current && isLatest()) setError(toApiError(reason));
    } finally {
      cancelTimer();
      if (mounted.current) setIsLoading(false);
    }
  }, [begin]);

  useEffect(() => {
    mounted.current = true;
    void run();
    let hidden = document.visibilityState === "hidden";
    const onVisibility = () => {
      const nowHidden = document.visibilityState === "hidden";
      if (hidden && !nowHidden) void run();
      hidden = nowHidden;
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      mounted.current = false;
      cancelTimer();
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [run]);

  return { data, isLoading, error, refetch: run };
}
