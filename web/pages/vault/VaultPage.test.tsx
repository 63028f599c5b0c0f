import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installBridge, SESSION, type Handler } from "../../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { renderInApp } from "../../test/render";
import VaultPage from "./VaultPage";

const refsOf = (...names: string[]) => ({
  refs: Object.fromEntries(names.map((name) => [name, { token_id: `tok_${name}`, expires: "" }])),
  tier: "free",
  limits: null,
});

function setup(listRefs: Handler, extra: Record<string, Handler> = {}) {
  setMediaQuery(REDUCED_MOTION, true);
  const bridge = installBridge({
    get_session: () => SESSION,
    list_refs: listRefs,
    list_grants: () => ({ created: [], received: [] }),
    ...extra,
  });
  const view = renderInApp(<VaultPage />);
  return { bridge, ...view, user: userEvent.setup() };
}

const rowNames = () => screen.queryAllByRole("row").map((row) => row.dataset.ref);
const footer = () => screen.getByRole("tabpanel").querySelector("footer");

describe("VaultPage", () => {
  it("shows the empty state for an empty vault and for a failed first load", async () => {
    for (const listRefs of [() => refsOf(), () => Promise.reject({ code: "network_error", message: "x" })]) {
      const { bridge, unmount } = setup(listRefs);
      await waitFor(() => expect(bridge.callsOf("list_refs")).toHaveLength(1));
      expect(await screen.findByText("Your vault is empty")).toBeInTheDocument();
      expect(screen.queryByRole("grid")).not.toBeInTheDocument();
      unmount();
    }
  });

  it("lists the references, counts them in the footer and reports them to the session", async () => {
    const { actor } = setup(() => refsOf("beta", "alpha"));
    await waitFor(() => expect(rowNames()).toEqual(["alpha", "beta"]));
    expect(footer()).toHaveTextContent("2 secrets2 enabled");
    expect(screen.getByRole("row", { name: "alpha, Unknown, api_key, enabled" })).toBeInTheDocument();
    await waitFor(() => expect(actor().getSnapshot().context.refs).toHaveLength(2));
  });

  it("filters by name or provider with the untrimmed, lower-cased search text", async () => {
    const { user } = setup(() => refsOf("stripe_live", "openai_key", "github_pat"));
    await waitFor(() => expect(rowNames()).toHaveLength(3));
    const search = screen.getByRole("textbox", { name: "Search secrets" });
    const cases: [string, string[]][] = [
      ["STRIPE", ["stripe_live"]],
      ["_k", ["openai_key"]],
      ["cus", ["github_pat", "openai_key", "stripe_live"]],
      [" key", []],
      ["   ", ["github_pat", "openai_key", "stripe_live"]],
    ];
    for (const [text, shown] of cases) {
      await user.clear(search);
      if (text) await user.type(search, text);
      expect(rowNames()).toEqual(shown);
    }
    await user.clear(search);
    await user.type(search, "nothing-matches");
    expect(screen.getByRole("grid")).toBeInTheDocument();
    expect(screen.queryByText("Your vault is empty")).not.toBeInTheDocument();
    expect(footer()).toHaveTextContent("3 secrets3 enabled");
  });

  it("opens, switches and closes the detail panel from the rows; Escape clears it", async () => {
    const { user } = setup(() => refsOf("one", "two"));
    await waitFor(() => expect(rowNames()).toHaveLength(2));
    await user.click(screen.getByRole("row", { name: /^one/ }));
    const details = () => screen.queryByRole("complementary", { name: "Secret details" });
    expect(within(details()!).getByRole("heading", { name: "one" })).toBeInTheDocument();
    await user.click(screen.getByRole("row", { name: /^two/ }));
    expect(within(details()!).getByRole("heading", { name: "two" })).toBeInTheDocument();
    await user.click(screen.getByRole("row", { name: /^two/ }));
    expect(details()).toBeNull();

    await user.click(screen.getByRole("row", { name: /^one/ }));
    await user.keyboard("{End}");
    expect(within(details()!).getByRole("heading", { name: "two" })).toBeInTheDocument();
    await user.keyboard("{End}");
    expect(details()).not.toBeNull();

    await user.type(screen.getByRole("textbox", { name: "Search secrets" }), "one");
    expect(within(details()!).getByRole("heading", { name: "two" })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(details()).toBeNull();
  });

  it("keeps the selection when Escape closes the add dialog", async () => {
    const { user } = setup(() => refsOf("one"));
    await user.click(await screen.findByRole("row", { name: /^one/ }));
    await user.click(screen.getByRole("button", { name: "Update Secret" }));
    expect(screen.getByRole("dialog", { name: "Add Secret" })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("complementary", { name: "Secret details" })).toBeInTheDocument();
  });

  it("closes the panel and reloads after a confirmed removal", async () => {
    let names = ["keep", "gone"];
    const { bridge, user } = setup(() => refsOf(...names), {
      remove: (args) => {
        names = names.filter((name) => name !== args.ref_name);
        return { removed: args.ref_name, tokens_revoked: 0 };
      },
    });
    await user.click(await screen.findByRole("row", { name: /^gone/ }));
    await user.click(screen.getByRole("button", { name: "Remove" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(rowNames()).toEqual(["keep"]));
    expect(bridge.callsOf("list_refs")).toHaveLength(2);
    expect(screen.queryByRole("complementary")).toBeNull();
    expect(footer()).toHaveTextContent("1 secret1 enabled");
  });

  it("shows a renamed reference under its new name, not selected", async () => {
    let names = ["old_name"];
    const { user } = setup(() => refsOf(...names), {
      ref_rename: (args) => {
        names = [String(args.new_name)];
        return { old_name: args.old_name, new_name: args.new_name, zorvw_token: "z", tokens_revoked: 0, grants_revoked: 0 };
      },
    });
    await user.click(await screen.findByRole("row", { name: /^old_name/ }));
    await user.click(screen.getByRole("button", { name: "Rename" }));
    await user.clear(screen.getByPlaceholderText("new_name"));
    await user.type(screen.getByPlaceholderText("new_name"), "new_name");
    await user.click(screen.getByRole("button", { name: "Save new name" }));
    await waitFor(() => expect(rowNames()).toEqual(["new_name"]));
    expect(screen.getByRole("row")).toHaveAttribute("aria-selected", "false");
    expect(screen.queryByRole("complementary")).toBeNull();
  });

  it("reloads the list after an add from the dialog", async () => {
    let names: string[] = [];
    const { user } = setup(() => refsOf(...names), {
      add: (args) => {
        names = [...names, String(args.ref_name)];
        return { ref_name: args.ref_name, zorvw_token: "z" };
      },
    });
    await user.click(await screen.findByRole("button", { name: "Add Secret" }));
    await user.type(screen.getByLabelText(/Ref name/), "fresh");
    await user.type(screen.getByLabelText(/^Value/), "v");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Add Secret" }));
    await waitFor(() => expect(rowNames()).toEqual(["fresh"]));
  });

  it("mounts the scan panel only while its tab is shown and keeps search and selection across tabs", async () => {
    const { user, bridge } = setup(() => refsOf("one"));
    await user.click(await screen.findByRole("row", { name: /^one/ }));
    await user.type(screen.getByRole("textbox", { name: "Search secrets" }), "on");
    const scanTab = screen.getByRole("tab", { name: "Scan & Import" });
    await user.click(scanTab);
    expect(scanTab).toHaveAttribute("aria-selected", "true");
    const panel = screen.getByRole("tabpanel");
    expect(panel).toHaveAttribute("id", "vault-manifest-panel");
    expect(await within(panel).findByText("Scan for credentials")).toBeInTheDocument();
    expect(screen.queryByRole("textbox", { name: "Search secrets" })).toBeNull();
    expect(screen.queryByRole("complementary")).toBeNull();

    await user.click(screen.getByRole("tab", { name: "Secrets" }));
    expect(screen.getByRole("textbox", { name: "Search secrets" })).toHaveValue("on");
    expect(screen.getByRole("complementary", { name: "Secret details" })).toBeInTheDocument();
    expect(screen.queryByText("Scan for credentials")).toBeNull();
    expect(bridge.callsOf("list_refs")).toHaveLength(1);
  });
});
