import { ipc } from "../../api/apiClient";

/** Asks the shell for one folder; null when the user cancels. */
export async function pickFolder(title: string): Promise<string | null> {
  const chosen = await ipc<unknown>("plugin:dialog|open", { options: { directory: true, multiple: false, title } });
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}
