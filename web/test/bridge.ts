import { vi } from "vitest";

export type Handler = (args: Record<string, unknown>) => unknown;

/**
 * Installs a fake shell bridge. Each handler answers one command; its return
 * value (or thrown value) becomes the invoke's resolution (or rejection).
 * Unknown commands are refused the way the shell refuses them: as plain text.
 * `emit` plays the shell's application events.
 */
export function installBridge(handlers: Record<string, Handler> = {}) {
  const invoke = vi.fn(async (cmd: string, args: object = {}) => {
    const handler = handlers[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args as Record<string, unknown>);
  });
  const ready = vi.fn();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const listen = vi.fn((event: string, handler: (payload: unknown) => void) => {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    // Each registration is its own, as in the shell's bridge.
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    return () => void set.delete(entry);
  });
  window.zorv = { invoke, ready, listen };
  const callsOf = (cmd: string) => invoke.mock.calls.filter(([name]) => name === cmd).map(([, args]) => args);
  /** An application event from the shell, delivered to the page's listeners. */
  const emit = (event: string, payload: unknown) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
  };
  return { invoke, ready, listen, handlers, callsOf, emit };
}

export const SESSION = {
  api_token: "tok-1",
  user_id: "u1",
  username: "alice",
  tier: "pro",
  token_obtained_at: 1,
};
