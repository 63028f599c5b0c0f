import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetMediaQueries } from "./media";

// Lazy routes and state machines settle within a few ticks, but a loaded CI
// machine can stretch that past the default one second.
configure({ asyncUtilTimeout: 5000 });

beforeEach(() => {
  resetMediaQueries();
});

afterEach(() => {
  cleanup();
  delete window.zorv;
  window.localStorage.clear();
  window.sessionStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  window.history.replaceState(null, "", "/");
});
