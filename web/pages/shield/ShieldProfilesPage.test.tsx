import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearTokenCache } from "../../api/apiClient";
import type { ShieldProfile } from "../../api/shieldApi";
import { installBridge, SESSION } from "../../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { renderInApp } from "../../test/render";
import { fakeShield } from "./fakeShield";
import ShieldProfilesPage from "./ShieldProfilesPage";

// The creation flow types and clicks through two dialogs: give a busy machine time.
const LONG = 60_000;
const IN_90_MIN = () => new Date(Date.now() + 90 * 60_000 + 30_000).toISOString();

function profile(fields: Partial<ShieldProfile>): ShieldProfile {
  return { id: "prf_x", name: "x", icon: null, is_disposable: false, ttl_expires_at: null, ...fields };
}

beforeEach(() => {
  clearTokenCache();
  setMediaQuery(REDUCED_MOTION, true);
  installBridge({ get_session: () => SESSION });
});

afterEach(() => vi.unstubAllGlobals());

function setup(profiles: ShieldProfile[] = []) {
  const service = fakeShield();
  service.state.profiles = profiles;
  const user = userEvent.setup();
  renderInApp(<ShieldProfilesPage />, "/shield-profiles");
  return { service, user };
}

const card = (id: string) => document.querySelector<HTMLElement>(`article[data-profile="${id}"]`)!;
const dialog = () => screen.getByRole("dialog", { name: "New Profile" });
const createdBodies = (service: ReturnType<typeof fakeShield>) =>
  service.sentTo("POST", "/_wallet/shield/profile").map((r) => JSON.stringify(r.body));

describe("ShieldProfilesPage", () => {
  it("shows only the new-profile card when there are no profiles", async () => {
    setup();
    expect(screen.getByText("Loading profiles...")).toBeInTheDocument();
    expect(await screen.findByText("New Profile", { selector: "span" })).toBeInTheDocument();
    expect(document.querySelectorAll("article")).toHaveLength(0);
    expect(screen.queryByText("Active")).not.toBeInTheDocument();
  });

  it("shows each profile with its session count, the first as active, disposables with their time left", async () => {
    const { service } = setup([
      profile({ id: "prf_a", name: "Work", icon: "💼", is_disposable: true, ttl_expires_at: IN_90_MIN() }),
      profile({ id: "prf_b", name: "Home" }),
      profile({ id: "prf_c", name: "Burner", icon: "⏱", is_disposable: true }),
    ]);
    service.state.sessionCounts.set("prf_a", 1).set("prf_c", 4);
    service.state.failing.add("sessions of prf_b");
    await waitFor(() => expect(card("prf_a")).toBeTruthy());

    const active = within(card("prf_a"));
    expect(active.getByText("Active")).toBeInTheDocument();
    expect(active.getByText("TTL: 1h 30m")).toBeInTheDocument();
    expect(active.getByText("1 sessions")).toBeInTheDocument();
    expect(active.getByText("Currently active")).toBeInTheDocument();
    expect(active.queryByRole("button")).not.toBeInTheDocument();
    expect(card("prf_a").style.borderColor).toBe("rgba(251, 191, 36, 0.15)");

    const home = within(card("prf_b"));
    expect(home.getByText("👤")).toBeInTheDocument();
    expect(home.getByText("0 sessions")).toBeInTheDocument();
    expect(home.getByText("Delete")).toBeInTheDocument();
    expect(card("prf_b").style.borderColor).toBe("rgba(255, 255, 255, 0.04)");

    const burner = within(card("prf_c"));
    expect(burner.getByText("Destroy Now")).toBeInTheDocument();
    expect(burner.queryByText(/^TTL/)).not.toBeInTheDocument();
    expect(burner.getByText("4 sessions")).toBeInTheDocument();
    expect(service.sentTo("GET", "/_wallet/shield/sessions").map((r) => r.query).sort()).toEqual([
      "?profile_id=prf_a",
      "?profile_id=prf_b",
      "?profile_id=prf_c",
    ]);
  });

  it("creates profiles with the name as typed, the chosen icon and, when disposable, the time to live", async () => {
    const { service, user } = setup();
    await user.click(await screen.findByText("+ New Profile"));
    const create = within(dialog()).getByText("Create Profile");
    expect(within(dialog()).getByRole("radio", { name: "🚀" })).toHaveAttribute("aria-checked", "true");
    await user.type(within(dialog()).getByPlaceholderText("e.g., Freelance"), "   ");
    expect(create).toBeDisabled();
    await user.type(within(dialog()).getByPlaceholderText("e.g., Freelance"), "Work {Enter}");
    expect(createdBodies(service)).toEqual([]);
    await user.click(within(dialog()).getByRole("radio", { name: "💼" }));
    await user.click(create);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(createdBodies(service)).toEqual(['{"name":"   Work ","icon":"💼","is_disposable":false}']);
    await waitFor(() => expect(card("prf_1")).toHaveTextContent("   Work", { normalizeWhitespace: false }));

    await user.click(screen.getByText("New Profile", { selector: "span" }));
    await user.type(within(dialog()).getByPlaceholderText("e.g., Freelance"), "Temp");
    expect(within(dialog()).getByRole("radio", { name: "🚀" })).toHaveAttribute("aria-checked", "true");
    await user.click(within(dialog()).getByLabelText("Disposable (auto-destroy after TTL)"));
    const ttl = within(dialog()).getByLabelText("Self-destruct after");
    expect(ttl).toHaveDisplayValue("2 hours");
    await user.selectOptions(ttl, "30 minutes");
    await user.click(within(dialog()).getByLabelText("Disposable (auto-destroy after TTL)"));
    expect(within(dialog()).queryByLabelText("Self-destruct after")).not.toBeInTheDocument();
    await user.click(within(dialog()).getByLabelText("Disposable (auto-destroy after TTL)"));
    expect(within(dialog()).getByLabelText("Self-destruct after")).toHaveDisplayValue("30 minutes");
    await user.click(within(dialog()).getByText("Create Profile"));
    await waitFor(() => expect(createdBodies(service)).toHaveLength(2));
    expect(createdBodies(service)[1]).toBe('{"name":"Temp","icon":"🚀","is_disposable":true,"ttl_minutes":30}');
    expect(await screen.findByText(/^TTL: (29|30) min$/)).toBeInTheDocument();
  }, LONG);

  it("keeps the dialog and its entries when the service refuses a profile, and ✕ closes it", async () => {
    const { service, user } = setup();
    service.state.failing.add("POST /_wallet/shield/profile");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await user.click(await screen.findByText("+ New Profile"));
    await user.type(within(dialog()).getByPlaceholderText("e.g., Freelance"), "Sixth");
    await user.click(within(dialog()).getByText("Create Profile"));
    await waitFor(() => expect(logged).toHaveBeenCalledWith("[Shield] tier limit or conflict — handled by error boundary", expect.anything()));
    expect(within(dialog()).getByText("Create Profile")).toBeEnabled();
    expect(within(dialog()).getByPlaceholderText("e.g., Freelance")).toHaveValue("Sixth");
    await user.click(within(dialog()).getByLabelText("Close"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("deletes a profile only after confirmation, and Switch To only explains where switching happens", async () => {
    const { service, user } = setup([profile({ id: "prf_a", name: "Main" }), profile({ id: "prf_b", name: "Side" })]);
    await waitFor(() => expect(card("prf_b")).toBeTruthy());

    await user.click(within(card("prf_b")).getByText("Switch To"));
    expect(screen.getByText(/Open the Shield extension popup to switch profiles/)).toBeInTheDocument();
    await user.click(screen.getByText("OK"));
    expect(service.state.sent.filter((r) => r.method !== "GET")).toEqual([]);

    await user.click(within(card("prf_b")).getByText("Delete"));
    expect(screen.getByText('Delete profile "Side" and all its sessions/credentials?')).toBeInTheDocument();
    await user.click(screen.getByText("Cancel"));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(service.sentTo("DELETE", "/_wallet/shield/profile/prf_b")).toHaveLength(0);

    await user.click(within(card("prf_b")).getByText("Delete"));
    await user.click(within(screen.getByRole("dialog")).getByText("Delete"));
    await waitFor(() => expect(card("prf_b")).toBeNull());
    expect(service.sentTo("DELETE", "/_wallet/shield/profile/prf_b")).toHaveLength(1);
    expect(card("prf_a")).toBeTruthy();
  });
});
