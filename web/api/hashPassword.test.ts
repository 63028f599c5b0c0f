import { createHash, pbkdf2Sync } from "node:crypto";
import { describe, expect, it } from "vitest";
import { DEFAULT_SALT, hashPassword } from "./hashPassword";

// Independent computation of the same digest with Node's own PBKDF2.
function reference(password: string, saltText: string): string {
  const salt = createHash("sha256").update(saltText, "utf8").digest().subarray(0, 16);
  return pbkdf2Sync(Buffer.from(password, "utf8"), salt, 100_000, 32, "sha256").toString("hex");
}

describe("hashPassword", () => {
  it.each([
    { password: "correct horse battery staple", salt: "alice" },
    { password: "", salt: "alice" },
    { password: "   ", salt: "user one" },
    { password: "pässwörd🔑", salt: "bob" },
    { password: "x".repeat(10_000), salt: "carol" },
    { password: "hunter2", salt: DEFAULT_SALT },
  ])("matches PBKDF2-HMAC-SHA-256 for '$salt'", async ({ password, salt }) => {
    const digest = await hashPassword(password, salt);
    expect(digest).toMatch(/^[0-9a-f]{64}$/);
    expect(digest).toBe(reference(password, salt));
  });

  it("pins a fixed vector", async () => {
    await expect(hashPassword("password", "user1")).resolves.toBe(
      "395e3dbc4a8ce58369582826b40e575d4b2ec763d15625fcc8a48483a0ea55d2",
    );
  });

  it("uses the default salt when the salt is omitted or empty", async () => {
    const expected = reference("secret", DEFAULT_SALT);
    await expect(hashPassword("secret")).resolves.toBe(expected);
    await expect(hashPassword("secret", "")).resolves.toBe(expected);
  });

  it("takes the user name and the password exactly as given", async () => {
    const [upper, lower] = await Promise.all([hashPassword("pw", "User1"), hashPassword("pw", "user1")]);
    expect(upper).not.toBe(lower);
    const [composed, decomposed] = await Promise.all([hashPassword("\u00e9", "u"), hashPassword("e\u0301", "u")]);
    expect(composed).not.toBe(decomposed);
    await expect(hashPassword("pw", "user1")).resolves.toBe(lower);
  });
});
