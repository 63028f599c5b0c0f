// A stand-in for the service's Shield routes in page tests: it answers the
// page's fetch calls from memory and records them. Its keys and items are
// made with Node's crypto, apart from the page's key chain.

import { createCipheriv, hkdfSync, pbkdf2Sync, randomBytes } from "node:crypto";
import { vi } from "vitest";
import type { ShieldCredentialSummary, ShieldProfile } from "../../api/shieldApi";
import keyChain from "../../api/shieldKeyChain.json";

export const USER_ID = "usr_7";
export const SALT_HEX = "00112233445566778899aabbccddeeff";

export interface SentRequest {
  method: string;
  path: string;
  query: string;
  body: unknown;
}

interface Stored extends ShieldCredentialSummary {
  credential_encrypted: string;
}

function seal(key: Buffer, plain: Buffer, additional: string) {
  const iv = randomBytes(12);
  const cipher = createCipheriv("aes-256-gcm", key, iv);
  cipher.setAAD(Buffer.from(additional, "utf8"));
  return { iv, sealed: Buffer.concat([cipher.update(plain), cipher.final(), cipher.getAuthTag()]) };
}

/** The master key wrapped under a password, as the extension stores it. */
export function wrapFor(password: string, masterKey: Buffer) {
  const strong = pbkdf2Sync(Buffer.from(password, "utf8"), Buffer.from(SALT_HEX, "hex"), 600_000, 64, "sha256");
  const wrapKey = Buffer.from(hkdfSync("sha256", strong, Buffer.from(USER_ID), Buffer.from("pome:garnet:silo:k5"), 32));
  const { iv, sealed } = seal(wrapKey, masterKey, keyChain.wrap_label + USER_ID);
  return { wrapped_key: sealed.toString("base64"), wrap_iv: iv.toString("base64") };
}

export function encryptCredential(masterKey: Buffer, domain: string, login: string, password: string, sealedFor = domain) {
  const additional = [keyChain.item_version, keyChain.credential_kind, keyChain.default_profile, sealedFor].join(":");
  const { iv, sealed } = seal(masterKey, Buffer.from(JSON.stringify({ username: login, password }), "utf8"), additional);
  return Buffer.concat([iv, sealed]).toString("base64");
}

export function fakeShield() {
  const state = {
    credentials: [] as Stored[],
    profiles: [] as ShieldProfile[],
    sessionCounts: new Map<string, number>(),
    wrapped: null as { wrapped_key: string; wrap_iv: string } | null,
    failing: new Set<string>(),
    sent: [] as SentRequest[],
    next: 1,
  };

  const json = (body: unknown, status = 200) => Response.json(body, { status });
  const problem = (status: number, type: string) =>
    json({ type: `zorv://errors/${type}`, title: "Error", status, detail: type }, status);

  const answer = (method: string, path: string, query: URLSearchParams, body: unknown): Response => {
    if (state.failing.has(`${method} ${path}`)) return problem(503, "unavailable");
    if (path === "/_wallet/shield/activate") return json({ has_shield_key: state.wrapped !== null, user_id: USER_ID });
    if (path === "/_wallet/shield/pre-login") return json({ shield_salt: SALT_HEX });
    if (path === "/_wallet/shield-key") return state.wrapped ? json(state.wrapped) : problem(404, "shield_key_not_found");
    if (path === "/_wallet/shield/credentials")
      return json({ credentials: state.credentials.map(({ id, domain, created_at }) => ({ id, domain, created_at })), total: state.credentials.length });
    const credential = path.match(/^\/_wallet\/shield\/credential\/(.+)$/);
    if (credential) {
      const domain = decodeURIComponent(credential[1]);
      const matches = state.credentials.filter((c) => c.domain === domain);
      if (matches.length === 0) return problem(404, "credential_not_found");
      if (method === "DELETE") {
        state.credentials = state.credentials.filter((c) => c.domain !== domain);
        return json({ deleted: matches.length });
      }
      return json(matches[matches.length - 1]);
    }
    if (path === "/_wallet/shield/profiles") return json({ profiles: state.profiles });
    if (path === "/_wallet/shield/sessions") {
      const profileId = query.get("profile_id") ?? "";
      if (state.failing.has(`sessions of ${profileId}`)) return problem(503, "unavailable");
      const count = state.sessionCounts.get(profileId) ?? 0;
      return json({ sessions: [], total: count });
    }
    if (path === "/_wallet/shield/profile" && method === "POST") {
      const b = body as { name: string; icon: string | null; is_disposable: boolean; ttl_minutes?: number };
      const profile: ShieldProfile = {
        id: `prf_${state.next++}`,
        name: b.name,
        icon: b.icon,
        is_disposable: b.is_disposable,
        ttl_expires_at: b.ttl_minutes ? new Date(Date.now() + b.ttl_minutes * 60_000).toISOString() : null,
      };
      state.profiles.push(profile);
      return json(profile, 201);
    }
    const profile = path.match(/^\/_wallet\/shield\/profile\/(.+)$/);
    if (profile && method === "DELETE") {
      const id = decodeURIComponent(profile[1]);
      if (!state.profiles.some((p) => p.id === id)) return problem(404, "profile_not_found");
      state.profiles = state.profiles.filter((p) => p.id !== id);
      return json({ deleted: true });
    }
    return problem(404, "not_found");
  };

  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const { pathname, searchParams, search } = new URL(url);
      const method = init.method ?? "GET";
      const body = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
      state.sent.push({ method, path: pathname, query: search, body });
      return answer(method, pathname, searchParams, body);
    }),
  );

  return {
    state,
    addCredential(domain: string, encrypted: string, createdAt = new Date().toISOString()) {
      state.credentials.push({ id: `shc_${state.next++}`, domain, created_at: createdAt, credential_encrypted: encrypted });
    },
    sentTo: (method: string, path: string) => state.sent.filter((r) => r.method === method && r.path === path),
  };
}
