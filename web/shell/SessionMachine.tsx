import { createActorContext } from "@xstate/react";
import { useCallback } from "react";
import { useToast } from "../ui/Toast";
import { appMachine, type AppStateValue } from "./appMachine";

/** The session machine's provider and hooks for the whole page. */
export const SessionMachine = createActorContext(appMachine);

export const useAppStateValue = () => SessionMachine.useSelector((snapshot) => snapshot.value as AppStateValue);
export const useSession = () => SessionMachine.useSelector((snapshot) => snapshot.context.session);
export const useRefsCount = () => SessionMachine.useSelector((snapshot) => snapshot.context.refs.length);
export const useSessionSend = () => SessionMachine.useActorRef().send;

/**
 * Leaves the shell for the sign-in screen. `notice`, when given, says what
 * went wrong on the way out (a stored session that could not be removed may
 * sign the user in again on the next start), so it stays on screen a while.
 */
export function useSignOut() {
  const send = useSessionSend();
  const { toast } = useToast();
  return useCallback(
    (notice: string | null = null) => {
      if (notice) toast("error", notice, 6000);
      send({ type: "LOGOUT" });
    },
    [send, toast],
  );
}
