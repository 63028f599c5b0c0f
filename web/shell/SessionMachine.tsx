import { createActorContext } from "@xstate/react";
import { appMachine, type AppStateValue } from "./appMachine";

/** The session machine's provider and hooks for the whole page. */
export const SessionMachine = createActorContext(appMachine);

export const useAppStateValue = () => SessionMachine.useSelector((snapshot) => snapshot.value as AppStateValue);
export const useSession = () => SessionMachine.useSelector((snapshot) => snapshot.context.session);
export const useRefsCount = () => SessionMachine.useSelector((snapshot) => snapshot.context.refs.length);
export const useSessionSend = () => SessionMachine.useActorRef().send;
