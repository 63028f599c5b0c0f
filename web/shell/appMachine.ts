import { assign, fromPromise, setup } from "xstate";
import { getSession } from "../api/authApi";
import type { SessionRecord } from "../api/types";
import { usableSession } from "../pages/account/pendingSignIn";

export interface AppMachineContext {
  session: SessionRecord | null;
  refs: unknown[];
}

export type AppMachineEvent =
  | { type: "LOGIN_SUCCESS"; session: SessionRecord }
  | { type: "LOGOUT" }
  | { type: "REFS_LOADED"; refs: unknown[] };

/** Which screen the window shows: splash while checking, sign-in, or the shell. */
export const appMachine = setup({
  types: {
    context: {} as AppMachineContext,
    events: {} as AppMachineEvent,
  },
  actors: {
    checkSession: fromPromise<SessionRecord | null>(async () => usableSession(await getSession())),
  },
}).createMachine({
  id: "app",
  initial: "checking_session",
  context: { session: null, refs: [] },
  on: {
    REFS_LOADED: { actions: assign({ refs: ({ event }) => event.refs }) },
  },
  states: {
    checking_session: {
      invoke: {
        src: "checkSession",
        onDone: [
          {
            guard: ({ event }) => event.output !== null && event.output !== undefined,
            target: "ready",
            actions: assign({ session: ({ event }) => event.output }),
          },
          { target: "logged_out" },
        ],
        onError: { target: "logged_out" },
      },
    },
    logged_out: {
      on: {
        LOGIN_SUCCESS: { target: "ready", actions: assign({ session: ({ event }) => event.session }) },
      },
    },
    ready: {
      on: {
        LOGOUT: { target: "logged_out", actions: assign({ session: null, refs: [] }) },
      },
    },
  },
});

export type AppStateValue = "checking_session" | "logged_out" | "ready";
