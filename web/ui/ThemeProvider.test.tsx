import { act, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DARK_SCHEME, setMediaQuery } from "../test/media";
import { THEME_STORAGE_KEY, ThemeProvider, useTheme, type ThemeChoice } from "./ThemeProvider";

let meta: HTMLMetaElement;
beforeEach(() => {
  meta = document.createElement("meta");
  meta.name = "theme-color";
  meta.content = "#06080c";
  document.head.appendChild(meta);
});
afterEach(() => meta.remove());

const mount = (defaultTheme?: ThemeChoice) =>
  renderHook(() => useTheme(), {
    wrapper: ({ children }: { children: ReactNode }) => <ThemeProvider defaultTheme={defaultTheme}>{children}</ThemeProvider>,
  });
const attr = () => document.documentElement.getAttribute("data-theme");

describe("ThemeProvider", () => {
  it.each([
    { stored: null, theme: "dark", resolved: "dark" },
    { stored: "LIGHT", theme: "dark", resolved: "dark" },
    { stored: "light", theme: "light", resolved: "light" },
    { stored: "system", theme: "system", resolved: "light" },
  ])("starts from stored $stored", ({ stored, theme, resolved }) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    const { result } = mount();
    expect(result.current.theme).toBe(theme);
    expect(result.current.resolved).toBe(resolved);
    expect(attr()).toBe(resolved === "light" ? "light" : null);
    expect(meta.content).toBe(resolved === "light" ? "#fafafa" : "#0a0a0f");
  });

  it("prefers the given default over the stored choice", () => {
    localStorage.setItem(THEME_STORAGE_KEY, "dark");
    expect(mount("light").result.current.theme).toBe("light");
  });

  it("stores and applies a new choice, which the next start picks up", () => {
    const first = mount();
    act(() => first.result.current.setTheme("light"));
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("light");
    expect(attr()).toBe("light");
    expect(meta.content).toBe("#fafafa");
    first.unmount();
    expect(mount().result.current.resolved).toBe("light");
  });

  it.each(["", "Light", "blue"])("ignores the invalid choice '%s'", (value) => {
    const { result } = mount();
    act(() => result.current.setTheme(value));
    expect(result.current.theme).toBe("dark");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBeNull();
  });

  it("follows the system appearance while the choice is system", () => {
    setMediaQuery(DARK_SCHEME, true);
    const { result } = mount("system");
    expect(result.current.resolved).toBe("dark");
    act(() => setMediaQuery(DARK_SCHEME, false));
    expect(result.current.resolved).toBe("light");
    expect(attr()).toBe("light");
    act(() => result.current.setTheme("dark"));
    act(() => setMediaQuery(DARK_SCHEME, false));
    expect(result.current.resolved).toBe("dark");
  });

  it("changes only the attribute when there is no theme-color meta", () => {
    meta.remove();
    const { result } = mount();
    act(() => result.current.setTheme("light"));
    expect(attr()).toBe("light");
  });

  it("starts dark and still switches when the storage throws on every use", () => {
    const refuse = () => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    };
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
    const { result } = mount();
    expect(result.current.theme).toBe("dark");
    act(() => result.current.setTheme("light"));
    expect(result.current.theme).toBe("light");
    expect(attr()).toBe("light");
  });

  it("renders its children", () => {
    const { getByText } = render(
      <ThemeProvider>
        <p>inside</p>
      </ThemeProvider>,
    );
    expect(getByText("inside")).toBeInTheDocument();
  });
});
