import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCommandQuery } from "./useCommandQuery";
import { OFFLINE_GRACE_MS, useOnlineStatus } from "./useOnlineStatus";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const after = <T,>(ms: number, settle: () => T) =>
  new Promise<T>((resolve, reject) => setTimeout(() => {
    try {
      resolve(settle());
    } catch (e) {
      reject(e);
    }
  }, ms));

function setVisibility(state: "visible" | "hidden") {
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(state);
  document.dispatchEvent(new Event("visibilitychange"));
}

describe("useCommandQuery", () => {
  it.each([
    { ms: 150, everLoading: false },
    { ms: 250, everLoading: true },
  ])("shows the loading flag only for calls longer than 200 ms ($ms ms)", async ({ ms, everLoading }) => {
    const { result } = renderHook(() => useCommandQuery(() => after(ms, () => "data")));
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(result.current.isLoading).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.isLoading).toBe(everLoading);
    await act(() => vi.advanceTimersByTimeAsync(ms));
    expect(result.current).toMatchObject({ isLoading: false, data: "data", error: null });
  });

  it("keeps the last good data on failure and clears the error on the next success", async () => {
    let answer: () => unknown = () => ({ n: 1 });
    const { result } = renderHook(() => useCommandQuery(async () => answer()));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.data).toEqual({ n: 1 });

    const ipcError = { code: "network_error", message: "Network error: down", fix_command: null };
    answer = () => {
      throw ipcError;
    };
    await act(() => result.current.refetch());
    expect(result.current.data).toEqual({ n: 1 });
    expect(result.current.error).toBe(ipcError);

    answer = () => ({ n: 2 });
    await act(() => result.current.refetch());
    expect(result.current).toMatchObject({ data: { n: 2 }, error: null });
  });

  it.each([
    { thrown: "Command list_refs not found", message: "Command list_refs not found" },
    { thrown: new SyntaxError("Unexpected token"), message: "SyntaxError: Unexpected token" },
  ])("turns a rejection without code into code unknown ($message)", async ({ thrown, message }) => {
    const { result } = renderHook(() => useCommandQuery(() => Promise.reject(thrown)));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.error).toEqual({ code: "unknown", message });
  });

  it.each([
    { order: "the newer answers first", delays: [300, 50], shownMidway: "answer 2" },
    { order: "the older answers while the newer is still out", delays: [50, 300], shownMidway: undefined },
  ])("never lets an older load overwrite a newer one ($order)", async ({ delays, shownMidway }) => {
    let call = 0;
    const { result } = renderHook(() =>
      useCommandQuery(() => {
        const n = ++call;
        return after(delays[n - 1] ?? 0, () => `answer ${n}`);
      }),
    );
    await act(async () => {
      void result.current.refetch();
    });
    await act(() => vi.advanceTimersByTimeAsync(60));
    expect(result.current.data).toBe(shownMidway);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(result.current.data).toBe("answer 2");
  });

  it("reloads each time the page turns visible again", async () => {
    const fetcher = vi.fn(async () => "x");
    renderHook(() => useCommandQuery(fetcher));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fetcher).toHaveBeenCalledTimes(1);
    act(() => setVisibility("visible"));
    expect(fetcher).toHaveBeenCalledTimes(1);
    act(() => setVisibility("hidden"));
    act(() => setVisibility("visible"));
    act(() => setVisibility("hidden"));
    act(() => setVisibility("visible"));
    expect(fetcher).toHaveBeenCalledTimes(3);
  });

  it("calls the latest fetch function without starting a call by itself", async () => {
    const first = vi.fn(async () => "first");
    const second = vi.fn(async () => "second");
    const { result, rerender } = renderHook(({ f }) => useCommandQuery(f), { initialProps: { f: first } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    rerender({ f: second });
    expect(second).not.toHaveBeenCalled();
    await act(() => result.current.refetch());
    expect(result.current.data).toBe("second");
  });

  it("sets nothing once unmounted", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const settle = vi.fn(() => "late");
    const { result, unmount } = renderHook(() => useCommandQuery(() => after(500, settle)));
    unmount();
    await vi.advanceTimersByTimeAsync(600);
    expect(settle).toHaveBeenCalled();
    expect(result.current.data).toBeUndefined();
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("useOnlineStatus", () => {
  function setOnline(online: boolean) {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
    window.dispatchEvent(new Event(online ? "online" : "offline"));
  }

  it("ignores drops shorter than three seconds and recovers at once", () => {
    const { result } = renderHook(() => useOnlineStatus());
    expect(result.current.isOnline).toBe(true);
    act(() => setOnline(false));
    act(() => vi.advanceTimersByTime(2000));
    act(() => setOnline(true));
    act(() => vi.advanceTimersByTime(OFFLINE_GRACE_MS));
    expect(result.current.isOnline).toBe(true);

    act(() => setOnline(false));
    act(() => vi.advanceTimersByTime(OFFLINE_GRACE_MS));
    expect(result.current.isOnline).toBe(false);
    act(() => setOnline(true));
    expect(result.current.isOnline).toBe(true);
  });
});
