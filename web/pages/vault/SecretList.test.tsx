import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import { vaultSecret as secret } from "./fixtures";
import { SecretList } from "./SecretList";

describe("SecretList", () => {
  it("shows Enabled then Disabled groups with counts and sorted rows", () => {
    render(
      <SecretList
        secrets={[secret("beta"), secret("aardvark", { enabled: false }), secret("alpha")]}
        selectedRef={null}
        onSelect={() => {}}
        isLoading={false}
      />,
    );
    const grid = screen.getByRole("grid", { name: "Secrets list" });
    expect(grid).toHaveAttribute("aria-rowcount", "3");
    const [enabled, disabled] = within(grid).getAllByRole("rowgroup");
    expect(enabled).toHaveTextContent(/^Enabled2/);
    expect(within(enabled).getAllByRole("row").map((row) => row.dataset.ref)).toEqual(["alpha", "beta"]);
    expect(disabled).toHaveTextContent(/^Disabled1/);
    expect(within(disabled).getByRole("row")).toHaveAccessibleName("aardvark, Unknown, api_key, disabled");
  });

  it("draws a row's badge, pills and status", () => {
    render(
      <SecretList
        secrets={[
          secret("db", { secret_type: "connection_string", provider: "stripe", environments: ["prod", "test"] }),
          secret("plain", { secret_type: "weird_type_x" }),
        ]}
        selectedRef="db"
        onSelect={() => {}}
        isLoading={false}
      />,
    );
    const db = screen.getByRole("row", { name: "db, Stripe, connection_string, enabled" });
    expect(db).toHaveAttribute("aria-selected", "true");
    expect(within(db).getByText("connection string")).toHaveAttribute("data-variant", "success");
    expect(within(db).getByText("prod")).toBeInTheDocument();
    expect(within(db).getByText("test")).toBeInTheDocument();
    expect(within(db).getByRole("img", { name: "Enabled" })).toHaveAttribute("data-status", "healthy");

    const plain = screen.getByRole("row", { name: /^plain/ });
    expect(plain).toHaveAttribute("aria-selected", "false");
    expect(within(plain).getByText("weird type_x")).toHaveAttribute("data-variant", "default");
    expect(plain.querySelectorAll("[class*=pill]")).toHaveLength(0);
  });

  it("shows five skeleton rows only while a load runs with nothing to show", () => {
    const { rerender, container } = render(<SecretList secrets={[]} selectedRef={null} onSelect={() => {}} isLoading />);
    expect(container.querySelector("[aria-busy=true]")).not.toBeNull();
    expect(container.querySelectorAll("[aria-hidden=true][class*=row]")).toHaveLength(5);
    expect(screen.queryByRole("grid")).not.toBeInTheDocument();

    rerender(<SecretList secrets={[secret("kept")]} selectedRef={null} onSelect={() => {}} isLoading />);
    expect(screen.getByRole("row", { name: /^kept/ })).toBeInTheDocument();

    rerender(<SecretList secrets={[]} selectedRef={null} onSelect={() => {}} isLoading={false} />);
    expect(screen.getByRole("grid")).toBeEmptyDOMElement();
  });

  it("reports clicks, Enter and Space on a row", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    render(<SecretList secrets={[secret("a"), secret("b")]} selectedRef={null} onSelect={onSelect} isLoading={false} />);
    await user.click(screen.getByRole("row", { name: /^b/ }));
    screen.getByRole("row", { name: /^a/ }).focus();
    await user.keyboard("{Enter}");
    await user.keyboard(" ");
    expect(onSelect.mock.calls).toEqual([["b"], ["a"], ["a"]]);
  });

  it("moves the selection with the keys but leaves the focus alone", () => {
    const onSelect = vi.fn();
    const secrets = [secret("a"), secret("b"), secret("c", { enabled: false })];
    render(<SecretList secrets={secrets} selectedRef="b" onSelect={onSelect} isLoading={false} />);
    const rowA = screen.getByRole("row", { name: /^a/ });
    rowA.focus();
    const keys = ["ArrowDown", "ArrowUp", "Home", "End", "Tab", "x"];
    const prevented = keys.map((key) => !fireEvent.keyDown(rowA, { key }));
    expect(onSelect.mock.calls).toEqual([["c"], ["a"], ["a"], ["c"]]);
    expect(prevented).toEqual([true, true, true, true, false, false]);
    expect(rowA).toHaveFocus();
  });

  it("sends keyboard targets to onNavigate when given", () => {
    const onSelect = vi.fn();
    const onNavigate = vi.fn();
    render(
      <SecretList secrets={[secret("a")]} selectedRef="a" onSelect={onSelect} onNavigate={onNavigate} isLoading={false} />,
    );
    fireEvent.keyDown(screen.getByRole("row"), { key: "End" });
    expect(onNavigate).toHaveBeenCalledWith("a");
    expect(onSelect).not.toHaveBeenCalled();
  });

  it("scrolls a newly selected row into view at the nearest edge", () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    onTestFinished(() => {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    });
    const { rerender } = render(
      <SecretList secrets={[secret("a"), secret("b")]} selectedRef={null} onSelect={() => {}} isLoading={false} />,
    );
    rerender(<SecretList secrets={[secret("a"), secret("b")]} selectedRef="b" onSelect={() => {}} isLoading={false} />);
    expect(scroll).toHaveBeenCalledWith({ block: "nearest", behavior: "instant" });
    expect(scroll.mock.contexts[0]).toBe(screen.getByRole("row", { name: /^b/ }));
  });
});
