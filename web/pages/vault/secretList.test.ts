import { describe, expect, it } from "vitest";
import { vaultSecret as secret } from "./fixtures";
import { groupSecrets, navigationTarget, type NavigationKey } from "./secretList";
import { typeBadgeText, typeBadgeVariant } from "./records";


describe("groupSecrets", () => {
  it("sorts each group and puts enabled names before disabled ones", () => {
    const groups = groupSecrets([secret("beta"), secret("aardvark", { enabled: false }), secret("alpha")]);
    expect(groups.enabled.map((s) => s.ref_name)).toEqual(["alpha", "beta"]);
    expect(groups.disabled.map((s) => s.ref_name)).toEqual(["aardvark"]);
    expect(groups.order).toEqual(["alpha", "beta", "aardvark"]);
  });
});

describe("navigationTarget", () => {
  const order = ["a", "b", "c"];
  it.each<[string | null, NavigationKey, string]>([
    ["a", "ArrowDown", "b"],
    ["c", "ArrowDown", "a"],
    ["b", "ArrowUp", "a"],
    ["a", "ArrowUp", "c"],
    [null, "ArrowDown", "a"],
    [null, "ArrowUp", "c"],
    ["gone", "ArrowDown", "a"],
    ["gone", "ArrowUp", "c"],
    ["a", "Home", "a"],
    ["c", "End", "c"],
    ["b", "Home", "a"],
    ["b", "End", "c"],
  ])("from %s, %s goes to %s", (selected, key, target) => {
    expect(navigationTarget(order, selected, key)).toBe(target);
  });

  it("goes nowhere without rows", () => {
    expect(navigationTarget([], "a", "ArrowDown")).toBeNull();
  });
});

describe("type badge", () => {
  it.each([
    ["api_key", "api key", "default"],
    ["oauth_token", "oauth token", "warning"],
    ["connection_string", "connection string", "success"],
    ["dsn", "dsn", "error"],
    ["custom", "custom", "default"],
    ["a_b_c", "a b_c", "default"],
    ["constructor", "constructor", "default"],
  ])("%s reads %j in the %s variant", (type, text, variant) => {
    expect(typeBadgeText(type)).toBe(text);
    expect(typeBadgeVariant(type)).toBe(variant);
  });
});
