import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetMediaQueries } from "./media";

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
