import { describe, expect, it } from "vitest";
import type { GrantEntry } from "../../api/types";
import { grantEntry } from "../../test/grants";
import { buildKeyCards, cardId, keyTextOf, leadingInteger, ownersOf, planCreate, type CreateForm } from "./keyCards";

const NOW = Date.parse("2025-06-01T00:00:00Z");
const PAST = "2025-01-01T00:00:00Z";
const FUTURE = "2026-01-01T00:00:00Z";

const grant = (fields: Partial<GrantEntry>) => grantEntry({ expires_at: FUTURE, created_at: PAST, ...fields });

const refs = (entries: Record<string, { token_id: string; expires: string }>) => ({ refs: entries, tier: "free", limits: null });

describe("buildKeyCards", () => {
  it("builds owner cards in the list's order with their cached key, expiry and activity", () => {
    const cards = buildKeyCards(
      refs({
        zeta: { token_id: "tok_z", expires: "" },
        api: { token_id: "tok_a", expires: PAST },
        odd: { token_id: "tok_o", expires: "not a time" },
      }),
      undefined,
      { zeta: { zorvw_key: "zorvw_zeta_full", env_key: "ZETA_KEY", file_path: "/p/.env", created_at: "1" } },
      NOW,
    );
    expect(cards.map((c) => [c.label, c.type, c.active, keyTextOf(c), cardId(c)])).toEqual([
      ["zeta", "owner", true, "zorvw_zeta_full", "owner:zeta:owner"],
      ["api", "owner", false, "zorvw_api_tok_a", "owner:api:owner"],
      ["odd", "owner", true, "zorvw_odd_tok_o", "owner:odd:owner"],
    ]);
  });

  it("builds cards of grants made and received by their status rules", () => {
    const cards = buildKeyCards(
      undefined,
      {
        created: [
          grant({ grant_id: "gr_made_active_1", grantee_address: "zorv_bob" }),
          grant({ grant_id: "gr_made_revoked", status: "revoked" }),
          grant({ grant_id: "gr_made_expired", expires_at: PAST, grantee_address: "zorv_bob" }),
          grant({ grant_id: "gr_made_exhausted", status: "exhausted" }),
          grant({ grant_id: "gr_no_expiry", expires_at: null, grantee_address: "zorv_eve" }),
        ],
        received: [
          grant({ grant_id: "gr_recv_active", owner_address: "zorv_carol", expires_at: PAST }),
          grant({ grant_id: "gr_recv_expired", status: "expired", expires_at: FUTURE }),
        ],
      },
      {},
      NOW,
    );
    expect(cards.map((c) => [c.label, c.token_id, c.expires, c.active, c.grant_from, keyTextOf(c)])).toEqual([
      ["api → zorv_bob", "gr_made_act...", FUTURE, true, "zorv_bob", "zorvw_api_gr_made_act..."],
      ["api → zorv_bob", "gr_made_exp...", PAST, false, "zorv_bob", "zorvw_api_gr_made_exp..."],
      ["api → unknown", "gr_made_exh...", FUTURE, false, undefined, "zorvw_api_gr_made_exh..."],
      ["api → zorv_eve", "gr_no_expir...", "", true, "zorv_eve", "zorvw_api_gr_no_expir..."],
      ["api (from zorv_carol)", "(received)", PAST, true, "zorv_carol", "zorvw_api_(received)"],
    ]);
    expect(cards.every((c) => c.type === "grant")).toBe(true);
    expect(cardId(cards[0])).toBe("grant:api:gr_made_active_1");
  });

  it("treats missing or malformed lists as empty", () => {
    const broken = { created: null, received: "x" } as unknown as Parameters<typeof buildKeyCards>[1];
    expect(buildKeyCards({ refs: null } as never, broken, {}, NOW)).toEqual([]);
  });
});

describe("ownersOf", () => {
  const grants = {
    created: [
      grant({ grant_id: "gr_1", grantee_address: "zorv_bob", expires_at: PAST }),
      grant({ grant_id: "gr_2", status: "revoked", grantee_address: "zorv_x" }),
      grant({ grant_id: "gr_3", ref_name: "other", grantee_address: "zorv_y" }),
      grant({ grant_id: "gr_4", status: "exhausted" }),
    ],
    received: [],
  };

  it("puts the user first, then the live grants of that reference with their status", () => {
    expect(ownersOf("api", grants, "zorv_alice")).toEqual([
      { address: "zorv_alice", grant_id: "owner", status: "active" },
      { address: "zorv_bob", grant_id: "gr_1", status: "active" },
      { address: "unknown", grant_id: "gr_4", status: "exhausted" },
    ]);
  });

  it("names the user 'you' before the addresses arrive", () => {
    expect(ownersOf("none", undefined, "")).toEqual([{ address: "you", grant_id: "owner", status: "active" }]);
  });
});

describe("planCreate", () => {
  const form = (fields: Partial<CreateForm>): CreateForm => ({
    credential: "api",
    grantee: "",
    expiresHours: "24",
    maxUses: "",
    ...fields,
  });

  it.each([
    ["no credential", form({ credential: "" }), "zorv_me", { error: "Select a credential." }],
    ["no grantee and no address", form({}), "", { error: "No wallet address available." }],
    ["blank grantee falls back", form({ grantee: "   " }), "zorv_me", { grantee: "zorv_me", refName: "api", maxUses: undefined, expiresInHours: 24 }],
    ["trimmed grantee", form({ grantee: " zorv_bob " }), "zorv_me", { grantee: "zorv_bob", refName: "api", maxUses: undefined, expiresInHours: 24 }],
    ["emptied expiry", form({ expiresHours: "" }), "zorv_me", { grantee: "zorv_me", refName: "api", maxUses: undefined, expiresInHours: 24 }],
    ["zero expiry", form({ expiresHours: "0" }), "zorv_me", { grantee: "zorv_me", refName: "api", maxUses: undefined, expiresInHours: 24 }],
    ["negative expiry sent as typed", form({ expiresHours: "-5" }), "zorv_me", { grantee: "zorv_me", refName: "api", maxUses: undefined, expiresInHours: -5 }],
    ["fraction cut to its whole part", form({ expiresHours: "12.9", maxUses: "3.5" }), "zorv_me", { grantee: "zorv_me", refName: "api", maxUses: 3, expiresInHours: 12 }],
    ["zero uses", form({ maxUses: "0" }), "zorv_me", { grantee: "zorv_me", refName: "api", maxUses: 0, expiresInHours: 24 }],
  ])("%s", (_why, fields, address, plan) => {
    expect(planCreate(fields, address)).toEqual(plan);
  });

  it.each([
    ["42abc", 42],
    ["  7", 7],
    ["-3", -3],
    ["abc", null],
    ["", null],
  ])("leadingInteger(%j) is %s", (text, value) => {
    expect(leadingInteger(text)).toBe(value);
  });
});
