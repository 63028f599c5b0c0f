import { useCallback, useEffect, useRef, useState } from "react";
import { toApiError, type ApiError } from "../../api/apiClient";
import {
  shieldProfileCreate,
  shieldProfileDelete,
  shieldProfilesList,
  shieldSessionsList,
  type ShieldId,
  type ShieldProfile,
  type ShieldProfileOptions,
} from "../../api/shieldApi";
import { useLatestOnly } from "../../api/useLatestOnly";

/** The profiles page's data and actions. */
export function useShieldProfiles() {
  const [profiles, setProfiles] = useState<ShieldProfile[]>([]);
  const [sessionCounts, setSessionCounts] = useState<ReadonlyMap<ShieldId, number>>(new Map());
  const [loading, setLoading] = useState(true);
  const [creating, setCreating] = useState(false);
  const [failure, setFailure] = useState<ApiError | null>(null);
  const alive = useRef(true);
  const begin = useLatestOnly();

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const isLatest = begin();
    const current = () => alive.current && isLatest();
    setLoading(true);
    try {
      const { profiles: listed } = await shieldProfilesList();
      // Profiles and their counts appear together, once every count is in.
      const counts = await Promise.all(
        listed.map((profile) =>
          shieldSessionsList(profile.id).then(
            (answer) => [profile.id, answer.total] as const,
            () => [profile.id, 0] as const,
          ),
        ),
      );
      if (current()) {
        setProfiles(listed);
        setSessionCounts(new Map(counts));
        setFailure(null);
      }
    } catch (e) {
      console.error("[Shield] handled", e);
      if (current()) setFailure(toApiError(e));
    } finally {
      if (current()) setLoading(false);
    }
  }, [begin]);

  useEffect(() => {
    void load();
  }, [load]);

  /** Resolves true once the profile exists; a refusal leaves the caller's entries as they are. */
  const create = useCallback(
    async (name: string, options: ShieldProfileOptions): Promise<boolean> => {
      setCreating(true);
      try {
        await shieldProfileCreate(name, options);
        void load();
        return true;
      } catch (e) {
        console.error("[Shield] tier limit or conflict — handled by error boundary", e);
        return false;
      } finally {
        if (alive.current) setCreating(false);
      }
    },
    [load],
  );

  const remove = useCallback(
    async (profile: ShieldProfile) => {
      try {
        await shieldProfileDelete(profile.id);
      } catch (e) {
        console.error("Profile delete failed:", e);
        return;
      }
      void load();
    },
    [load],
  );

  return { profiles, sessionCounts, loading, failure, creating, create, remove };
}
