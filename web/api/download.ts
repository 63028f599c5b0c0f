// Downloads the page makes itself: the shell saves them in the Downloads
// folder under a safe name, never over an existing file, and reports how
// each one ended, named by the object address the page handed it.
export const DOWNLOAD_ENDED_EVENT = "download-ended";

/** Time after which a download the shell never reported counts as failed. */
export const DOWNLOAD_WAIT_MS = 30_000;

/** Outside the desktop app the browser saves the file and tells the page nothing. */
const BROWSER_RELEASE_MS = 1000;

export const DOWNLOAD_FAILED = "The file could not be saved";

function startDownload(url: string, name: string): void {
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
}

/**
 * Offers `text` as a file named `name`. Resolves once the shell reports the
 * file complete; rejects with an `Error` when it reports a failure, or says
 * nothing within `DOWNLOAD_WAIT_MS`. The in-memory file lives until then,
 * since WebKit reads it while the download runs.
 */
export function downloadText(name: string, text: string, type: string): Promise<void> {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const bridge = window.zorv;
  if (!bridge) {
    startDownload(url, name);
    setTimeout(() => URL.revokeObjectURL(url), BROWSER_RELEASE_MS);
    return Promise.resolve();
  }
  return new Promise<void>((resolve, reject) => {
    const settle = (saved: boolean) => {
      clearTimeout(timer);
      stop();
      URL.revokeObjectURL(url);
      if (saved) resolve();
      else reject(new Error(DOWNLOAD_FAILED));
    };
    const stop = bridge.listen(DOWNLOAD_ENDED_EVENT, (payload) => {
      const end = payload as { url?: unknown; saved?: unknown } | null;
      if (typeof end === "object" && end !== null && end.url === url) settle(end.saved === true);
    });
    const timer = setTimeout(() => settle(false), DOWNLOAD_WAIT_MS);
    startDownload(url, name);
  });
}
