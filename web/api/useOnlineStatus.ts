import { useEffect, useState } from "react";

export const OFFLINE_GRACE_MS = 3000;

/** Online flag that ignores drops shorter than three seconds. */
export function useOnlineStatus(): { isOnline: boolean } {
  const [isOnline, setIsOnline] = useState(() => navigator.onLine);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const cancel = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const onOnline = () => {
      cancel();
      setIsOnline(true);
    };
    const onOffline = () => {
      cancel();
      timer = setTimeout(() => {
        timer = null;
        if (!navigator.onLine) setIsOnline(false);
      }, OFFLINE_GRACE_MS);
    };
    window.addEventListener("online", onOnline);
    window.addEventListener("offline", onOffline);
    return () => {
      window.removeEventListener("online", onOnline);
      window.removeEventListener("offline", onOffline);
      cancel();
    };
  }, []);

  return { isOnline };
}
