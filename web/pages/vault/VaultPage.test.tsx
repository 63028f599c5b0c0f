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

  it.each(["Add", "Update Secret"])("keeps the selection when Escape closes the dialog opened by %s", async (button) => {
    const { user } = setup(() => refsOf("one"));
    await user.click(await screen.findByRole("row", { name: /^one/ }));
    await user.click(screen.getByRole("button", { name: button === "Add" ? "Add secret" : button }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("complementary", { name: "Secret details" })).toBeInTheDocument();
  });

  it("updates the selected secret in place through the update command", async () => {
    const { bridge, user } = setup(() => refsOf("one", "two"), {
      update: (args) => ({ updated: true, ref_name: args.ref_name }),
    });
    await user.click(await screen.findByRole("row", { name: /^two/ }));
    await user.click(screen.getByRole("button", { name: "Update Secret" }));
    const dialog = screen.getByRole("dialog", { name: "Update Secret" });
    expect(within(dialog).getByTestId("update-ref-name")).toHaveTextContent("two");
    const submit = within(dialog).getByRole("button", { name: "Update Secret" });
    expect(submit).toBeDisabled();
    await user.type(within(dialog).getByLabelText(/New value/), " s3cret ");
    await user.click(submit);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.callsOf("update")).toEqual([{ ref_name: "two", secret_value: " s3cret " }]);
    expect(bridge.callsOf("add")).toEqual([]);
    await waitFor(() => expect(bridge.callsOf("list_refs")).toHaveLength(2));
  });

  it.each([
    { why: "a failing update", update: () => Promise.reject({ code: "api_error", message: "Reference not found" }), shown: "Reference not found" },
    { why: "an answer that did not update", update: () => ({ updated: false, ref_name: "one" }), shown: "The service did not update the secret." },
  ])("keeps the update dialog open with a message after $why", async ({ update, shown }) => {
    const { user } = setup(() => refsOf("one"), { update });
    await user.click(await screen.findByRole("row", { name: /^one/ }));
    await user.click(screen.getByRole("button", { name: "Update Secret" }));
    await user.type(screen.getByLabelText(/New value/), "v{Enter}");
    expect(await within(screen.getByRole("dialog")).findByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByLabelText(/New value/)).toHaveValue("v");
  });

  it("closes the removal confirmation and the panel together on Escape", async () => {
    const { bridge, user } = setup(() => refsOf("one"), { remove: () => ({ removed: "one", tokens_revoked: 0 }) });
    await user.click(await screen.findByRole("row", { name: /^one/ }));
    await user.click(screen.getByRole("button", { name: "Remove" }));
    expect(screen.getByRole("dialog", { name: 'Remove "one"?' })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("complementary")).toBeNull();
    expect(bridge.callsOf("remove")).toEqual([]);
  });

  it("shows five skeleton rows and 0 secrets under a slow first load", async () => {
    let answer: (value: unknown) => void = () => {};
    setup(() => new Promise((resolve) => (answer = resolve)));
    const skeleton = await screen.findByRole("presentation", { name: "Loading" });
    expect(skeleton.children).toHaveLength(5);
    expect(screen.queryByText("Your vault is empty")).toBeNull();
    expect(footer()).toHaveTextContent("0 secrets0 enabled");
    answer(refsOf("one"));
    await waitFor(() => expect(rowNames()).toEqual(["one"]));
    expect(screen.queryByRole("presentation", { name: "Loading" })).toBeNull();
  });

  it("promises nothing the program does not do in the empty state", async () => {
    setup(() => refsOf());
    const empty = (await screen.findByText("Your vault is empty")).parentElement!;
    expect(empty).toHaveTextContent("Add your first secret to get started.");
    expect(empty.textContent).not.toMatch(/leave your device/);
  });

  it("reloads the references after a migration, so the status bar count follows", async () => {
    let names = ["one"];
    const { actor, bridge, user } = setup(() => refsOf(...names), {
      "plugin:dialog|open": () => "/p",
      scan_credentials: () => ({
        root: "/p",
        files: [{ path: "/p/.env", relative_path: ".env", file_type: ".env", credentials: [
          { env_key: "K", provider: "openai", masked_value: "sk-...", confidence: 1, suggested_ref_name: "k", suggested_upstream_url: "", suggested_inject_method: "bearer", is_real: true, line_number: 1 },
        ] }],
        total_credentials: 1,
      }),
      migrate_credentials: () => {
        names = [...names, "k"];
        return { migrated: [{ env_key: "K", ref_name: "k", zorvw_token: "z", file_updated: true, backup_path: "" }], failed: [], total: 1 };
      },
    });
    await waitFor(() => expect(actor().getSnapshot().context.refs).toHaveLength(1));
    await user.click(screen.getByRole("tab", { name: "Scan & Import" }));
    await user.click(await screen.findByRole("button", { name: "Choose Folder & Scan" }));
    await user.click(await screen.findByRole("button", { name: "Migrate to Wallet" }));
    await screen.findByRole("heading", { name: "Migration Complete" });
    await waitFor(() => expect(actor().getSnapshot().context.refs).toHaveLength(2));
    expect(bridge.callsOf("list_refs")).toHaveLength(2);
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
