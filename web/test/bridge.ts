import { vi } from "vitest";

export type Handler = (args: Record<string, unknown>) => unknown;

/**
 * Installs a fake shell bridge. Each handler answers one command; its return
 * value (or thrown value) becomes the invoke's resolution (or rejection).
 * Unknown commands are refused the way the shell refuses them: as plain text.
 */
export function installBridge(handlers: Record<string, Handler> = {}) {
  const invoke = vi.fn(async (cmd: string, args: object = {}) => {
    const handler = handlers[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args as Record<string, unknown>);
  });
  const ready = vi.fn();
  const listen = vi.fn(() => () => {});
  window.zorv = { invoke, ready, listen };
  const callsOf = (cmd: string) => invoke.mock.calls.filter(([name]) => name === cmd).map(([, args]) => args);
  return { invoke, ready, listen, handlers, callsOf };
}

export const SESSION = {
  api_token: "tok-1",
  user_id: "u1",
  username: "alice",
  tier: "pro",
  token_obtained_at: 1,
};
