import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { installBridge, type Handler } from "../../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { addArguments, canSubmit, validateRefName, type AddForm } from "./addSecret";
import { AddSecretModal } from "./AddSecretModal";

const GITHUB_TOKEN = "ghp_" + "a1".repeat(18);

function Host({ onAdded }: { onAdded: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>Reopen</button>
      <AddSecretModal open={open} onClose={() => setOpen(false)} onAdded={onAdded} />
    </>
  );
}

function setup(add: Handler = (args) => ({ ref_name: args.ref_name, zorvw_token: "zorvw_x" })) {
  setMediaQuery(REDUCED_MOTION, true);
  const bridge = installBridge({ add });
  const onAdded = vi.fn();
  render(<Host onAdded={onAdded} />);
  return { bridge, onAdded, user: userEvent.setup() };
}

const nameInput = () => screen.getByLabelText(/Ref name/);
const valueInput = () => screen.getByLabelText(/^Value/);
const submit = () => screen.getByRole("button", { name: /^(Add Secret|Adding\.\.\.)$/ });

describe("reference name rules", () => {
  it.each([
    ["", "Ref name is required"],
    ["1abc", "Must start with a-z, then a-z/0-9/_"],
    ["_abc", "Must start with a-z, then a-z/0-9/_"],
    ["ab-c", "Must start with a-z, then a-z/0-9/_"],
    ["a", null],
    ["stripe_api_key_2", null],
  ])("%j → %s", (name, message) => {
    expect(validateRefName(name)).toBe(message);
  });

  const form = (fields: Partial<AddForm>): AddForm => ({
    refName: "ok",
    value: "v",
    providerChoice: "",
    detected: null,
    perEnvironment: false,
    envRows: [],
    ...fields,
  });

  it.each([
    ["a valid name and a value", form({}), false, true],
    ["an empty value", form({ value: "" }), false, false],
    ["an invalid name", form({ refName: "9" }), false, false],
    ["an add under way", form({}), true, false],
    ["environment rows without a complete one", form({ perEnvironment: true, envRows: [{ name: "prod", value: "" }, { name: "", value: "x" }] }), false, false],
    ["a complete environment row", form({ perEnvironment: true, value: "", envRows: [{ name: "prod", value: "" }, { name: "test", value: "x" }] }), false, true],
  ])("submitting with %s: %s", (_why, fields, submitting, allowed) => {
    expect(canSubmit(fields, submitting)).toBe(allowed);
  });

  it("sends the first complete environment row's value, never an empty one", () => {
    const args = addArguments(
      form({ perEnvironment: true, envRows: [{ name: "prod", value: "" }, { name: "test", value: "t-secret" }] }),
    );
    expect(args.secretValue).toBe("t-secret");
  });
});

describe("AddSecretModal", () => {
  it("makes no promise about where the value is kept", () => {
    setup();
    expect(valueInput().parentElement).not.toHaveTextContent(/frontend memory/i);
  });

  it("focuses the name, lower-cases it and validates once the field was left", async () => {
    const { user } = setup();
    await waitFor(() => expect(nameInput()).toHaveFocus());
    expect(screen.getByText("^[a-z][a-z0-9_]*$")).toBeInTheDocument();

    await user.type(nameInput(), "1ABC");
    expect(nameInput()).toHaveValue("1abc");
    expect(screen.queryByText("Must start with a-z, then a-z/0-9/_")).not.toBeInTheDocument();
    await user.tab();
    expect(screen.getByText("Must start with a-z, then a-z/0-9/_")).toBeInTheDocument();
    expect(nameInput()).toHaveAttribute("aria-invalid", "true");

    await user.type(valueInput(), "secret");
    expect(submit()).toBeDisabled();
    await user.clear(nameInput());
    expect(screen.getByText("Ref name is required")).toBeInTheDocument();
    await user.type(nameInput(), "Good_Name");
    expect(screen.getByText("^[a-z][a-z0-9_]*$")).toBeInTheDocument();
    expect(submit()).toBeEnabled();
  });

  it("detects the provider from the value and sends the value untrimmed", async () => {
    const { bridge, user, onAdded } = setup();
    await user.type(nameInput(), "gh");
    await user.type(valueInput(), `  ${GITHUB_TOKEN}  `);
    expect(screen.getByText(/Auto-detected:/)).toHaveTextContent("Auto-detected: GitHub");
    await user.click(submit());
    await waitFor(() => expect(onAdded).toHaveBeenCalledTimes(1));
    expect(bridge.callsOf("add")).toEqual([
      { ref_name: "gh", secret_value: `  ${GITHUB_TOKEN}  `, provider: "github", upstream_url: "", inject_method: "bearer" },
    ]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each([
    ["no choice and no match", "", "plain-value", "custom"],
    ["a choice that overrides detection", "stripe", GITHUB_TOKEN, "stripe"],
  ])("sends the provider for %s", async (_why, choice, value, provider) => {
    const { bridge, user, onAdded } = setup();
    await user.type(nameInput(), "key");
    await user.type(valueInput(), value);
    if (choice) await user.selectOptions(screen.getByLabelText("Provider"), choice);
    expect(screen.queryByText(/Auto-detected:/)).not.toBeInTheDocument();
    await user.click(submit());
    await waitFor(() => expect(onAdded).toHaveBeenCalled());
    expect(bridge.callsOf("add")[0]).toMatchObject({ provider });
  });

  it("lists Auto-detect and the catalogue, and the five types", () => {
    setup();
    const providers = screen.getByLabelText("Provider") as HTMLSelectElement;
    expect([...providers.options].slice(0, 3).map((o) => [o.value, o.text])).toEqual([
      ["", "Auto-detect"],
      ["stripe", "Stripe"],
      ["openai", "OpenAI"],
    ]);
    expect(providers.options).toHaveLength(14);
    const types = screen.getByLabelText("Type") as HTMLSelectElement;
    expect([...types.options].map((o) => o.text)).toEqual(["API Key", "Connection String", "OAuth Token", "DSN", "Custom"]);
    expect(types).toHaveValue("api_key");
  });

  it("shows the failure's message, keeps the fields, and starts empty after closing", async () => {
    let add: Handler = () => {
      throw { code: "api_error", message: "Ref already exists" };
    };
    const { user, onAdded } = setup((args) => add(args));
    await user.type(nameInput(), "dup");
    await user.type(valueInput(), "value-1");
    await user.click(screen.getByLabelText("Per-environment values"));
    await user.click(screen.getByLabelText("Per-environment values"));
    await user.click(submit());
    expect(await screen.findByRole("alert")).toHaveTextContent("Ref already exists");
    expect(nameInput()).toHaveValue("dup");
    expect(valueInput()).toHaveValue("value-1");
    expect(submit()).toBeEnabled();

    add = () => {
      throw { code: "unknown", message: 42 };
    };
    await user.click(submit());
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Failed to add secret"));
    expect(onAdded).not.toHaveBeenCalled();

    await user.selectOptions(screen.getByLabelText("Type"), "dsn");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Reopen" }));
    expect(nameInput()).toHaveValue("");
    expect(valueInput()).toHaveValue("");
    expect(screen.getByLabelText("Type")).toHaveValue("api_key");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    await user.click(screen.getByLabelText("Per-environment values"));
    expect(screen.getByLabelText("Environment 1 name")).toHaveValue("prod");
    expect(screen.getByLabelText("Environment 2 name")).toHaveValue("test");
  });

  it("reads Adding... while the add runs", async () => {
    let finish: (value: unknown) => void = () => {};
    const { user } = setup(() => new Promise((resolve) => (finish = resolve)));
    await user.type(nameInput(), "slow");
    await user.type(valueInput(), "v");
    await user.click(submit());
    expect(submit()).toHaveTextContent("Adding...");
    expect(submit()).toBeDisabled();
    finish({ ref_name: "slow", zorvw_token: "z" });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("adds per-environment rows, lower-cases their names and sends a complete row's value", async () => {
    const { bridge, user } = setup();
    await user.type(nameInput(), "multi");
    await user.click(screen.getByLabelText("Per-environment values"));
    expect(screen.queryByLabelText(/^Value/)).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add environment" }));
    await user.type(screen.getByLabelText("Environment 3 name"), "STAGING");
    expect(screen.getByLabelText("Environment 3 name")).toHaveValue("staging");
    expect(submit()).toBeDisabled();
    await user.type(screen.getByLabelText("Environment 3 value"), "stage-secret");
    await user.click(submit());
    await waitFor(() => expect(bridge.callsOf("add")).toHaveLength(1));
    expect(bridge.callsOf("add")[0]).toMatchObject({ secret_value: "stage-secret", provider: "custom" });
  });

  it("marks the value field for password managers to leave alone", () => {
    setup();
    expect(valueInput()).toHaveAttribute("type", "password");
    expect(valueInput()).toHaveAttribute("data-lpignore", "true");
    expect(valueInput()).toHaveAttribute("data-1p-ignore", "true");
    expect(valueInput()).toHaveAttribute("autocomplete", "off");
  });
});
