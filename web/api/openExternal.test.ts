import { describe, expect, it } from "vitest";
import { openInBrowser } from "../pages/shield/pairing";
import { installBridge } from "../test/bridge";
import addressForms from "../../tests/address_forms.json";
import { isOpenableUrl, openExternal, refusalOf, USER_INFO_REFUSAL } from "./openExternal";

// The same table drives the shell's check, so both read an address alike.
describe("the address forms the page and the shell share", () => {
  it.each(addressForms)("$address is opened: $opened", ({ address, opened, user_info }) => {
    expect(isOpenableUrl(address)).toBe(opened);
    const refusal = refusalOf(address);
    if (opened) return;
    if (user_info) expect(refusal).toBe(USER_INFO_REFUSAL);
    for (const secret of ["hunter2", "evil", address.trim()]) expect(refusal).not.toContain(secret);
  });
});

describe("isOpenableUrl", () => {
  it.each([
    ["https://api.zorv.dev/_wallet/shield/pair?code=A", true],
    ["http://127.0.0.1:47819/_wallet/shield/pair?code=A", true],
    ["http://localhost:8080/x", true],
    ["http://[::1]:8080/x", true],
    ["http://localhost/checkout", true],
    ["https://checkout.example.com/c/1?next=a@b.example", true],
    ["https://checkout.example.com/@user", true],
    ["http://api.zorv.dev/_wallet/shield/pair?code=A", false],
    ["http://127.0.0.1.evil.test/x", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["not an address", false],
    ["https://", false],
    ["https://user:secret@checkout.example.com/c/1", false],
    ["https://user@checkout.example.com/c/1", false],
    ["https://:secret@checkout.example.com/c/1", false],
    ["http://user:pw@127.0.0.1:8080/x", false],
  ])("%s is opened: %s", (address, openable) => {
    expect(isOpenableUrl(address)).toBe(openable);
  });
});

describe("opening an address with user information", () => {
  it.each([
    ["the checkout and mail links", openExternal],
    ["the pairing page", openInBrowser],
  ])("sends nothing to the shell for %s", async (_, open) => {
    const bridge = installBridge({ "plugin:shell|open": () => null });
    expect(await open("https://checkout.example.com@evil.example/c/1")).toBe(false);
    expect(await open("https://user:secret@checkout.example.com/c/1")).toBe(false);
    expect(bridge.callsOf("plugin:shell|open")).toEqual([]);
    expect(await open("https://checkout.example.com/c/1")).toBe(true);
    expect(bridge.callsOf("plugin:shell|open")).toEqual([{ path: "https://checkout.example.com/c/1" }]);
  });
});
