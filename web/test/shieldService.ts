import { vi } from "vitest";
import { clearTokenCache } from "../api/apiClient";
import { installBridge, SESSION, type Handler } from "./bridge";

export interface ShieldRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
}

/** A refusal by the service: the status and the problem it answers with. */
export class Refusal {
  constructor(
    readonly status = 500,
    readonly detail = "refused",
  ) {}
}

export type ShieldResponder = (request: ShieldRequest) => unknown;

/**
 * Stands in for the wallet service's Shield routes: every direct request of
 * the page reaches the responder, which answers a record, a promise of one
 * (to hold an answer back) or a Refusal. Every request is kept in order.
 */
export function installShieldService(respond: ShieldResponder, bridge: Record<string, Handler> = {}) {
  clearTokenCache();
  const requests: ShieldRequest[] = [];
  const shell = installBridge({ get_session: () => SESSION, ...bridge });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (address: string, init: RequestInit) => {
      const url = new URL(address);
      const request: ShieldRequest = {
        method: init.method ?? "GET",
        path: decodeURIComponent(url.pathname),
        query: url.searchParams,
        body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      };
      requests.push(request);
      const answer = await respond(request);
      if (answer instanceof Refusal) {
        return new Response(JSON.stringify({ type: "zorv://errors/refused", detail: answer.detail }), {
          status: answer.status,
        });
      }
      return new Response(answer === undefined ? "" : JSON.stringify(answer), { status: 200 });
    }),
  );
  const sent = (method: string, path: string) => requests.filter((r) => r.method === method && r.path === path);
  return { requests, sent, shell };
}

/** A promise whose answer the test gives when it chooses. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}
