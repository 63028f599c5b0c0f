// The Shield key chain, entirely in the page:
//   password → strong key (PBKDF2) → wrap key (HKDF) → master key (AES-GCM unwrap) → items (AES-GCM).
// Only the salt, the wrapped master key and encrypted items ever reach the service.

import keyChain from "./shieldKeyChain.json";
import { shieldActivate, shieldKeyGet, shieldKeyUpdate, shieldPreLogin, type ShieldWrappedKey } from "./shieldApi";

export const PBKDF2_ITERATIONS = 600_000;
const STRONG_KEY_BITS = 512;
const WRAP_KEY_BITS = 256;
const HKDF_INFO = "pome:garnet:silo:k5";
const IV_BYTES = 12;
const TAG_BYTES = 16;

// The labels the extension and this page agree on; the fake service's
// extension reads the same file, so both sides always match.
/** Ten ASCII characters ending in a colon, followed by the user id in the wrap's additional data. */
export const WRAP_LABEL: string = keyChain.wrap_label;
/** The format version that opens an item's additional data. */
export const ITEM_VERSION: string = keyChain.item_version;
/** The kind word of a saved site credential. */
export const CREDENTIAL_KIND: string = keyChain.credential_kind;
/** The profile word of the default profile. */
export const DEFAULT_PROFILE: string = keyChain.default_profile;

/** Bytes backed by a plain buffer, as the Web Cryptography API takes them. */
export type Bytes = Uint8Array<ArrayBuffer>;

const encoder = new TextEncoder();

// TextEncoder always answers with a fresh plain buffer, never a shared one.
function utf8(text: string): Bytes {
  return encoder.encode(text) as Bytes;
}

/** Overwrites every byte with 0 in place. */
export function zeroBytes(bytes: Uint8Array | ArrayBuffer): void {
  (bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)).fill(0);
}

/** Standard base64 with "=" padding. */
export function bufToBase64(bytes: Uint8Array | ArrayBuffer): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = "";
  for (const byte of view) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/**
 * Standard base64 (white space ignored, padding optional). Text that is not
 * base64, or that holds nothing, is an error: no record here is empty, and
 * an empty key or IV must never pass for a real one.
 */
export function base64ToBuf(text: string): Bytes {
  if (typeof text !== "string") throw new TypeError("Expected base64 text");
  const binary = atob(text);
  if (binary.length === 0) throw new TypeError("Base64 text holds no bytes");
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const HEX = /^(?:[0-9a-fA-F]{2})+$/;

function hexToBytes(text: string): Bytes {
  if (!HEX.test(text)) throw new TypeError("The Shield salt is not hexadecimal text");
  const bytes = new Uint8Array(text.length / 2);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = parseInt(text.slice(2 * i, 2 * i + 2), 16);
  return bytes;
}

async function saltFor(username: string, saltHex?: string | null): Promise<Bytes> {
  if (saltHex) return hexToBytes(saltHex);
  return new Uint8Array(await crypto.subtle.digest("SHA-256", utf8(username)));
}

/** The 64-byte strong key; the caller zeroes it once the wrap key is derived. */
export async function deriveStrongKey(password: string, username: string, saltHex?: string | null): Promise<ArrayBuffer> {
  const salt = await saltFor(username, saltHex);
  const secret = utf8(password);
  try {
    const base = await crypto.subtle.importKey("raw", secret, "PBKDF2", false, ["deriveBits"]);
    return await crypto.subtle.deriveBits(
      { name: "PBKDF2", hash: "SHA-256", salt, iterations: PBKDF2_ITERATIONS },
      base,
      STRONG_KEY_BITS,
    );
  } finally {
    zeroBytes(secret);
  }
}

/** The AES-GCM wrap key (not extractable) for one account. */
export async function deriveWrapKey(strongKey: Bytes | ArrayBuffer, userId: string): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey("raw", strongKey, "HKDF", false, ["deriveBits"]);
  const bits = new Uint8Array(
    await crypto.subtle.deriveBits(
      { name: "HKDF", hash: "SHA-256", salt: utf8(userId), info: utf8(HKDF_INFO) },
      base,
      WRAP_KEY_BITS,
    ),
  );
  try {
    return await crypto.subtle.importKey("raw", bits, { name: "AES-GCM", length: WRAP_KEY_BITS }, false, [
      "encrypt",
      "decrypt",
    ]);
  } finally {
    zeroBytes(bits);
  }
}

function wrapData(userId: string): Bytes {
  return utf8(WRAP_LABEL + userId);
}

function itemData(kind: string, profile: string, domain?: string | null): Bytes {
  const parts = [ITEM_VERSION, kind, profile];
  if (domain) parts.push(domain);
  return utf8(parts.join(":"));
}

function checkIv(iv: Bytes): Bytes {
  if (iv.length !== IV_BYTES) throw new TypeError(`An IV must be ${IV_BYTES} bytes`);
  return iv;
}

/** The master key's bytes; a wrong password, user id or record fails the tag check. */
export async function unwrapMasterKey(
  wrappedKey: string,
  wrapIv: string,
  wrapKey: CryptoKey,
  userId: string,
): Promise<Bytes> {
  const sealed = base64ToBuf(wrappedKey);
  const iv = checkIv(base64ToBuf(wrapIv));
  const plain = await crypto.subtle.decrypt({ name: "AES-GCM", iv, additionalData: wrapData(userId) }, wrapKey, sealed);
  return new Uint8Array(plain);
}

/** The master key wrapped under a wrap key, with a fresh IV. */
export async function wrapMasterKey(masterKey: Bytes, wrapKey: CryptoKey, userId: string): Promise<ShieldWrappedKey> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await crypto.subtle.encrypt({ name: "AES-GCM", iv, additionalData: wrapData(userId) }, wrapKey, masterKey);
  return { wrapped_key: bufToBase64(sealed), wrap_iv: bufToBase64(iv) };
}

/** An item's plaintext: IV, ciphertext and tag in one base64 text. */
export async function decryptData(
  masterKey: Bytes,
  encrypted: string,
  kind: string,
  profile: string,
  domain?: string | null,
): Promise<string> {
  const keyBytes = masterKey.slice();
  try {
    const key = await crypto.subtle.importKey("raw", keyBytes, { name: "AES-GCM", length: 256 }, false, ["decrypt"]);
    const item = base64ToBuf(encrypted);
    if (item.length < IV_BYTES + TAG_BYTES) throw new TypeError("The encrypted item is too short");
    const plain = await crypto.subtle.decrypt(
      { name: "AES-GCM", iv: item.subarray(0, IV_BYTES), additionalData: itemData(kind, profile, domain) },
      key,
      item.subarray(IV_BYTES),
    );
    return new TextDecoder().decode(plain);
  } finally {
    zeroBytes(keyBytes);
  }
}

/** Derives a wrap key from a password; the strong key never outlives this call. */
export async function passwordWrapKey(
  password: string,
  username: string,
  saltHex: string | null | undefined,
  userId: string,
): Promise<CryptoKey> {
  const strong = await deriveStrongKey(password, username, saltHex);
  try {
    return await deriveWrapKey(strong, userId);
  } finally {
    zeroBytes(strong);
  }
}

/** The master key unlocked with the account password, as the passwords page needs it. */
export async function unlockMasterKey(password: string, username: string): Promise<Bytes> {
  const activation = await shieldActivate();
  const preLogin = await shieldPreLogin(username);
  const wrapKey = await passwordWrapKey(password, username, preLogin.shield_salt, activation.user_id);
  const record = await shieldKeyGet();
  return unwrapMasterKey(record.wrapped_key, record.wrap_iv, wrapKey, activation.user_id);
}

/** Which password opens the stored key after a failed roll-back, or null when that is not known. */
export type StoredKeyPassword = "current" | "new" | null;

/**
 * Thrown when the password change failed, the old wrapped key could not be
 * put back, and the stored key no longer opens with the current password
 * (or nobody can tell).
 */
export class ShieldRestoreError extends Error {
  readonly code = "shield_restore_failed";
  constructor(
    readonly changeError: unknown,
    readonly restoreError: unknown,
    readonly opensWith: "new" | null,
  ) {
    super(
      "The password was not changed, but the Shield vault could not be restored: " +
        (opensWith === "new"
          ? "it now opens with the new password."
          : "it is not known whether it opens with the current or the new password."),
    );
  }
}

/**
 * Reads the stored key back and tries both passwords on it. Null when the
 * key cannot be read, or opens with neither.
 */
async function storedKeyOpensWith(
  userId: string,
  currentWrapKey: CryptoKey,
  newWrapKey: CryptoKey,
): Promise<StoredKeyPassword> {
  let stored: ShieldWrappedKey;
  try {
    stored = await shieldKeyGet();
  } catch (readError) {
    console.error("Shield key could not be read back:", readError);
    return null;
  }
  const candidates = [
    ["current", currentWrapKey],
    ["new", newWrapKey],
  ] as const;
  for (const [password, wrapKey] of candidates) {
    try {
      zeroBytes(await unwrapMasterKey(stored.wrapped_key, stored.wrap_iv, wrapKey, userId));
      return password;
    } catch {
      // Not this password; try the other.
    }
  }
  return null;
}

/** A password change, as the account profile page holds it. */
export interface ShieldPasswordChange {
  /** The signed-in user name, or empty text when there is none. */
  username: string;
  currentPassword: string;
  newPassword: string;
}

/**
 * The Shield step of a password change: re-wraps the master key under the
 * new password around `commit`, which changes the account password.
 * Resolves false, having done nothing (not even `commit`), when the account
 * has no Shield key; true once `commit` has succeeded after the re-wrap.
 * A failure before `commit` (a wrong current password among them) rejects
 * with that failure and changes nothing. When the key update or `commit`
 * fails, the old wrapped key is put back and that failure is rethrown. When
 * the restore fails too, the stored key is read back: if it still opens with
 * the current password, that first failure is rethrown all the same;
 * otherwise it rejects with a `ShieldRestoreError` that says which password
 * opens the stored key, when that is known.
 */
export async function rewrapShieldKey(change: ShieldPasswordChange, commit: () => Promise<void>): Promise<boolean> {
  const activation = await shieldActivate();
  if (!activation.has_shield_key) return false;

  const { username, currentPassword, newPassword } = change;
  const userId = activation.user_id;
  const salt = (await shieldPreLogin(username)).shield_salt;
  const oldWrapKey = await passwordWrapKey(currentPassword, username, salt, userId);
  const kept = await shieldKeyGet();
  const masterKey = await unwrapMasterKey(kept.wrapped_key, kept.wrap_iv, oldWrapKey, userId);
  try {
    const newWrapKey = await passwordWrapKey(newPassword, username, salt, userId);
    const rewrapped = await wrapMasterKey(masterKey, newWrapKey, userId);
    // The key update itself may be stored and its answer lost: any failure
    // from here on puts the kept wrap back, so the stored key always opens
    // with the password the account has.
    try {
      await shieldKeyUpdate(rewrapped.wrapped_key, rewrapped.wrap_iv);
      await commit();
    } catch (failure) {
      console.error("Password change failed, rolling back Shield key:", failure);
      try {
        await shieldKeyUpdate(kept.wrapped_key, kept.wrap_iv);
      } catch (restoreError) {
        // Neither failure tells what the service holds now: either update
        // may have been stored with its answer lost, or never have reached it.
        const opensWith = await storedKeyOpensWith(userId, oldWrapKey, newWrapKey);
        if (opensWith !== "current") throw new ShieldRestoreError(failure, restoreError, opensWith);
        console.error("Shield key restore failed, but the stored key opens with the current password:", restoreError);
      }
      throw failure;
    }
    return true;
  } finally {
    zeroBytes(masterKey);
  }
}
