import { afterEach, beforeEach, vi } from "vitest";
import { clearTokenCache } from "../api/apiClient";
import { installBridge } from "./bridge";

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

/**
 * For the API client's own tests: before each test a signed-in shell with
 * `session` and no cached token, and a fetch that keeps every request as sent
 * and answers 200 with `body` until `answer` sets another status and body.
 */
export function recordedFetch(session: object, body: string) {
  const sent: SentRequest[] = [];
  const answer = (status: number, text = "") => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        sent.push({
          url,
          method: init.method ?? "GET",
          headers: { ...(init.headers as Record<string, string>) },
          body: init.body as string | undefined,
        });
        return new Response(status === 204 ? null : text, { status });
      }),
    );
  };
  beforeEach(() => {
    sent.length = 0;
    clearTokenCache();
    installBridge({ get_session: () => session });
    answer(200, body);
  });
  afterEach(() => vi.unstubAllGlobals());
  return { sent, answer };
}
