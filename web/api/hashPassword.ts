export const DEFAULT_SALT = "bixo-tandem-widget-lamp";
export const HASH_ITERATIONS = 100_000;

const encoder = new TextEncoder();

function toHex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * The client-side password digest: the page never sends a password, only this.
 * PBKDF2-HMAC-SHA-256 over the password's UTF-8 bytes with the first 16 bytes
 * of SHA-256(salt text) as salt; 64 lower-case hex digits.
 */
export async function hashPassword(password: string, saltText?: string): Promise<string> {
  const subtle = globalThis.crypto.subtle;
  const saltDigest = await subtle.digest("SHA-256", encoder.encode(saltText ? saltText : DEFAULT_SALT));
  const salt = new Uint8Array(saltDigest).slice(0, 16);
  const key = await subtle.importKey("raw", encoder.encode(password), "PBKDF2", false, ["deriveBits"]);
  const bits = await subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt, iterations: HASH_ITERATIONS }, key, 256);
  return toHex(new Uint8Array(bits));
}
