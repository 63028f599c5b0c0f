import { useRef, useState } from "react";
import { deleteAccount, type AccountDeleted } from "../../api/accountDeletion";
import { messageOr } from "../../api/apiClient";

/** The account deletion panel: its password, its error and the one deletion it may send at a time. */
export function useDeletePanel(username: string, onDeleted: (result: AccountDeleted) => void) {
  const [open, setOpen] = useState(false);
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  // A ref as well as state: a second click in the same frame must not send again.
  const sending = useRef(false);

  const close = () => {
    setOpen(false);
    setPassword("");
    setError(null);
  };

  const submit = async () => {
    if (password === "" || sending.current) return;
    sending.current = true;
    setDeleting(true);
    setError(null);
    try {
      const result = await deleteAccount(username, password);
      onDeleted(result);
    } catch (reason) {
      setError(messageOr(reason, "Delete failed."));
    } finally {
      sending.current = false;
      setDeleting(false);
    }
  };

  return { open, show: () => setOpen(true), close, password, setPassword, error, deleting, submit };
}
