import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShieldAuditEvent } from "../../api/shieldApi";
import { renderInApp } from "../../test/render";
import { deferred, installShieldService, type ShieldRequest } from "../../test/shieldService";
import ShieldAuditPage, { formatAuditTime } from "./ShieldAuditPage";

afterEach(() => vi.unstubAllGlobals());

function events(count: number, action = "lock"): ShieldAuditEvent[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `e${i}`,
    action: i === 0 ? "brand_new" : action,
    domain: i === 1 ? null : `site${i}.test`,
    profile_id: null,
    actor: "user",
    created_at: new Date().toISOString(),
  }));
}

/** Filters and pages a fixed event list as the service does. */
function auditService(all: ShieldAuditEvent[]) {
  return (r: ShieldRequest) => {
    const action = r.query.get("action");
    const domain = r.query.get("domain");
    const matching = all.filter((e) => (!action || e.action === action) && (!domain || (e.domain ?? "").includes(domain)));
    const offset = Number(r.query.get("offset") ?? 0);
    return { events: matching.slice(offset, offset + Number(r.query.get("limit"))), total: matching.length };
  };
}

const rows = (action: string) => document.querySelectorAll(`tr[data-audit-action="${action}"]`).length;

const queries = (requests: ShieldRequest[]) => requests.map((r) => r.query.toString());

describe("audit log", () => {
  it("pages 51 events 50 at a time", async () => {
    const { requests } = installShieldService(auditService(events(51)));
    renderInApp(<ShieldAuditPage />, "/shield-audit");
    expect(await screen.findByTestId("audit-range")).toHaveTextContent("1–50 of 51");
    expect(screen.getByRole("button", { name: "Prev" })).toBeDisabled();
    expect(screen.getByText("brand_new")).toHaveClass(/badgeGray/);
    expect(screen.getAllByText("—").length).toBeGreaterThan(0);

    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await waitFor(() => expect(screen.getByTestId("audit-range")).toHaveTextContent("51–51 of 51"));
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
    expect(queries(requests)).toEqual(["limit=50&offset=0", "limit=50&offset=50"]);
  });

  it("shows no pager for exactly 50 events", async () => {
    installShieldService(auditService(events(50)));
    renderInApp(<ShieldAuditPage />, "/shield-audit");
    await screen.findByText("brand_new");
    expect(screen.queryByRole("button", { name: "Next" })).not.toBeInTheDocument();
  });

  it("sends the action and domain filters in order and goes back to the first page", async () => {
    const agent = events(4, "agent_browse").slice(2).map((e) => ({ ...e, id: `agent-${e.id}` }));
    const { requests } = installShieldService(auditService([...events(61, "agent_done"), ...agent]));
    renderInApp(<ShieldAuditPage />, "/shield-audit");
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await waitFor(() => expect(screen.getByTestId("audit-range")).toHaveTextContent("51–63 of 63"));
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Action" }), "agent");
    await userEvent.type(screen.getByPlaceholderText("Filter by domain..."), "s");
    await waitFor(() => expect(screen.queryByText("Loading...")).not.toBeInTheDocument());
    expect(queries(requests).slice(2)).toEqual([
      "action=agent_browse&limit=50&offset=0",
      "action=agent_browse&domain=s&limit=50&offset=0",
    ]);
    expect(rows("agent_browse")).toBe(2);
    expect(rows("agent_done")).toBe(0);
  });

  it("drops the late answer of an older filter", async () => {
    const all = [...events(5), ...events(4, "kill").slice(2).map((e) => ({ ...e, id: `kill-${e.id}` }))];
    const answer = auditService(all);
    const held = deferred<void>();
    installShieldService(async (r) => {
      if (!r.query.has("action")) await held.promise;
      return answer(r);
    });
    renderInApp(<ShieldAuditPage />, "/shield-audit");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Action" }), "kill");
    await waitFor(() => expect(rows("kill")).toBe(2));
    held.resolve();
    await new Promise((r) => setTimeout(r, 50));
    expect(rows("lock")).toBe(0);
    expect(rows("kill")).toBe(2);
  });

  it("formats today's times with seconds and older ones with the short date", () => {
    const now = new Date(2026, 5, 15, 18, 0, 0);
    const today = new Date(2026, 5, 15, 9, 5, 7).toISOString();
    const earlier = new Date(2026, 5, 14, 23, 59, 0).toISOString();
    expect(formatAuditTime(today, now)).toBe(new Date(today).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" }));
    expect(formatAuditTime(earlier, now)).toMatch(/^Jun 14 /);
    expect(formatAuditTime(earlier, now)).not.toMatch(/:\d\d:\d\d/);
    expect(formatAuditTime("garbage", now)).toBe("—");
  });
});
