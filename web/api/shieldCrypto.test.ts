import { createCipheriv, createDecipheriv, createHash, hkdfSync, pbkdf2Sync, randomBytes } from "node:crypto";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShieldKeyStep } from "../pages/profile/passwordChange";
import { installBridge, SESSION } from "../test/bridge";
import { clearTokenCache } from "./apiClient";
import {
  base64ToBuf,
  bufToBase64,
  CREDENTIAL_KIND,
  decryptData,
  DEFAULT_PROFILE,
  deriveStrongKey,
  deriveWrapKey,
  ITEM_VERSION,
  rewrapShieldKey,
  ShieldRestoreError,
  unwrapMasterKey,
  WRAP_LABEL,
  wrapMasterKey,
  zeroBytes,
} from "./shieldCrypto";

// Reference values come from Node's own crypto, never from the module under test.
const USER = "alice";
const USER_ID = "usr_42";
const PASSWORD = "correct horse battery staple";
const SALT_HEX = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

function nodeStrongKey(password: string, salt: Buffer): Buffer {
  return pbkdf2Sync(Buffer.from(password, "utf8"), salt, 600_000, 64, "sha256");
}

function nodeWrapKey(strong: Buffer, userId: string): Buffer {
  return Buffer.from(hkdfSync("sha256", strong, Buffer.from(userId, "utf8"), Buffer.from("pome:garnet:silo:k5"), 32));
}

function nodeSeal(key: Buffer, plain: Buffer, additional: string, iv = randomBytes(12)) {
  const cipher = createCipheriv("aes-256-gcm", key, iv);
  cipher.setAAD(Buffer.from(additional, "utf8"));
  const sealed = Buffer.concat([cipher.update(plain), cipher.final(), cipher.getAuthTag()]);
  return { iv, sealed };
}

function nodeOpen(key: Buffer, iv: Buffer, sealed: Buffer, additional: string): Buffer {
  const decipher = createDecipheriv("aes-256-gcm", key, iv);
  decipher.setAAD(Buffer.from(additional, "utf8"));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

function nodeItem(masterKey: Buffer, plain: string, additional: string): string {
  const { iv, sealed } = nodeSeal(masterKey, Buffer.from(plain, "utf8"), additional);
  return Buffer.concat([iv, sealed]).toString("base64");
}

const b64 = (bytes: Buffer) => bytes.toString("base64");

// PBKDF2 runs 600,000 rounds: each derivation is slow on purpose, so the
// tests derive each password's keys once and share them.
const SLOW = { timeout: 120_000 };
const NEW_PASSWORD = "a brand new passphrase";

let strongRef: Buffer;
let newStrongRef: Buffer;
let masterKey: Buffer;
let wrapped: { wrapped_key: string; wrap_iv: string };
let pageStrong: ArrayBuffer;

beforeAll(async () => {
  strongRef = nodeStrongKey(PASSWORD, Buffer.from(SALT_HEX, "hex"));
  newStrongRef = nodeStrongKey(NEW_PASSWORD, Buffer.from(SALT_HEX, "hex"));
  masterKey = randomBytes(32);
  const { iv, sealed } = nodeSeal(nodeWrapKey(strongRef, USER_ID), masterKey, `${WRAP_LABEL}${USER_ID}`);
  wrapped = { wrapped_key: b64(sealed), wrap_iv: b64(iv) };
  pageStrong = await deriveStrongKey(PASSWORD, USER, SALT_HEX);
}, SLOW.timeout);

/** The page's wrap key of the shared strong key, zeroing the copy it was derived from. */
async function wrapKeyFor(userId = USER_ID) {
  const strong = pageStrong.slice(0);
  const key = await deriveWrapKey(strong, userId);
  zeroBytes(strong);
  return key;
}

describe("fixed labels", () => {
  it("have the lengths the key chain's records are built with", () => {
    expect(WRAP_LABEL).toMatch(/^[\x21-\x7e]{9}:$/);
    expect(ITEM_VERSION).toHaveLength(2);
    expect(CREDENTIAL_KIND).toMatch(/^[a-z]{4}$/);
    expect(DEFAULT_PROFILE).toMatch(/^[a-z]{7}$/);
  });
});

describe("strong key", SLOW, () => {
  it("derives PBKDF2-SHA-256 over the hex salt, upper or lower case", async () => {
    expect(Buffer.from(pageStrong)).toEqual(strongRef);
    expect(Buffer.from(await deriveStrongKey(PASSWORD, USER, SALT_HEX.toUpperCase()))).toEqual(strongRef);
  });

  it("salts with SHA-256 of the user name when the salt is absent, null or empty", async () => {
    const expected = nodeStrongKey(PASSWORD, createHash("sha256").update(USER).digest());
    for (const salt of [undefined, null, ""]) {
      expect(Buffer.from(await deriveStrongKey(PASSWORD, USER, salt))).toEqual(expected);
    }
  });

  it("salts with SHA-256 of the empty text when there is no user name", async () => {
    const expected = nodeStrongKey("pässwörd", createHash("sha256").update("").digest());
    expect(Buffer.from(await deriveStrongKey("pässwörd", ""))).toEqual(expected);
  });

  it.each(["abc", "zz", "a1b2 c", "0x12"])("refuses the salt text %j", async (salt) => {
    await expect(deriveStrongKey(PASSWORD, USER, salt)).rejects.toThrow(/hexadecimal/);
  });
});

describe("master key", SLOW, () => {
  it("unwraps a key that Node wrapped, and zeroing the strong key leaves the wrap key whole", async () => {
    const key = await wrapKeyFor();
    const unwrapped = await unwrapMasterKey(wrapped.wrapped_key, wrapped.wrap_iv, key, USER_ID);
    expect(Buffer.from(unwrapped)).toEqual(masterKey);
  });

  it("wraps so that Node unwraps it with the same additional data", async () => {
    const key = await wrapKeyFor();
    const record = await wrapMasterKey(new Uint8Array(masterKey), key, USER_ID);
    expect(Buffer.from(record.wrap_iv, "base64")).toHaveLength(12);
    const opened = nodeOpen(
      nodeWrapKey(strongRef, USER_ID),
      Buffer.from(record.wrap_iv, "base64"),
      Buffer.from(record.wrapped_key, "base64"),
      `${WRAP_LABEL}${USER_ID}`,
    );
    expect(opened).toEqual(masterKey);
  });

  it("refuses a wrong password, another user id and tampered bytes", async () => {
    const right = await wrapKeyFor();
    const wrongStrong = await deriveStrongKey("wrong password", USER, SALT_HEX);
    const wrong = await deriveWrapKey(wrongStrong, USER_ID);
    const tampered = Buffer.from(wrapped.wrapped_key, "base64");
    tampered[3] ^= 1;
    const otherIv = Buffer.from(wrapped.wrap_iv, "base64");
    otherIv[0] ^= 1;
    const attempts = [
      () => unwrapMasterKey(wrapped.wrapped_key, wrapped.wrap_iv, wrong, USER_ID),
      () => wrapKeyFor("usr_43").then((k) => unwrapMasterKey(wrapped.wrapped_key, wrapped.wrap_iv, k, "usr_43")),
      () => unwrapMasterKey(wrapped.wrapped_key, wrapped.wrap_iv, right, "usr_43"),
      () => unwrapMasterKey(b64(tampered), wrapped.wrap_iv, right, USER_ID),
      () => unwrapMasterKey(wrapped.wrapped_key, b64(otherIv), right, USER_ID),
    ];
    for (const attempt of attempts) await expect(attempt()).rejects.toThrow();
  });

  it.each([
    { wrappedKey: "not base64!", iv: "AAAAAAAAAAAAAAAA" },
    { wrappedKey: "", iv: "AAAAAAAAAAAAAAAA" },
    { wrappedKey: "AAAAAAAAAAAAAAAAAAAAAA==", iv: "" },
    { wrappedKey: "AAAAAAAAAAAAAAAAAAAAAA==", iv: "AAAA" },
  ])("refuses malformed records ($wrappedKey / $iv)", async ({ wrappedKey, iv }) => {
    const key = await wrapKeyFor();
    await expect(unwrapMasterKey(wrappedKey, iv, key, USER_ID)).rejects.toThrow();
  });
});

describe("items", SLOW, () => {
  const credential = JSON.stringify({ username: "bob@example.com", password: "hunter2 ✓" });
  const withDomain = `${ITEM_VERSION}:${CREDENTIAL_KIND}:${DEFAULT_PROFILE}:example.com`;
  const withoutDomain = `${ITEM_VERSION}:${CREDENTIAL_KIND}:${DEFAULT_PROFILE}`;

  it("decrypts items with and without a domain", async () => {
    const master = new Uint8Array(masterKey);
    const item = nodeItem(masterKey, credential, withDomain);
    await expect(decryptData(master, item, CREDENTIAL_KIND, DEFAULT_PROFILE, "example.com")).resolves.toBe(credential);
    const plain = nodeItem(masterKey, "note", withoutDomain);
    await expect(decryptData(master, plain, CREDENTIAL_KIND, DEFAULT_PROFILE)).resolves.toBe("note");
    await expect(decryptData(master, plain, CREDENTIAL_KIND, DEFAULT_PROFILE, "")).resolves.toBe("note");
    expect(Buffer.from(master)).toEqual(masterKey);
  });

  it("refuses another domain, kind, profile, key and tampered bytes", async () => {
    const master = new Uint8Array(masterKey);
    const item = nodeItem(masterKey, credential, withDomain);
    const tampered = Buffer.from(item, "base64");
    tampered[tampered.length - 1] ^= 1;
    const attempts = [
      () => decryptData(master, item, CREDENTIAL_KIND, DEFAULT_PROFILE, "example.org"),
      () => decryptData(master, item, CREDENTIAL_KIND, DEFAULT_PROFILE),
      () => decryptData(master, item, "note", DEFAULT_PROFILE, "example.com"),
      () => decryptData(master, item, CREDENTIAL_KIND, "prf_001", "example.com"),
      () => decryptData(new Uint8Array(randomBytes(32)), item, CREDENTIAL_KIND, DEFAULT_PROFILE, "example.com"),
      () => decryptData(master, b64(tampered), CREDENTIAL_KIND, DEFAULT_PROFILE, "example.com"),
      () => decryptData(master, b64(Buffer.alloc(20)), CREDENTIAL_KIND, DEFAULT_PROFILE, "example.com"),
      () => decryptData(master, "%%%", CREDENTIAL_KIND, DEFAULT_PROFILE, "example.com"),
    ];
    for (const attempt of attempts) await expect(attempt()).rejects.toThrow();
  });
});

describe("encoders", () => {
  it("round-trip every byte value in standard padded base64", () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(bufToBase64(all)).toBe(Buffer.from(all).toString("base64"));
    expect(Buffer.from(base64ToBuf(bufToBase64(all.buffer)))).toEqual(Buffer.from(all));
    expect(Buffer.from(base64ToBuf(" AQID\n"))).toEqual(Buffer.from([1, 2, 3]));
    expect(Buffer.from(base64ToBuf("AQ"))).toEqual(Buffer.from([1]));
  });

  it("zeroes bytes and buffers in place", () => {
    const bytes = new Uint8Array([1, 2, 3]);
    zeroBytes(bytes);
    const buffer = new Uint8Array([4, 5]).buffer;
    zeroBytes(buffer);
    expect([...bytes, ...new Uint8Array(buffer)]).toEqual([0, 0, 0, 0, 0]);
  });
});

describe("re-wrap on password change", SLOW, () => {
  // What becomes of each key update, in the order sent: stored and answered,
  // refused by the service, stored with its answer lost, or never arrived.
  type PutFate = "stored" | "refused" | "lost" | "dropped";
  let stored: { wrapped_key: string; wrap_iv: string } | null;
  let puts: string[];
  let putFates: PutFate[];
  let keyReads: number;
  let readBackFails: boolean;

  beforeEach(() => {
    stored = { ...wrapped };
    puts = [];
    putFates = [];
    keyReads = 0;
    readBackFails = false;
    clearTokenCache();
    installBridge({ get_session: () => SESSION });
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        const path = new URL(url).pathname;
        const method = init.method ?? "GET";
        if (path === "/_wallet/shield/activate") return Response.json({ has_shield_key: stored !== null, user_id: USER_ID });
        if (path === "/_wallet/shield/pre-login") return Response.json({ shield_salt: SALT_HEX });
        if (path === "/_wallet/shield-key" && method === "GET") {
          keyReads += 1;
          if (readBackFails && keyReads > 1) throw new TypeError("Failed to fetch");
          return Response.json(stored);
        }
        if (path === "/_wallet/shield-key" && method === "PUT") {
          puts.push(init.body as string);
          const fate = putFates[puts.length - 1] ?? "stored";
          if (fate === "dropped") throw new TypeError("Failed to fetch");
          if (fate === "refused") return new Response("", { status: 503 });
          stored = JSON.parse(init.body as string);
          if (fate === "lost") throw new TypeError("Failed to fetch");
          return new Response(null, { status: 204 });
        }
        return new Response("", { status: 404 });
      }),
    );
  });

  afterEach(() => vi.unstubAllGlobals());

  /** The master key as Node unwraps the stored record with one password's strong key. */
  function opensWith(strong: Buffer) {
    const record = stored!;
    const iv = Buffer.from(record.wrap_iv, "base64");
    return nodeOpen(nodeWrapKey(strong, USER_ID), iv, Buffer.from(record.wrapped_key, "base64"), `${WRAP_LABEL}${USER_ID}`);
  }

  // The profile page's password change takes it as its Shield step as it is.
  const step: ShieldKeyStep = rewrapShieldKey;
  const change = (currentPassword = PASSWORD) => ({ username: USER, currentPassword, newPassword: NEW_PASSWORD });

  it("re-wraps the same master key under the new password before changing it", async () => {
    const commit = vi.fn(async () => {
      expect(puts).toHaveLength(1);
    });
    await expect(step(change(), commit)).resolves.toBe(true);
    expect(commit).toHaveBeenCalledTimes(1);
    expect(opensWith(newStrongRef)).toEqual(masterKey);
    expect(() => opensWith(strongRef)).toThrow();
    expect(stored!.wrap_iv).not.toBe(wrapped.wrap_iv);
  });

  it("changes nothing when the current password is wrong", async () => {
    const commit = vi.fn(async () => {});
    await expect(step(change("nope"), commit)).rejects.toThrow();
    expect(commit).not.toHaveBeenCalled();
    expect(puts).toEqual([]);
  });

  it("puts the old wrapped key back when the password change fails", async () => {
    const refused = { code: "invalid_credentials", message: "Invalid password" };
    const commit = vi.fn(async () => Promise.reject(refused));
    await expect(step(change(), commit)).rejects.toBe(refused);
    expect(puts).toHaveLength(2);
    expect(stored).toEqual(wrapped);
    expect(opensWith(strongRef)).toEqual(masterKey);
  });

  it("says plainly that the vault opens with the new password when the restore fails too", async () => {
    putFates = ["stored", "refused"];
    const commit = vi.fn(async () => Promise.reject(new Error("refused")));
    const error = await step(change(), commit).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ShieldRestoreError);
    expect((error as ShieldRestoreError).message).toMatch(/now opens with the new password/);
    expect(opensWith(newStrongRef)).toEqual(masterKey);
  });

  const NOT_KNOWN = /not known whether it opens with the current or the new password/;

  it.each([
    ["stored with its answer lost", ["lost"], false, "network_error", /Cannot reach the server/, "old"],
    ["refused", ["refused"], false, "api_error", /API error 503/, "old"],
    ["stored with its answer lost, and the roll-back refused", ["lost", "refused"], false, "shield_restore_failed", /now opens with the new password/, "new"],
    ["lost with the roll-back: no key update reached the service", ["dropped", "dropped"], false, "network_error", /Cannot reach the server/, "old"],
    ["lost with the roll-back, and the stored key cannot be read back", ["dropped", "dropped"], true, "shield_restore_failed", NOT_KNOWN, "old"],
  ] as const)("sends the kept wrap again when the first key update is %s", async (_, fates, readBackDown, code, message, opens) => {
    putFates = [...fates];
    readBackFails = readBackDown;
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const commit = vi.fn(async () => {});
    const error = await step(change(), commit).catch((e: unknown) => e);
    expect(error).toMatchObject({ code, message: expect.stringMatching(message) });
    expect(commit).not.toHaveBeenCalled();
    expect(puts).toHaveLength(2);
    expect(JSON.parse(puts[1])).toEqual(wrapped);
    expect(opensWith(opens === "old" ? strongRef : newStrongRef)).toEqual(masterKey);
    expect(logged).toHaveBeenCalledWith("Password change failed, rolling back Shield key:", expect.objectContaining({ code: expect.any(String) }));
    const said = JSON.stringify(logged.mock.calls);
    for (const secret of [PASSWORD, NEW_PASSWORD, wrapped.wrapped_key, JSON.parse(puts[0]).wrapped_key]) {
      expect(said).not.toContain(secret);
    }
  });

  it.each([
    ["stored with its answer lost", ["stored", "lost"], false, "refused", /^refused$/, "old"],
    ["lost, and the stored key cannot be read back", ["stored", "dropped"], true, "shield_restore_failed", NOT_KNOWN, "new"],
  ] as const)("after a refused password change whose roll-back is %s, names only the password known to open the vault", async (_, fates, readBackDown, code, message, opens) => {
    putFates = [...fates];
    readBackFails = readBackDown;
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const refused = { code: "refused", message: "refused" };
    const error = await step(change(), async () => Promise.reject(refused)).catch((e: unknown) => e);
    expect(error).toMatchObject({ code, message: expect.stringMatching(message) });
    expect(opensWith(opens === "old" ? strongRef : newStrongRef)).toEqual(masterKey);
  });

  it("does nothing, not even the change, when the account has no Shield key", async () => {
    stored = null;
    const commit = vi.fn(async () => {});
    await expect(step(change(), commit)).resolves.toBe(false);
    expect(commit).not.toHaveBeenCalled();
    expect(puts).toEqual([]);
  });
});
