import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SESSION, installBridge } from "../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../test/media";
import { renderInApp } from "../test/render";
import { Modal } from "../ui/Modal";
import { CommandPalette } from "./CommandPalette";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";
import { isPremiumTier } from "./tier";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function chrome(session: Record<string, unknown> | null, path = "/vault") {
  installBridge({ get_session: () => session, clear_session: () => null });
  const view = renderInApp(
    <>
      <Sidebar />
      <StatusBar />
    </>,
    path,
  );
  if (session) await waitFor(() => expect(view.actor().getSnapshot().value).toBe("ready"));
  else await waitFor(() => expect(view.actor().getSnapshot().value).toBe("logged_out"));
  return view;
}

const status = () => screen.getByRole("status", { name: "Application status" });
const nav = () => screen.getByRole("navigation", { name: "Main navigation" });

describe("Sidebar", () => {
  it("lists the groups and entries in order", async () => {
    await chrome(SESSION);
    const groups = ["Manage", "Shield", "Connect", "Account"].map((label) => within(nav()).getByText(label).parentElement!);
    expect(groups.map((g) => within(g).getAllByRole("button").map((b) => b.textContent))).toEqual([
      ["Vault", "Keys", "Mail"],
      ["Dashboard", "Sessions", "Passwords", "Profiles", "Shield Settings"],
      ["Cloud", "Devices"],
      ["Profile", "Plan", "MFA"],
    ]);
    expect(within(nav()).getAllByRole("button").at(-1)).toHaveTextContent("Settings");
    expect(within(nav()).getByRole("img", { name: "ZoRV" })).toBeInTheDocument();
  });

  it.each([
    { path: "/", current: "Vault" },
    { path: "/vault", current: "Vault" },
    { path: "/shield-sessions", current: "Sessions" },
    { path: "/shield-audit", current: null },
    { path: "/vault/extra", current: null },
    { path: "/settings", current: null },
  ])("marks $current as current at $path", async ({ path, current }) => {
    await chrome(SESSION, path);
    const marked = within(nav()).queryByRole("button", { current: "page" });
    if (current) expect(marked).toHaveTextContent(current);
    else expect(marked).toBeNull();
  });

  it("moves the page on a click", async () => {
    const user = userEvent.setup();
    const view = await chrome(SESSION);
    await user.click(within(nav()).getByRole("button", { name: "Plan" }));
    expect(view.location()).toBe("/subscription");
    await user.click(within(nav()).getByRole("button", { name: "Settings" }));
    expect(view.location()).toBe("/settings");
  });
});

describe("StatusBar and brand", () => {
  it.each([
    { tier: "pro", pill: "PRO", bar: "pro", offline: "offline (cached)" },
    { tier: "free", pill: "FREE", bar: "free", offline: "offline" },
    { tier: "Team", pill: "TEAM", bar: "Team", offline: "offline (cached)" },
    { tier: undefined, pill: "FREE", bar: "free", offline: "offline" },
  ])("shows tier $tier", async ({ tier, pill, bar, offline }) => {
    await chrome({ ...SESSION, tier });
    expect(within(nav()).getByText(pill)).toBeInTheDocument();
    expect(within(nav()).getByText("alice")).toBeInTheDocument();
    expect(within(status()).getByText(bar)).toBeInTheDocument();
    expect(within(status()).getByRole("img", { name: "Cloud connected" })).toBeInTheDocument();

    vi.useFakeTimers();
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    act(() => {
      window.dispatchEvent(new Event("offline"));
    });
    act(() => vi.advanceTimersByTime(3000));
    expect(within(status()).getByText(offline)).toBeInTheDocument();
    expect(within(status()).getByRole("img", { name: "Offline" })).toBeInTheDocument();
  });

  it("shows the brand defaults and no user part without a session", async () => {
    await chrome(null);
    expect(within(nav()).getByText("Wallet")).toBeInTheDocument();
    expect(within(nav()).getByText("FREE")).toBeInTheDocument();
    expect(within(status()).getByText("free")).toBeInTheDocument();
    expect(within(status()).queryByRole("button", { name: "Logout" })).not.toBeInTheDocument();
  });

  it.each([
    { refs: [], tip: "0 refs" },
    { refs: ["a"], tip: "1 ref" },
    { refs: ["a", "b"], tip: "2 refs" },
  ])("counts $tip", async ({ refs, tip }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const view = await chrome(SESSION);
    act(() => view.actor().send({ type: "REFS_LOADED", refs }));
    const count = within(status()).getByText(String(refs.length));
    fireEvent.pointerEnter(count.parentElement!.parentElement!);
    act(() => vi.advanceTimersByTime(400));
    expect(screen.getByRole("tooltip")).toHaveTextContent(tip);
  });

  it("is a polite live region", async () => {
    await chrome(SESSION);
    expect(status()).toHaveAttribute("aria-live", "polite");
  });

  it.each([
    ["pro", true],
    ["PREMIUM", true],
    ["enterprise", true],
    ["team", true],
    ["free", false],
    ["", false],
    [undefined, false],
  ])("isPremiumTier(%s) is %s", (tier, premium) => {
    expect(isPremiumTier(tier)).toBe(premium);
  });
});

describe("CommandPalette over a dialog", () => {
  it("takes Escape for itself and leaves the dialog open", async () => {
    setMediaQuery(REDUCED_MOTION, true);
    installBridge({ get_session: () => SESSION });
    const user = userEvent.setup();
    const closePalette = vi.fn();
    const closeDialog = vi.fn();
    renderInApp(
      <>
        <Modal open title="Dialog" onClose={closeDialog}>
          <button>Inside</button>
        </Modal>
        <CommandPalette open onClose={closePalette} onNavigate={() => {}} />
      </>,
    );
    const search = screen.getByRole("combobox", { name: "Search commands" });
    await waitFor(() => expect(search).toHaveFocus());
    await user.keyboard("{Tab}");
    expect(search).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(closePalette).toHaveBeenCalledTimes(1);
    expect(closeDialog).not.toHaveBeenCalled();
  });

  it("hands sections to its navigate operation and paths to the router", async () => {
    installBridge({ get_session: () => SESSION });
    const user = userEvent.setup();
    const onNavigate = vi.fn();
    const onClose = vi.fn();
    const view = renderInApp(<CommandPalette open onClose={onClose} onNavigate={onNavigate} />, "/profile");
    await user.click(screen.getByRole("option", { name: /Go to Devices/ }));
    expect(onNavigate).toHaveBeenCalledWith("devices");
    await user.click(screen.getByRole("option", { name: /Create Token/ }));
    expect(view.location()).toBe("/tokens");
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
