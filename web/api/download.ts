// Downloads the page makes itself: the shell saves them in the Downloads
// folder under a safe name, never over an existing file.
const RELEASE_AFTER_MS = 1000;

/** Offers `text` as a file named `name`; the in-memory file is released once the download has started. */
export function downloadText(name: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
  // WebKit reads the object address after the click has returned.
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_MS);
}
