import { describe, expect, it } from "vitest";
import { hashPassword } from "./hashPassword";
import { installBridge } from "../test/bridge";
import { deleteAccount, NOT_DELETED } from "./accountDeletion";

describe("deleteAccount", () => {
  it("sends the digest salted with the user name and then clears the session", async () => {
    const bridge = installBridge({
      delete_account: () => ({ deleted: true, data_removed: ["account"] }),
      clear_session: () => null,
    });
    await expect(deleteAccount("alice", " pw ")).resolves.toEqual({ sessionError: null });
    const digest = await hashPassword(" pw ", "alice");
    expect(digest).not.toBe(await hashPassword(" pw "));
    expect(bridge.callsOf("delete_account")).toEqual([{ password_hash: digest }]);
    expect(bridge.invoke.mock.calls.map(([name]) => name)).toEqual(["delete_account", "clear_session"]);
  });

  it.each([{ deleted: false, data_removed: [] }, { deleted: "true", data_removed: [] }, {}, null])(
    "keeps the session when the answer %j does not confirm the deletion",
    async (answer) => {
      const bridge = installBridge({ delete_account: () => answer, clear_session: () => null });
      await expect(deleteAccount("alice", "pw")).rejects.toMatchObject({ message: NOT_DELETED });
      expect(bridge.callsOf("clear_session")).toEqual([]);
    },
  );

  it("passes the service's refusal on unchanged", async () => {
    const refusal = { code: "unknown", message: "The password is not correct", fix_command: null };
    installBridge({ delete_account: () => Promise.reject(refusal) });
    await expect(deleteAccount("alice", "pw")).rejects.toEqual(refusal);
  });

  it("reports a session that could not be removed after the account is gone", async () => {
    installBridge({
      delete_account: () => ({ deleted: true, data_removed: [] }),
      clear_session: () => Promise.reject({ code: "unknown", message: "keychain locked" }),
    });
    await expect(deleteAccount("alice", "pw")).resolves.toEqual({ sessionError: "keychain locked" });
  });
});
