import { render } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { App } from "./App";

it("tells the shell it is ready once mounted", () => {
  const ready = vi.fn();
  window.zorv = { invoke: vi.fn(), listen: vi.fn(() => () => {}), ready };
  render(<App />);
  expect(ready).toHaveBeenCalledTimes(1);
  delete window.zorv;
});
