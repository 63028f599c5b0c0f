import { useCallback, useEffect, useRef, useState } from "react";

/** A flag that stays up for `ms` after each `raise`, as a "Saved" label does. */
export function useFlash(ms: number): [boolean, () => void] {
  const [up, setUp] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const raise = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    setUp(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setUp(false);
    }, ms);
  }, [ms]);
  return [up, raise];
}
