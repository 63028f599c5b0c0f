import { vi } from "vitest";
import { DOWNLOAD_ENDED_EVENT } from "../api/download";
import type { installBridge } from "./bridge";

export interface OfferedFile {
  name: string;
  url: string;
  blob: Blob;
}

/**
 * Catches the files the page offers for download. With `end`, the fake shell
 * reports each download ended that way right after its click; without it,
 * the test reports through `report`.
 */
export function captureDownloads(bridge: ReturnType<typeof installBridge>, end?: "saved" | "failed") {
  const blobs = new Map<string, Blob>();
  const files: OfferedFile[] = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    const url = `blob:zorv://app/${blobs.size + 1}`;
    blobs.set(url, blob as Blob);
    return url;
  });
  const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
  const report = (file: OfferedFile, saved: boolean) => bridge.emit(DOWNLOAD_ENDED_EVENT, { url: file.url, saved });
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    const url = this.getAttribute("href") ?? "";
    const file = { name: this.download, url, blob: blobs.get(url) ?? new Blob() };
    files.push(file);
    if (end) queueMicrotask(() => report(file, end === "saved"));
  });
  return { files, revoked, report };
}
