import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../test/bridge";
import { captureDownloads } from "../test/downloads";
import { DOWNLOAD_ENDED_EVENT, DOWNLOAD_FAILED, DOWNLOAD_WAIT_MS, downloadText } from "./download";

afterEach(() => vi.useRealTimers());

/** Settles to what the promise ended with, without waiting for it. */
function outcome(promise: Promise<void>) {
  const seen: { value: "pending" | "saved" | Error } = { value: "pending" };
  promise.then(
    () => (seen.value = "saved"),
    (error: Error) => (seen.value = error),
  );
  return seen;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("downloadText in the desktop app", () => {
  it.each([
    [true, "saved"],
    [false, new Error(DOWNLOAD_FAILED)],
  ])("with the file saved %s, ends %s and only then releases the object address", async (saved, ended) => {
    const bridge = installBridge();
    const offered = captureDownloads(bridge);
    const done = outcome(downloadText("a.json", "{}", "application/json"));
    expect(offered.files.map((file) => file.name)).toEqual(["a.json"]);
    await flush();
    expect(done.value).toBe("pending");
    expect(offered.revoked).not.toHaveBeenCalled();
    offered.report(offered.files[0], saved);
    await flush();
    expect(done.value).toEqual(ended);
    expect(offered.revoked).toHaveBeenCalledWith(offered.files[0].url);
  });

  it("tells two downloads apart by their addresses, whatever order they end in", async () => {
    const bridge = installBridge();
    const offered = captureDownloads(bridge);
    const first = outcome(downloadText("same.json", "1", "application/json"));
    const second = outcome(downloadText("same.json", "2", "application/json"));
    const [one, two] = offered.files;
    expect(one.url).not.toBe(two.url);
    bridge.emit(DOWNLOAD_ENDED_EVENT, null);
    bridge.emit(DOWNLOAD_ENDED_EVENT, { url: "blob:zorv://app/other", saved: true });
    offered.report(two, true);
    await flush();
    expect([first.value, second.value]).toEqual(["pending", "saved"]);
    offered.report(one, false);
    offered.report(one, true);
    await flush();
    expect(first.value).toEqual(new Error(DOWNLOAD_FAILED));
    expect(offered.revoked.mock.calls).toEqual([[two.url], [one.url]]);
  });

  it("counts a download the shell never reports as failed, after a bound", async () => {
    vi.useFakeTimers();
    const bridge = installBridge();
    const offered = captureDownloads(bridge);
    const done = outcome(downloadText("a.txt", "x", "text/plain"));
    await vi.advanceTimersByTimeAsync(DOWNLOAD_WAIT_MS - 1);
    expect(done.value).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(done.value).toEqual(new Error(DOWNLOAD_FAILED));
    expect(offered.revoked).toHaveBeenCalledTimes(1);
    offered.report(offered.files[0], true);
    expect(done.value).toEqual(new Error(DOWNLOAD_FAILED));
  });
});

describe("downloadText outside the desktop app", () => {
  it("hands the file to the browser, which reports nothing, and releases it a moment later", async () => {
    vi.useFakeTimers();
    const offered = captureDownloads(installBridge());
    delete window.zorv;
    await expect(downloadText("a.txt", "x", "text/plain")).resolves.toBeUndefined();
    expect(offered.files.map((file) => file.name)).toEqual(["a.txt"]);
    expect(offered.revoked).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(offered.revoked).toHaveBeenCalledTimes(1);
  });
});
