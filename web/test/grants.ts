import type { GrantEntry } from "../api/types";

/** An active, unused, unlimited grant of "api"; each test file adds the fields its cases share. */
export function grantEntry(fields: Partial<GrantEntry>): GrantEntry {
  return {
    grant_id: "gr_0123456789abcdef",
    ref_name: "api",
    status: "active",
    uses_count: 0,
    max_uses: null,
    rate_limit_per_minute: null,
    expires_at: null,
    created_at: "2024-01-01T00:00:00Z",
    ...fields,
  };
}
