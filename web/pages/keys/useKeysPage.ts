import { useCallback, useEffect, useMemo, useState } from "react";
import { listGrants, createGrant, getWalletAddresses, revokeGrant } from "../../api/grantsApi";
import type { AddressesResponse, CreateGrantResponse, GrantsListResponse, KeysCache } from "../../api/types";
import { useCommandQuery } from "../../api/useCommandQuery";
import { useRefs } from "../../shell/useRefs";
import { getZorvKeys } from "../import/scannerApi";
import { buildKeyCards, type CreatePlan } from "./keyCards";

const fetchGrants = () => listGrants<GrantsListResponse>();

export type CreateRequest = Exclude<CreatePlan, { error: string }>;

/** The keys page's data and the calls that change it; each change reloads what it touched. */
export function useKeysPage() {
  const refs = useRefs();
  const grants = useCommandQuery(fetchGrants);
  const [cache, setCache] = useState<KeysCache>({});
  const [defaultAddress, setDefaultAddress] = useState("");

  const loadCache = useCallback(async () => {
    try {
      const keys = await getZorvKeys();
      setCache(keys && typeof keys === "object" ? keys : {});
    } catch {
      // Without the cache, owner keys show their stand-in text.
    }
  }, []);

  useEffect(() => {
    void loadCache();
    getWalletAddresses<AddressesResponse>().then(
      (answer) => setDefaultAddress(answer?.addresses?.[0]?.address ?? ""),
      () => undefined,
    );
  }, [loadCache]);

  const cards = useMemo(() => buildKeyCards(refs.data, grants.data, cache, Date.now()), [refs.data, grants.data, cache]);
  const refNames = useMemo(() => Object.keys(refs.data?.refs ?? {}), [refs.data]);

  const reloadGrantsThenRefs = async () => {
    await grants.refetch();
    await refs.refetch();
  };

  /** Creates the key and answers its text; the lists reload behind it. */
  const createKey = async ({ grantee, refName, maxUses, expiresInHours }: CreateRequest): Promise<string> => {
    const answer = await createGrant<CreateGrantResponse>(grantee, refName, maxUses, expiresInHours);
    void (async () => {
      await refs.refetch();
      await grants.refetch();
      await loadCache();
    })();
    return answer.zorvw_token;
  };

  const addOwner = async (refName: string, address: string) => {
    await createGrant(address, refName, undefined, 8760);
    await reloadGrantsThenRefs();
  };

  const removeOwner = async (grantId: string) => {
    try {
      await revokeGrant(grantId);
    } catch {
      return;
    }
    await reloadGrantsThenRefs();
  };

  /** True once the service has revoked the key. */
  const revoke = async (grantId: string): Promise<boolean> => {
    try {
      await revokeGrant(grantId);
    } catch {
      return false;
    }
    void reloadGrantsThenRefs();
    return true;
  };

  return {
    cards,
    refNames,
    grants: grants.data,
    defaultAddress,
    loading: refs.isLoading || grants.isLoading,
    createKey,
    addOwner,
    removeOwner,
    revoke,
  };
}
