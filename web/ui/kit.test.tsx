import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { Cloud } from "lucide-react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../test/media";
import { Badge } from "./Badge";
import { COPIED_MS, CopyButton } from "./CopyButton";
import { EmptyState } from "./EmptyState";
import { Kbd } from "./Kbd";
import { ProviderIcon } from "./ProviderIcon";
import { Skeleton } from "./Skeleton";
import { StatusDot } from "./StatusDot";
import { ToastProvider, useToast } from "./Toast";
import { Tooltip } from "./Tooltip";

afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  function Trigger({ calls }: { calls: [variant: "success" | "error" | "info", message: string, duration?: number][] }) {
    const { toast } = useToast();
    return <button onClick={() => calls.forEach((call) => toast(...call))}>go</button>;
  }
  const leaving = () => screen.queryAllByRole("alert").filter((t) => t.hasAttribute("data-leaving"));
  const endAnimations = () => leaving().forEach((t) => fireEvent.animationEnd(t));

  beforeEach(() => vi.useFakeTimers());

  it("stacks quick toasts newest last in the list and lets each leave after its own 3 s", () => {
    render(
      <ToastProvider>
        <Trigger calls={[["success", "one"], ["error", "two"], ["info", "three"]]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("go"));
    expect(screen.getAllByRole("alert").map((t) => t.textContent)).toEqual(["one", "two", "three"]);
    expect(screen.getByTestId("toast-region")).toHaveAttribute("aria-live", "polite");
    act(() => vi.advanceTimersByTime(2999));
    expect(leaving()).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(leaving()).toHaveLength(3);
    endAnimations();
    expect(screen.queryAllByRole("alert")).toHaveLength(0);
  });

  it.each([
    { duration: 10_000, stays: 9_999 },
    { duration: 0, stays: -1 },
  ])("keeps a toast of $duration ms for exactly that long", ({ duration, stays }) => {
    render(
      <ToastProvider>
        <Trigger calls={[["info", "hello", duration]]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("go"));
    if (stays >= 0) {
      act(() => vi.advanceTimersByTime(stays));
      expect(leaving()).toHaveLength(0);
    }
    act(() => vi.advanceTimersByTime(1));
    expect(leaving()).toHaveLength(1);
  });

  it("removes toasts without animation under reduced motion", () => {
    setMediaQuery(REDUCED_MOTION, true);
    render(
      <ToastProvider>
        <Trigger calls={[["success", "saved"]]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("go"));
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("refuses to work outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useToast())).toThrow("useToast must be used within a <ToastProvider>");
  });
});

describe("CopyButton", () => {
  beforeEach(() => vi.useFakeTimers());

  it("writes through the clipboard plugin and shows the check for 1.5 s after the last click", async () => {
    const bridge = installBridge({ "plugin:clipboard-manager|write_text": () => null });
    render(<CopyButton value="zorvw_abc" />);
    const button = screen.getByRole("button", { name: "Copy to clipboard" });
    await act(async () => fireEvent.click(button));
    expect(bridge.callsOf("plugin:clipboard-manager|write_text")).toEqual([{ text: "zorvw_abc" }]);
    expect(button).toHaveAttribute("data-copied");
    await act(async () => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(button));
    await act(async () => vi.advanceTimersByTime(COPIED_MS - 1));
    expect(button).toHaveAttribute("data-copied");
    await act(async () => vi.advanceTimersByTime(1));
    expect(button).not.toHaveAttribute("data-copied");
  });

  it("shows nothing when the write fails", async () => {
    installBridge({});
    render(<CopyButton value="x" label="Copy key" />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy key" })));
    expect(screen.getByRole("button")).not.toHaveAttribute("data-copied");
  });
});

describe("Tooltip", () => {
  beforeEach(() => vi.useFakeTimers());

  it("shows after 400 ms of hover or focus, never after a shorter rest", () => {
    render(
      <Tooltip content="Connected to cloud" position="bottom">
        <button>cloud</button>
      </Tooltip>,
    );
    const box = screen.getByRole("button").parentElement!;
    fireEvent.pointerEnter(box);
    act(() => vi.advanceTimersByTime(399));
    fireEvent.pointerLeave(box);
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("tooltip")).not.toBeInTheDocument();

    fireEvent.focus(screen.getByRole("button"));
    act(() => vi.advanceTimersByTime(400));
    expect(screen.getByRole("tooltip")).toHaveTextContent("Connected to cloud");
    fireEvent.blur(screen.getByRole("button"));
    expect(screen.queryByRole("tooltip")).not.toBeInTheDocument();
  });
});

describe("ProviderIcon", () => {
  it.each([
    { provider: "OpenAI", icon: "lucide-sparkles", colour: "var(--provider-openai)" },
    { provider: "github", icon: "lucide-github", colour: "var(--provider-github)" },
    { provider: "twilio", icon: "lucide-phone", colour: "var(--color-text-secondary)" },
    { provider: "custom", icon: "lucide-key-round", colour: "var(--color-text-secondary)" },
    { provider: "unknown", icon: "lucide-key-round", colour: "var(--provider-unknown)" },
  ])("draws $provider with $icon in $colour", ({ provider, icon, colour }) => {
    const { container } = render(<ProviderIcon provider={provider} size={24} />);
    const box = container.firstElementChild as HTMLElement;
    expect(box).toHaveAttribute("aria-hidden", "true");
    expect(box.style.color).toBe(colour);
    const svg = box.querySelector("svg")!;
    expect(svg).toHaveClass(icon);
    expect(svg).toHaveAttribute("width", "24");
  });
});

describe("Skeleton", () => {
  it("renders a labelled column for several boxes and a bare box for one", () => {
    const { container, rerender } = render(<Skeleton variant="row" count={3} />);
    const column = screen.getByLabelText("Loading");
    expect(column.children).toHaveLength(3);
    expect((column.children[0] as HTMLElement).style.height).toBe("44px");
    rerender(<Skeleton variant="block" width="50%" />);
    expect(screen.queryByLabelText("Loading")).not.toBeInTheDocument();
    const box = container.firstElementChild as HTMLElement;
    expect(box.style.cssText).toContain("width: 50%");
    expect(box.style.height).toBe("80px");
  });
});

describe("motion", () => {
  it.each([
    { reduced: false, popping: true },
    { reduced: true, popping: false },
  ])("Badge pops in only without reduced motion ($reduced)", ({ reduced, popping }) => {
    setMediaQuery(REDUCED_MOTION, reduced);
    render(<Badge variant="success">Active</Badge>);
    expect(screen.getByText("Active").className.includes("pop")).toBe(popping);
  });

  it("StatusDot pulses by default only when healthy, and never under reduced motion", () => {
    const { rerender } = render(<StatusDot status="healthy" label="Cloud connected" />);
    expect(screen.getByRole("img", { name: "Cloud connected" })).toHaveAttribute("data-pulse");
    rerender(<StatusDot status="error" label="Offline" />);
    expect(screen.getByRole("img", { name: "Offline" })).not.toHaveAttribute("data-pulse");
    rerender(<StatusDot status="error" pulse label="Offline" />);
    expect(screen.getByRole("img", { name: "Offline" })).toHaveAttribute("data-pulse");
    act(() => setMediaQuery(REDUCED_MOTION, true));
    expect(screen.getByRole("img", { name: "Offline" })).not.toHaveAttribute("data-pulse");
  });
});

describe("Kbd and EmptyState", () => {
  it("draws one chip per key, single symbols larger", () => {
    const { container } = render(<Kbd keys={["Ctrl", ",", "K", "↵", "esc"]} />);
    const chips = Array.from(container.querySelectorAll("kbd"));
    expect(chips.map((k) => k.textContent)).toEqual(["Ctrl", ",", "K", "↵", "esc"]);
    expect(chips.map((k) => k.className.includes("symbol"))).toEqual([false, true, false, true, false]);
    expect(container.firstElementChild).toHaveAttribute("aria-hidden", "true");
  });

  it("offers its action", () => {
    const onClick = vi.fn();
    render(<EmptyState icon={Cloud} title="No secrets yet" description="Add one." action={{ label: "Add Secret", onClick }} />);
    expect(screen.getByRole("heading", { level: 3, name: "No secrets yet" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Add Secret" }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
