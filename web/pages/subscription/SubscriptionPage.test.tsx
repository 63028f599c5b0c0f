import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installBridge, SESSION, type Handler } from "../../test/bridge";
import { renderInApp } from "../../test/render";
import { formatUsage, usageBarLevel, usagePercent } from "./plans";
import SubscriptionPage from "./SubscriptionPage";

function service(subscription: unknown, usage: unknown = {}, changes: Record<string, Handler> = {}) {
  return installBridge({
    get_session: () => SESSION,
    get_subscription: () => subscription,
    cloud_usage: () => ({ tier: "free", price: "0", usage, limits: {} }),
    upgrade: (args) => ({ checkout_url: `https://checkout.example.com/${args.tier}`, tier: args.tier }),
    "plugin:shell|open": () => null,
    ...changes,
  });
}

const card = (name: string) => screen.getByRole("group", { name });

async function showPlan() {
  renderInApp(<SubscriptionPage />, "/subscription");
  await screen.findByText("Plans");
  await screen.findByText("Requests today");
}

describe("usage figures", () => {
  it.each([
    [4, 5, 80, "warning"],
    [5, 5, 100, "critical"],
    [7, 5, 100, "critical"],
    [1, 200, 1, "normal"],
    [139, 200, 70, "warning"],
    [3, 0, 0, "normal"],
    [3, -1, 0, "normal"],
  ])("%i of %i is %i %%, drawn %s", (value, limit, percent, level) => {
    expect(usagePercent(value, limit)).toBe(percent);
    expect(usageBarLevel(usagePercent(value, limit))).toBe(level);
  });

  it("reads unlimited plans as Unlimited", () => {
    expect(formatUsage(1234, -1)).toBe(`${(1234).toLocaleString()} / Unlimited`);
    expect(formatUsage(3, 5)).toBe("3 / 5");
  });

});

describe("SubscriptionPage", () => {
  it("treats an answer without a tier as the free plan", async () => {
    service({}, { requests_today: 12, secrets: 4, tokens: "many" });
    await showPlan();
    expect(within(card("Free")).getByText("Active")).toBeInTheDocument();
    expect(within(card("Budget")).getByRole("button", { name: /Upgrade/ })).toBeEnabled();
    expect(within(card("Pro")).getByRole("button", { name: /Upgrade/ })).toBeEnabled();
    expect(screen.getByText("12 / 200")).toBeInTheDocument();
    expect(screen.getByText("4 / 5")).toBeInTheDocument();
    expect(screen.getByText("0 / 2")).toBeInTheDocument();
    expect(screen.getByRole("meter", { name: "Secrets" })).toHaveAttribute("data-level", "warning");
  });

  it("shows the budget plan, its period and what the other plans offer", async () => {
    service({
      tier: "budget",
      price: "9",
      plan: { name: "Budget", interval: "month" },
      subscription: { status: "active", current_period_start: "2024-06-01T00:00:00", current_period_end: "bad" },
    });
    await showPlan();
    expect(within(card("Free")).getByRole("button", { name: "Included" })).toBeDisabled();
    expect(within(card("Budget")).getByText("Active")).toBeInTheDocument();
    expect(within(card("Pro")).getByRole("button", { name: /Upgrade/ })).toBeEnabled();
    expect(screen.getByText("active")).toBeInTheDocument();
    expect(screen.getByText(`${new Date(Date.UTC(2024, 5, 1)).toLocaleDateString()} – —`)).toBeInTheDocument();
  });

  it("draws no bars on the pro plan", async () => {
    service({ tier: "pro", price: "29" }, { requests_today: 5, secrets: 1, tokens: 1 });
    await showPlan();
    expect(screen.getByText("5 / Unlimited")).toBeInTheDocument();
    expect(screen.queryAllByRole("meter")).toEqual([]);
  });

  it("offers every plan to a tier it does not know and measures against the free limits", async () => {
    service({ tier: "enterprise" }, { secrets: 1 });
    await showPlan();
    for (const name of ["Free", "Budget", "Pro"])
      expect(within(card(name)).getByRole("button", { name: /Upgrade/ })).toBeEnabled();
    expect(screen.getByText("1 / 5")).toBeInTheDocument();
    expect(screen.getByText("$--")).toBeInTheDocument();
  });

  it("opens the checkout address in the browser, one upgrade at a time", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const bridge = service({ tier: "free" }, {}, { upgrade: () => new Promise((resolve) => (answer = resolve)) });
    await showPlan();
    const user = userEvent.setup();
    await user.click(within(card("Pro")).getByRole("button", { name: /Upgrade/ }));
    expect(within(card("Pro")).getByRole("button", { name: /Redirecting/ })).toBeDisabled();
    expect(within(card("Budget")).getByRole("button", { name: /Upgrade/ })).toBeDisabled();
    answer({ checkout_url: "https://checkout.example.com/c/1" });
    await waitFor(() => expect(bridge.callsOf("plugin:shell|open")).toEqual([{ path: "https://checkout.example.com/c/1" }]));
    expect(bridge.callsOf("upgrade")).toEqual([{ tier: "pro" }]);
  });

  it.each([
    ["no address", {}],
    ["an empty address", { checkout_url: "" }],
  ])("opens nothing and says nothing for %s", async (_, upgradeAnswer) => {
    const bridge = service({ tier: "free" }, {}, { upgrade: () => upgradeAnswer });
    await showPlan();
    await userEvent.setup().click(within(card("Budget")).getByRole("button", { name: /Upgrade/ }));
    await waitFor(() => expect(within(card("Budget")).getByRole("button", { name: /Upgrade/ })).toBeEnabled());
    expect(bridge.callsOf("plugin:shell|open")).toEqual([]);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it.each([
    ["a plain http address", "http://checkout.example.com/c/1", "Only https addresses are opened."],
    ["an address with a password", "https://user:hunter2@evil.example/c/1", "Addresses with user information are not opened."],
    ["a host hidden behind user information", "https://checkout.example.com@evil.example/c/1", "Addresses with user information are not opened."],
    ["user information behind a backslash", "https:\\\\user:hunter2@evil.example/c/1", "Addresses with user information are not opened."],
  ])("opens nothing for %s and says why, without the address", async (_, checkout_url, why) => {
    const bridge = service({ tier: "free" }, {}, { upgrade: () => ({ checkout_url }) });
    await showPlan();
    await userEvent.setup().click(within(card("Budget")).getByRole("button", { name: /Upgrade/ }));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(`Could not open the checkout page. ${why}`);
    for (const secret of ["hunter2", "evil", "checkout.example.com"]) expect(alert).not.toHaveTextContent(secret);
    expect(within(card("Budget")).getByRole("button", { name: /Upgrade/ })).toBeEnabled();
    expect(bridge.callsOf("plugin:shell|open")).toEqual([]);
  });

  it("shows a failed upgrade", async () => {
    service({ tier: "free" }, {}, { upgrade: () => Promise.reject({ code: "unknown" }) });
    await showPlan();
    await userEvent.setup().click(within(card("Budget")).getByRole("button", { name: /Upgrade/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to start upgrade.");
  });

  it("counts nothing when the usage cannot load, and offers Retry when the plan cannot", async () => {
    const bridge = service({ tier: "free" }, {}, { cloud_usage: () => Promise.reject({ code: "network_error", message: "x" }) });
    await showPlan();
    expect(screen.getByText("0 / 200")).toBeInTheDocument();

    bridge.handlers.get_subscription = () => Promise.reject({ code: "network_error", message: "x" });
    renderInApp(<SubscriptionPage />, "/subscription");
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load subscription.");
  });
});
