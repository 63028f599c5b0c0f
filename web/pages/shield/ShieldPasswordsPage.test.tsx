import { randomBytes } from "node:crypto";
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { clearTokenCache } from "../../api/apiClient";
import { installBridge, SESSION } from "../../test/bridge";
import { REDUCED_MOTION, setMediaQuery } from "../../test/media";
import { renderInApp } from "../../test/render";
import { encryptCredential, fakeShield, wrapFor } from "./fakeShield";
import ShieldPasswordsPage from "./ShieldPasswordsPage";

// Every unlock runs 600,000 PBKDF2 rounds in the page: the flows that need
// one share it, and a loaded machine gets time.
const SLOW = { timeout: 120_000 };
const PASSWORD = "correct horse battery staple";
const HIDDEN = "••••••••••••";
const REVEAL_MS = 30_000;

let masterKey: Buffer;
let wrapped: { wrapped_key: string; wrap_iv: string };

beforeAll(() => {
  masterKey = randomBytes(32);
  wrapped = wrapFor(PASSWORD, masterKey);
}, SLOW.timeout);

beforeEach(() => {
  clearTokenCache();
  setMediaQuery(REDUCED_MOTION, true);
  installBridge({ get_session: () => SESSION });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function setup() {
  const service = fakeShield();
  service.state.wrapped = wrapped;
  service.addCredential("github.com", encryptCredential(masterKey, "github.com", "octo", "gh-pass-1"));
  service.addCredential("Mail.example.org", encryptCredential(masterKey, "Mail.example.org", "me@example.org", "mail pass ✓"));
  service.addCredential("github.com", encryptCredential(masterKey, "github.com", "octo", "gh-pass-1"));
  service.addCredential("evil.example", encryptCredential(masterKey, "evil.example", "x", "y", "other.example"));
  return service;
}

function renderPage() {
  const user = userEvent.setup({
    advanceTimers: (ms) => {
      if (vi.isFakeTimers()) vi.advanceTimersByTime(ms);
    },
  });
  const view = renderInApp(<ShieldPasswordsPage />, "/shield-passwords");
  return { user, view };
}

const rows = (domain: string) => [...document.querySelectorAll<HTMLTableRowElement>(`tr[data-domain="${domain}"]`)];
const cells = (row: HTMLTableRowElement) => [...row.cells].slice(0, 3).map((cell) => cell.textContent);
const passwordField = () => screen.getByPlaceholderText("Vault password");

/**
 * Fake timers whose clock moves only when the test moves it: however long an
 * unlock takes on a busy machine, a reveal's 30 s are counted from the test's
 * own steps. Timers already due (the testing library's zero-delay waits among
 * them) still run, so waiting for the page does not stall.
 */
function stillClock() {
  vi.useFakeTimers({ shouldAdvanceTime: false, toFake: ["setTimeout", "clearTimeout", "Date"] });
  const due = setInterval(() => {
    if (vi.isFakeTimers()) vi.advanceTimersByTime(0);
  }, 5);
  onTestFinished(() => clearInterval(due));
}

/** The page with its list loaded and the password asked for by a row's Reveal. */
async function askedForPassword() {
  const service = setup();
  const { user } = renderPage();
  await waitFor(() => expect(rows("github.com")).toHaveLength(2));
  await user.click(within(rows("github.com")[0]).getByText("Reveal"));
  return { service, user };
}

describe("ShieldPasswordsPage", () => {
  it("lists the saved domains with nothing in clear, and the search narrows them ignoring case", async () => {
    setup();
    const { user } = renderPage();
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await waitFor(() => expect(rows("github.com")).toHaveLength(2));
    expect(cells(rows("Mail.example.org")[0])).toEqual(["Mail.example.org", "—", HIDDEN]);
    expect(rows("Mail.example.org")[0].cells[3]).toHaveTextContent("Just now");

    await user.type(screen.getByPlaceholderText("Search by domain..."), "MAIL.ex");
    expect(document.querySelectorAll("tbody tr")).toHaveLength(1);
    await user.type(screen.getByPlaceholderText("Search by domain..."), "zzz");
    expect(screen.getByText("No saved passwords")).toBeInTheDocument();
  });

  it(
    "unlocks once with the account password, reveals rows that hide after 30 s, and asks again on a new visit",
    async () => {
      stillClock();
      const service = setup();
      const { user, view } = renderPage();
      await waitFor(() => expect(rows("github.com")).toHaveLength(2));

      await user.click(within(rows("github.com")[0]).getByText("Reveal"));
      expect(screen.getByRole("dialog")).toHaveTextContent("Your vault password is needed to decrypt credentials.");
      expect(passwordField()).toHaveFocus();
      expect(screen.getByText("Decrypt")).toBeDisabled();

      await user.type(passwordField(), "not the password");
      await user.click(screen.getByText("Decrypt"));
      expect(await screen.findByText("Wrong password or key derivation failed", {}, SLOW)).toBeInTheDocument();
      expect(screen.getByRole("dialog")).toBeInTheDocument();
      expect(passwordField()).toHaveValue("not the password");
      expect(cells(rows("github.com")[0])).toEqual(["github.com", "—", HIDDEN]);

      await user.clear(passwordField());
      await user.type(passwordField(), PASSWORD);
      await user.click(screen.getByText("Decrypt"));
      await waitFor(() => expect(cells(rows("github.com")[0])).toEqual(["github.com", "octo", "gh-pass-1"]), SLOW);
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
      // Two rows of one domain share what is revealed.
      expect(cells(rows("github.com")[1])).toEqual(["github.com", "octo", "gh-pass-1"]);
      expect(within(rows("github.com")[0]).getByText("Hide")).toBeInTheDocument();
      expect(service.sentTo("POST", "/_wallet/shield/pre-login").map((r) => r.body)).toEqual([
        { username: "alice" },
        { username: "alice" },
      ]);

      // The key is kept: the next reveal asks for nothing, and a credential
      // sealed for another domain is refused.
      await user.click(within(rows("Mail.example.org")[0]).getByText("Reveal"));
      await waitFor(() => expect(cells(rows("Mail.example.org")[0])).toEqual(["Mail.example.org", "me@example.org", "mail pass ✓"]));
      await user.click(within(rows("evil.example")[0]).getByText("Reveal"));
      expect(await screen.findByRole("alert")).toHaveTextContent("Failed to decrypt credential for evil.example");
      expect(cells(rows("evil.example")[0])).toEqual(["evil.example", "—", HIDDEN]);
      expect(service.sentTo("GET", "/_wallet/shield-key")).toHaveLength(2);

      // Hide and reveal again: the second reveal stays its own full 30 s.
      act(() => vi.advanceTimersByTime(10_000));
      await user.click(within(rows("github.com")[0]).getByText("Hide"));
      expect(cells(rows("github.com")[0])[2]).toBe(HIDDEN);
      await user.click(within(rows("github.com")[0]).getByText("Reveal"));
      await waitFor(() => expect(cells(rows("github.com")[0])[2]).toBe("gh-pass-1"));
      act(() => vi.advanceTimersByTime(REVEAL_MS - 1));
      expect(cells(rows("github.com")[0])[2]).toBe("gh-pass-1");
      act(() => vi.advanceTimersByTime(1));
      expect(cells(rows("github.com")[0])[2]).toBe(HIDDEN);

      // Nothing the page sent holds the password.
      expect(JSON.stringify(service.state.sent)).not.toContain(PASSWORD);

      view.unmount();
      renderPage();
      await waitFor(() => expect(rows("github.com")).toHaveLength(2));
      await user.click(within(rows("github.com")[0]).getByText("Reveal"));
      expect(passwordField()).toHaveValue("");
    },
    SLOW.timeout,
  );

  it(
    "runs one unlock at a time: a second Decrypt waits, and the reveal keeps its key",
    async () => {
      const { service, user } = await askedForPassword();
      await user.type(passwordField(), PASSWORD);
      await user.click(screen.getByText("Decrypt"));
      expect(screen.getByText("Decrypt")).toBeDisabled();
      // Enter in the field reaches the handler past the disabled button.
      passwordField().focus();
      await user.keyboard("{Enter}");

      await waitFor(() => expect(cells(rows("github.com")[0])).toEqual(["github.com", "octo", "gh-pass-1"]), SLOW);
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
      expect(service.sentTo("POST", "/_wallet/shield/pre-login")).toHaveLength(1);
      expect(service.sentTo("GET", "/_wallet/shield-key")).toHaveLength(1);
    },
    SLOW.timeout,
  );

  it(
    "submits an empty password with Enter and fails; Cancel forgets what was typed",
    async () => {
      const { service, user } = await askedForPassword();
      await user.keyboard("{Enter}");
      expect(await screen.findByText("Wrong password or key derivation failed", {}, SLOW)).toBeInTheDocument();
      expect(service.sentTo("GET", "/_wallet/shield-key")).toHaveLength(1);

      await user.type(passwordField(), "half typed");
      await user.click(screen.getByText("Cancel"));
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
      await user.click(within(rows("github.com")[0]).getByText("Reveal"));
      expect(passwordField()).toHaveValue("");
    },
    SLOW.timeout,
  );

  it(
    "keeps no key from an unlock that finishes after Cancel",
    async () => {
      const { user } = await askedForPassword();
      await user.type(passwordField(), PASSWORD);
      await user.click(screen.getByText("Decrypt"));
      await user.click(screen.getByText("Cancel"));

      await user.click(within(rows("Mail.example.org")[0]).getByText("Reveal"));
      await user.type(passwordField(), PASSWORD);
      // Decrypt waits while the cancelled unlock still runs.
      await waitFor(() => expect(screen.getByText("Decrypt")).toBeEnabled(), SLOW);
      expect(screen.getByRole("dialog")).toBeInTheDocument();
      expect(cells(rows("Mail.example.org")[0])[2]).toBe(HIDDEN);
      expect(cells(rows("github.com")[0])[2]).toBe(HIDDEN);
    },
    SLOW.timeout,
  );

  it("deletes a credential only after the in-page confirmation, and keeps the row when the deletion fails", async () => {
    const service = setup();
    const { user } = renderPage();
    await waitFor(() => expect(rows("Mail.example.org")).toHaveLength(1));

    await user.click(within(rows("Mail.example.org")[0]).getByText("Delete"));
    expect(screen.getByText("Delete credential for Mail.example.org?")).toBeInTheDocument();
    await user.click(screen.getByText("Cancel"));
    await waitFor(() => expect(screen.queryByText("Delete credential for Mail.example.org?")).not.toBeInTheDocument());
    expect(service.sentTo("DELETE", "/_wallet/shield/credential/Mail.example.org")).toHaveLength(0);

    service.state.failing.add("DELETE /_wallet/shield/credential/Mail.example.org");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await user.click(within(rows("Mail.example.org")[0]).getByText("Delete"));
    await user.click(within(screen.getByRole("dialog")).getByText("Delete"));
    await waitFor(() => expect(logged).toHaveBeenCalled());
    expect(rows("Mail.example.org")).toHaveLength(1);

    service.state.failing.clear();
    await user.click(within(rows("Mail.example.org")[0]).getByText("Delete"));
    await user.click(within(screen.getByRole("dialog")).getByText("Delete"));
    await waitFor(() => expect(rows("Mail.example.org")).toHaveLength(0));
    expect(rows("github.com")).toHaveLength(2);
    expect(service.sentTo("GET", "/_wallet/shield/credentials")).toHaveLength(2);
  });

  it("keeps the list as it was when loading fails", async () => {
    const service = setup();
    service.state.failing.add("GET /_wallet/shield/credentials");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    renderPage();
    expect(await screen.findByText("No saved passwords")).toBeInTheDocument();
    expect(logged).toHaveBeenCalledWith("[Shield] handled", expect.objectContaining({ code: "unavailable" }));
  });
});
