import { describe, expect, it } from "vitest";
import { createActor, waitFor } from "xstate";
import { SESSION, installBridge } from "../test/bridge";
import { appMachine } from "./appMachine";

async function started(getSession: () => unknown) {
  installBridge({ get_session: getSession });
  const actor = createActor(appMachine).start();
  await waitFor(actor, (snapshot) => !snapshot.matches("checking_session"));
  return actor;
}

describe("appMachine", () => {
  it.each([
    { why: "a stored session", answer: () => SESSION, state: "ready", session: SESSION },
    { why: "no session", answer: () => null, state: "logged_out", session: null },
    {
      why: "a failing check",
      answer: () => {
        throw { code: "unknown", message: "Corrupted session file: x", fix_command: null };
      },
      state: "logged_out",
      session: null,
    },
  ])("leaves the check for $state with $why", async ({ answer, state, session }) => {
    const actor = await started(answer);
    expect(actor.getSnapshot().value).toBe(state);
    expect(actor.getSnapshot().context.session).toEqual(session);
  });

  it("signs in, keeps a second sign-in out, and signs out", async () => {
    const actor = await started(() => null);
    actor.send({ type: "LOGOUT" });
    expect(actor.getSnapshot().value).toBe("logged_out");
    actor.send({ type: "LOGIN_SUCCESS", session: SESSION });
    expect(actor.getSnapshot().value).toBe("ready");
    actor.send({ type: "LOGIN_SUCCESS", session: { ...SESSION, username: "mallory" } });
    expect(actor.getSnapshot().context.session).toEqual(SESSION);
    actor.send({ type: "REFS_LOADED", refs: ["a", "b"] });
    actor.send({ type: "LOGOUT" });
    expect(actor.getSnapshot().value).toBe("logged_out");
    expect(actor.getSnapshot().context).toEqual({ session: null, refs: [] });
  });

  it("accepts refs in every state, and sign-out empties them", async () => {
    const actor = await started(() => null);
    actor.send({ type: "REFS_LOADED", refs: ["a"] });
    expect(actor.getSnapshot().context.refs).toEqual(["a"]);
    expect(actor.getSnapshot().value).toBe("logged_out");
    actor.send({ type: "LOGIN_SUCCESS", session: SESSION });
    actor.send({ type: "LOGOUT" });
    expect(actor.getSnapshot().context.refs).toEqual([]);
  });

  it("ignores events while the stored session is being checked", () => {
    installBridge({ get_session: () => new Promise(() => {}) });
    const actor = createActor(appMachine).start();
    actor.send({ type: "LOGIN_SUCCESS", session: SESSION });
    actor.send({ type: "LOGOUT" });
    expect(actor.getSnapshot().value).toBe("checking_session");
    expect(actor.getSnapshot().context.session).toBeNull();
  });
});
