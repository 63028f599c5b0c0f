import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installBridge, type Handler } from "../../test/bridge";
import { grantEntry } from "../../test/grants";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { vaultSecret } from "./fixtures";
import type { GrantEntry } from "../../api/types";
import { normaliseRefName, SecretDetailPanel } from "./SecretDetailPanel";

const PAST = "2001-01-01T00:00:00Z";
const FUTURE = "2999-01-01T00:00:00Z";

const grant = (fields: Partial<GrantEntry>) => grantEntry({ ref_name: "stripe_key", grantee_address: "zorv_bob", ...fields });

function setup(handlers: Record<string, Handler>, fields = {}) {
  const bridge = installBridge({ list_grants: () => ({ created: [], received: [] }), ...handlers });
  const onRemoved = vi.fn();
  const onUpdateClick = vi.fn();
  const secret = vaultSecret("stripe_key", { _token_id: "tok_1", ...fields });
  const view = render(<SecretDetailPanel secret={secret} onRemoved={onRemoved} onUpdateClick={onUpdateClick} />);
  const rerender = (changes: object) =>
    view.rerender(
      <SecretDetailPanel secret={{ ...secret, ...changes }} onRemoved={onRemoved} onUpdateClick={onUpdateClick} />,
    );
  return { bridge, onRemoved, onUpdateClick, rerender, user: userEvent.setup() };
}

const linkedRows = async () => {
  const section = await screen.findByRole("region", { name: "Linked Keys" });
  return within(section)
    .getAllByRole("listitem")
    .map((row) => [
      row.querySelector("[class*=keyLabel]")?.textContent,
      within(row).getAllByText(/^(owner|grant)$/)[0].textContent,
      row.querySelector("[class*=keyTarget]")?.textContent,
      within(row).getByRole("img").getAttribute("aria-label"),
    ]);
};

describe("SecretDetailPanel", () => {
  it("shows the header, status and the linked keys that concern this reference", async () => {
    setup({
      list_grants: () => ({
        created: [
          grant({ grant_id: "gr_aaaaaaaaaaaaaaaa", grantee_address: "zorv_bob" }),
          grant({ grant_id: "gr_revoked_1234567", status: "revoked" }),
          grant({ grant_id: "gr_exhausted_12345", status: "exhausted" }),
          grant({ grant_id: "gr_expired_123456", expires_at: PAST }),
          grant({ grant_id: "gr_short", grantee_address: undefined, expires_at: FUTURE }),
          grant({ grant_id: "gr_other_ref_1234", ref_name: "other" }),
        ],
        received: [grant({ grant_id: "gr_received_12345", owner_address: "zorv_carol" })],
      }),
    });
    expect(screen.getByRole("heading", { name: "stripe_key" })).toBeInTheDocument();
    expect(screen.getByText("Unknown")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "ON" })).toHaveAttribute("title", "Disable");
    expect(screen.getByText("Active")).toHaveAttribute("data-variant", "success");
    expect(screen.getByText("—")).toBeInTheDocument();

    expect(await linkedRows()).toEqual([
      ["tok_1", "owner", "you", "Active"],
      ["gr_aaaaaaaa...", "grant", "zorv_bob", "Active"],
      ["gr_exhauste...", "grant", "zorv_bob", "Inactive"],
      ["gr_expired_...", "grant", "zorv_bob", "Inactive"],
      ["gr_short...", "grant", "—", "Active"],
    ]);
    expect(screen.getByRole("region", { name: "Linked Keys" })).toHaveTextContent("Linked Keys5");
  });

  it("shows no linked keys section without a token id or grants, and only the owner key when grants fail", async () => {
    const { bridge, rerender } = setup({}, { _token_id: "" });
    await waitFor(() => expect(bridge.callsOf("list_grants")).toHaveLength(1));
    expect(screen.queryByRole("region", { name: "Linked Keys" })).not.toBeInTheDocument();

    bridge.handlers.list_grants = () => {
      throw { code: "network_error", message: "down" };
    };
    rerender({ _token_id: "tok_9" });
    expect(await linkedRows()).toEqual([["tok_9", "owner", "you", "Active"]]);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("marks an expired reference and its owner key, and Disabled wins once switched off", async () => {
    const { user } = setup({ ref_toggle: (args) => ({ ref_name: args.ref_name, enabled: args.enabled, toggled_at: "" }) }, {
      _expires: PAST,
    });
    expect(screen.getByText("Expired")).toHaveAttribute("data-variant", "warning");
    expect((await linkedRows())[0][3]).toBe("Inactive");
    await user.click(screen.getByRole("button", { name: "ON" }));
    expect(await screen.findByRole("button", { name: "OFF" })).toHaveAttribute("title", "Enable");
    expect(screen.getByText("Disabled")).toHaveAttribute("data-variant", "error");
  });

  it("sets the switch from the toggle's answer, keeps it on failure and shows it on again for another reference", async () => {
    let answer: Handler = (args) => ({ ref_name: args.ref_name, enabled: args.enabled, toggled_at: "" });
    const { bridge, user, rerender } = setup({ ref_toggle: (args) => answer(args) });
    await user.click(screen.getByRole("button", { name: "ON" }));
    await screen.findByRole("button", { name: "OFF" });
    expect(bridge.callsOf("ref_toggle")).toEqual([{ ref_name: "stripe_key", enabled: false }]);

    answer = () => {
      throw { code: "api_error", message: "nope" };
    };
    await user.click(screen.getByRole("button", { name: "OFF" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "OFF" })).toBeEnabled());
    expect(screen.queryByText("nope")).not.toBeInTheDocument();

    rerender({ ref_name: "other", _token_id: "tok_2" });
    expect(await screen.findByRole("button", { name: "ON" })).toBeInTheDocument();
  });

  it("disables the switch while a toggle runs", async () => {
    let finish: (value: unknown) => void = () => {};
    const { user } = setup({ ref_toggle: () => new Promise((resolve) => (finish = resolve)) });
    await user.click(screen.getByRole("button", { name: "ON" }));
    expect(screen.getByRole("button", { name: "ON" })).toBeDisabled();
    finish({ ref_name: "stripe_key", enabled: false, toggled_at: "" });
    expect(await screen.findByRole("button", { name: "OFF" })).toBeEnabled();
  });

  it("ignores a toggle answer for a reference no longer shown, and leaves the new one's switch usable", async () => {
    const finishes: ((value: unknown) => void)[] = [];
    const { user, rerender } = setup({ ref_toggle: () => new Promise((resolve) => finishes.push(resolve)) });
    await user.click(screen.getByRole("button", { name: "ON" }));
    rerender({ ref_name: "other", _token_id: "tok_2" });
    expect(screen.getByRole("button", { name: "ON" })).toBeEnabled();
    finishes[0]({ ref_name: "stripe_key", enabled: false, toggled_at: "" });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.getByRole("button", { name: "ON" })).toBeEnabled();

    // A toggle of the new reference stays disabled until its own answer.
    await user.click(screen.getByRole("button", { name: "ON" }));
    expect(screen.getByRole("button", { name: "ON" })).toBeDisabled();
    finishes[1]({ ref_name: "other", enabled: false, toggled_at: "" });
    expect(await screen.findByRole("button", { name: "OFF" })).toBeEnabled();
  });

  it.each([
    { expires: "", text: "—", status: "Active", owner: "Active" },
    { expires: "whenever", text: "—", status: "Active", owner: "Active" },
    { expires: PAST, text: /2001|Jan/, status: "Expired", owner: "Inactive" },
  ])("reads the expiry $expires with the one time helper everywhere", async ({ expires, text, status, owner }) => {
    setup({}, { _expires: expires });
    expect(screen.getByText("Expires").nextElementSibling).toHaveTextContent(text);
    expect(screen.getByText(status)).toBeInTheDocument();
    expect((await linkedRows())[0][3]).toBe(owner);
  });

  it.each([
    ["My-Key.V2", "mykeyv2"],
    ["ÉTÉ_2024", "t_2024"],
    ["ok_name_9", "ok_name_9"],
  ])("normalises the typed name %j to %j", (typed, shown) => {
    expect(normaliseRefName(typed)).toBe(shown);
  });

  it("renames through the form, and calls onRemoved only on success", async () => {
    let rename: Handler = () => {
      throw { code: "api_error", message: "Name taken" };
    };
    const { bridge, user, onRemoved } = setup({ ref_rename: (args) => rename(args) });
    await user.click(screen.getByRole("button", { name: "Rename" }));
    const input = screen.getByPlaceholderText("new_name");
    expect(input).toHaveValue("stripe_key");
    expect(input).toHaveFocus();
    const ok = screen.getByRole("button", { name: "Save new name" });
    expect(ok).toBeDisabled();

    await user.clear(input);
    expect(ok).toBeDisabled();
    await user.type(input, "New-Name{Enter}");
    expect(input).toHaveValue("newname");
    expect(bridge.callsOf("ref_rename")).toHaveLength(0);

    await user.click(ok);
    expect(await screen.findByRole("alert")).toHaveTextContent("Name taken");
    expect(input).toHaveValue("newname");

    rename = () => {
      throw "Command ref_rename not found";
    };
    await user.click(ok);
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Command ref_rename not found"));

    rename = () => {
      throw { code: "unknown" };
    };
    await user.click(ok);
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Rename failed."));
    expect(onRemoved).not.toHaveBeenCalled();

    rename = (args) => ({ old_name: args.old_name, new_name: args.new_name, zorvw_token: "z", tokens_revoked: 1, grants_revoked: 0 });
    await user.click(ok);
    await waitFor(() => expect(onRemoved).toHaveBeenCalledTimes(1));
    expect(bridge.callsOf("ref_rename").at(-1)).toEqual({ old_name: "stripe_key", new_name: "newname" });
    expect(screen.queryByPlaceholderText("new_name")).not.toBeInTheDocument();
  });

  it("closes the rename form with its cancel button", async () => {
    const { user } = setup({});
    await user.click(screen.getByRole("button", { name: "Rename" }));
    await user.click(screen.getByRole("button", { name: "Cancel rename" }));
    expect(screen.queryByPlaceholderText("new_name")).not.toBeInTheDocument();
  });

  it("says removed only after the service removed it; a failure keeps the confirmation open", async () => {
    setMediaQuery(REDUCED_MOTION, true);
    let remove: Handler = () => {
      throw { code: "network_error", message: "offline" };
    };
    const { bridge, user, onRemoved } = setup({ remove: (args) => remove(args) });
    await user.click(screen.getByRole("button", { name: "Remove" }));
    const dialog = screen.getByRole("dialog", { name: 'Remove "stripe_key"?' });
    expect(dialog).toHaveTextContent("This permanently deletes the secret and revokes all ZoRV keys associated with it.");

    await user.click(within(dialog).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(bridge.callsOf("remove")).toHaveLength(1));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(onRemoved).not.toHaveBeenCalled();

    remove = (args) => ({ removed: args.ref_name, tokens_revoked: 1 });
    await user.click(within(dialog).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(onRemoved).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("remove")).toEqual([{ ref_name: "stripe_key" }, { ref_name: "stripe_key" }]);
  });

  it("cancels the removal without a call, and hands the name to onUpdateClick", async () => {
    setMediaQuery(REDUCED_MOTION, true);
    const { bridge, user, onUpdateClick } = setup({});
    await user.click(screen.getByRole("button", { name: "Remove" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("remove")).toHaveLength(0);

    await user.click(screen.getByRole("button", { name: "Update Secret" }));
    expect(onUpdateClick).toHaveBeenCalledWith("stripe_key");
  });

  it("drops a grants answer that arrives after the panel moved to another reference", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const { rerender } = setup({ list_grants: () => new Promise((resolve) => answers.push(resolve)) });
    rerender({ ref_name: "second", _token_id: "tok_2" });
    await waitFor(() => expect(answers).toHaveLength(2));
    answers[1]({ created: [], received: [] });
    expect(await linkedRows()).toEqual([["tok_2", "owner", "you", "Active"]]);
    answers[0]({ created: [grant({ ref_name: "stripe_key" })], received: [] });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(await linkedRows()).toEqual([["tok_2", "owner", "you", "Active"]]);
  });
});
