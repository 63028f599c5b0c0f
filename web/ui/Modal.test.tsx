import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { REDUCED_MOTION, setMediaQuery } from "../test/media";
import { ConfirmDialog } from "./ConfirmDialog";
import { CLOSE_FALLBACK_MS, Modal } from "./Modal";

function Opener({ onClose = () => {} }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open</button>
      <Modal
        open={open}
        title="Edit"
        onClose={() => {
          onClose();
          setOpen(false);
        }}
      >
        <input aria-label="Name" />
        <button>Save</button>
      </Modal>
    </>
  );
}

const finishAnimation = () => fireEvent.animationEnd(screen.getByRole("dialog"));

describe("Modal", () => {
  it("focuses its first field, keeps Tab inside and gives the focus back", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Opener onClose={onClose} />);
    const opener = screen.getByRole("button", { name: "Open" });
    await user.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Edit" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    await waitFor(() => expect(screen.getByLabelText("Name")).toHaveFocus());

    await user.tab();
    expect(screen.getByRole("button", { name: "Save" })).toHaveFocus();
    await user.tab();
    expect(screen.getByLabelText("Name")).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Save" })).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    expect(dialog.parentElement).toHaveAttribute("data-closing");
    await user.keyboard("{Escape}");
    finishAnimation();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(opener).toHaveFocus();
  });

  it("closes from a backdrop click after the animation", async () => {
    const onClose = vi.fn();
    render(
      <Modal open title="T" onClose={onClose}>
        <p>body</p>
      </Modal>,
    );
    fireEvent.click(screen.getByTestId("modal-backdrop"));
    expect(onClose).not.toHaveBeenCalled();
    finishAnimation();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes even when its closing animation never ends", async () => {
    vi.useFakeTimers();
    try {
      const onClose = vi.fn();
      render(
        <Modal open title="T" onClose={onClose}>
          <p>body</p>
        </Modal>,
      );
      fireEvent.keyDown(document, { key: "Escape" });
      vi.advanceTimersByTime(CLOSE_FALLBACK_MS - 1);
      expect(onClose).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(onClose).toHaveBeenCalledTimes(1);
      // The animation's end arriving late closes nothing twice.
      finishAnimation();
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("closes at once under reduced motion", async () => {
    setMediaQuery(REDUCED_MOTION, true);
    const onClose = vi.fn();
    render(<Modal open title="T" onClose={onClose} />);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("leaves Tab alone when nothing inside can take the focus", () => {
    render(<Modal open title="T" onClose={() => {}} />);
    const event = new KeyboardEvent("keydown", { key: "Tab", cancelable: true, bubbles: true });
    document.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("lets only the topmost of two dialogs act on Escape and Tab", async () => {
    setMediaQuery(REDUCED_MOTION, true);
    const user = userEvent.setup();
    const outerClose = vi.fn();
    const innerClose = vi.fn();
    const { rerender } = render(
      <>
        <Modal open title="Outer" onClose={outerClose}>
          <button>Outer A</button>
          <button>Outer B</button>
        </Modal>
        <Modal open title="Inner" onClose={innerClose}>
          <button>Inner A</button>
          <button>Inner B</button>
        </Modal>
      </>,
    );
    await waitFor(() => expect(screen.getByRole("button", { name: "Inner A" })).toHaveFocus());
    await user.tab();
    await user.tab();
    expect(screen.getByRole("button", { name: "Inner A" })).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(innerClose).toHaveBeenCalledTimes(1);
    expect(outerClose).not.toHaveBeenCalled();

    rerender(
      <>
        <Modal open title="Outer" onClose={outerClose}>
          <button>Outer A</button>
          <button>Outer B</button>
        </Modal>
        <Modal open={false} title="Inner" onClose={innerClose} />
      </>,
    );
    await user.keyboard("{Escape}");
    expect(outerClose).toHaveBeenCalledTimes(1);
  });
});

describe("ConfirmDialog", () => {
  it("cancels on an immediate Enter", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    const onConfirm = vi.fn();
    render(<ConfirmDialog open title="Delete?" body="Gone for good." onClose={onClose} onConfirm={onConfirm} destructive />);
    await waitFor(() => expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus());
    await user.keyboard("{Enter}");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("confirms without closing itself", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    render(<ConfirmDialog open title="Revoke" body="Sure?" confirmLabel="Revoke key" onClose={() => {}} onConfirm={onConfirm} />);
    await user.click(screen.getByRole("button", { name: "Revoke key" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog", { name: "Revoke" })).toHaveTextContent("Sure?");
  });

  it("puts cancel before confirm", () => {
    render(<ConfirmDialog open title="T" body="B" onClose={() => {}} onConfirm={() => {}} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Cancel", "Confirm"]);
  });
});
