import { render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter, useLocation } from "react-router";
import type { ActorRefFrom } from "xstate";
import type { appMachine } from "../shell/appMachine";
import { AppProviders } from "../shell/AppProviders";
import { SessionMachine } from "../shell/SessionMachine";

type AppActor = ActorRefFrom<typeof appMachine>;

/** Renders a part of the shell under the real providers, at a path, and hands back the machine. */
export function renderInApp(ui: ReactElement, path = "/vault") {
  const holder: { actor?: AppActor } = {};
  function Probe() {
    holder.actor = SessionMachine.useActorRef();
    const location = useLocation();
    return <output data-testid="location">{location.pathname}</output>;
  }
  const result = render(
    <AppProviders>
      <MemoryRouter initialEntries={[path]}>
        <Probe />
        {ui}
      </MemoryRouter>
    </AppProviders>,
  );
  return { ...result, actor: () => holder.actor!, location: () => screen.getByTestId("location").textContent };
}
