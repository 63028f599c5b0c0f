import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installBridge, SESSION, type Handler } from "../../test/bridge";
import { grantEntry } from "../../test/grants";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { renderInApp } from "../../test/render";
import type { GrantEntry } from "../../api/types";
import KeysPage from "./KeysPage";

const FUTURE = "2999-01-01T00:00:00Z";

const grant = (fields: Partial<GrantEntry>) =>
  grantEntry({ expires_at: FUTURE, grantee_address: "zorv_bob", owner_address: "zorv_alice", ...fields });

/** A small stand-in for the service: references and grants that the calls change. */
function wallet() {
  const state = { refs: ["api"], grants: [] as GrantEntry[], next: 1 };
  const handlers: Record<string, Handler> = {
    get_session: () => SESSION,
    list_refs: () => ({
      refs: Object.fromEntries(state.refs.map((name) => [name, { token_id: `tok_${name}`, expires: "" }])),
      tier: "free",
      limits: null,
    }),
    list_grants: () => ({ created: state.grants.map((g) => ({ ...g })), received: [] }),
    get_wallet_addresses: () => ({
      addresses: [{ address: "zorv_alice", address_type: "username", verified: true, created_at: "" }],
    }),
    get_zorv_keys: () => ({}),
    create_grant: (args) => {
      const id = `gr_${String(state.next++).padStart(16, "0")}`;
      state.grants.push(grant({ grant_id: id, ref_name: String(args.ref_name), grantee_address: String(args.grantee_address) }));
      return { grant_id: id, grantee_address: args.grantee_address, ref_name: args.ref_name, zorvw_token: `zorvw_${args.ref_name}_${id}`, expires_at: FUTURE };
    },
    revoke_grant: (args) => {
      const found = state.grants.find((g) => g.grant_id === args.grant_id);
      if (!found) throw { code: "api_error", message: "No such grant" };
      found.status = "revoked";
      return { revoked: true, grant_id: args.grant_id };
    },
  };
  return { state, handlers };
}

function setup(changes: Record<string, Handler> = {}, grants: GrantEntry[] = []) {
  setMediaQuery(REDUCED_MOTION, true);
  const { state, handlers } = wallet();
  state.grants.push(...grants);
  const bridge = installBridge({ ...handlers, ...changes });
  const view = renderInApp(<KeysPage />, "/tokens");
  return { state, bridge, actor: view.actor, user: userEvent.setup() };
}

const card = (title: string) => screen.getByText(title, { selector: "[class*=cardTitle]" }).closest("li")!;

describe("KeysPage", () => {
  it("shows the empty state without references, grants or cache, and its action opens the form", async () => {
    const { user } = setup({
      list_refs: () => ({ refs: {}, tier: "free", limits: null }),
      get_zorv_keys: () => Promise.reject({ code: "io_error", message: "x" }),
    });
    expect(await screen.findByText("No ZoRV keys yet")).toBeInTheDocument();
    await user.click(screen.getByText("New Key", { selector: "[class*=action]" }));
    expect(screen.getByRole("region", { name: "Create ZoRV Key" })).toBeInTheDocument();
    expect(screen.getByLabelText("Key name")).toHaveFocus();
  });

  it("shows the cached key of an owner card and its owners", async () => {
    const { user } = setup({
      get_zorv_keys: () => ({ api: { zorvw_key: "zorvw_api_cached", env_key: "API_KEY", file_path: "/p/.env", created_at: "" } }),
    });
    await user.click(await screen.findByRole("button", { name: /api/ }));
    const api = card("api");
    expect(within(api).getByText("zorvw_api_cached")).toBeInTheDocument();
    expect(within(api).getByText("tok_api")).toBeInTheDocument();
    expect(within(api).getByText("zorv_alice")).toBeInTheDocument();
    expect(within(api).getByText("you")).toBeInTheDocument();
  });

  it("refuses to create without a credential or an address, and sends the form's numbers", async () => {
    const { bridge, user } = setup({ get_wallet_addresses: () => Promise.reject({ code: "unknown", message: "x" }) });
    await user.click(await screen.findByRole("button", { name: "New Key" }));
    await user.click(screen.getByRole("button", { name: "Create Key" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Select a credential.");
    await user.selectOptions(screen.getByLabelText("Credential"), "api");
    expect(screen.getByLabelText("For (leave empty = yourself)")).toHaveAttribute("placeholder", "zorv_username");
    await user.click(screen.getByRole("button", { name: "Create Key" }));
    expect(screen.getByRole("alert")).toHaveTextContent("No wallet address available.");
    expect(bridge.callsOf("create_grant")).toHaveLength(0);

    await user.type(screen.getByLabelText("For (leave empty = yourself)"), " zorv_bob ");
    await user.clear(screen.getByLabelText("Expires (hours)"));
    await user.type(screen.getByLabelText("Max uses"), "0");
    await user.click(screen.getByRole("button", { name: "Create Key" }));
    await screen.findByText("Your new ZoRV key:");
    expect(bridge.callsOf("create_grant")).toEqual([
      { grantee_address: "zorv_bob", ref_name: "api", max_uses: 0, expires_in_hours: 24 },
    ]);
  });

  it("creates a key for the default address, shows it once and lists it as shared", async () => {
    const { bridge, user } = setup();
    await user.click(await screen.findByRole("button", { name: "New Key" }));
    await user.type(screen.getByLabelText("Key name"), "ci-pipeline");
    await user.selectOptions(screen.getByLabelText("Credential"), "api");
    await waitFor(() => expect(screen.getByLabelText("For (leave empty = yourself)")).toHaveAttribute("placeholder", "zorv_alice"));
    await user.click(screen.getByRole("button", { name: "Create Key" }));
    expect(await screen.findByTestId("created-key")).toHaveTextContent("zorvw_api_gr_0000000000000001");
    expect(bridge.callsOf("create_grant")[0]).toEqual({ grantee_address: "zorv_alice", ref_name: "api", expires_in_hours: 24 });
    await waitFor(() => expect(bridge.callsOf("get_zorv_keys")).toHaveLength(2));
    expect(await screen.findByText("api → zorv_alice")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("region", { name: "Create ZoRV Key" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "New Key" }));
    expect(screen.getByLabelText("Key name")).toHaveValue("");
    expect(screen.getByLabelText("Expires (hours)")).toHaveValue(24);
  });

  it("shows the service's message when a create fails", async () => {
    const { user } = setup({
      create_grant: () => {
        throw { code: "api_error", message: "No wallet has the address 'zorv_nobody'" };
      },
    });
    await user.click(await screen.findByRole("button", { name: "New Key" }));
    await user.selectOptions(screen.getByLabelText("Credential"), "api");
    await user.type(screen.getByLabelText("For (leave empty = yourself)"), "zorv_nobody");
    await user.click(screen.getByRole("button", { name: "Create Key" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("No wallet has the address 'zorv_nobody'");
  });

  it("adds an owner for a year, and removes one at once", async () => {
    const { bridge, user } = setup();
    await user.click(await screen.findByRole("button", { name: /api/ }));
    await user.click(screen.getByRole("button", { name: "Add owner" }));
    const input = screen.getByLabelText("Owner address");
    expect(input).toHaveFocus();
    await user.type(input, "   {Enter}");
    expect(bridge.callsOf("create_grant")).toHaveLength(0);
    await user.type(input, "zorv_bob{Enter}");
    await waitFor(() => expect(within(card("api")).getByText("zorv_bob")).toBeInTheDocument());
    expect(bridge.callsOf("create_grant")).toEqual([{ grantee_address: "zorv_bob", ref_name: "api", expires_in_hours: 8760 }]);
    expect(screen.queryByLabelText("Owner address")).toBeNull();

    await user.click(within(card("api")).getByRole("button", { name: "Remove access for zorv_bob" }));
    await waitFor(() => expect(within(card("api")).queryByText("zorv_bob")).toBeNull());
    expect(bridge.callsOf("revoke_grant")).toEqual([{ grant_id: "gr_0000000000000001" }]);
  });

  it("shows an add-owner failure and closes the form on Escape", async () => {
    const { user } = setup({ create_grant: () => Promise.reject({ code: "unknown" }) });
    await user.click(await screen.findByRole("button", { name: /api/ }));
    await user.click(screen.getByRole("button", { name: "Add owner" }));
    await user.type(screen.getByLabelText("Owner address"), "zorv_x{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed.");
    await user.keyboard("{Escape}");
    expect(screen.queryByLabelText("Owner address")).toBeNull();
  });

  it("revokes a shared key only once the service confirms", async () => {
    let failing = true;
    const { state, bridge, user } = setup(
      {
        revoke_grant: (args) => {
          if (failing) throw { code: "network_error", message: "down" };
          state.grants[0].status = "revoked";
          return { revoked: true, grant_id: args.grant_id };
        },
      },
      [grant({ grant_id: "gr_shared_00000001" })],
    );
    await user.click(await screen.findByRole("button", { name: /api → zorv_bob/ }));
    expect(within(card("api → zorv_bob")).getByText("Shared with")).toBeInTheDocument();
    await user.click(within(card("api → zorv_bob")).getByRole("button", { name: "Revoke" }));
    const dialog = screen.getByRole("dialog", { name: 'Revoke "api → zorv_bob"?' });
    expect(dialog).toHaveTextContent("This key will stop working immediately. This cannot be undone.");

    await user.click(within(dialog).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(bridge.callsOf("revoke_grant")).toHaveLength(1));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(screen.getByText("api → zorv_bob", { selector: "[class*=cardTitle]" })).toBeInTheDocument();

    failing = false;
    await user.click(within(dialog).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(screen.queryByText("api → zorv_bob", { selector: "[class*=cardTitle]" })).toBeNull());
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("edits a card's title in place without reaching the header", async () => {
    const { user } = setup();
    await user.click(await screen.findByRole("button", { name: /api/ }));
    await user.click(within(card("api")).getByRole("button", { name: "Rename" }));
    const title = screen.getByLabelText("Key title");
    expect(title).toHaveValue("api");
    await user.click(title);
    expect(screen.getByRole("button", { name: /api/ })).toHaveAttribute("aria-expanded", "true");
    await user.type(title, "-laptop{Enter}");
    expect(screen.queryByLabelText("Key title")).toBeNull();
  });

  it("makes one key for a double click on Create Key and keeps its text on screen", async () => {
    let finish: () => void = () => {};
    const { bridge, user } = setup({
      create_grant: (args) =>
        new Promise((resolve) => {
          finish = () => resolve(wallet().handlers.create_grant(args));
        }),
    });
    await user.click(await screen.findByRole("button", { name: "New Key" }));
    await user.selectOptions(screen.getByLabelText("Credential"), "api");
    const create = screen.getByRole("button", { name: "Create Key" });
    await user.dblClick(create);
    expect(create).toBeDisabled();
    finish();
    expect(await screen.findByTestId("created-key")).toHaveTextContent("zorvw_api_gr_0000000000000001");
    expect(bridge.callsOf("create_grant")).toHaveLength(1);
    // The reloads after the create leave the one-time text where it is.
    await waitFor(() => expect(bridge.callsOf("get_zorv_keys")).toHaveLength(2));
    expect(screen.getByTestId("created-key")).toHaveTextContent("zorvw_api_gr_0000000000000001");
  });

  it("shows Loading keys... while a slow load runs", async () => {
    let answer: (value: unknown) => void = () => {};
    setup({ list_grants: () => new Promise((resolve) => (answer = resolve)) });
    expect(await screen.findByText("Loading keys...")).toBeInTheDocument();
    answer({ created: [], received: [] });
    expect(await screen.findByText("api", { selector: "[class*=cardTitle]" })).toBeInTheDocument();
    expect(screen.queryByText("Loading keys...")).toBeNull();
  });

  it("shows a received key with the owner it came from", async () => {
    const { user } = setup({
      list_grants: () => ({ created: [], received: [grant({ grant_id: "gr_in_000000000001", ref_name: "maps", owner_address: "zorv_carol" })] }),
    });
    await user.click(await screen.findByRole("button", { name: /maps \(from zorv_carol\)/ }));
    const received = card("maps (from zorv_carol)");
    expect(within(received).getByText("shared")).toBeInTheDocument();
    expect(within(received).getByText("zorvw_maps_(received)")).toBeInTheDocument();
    const from = within(received).getByText("zorv_carol", { selector: "dd" });
    expect(from.previousElementSibling).toHaveTextContent("From");
    expect(within(received).getByText("(received)", { selector: "dd" })).toBeInTheDocument();
  });

  it.each([
    { what: "an owner key the cache does not hold", title: "api", grants: [] as GrantEntry[], received: [] as GrantEntry[] },
    { what: "a key handed out", title: "api → zorv_bob", grants: [grant({})], received: [] },
    { what: "a key received", title: "api (from zorv_alice)", grants: [], received: [grant({ grant_id: "gr_in_1" })] },
  ])("offers no copy for $what, whose text is not a key", async ({ title, grants, received }) => {
    const { user } = setup({ list_grants: () => ({ created: grants, received }) });
    await user.click(await screen.findByRole("button", { name: new RegExp(title.replace(/[()]/g, "\\$&")) }));
    const body = card(title);
    expect(within(body).getByText(/^zorvw_/)).toBeInTheDocument();
    expect(within(body).queryByRole("button", { name: "Copy" })).toBeNull();
  });

  it("offers the copy of a key the cache holds", async () => {
    const { user } = setup({
      get_zorv_keys: () => ({ api: { zorvw_key: "zorvw_api_real", env_key: "API_KEY", file_path: "/p/.env", created_at: "" } }),
    });
    await user.click(await screen.findByRole("button", { name: /api/ }));
    expect(within(card("api")).getByRole("button", { name: "Copy" })).toBeInTheDocument();
  });

  it("reports the references it loads to the status bar's count", async () => {
    const { actor } = setup({
      list_refs: () => ({ refs: { a: { token_id: "t1", expires: "" }, b: { token_id: "t2", expires: "" } }, tier: "free", limits: null }),
    });
    await waitFor(() => expect(actor().getSnapshot().context.refs).toHaveLength(2));
  });

  it("counts an expiry it cannot read nowhere: the card stays active and shows —", async () => {
    const { user } = setup({
      list_refs: () => ({ refs: { api: { token_id: "tok_api", expires: "soon" } }, tier: "free", limits: null }),
    });
    await user.click(await screen.findByRole("button", { name: /api/ }));
    const api = card("api");
    expect(within(api).queryByText("inactive")).toBeNull();
    expect(within(api).getByText("Expires").nextElementSibling).toHaveTextContent("—");
  });
});
