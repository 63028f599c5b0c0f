import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installBridge } from "../../test/bridge";
import { MailBody } from "./MailInbox";

describe("MailBody links", () => {
  it("leaves addresses with user information as text and hands only clean ones to the shell", async () => {
    const bridge = installBridge({ "plugin:shell|open": () => null });
    render(
      <MailBody
        text={
          "Pay https://user:secret@pay.example/a or https://pay.example@evil.example/b " +
          "or https://:pw@pay.example/c or https://\\user:pw@evil.example/e or https:///user@evil.example/f, " +
          "then https://pay.example/d"
        }
      />,
    );
    const body = screen.getByTestId("mail-body");
    const links = within(body).getAllByRole("link");
    expect(links.map((link) => link.getAttribute("href"))).toEqual(["https://pay.example/d"]);
    expect(body).toHaveTextContent("https://pay.example@evil.example/b");
    expect(body).toHaveTextContent("https://\\user:pw@evil.example/e");
    await userEvent.setup().click(links[0]);
    expect(bridge.callsOf("plugin:shell|open")).toEqual([{ path: "https://pay.example/d" }]);
  });
});

describe("MailBody long words", () => {
  // Without break opportunities the webview breaks a very long word in time
  // that grows with the square of its length.
  it("gives a long word break opportunities and keeps its text whole", () => {
    const word = "a".repeat(10_000);
    render(<MailBody text={`Token: ${word} and https://example.com/${word}`} />);
    const body = screen.getByTestId("mail-body");
    expect(body.textContent).toBe(`Token: ${word} and https://example.com/${word}`);
    expect(body.querySelectorAll("wbr").length).toBeGreaterThan(1_000);
    expect(within(body).getByRole("link").querySelectorAll("wbr").length).toBeGreaterThan(500);
  });

  it("leaves ordinary words as they are", () => {
    render(<MailBody text={`Hello ${"internationalization ".repeat(50)}and ${"b".repeat(256)}`} />);
    expect(screen.getByTestId("mail-body").querySelector("wbr")).toBeNull();
  });
});
