"""Mail, as a user meets it in the real app against the fake service: aliases
made, paused, resumed and deleted, one by one and two at a time; settings that
survive a restart; a delivered message read as text with its link handed to
the browser; an export saved to Downloads; and "Delete All".

With ZORV_SCREENSHOTS=1 it keeps pictures of the three tabs in
ZORV_SCREENSHOTS_DIR (default: the run's artifacts folder).
"""

import datetime
import json
import time
import uuid

from account_steps import AccountSteps
from desktop_steps import capture_window
from screen_steps import xpath_literal
from zorv_e2e import E2EError, ZorvTestCase, call_service, wait_until

# From the click on a megabyte's message to a bridge call answered after its
# text is in the window: well over ten times what a busy 4-processor machine
# takes (the benchmark src/shell/bench/mail_layout_bench.py prints figures).
ANSWER_BOUND = 60.0

ARROW_LEFT = "\ue012"
TAB = "\ue004"


def card(label):
    return f'//li[@data-alias={xpath_literal(label)}]'


class MailTest(AccountSteps, ZorvTestCase):
    start_app = False

    def setUp(self):
        super().setUp()
        self.app.use_fake_browser()
        self.app.start()

    def test_aliases_settings_inbox_export_and_delete_all(self):
        self.sign_up(f"mail_{uuid.uuid4().hex[:10]}")
        self.open_mail()
        self.see("Your inbox is empty")
        self.open_tab("Settings")
        self.see("Create your first alias to configure mail settings.")

        self.open_tab("Aliases")
        self.see("No aliases yet")
        for label, domain in (("Shop", "shop.example"), ("News", "news.example"), ("Bank", ""),
                              ("Old forum", ""), ("Old game", "")):
            self.create_alias(label, domain)
        self.assertEqual([a["label"] for a in self.service_aliases()],
                         ["Shop", "News", "Bank", "Old forum", "Old game"])
        self.assertEqual(self.service_aliases()[0]["domain"], "shop.example")
        self.assertIsNone(self.service_aliases()[2]["domain"])

        self.toggle_alias("Shop", "Disable", expect_toast="Shop disabled")
        self.assertEqual(self.alias_named("Shop")["status"], "disabled")
        self.toggle_alias("Shop", "Enable", expect_toast="Shop enabled")
        self.assertEqual(self.alias_named("Shop")["status"], "active")
        self.delete_alias("Bank")
        self.bulk_delete(["Old forum", "Old game"])
        self.assertEqual([a["label"] for a in self.service_aliases()], ["Shop", "News"])

        self.open_tab("Settings")
        self.set_forwarding("me@home.example")
        self.lower_threshold_by_keyboard(times=2)
        self.assertEqual(self.service("GET", "/_wallet/mail/settings")["spam_threshold"], 3)

        self.app.restart()
        self.open_mail()
        self.open_tab("Settings")
        wait_until(lambda: self.app.execute(
            "return document.querySelector('input[aria-label=\"Forward to\"]')?.value") == "me@home.example",
            message="the saved forwarding address")
        self.see("Spam threshold: 3/10")

        shop = self.alias_named("Shop")["alias_address"]
        news = self.alias_named("News")["alias_address"]
        self.deliver(shop, "Deals <deals@shop.example>", "Your weekly deals",
                     '<p>Hello &amp; welcome</p><script>document.title="pwned"</script>'
                     '<img src=x onerror="document.title=\'pwned\'">'
                     '<a href="https://shop.example/deal?id=7">See the deal</a>',
                     snippet="Hello & welcome")
        for day in (0, 1, 3):
            self.deliver(news, "Daily <daily@news.example>", f"News digest {day}", "Today's news",
                         age_seconds=day * 86400 + 600)
        for n in range(3):
            self.deliver(news, f"spam{n}@spam.test", f"You won {n}", "Click", spam_score=9.5, age_seconds=1200)

        self.open_tab("Inbox")
        self.see("Your inbox is empty")
        self.app.navigate("location.reload()")
        self.open_mail()
        self.see("News — possible breach detected. 3 spam blocked in 24h.")
        self.open_tab("Aliases")
        self.app.find('[data-testid="sparkline"][title="Last 7 days: 0, 0, 0, 1, 0, 1, 4 emails"]')
        self.screenshot("screenshot-mail-aliases-dark.png")

        self.open_tab("Inbox")
        self.open_message("Your weekly deals")
        self.assertEqual(self.snippet_seen_beside("Your weekly deals"), "Hello & welcome")
        # Only the narrow layout hides them (the build writes the query in range form).
        hiding = self.widths_hiding_snippets()
        self.assertEqual(len(hiding), 1, hiding)
        self.assertRegex(hiding[0], r"^\((max-width: |width <= )699px\)$")
        self.app.find('[data-testid="mail-body"]')
        wait_until(lambda: self.body_text() == "Hello & welcome\n\nSee the deal (https://shop.example/deal?id=7)",
                   message="the body as text")
        self.assertEqual(self.app.execute(
            "return document.querySelectorAll('[data-testid=\"mail-body\"] *:not(a)').length"), 0)
        self.assertNotEqual(self.app.execute("return document.title"), "pwned")
        self.see("← Back to Shop inbox")
        self.screenshot("screenshot-mail-inbox-dark.png")
        self.click_xpath('//*[@data-testid="mail-body"]//a')
        wait_until(lambda: "https://shop.example/deal?id=7)" in self.app.opened_urls(),
                   message="the link in the browser")
        self.assertEqual(self.app.execute("return location.origin"), "zorv://app")

        self.open_tab("Settings")
        self.assertEqual(self.threshold_slider_as_drawn(), {"track": (120, 4), "thumb": (16, 16), "thumb_round": True})
        self.screenshot("screenshot-mail-settings-dark.png")
        name = f"zorv-mail-export-{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d}.json"
        with self.app.saved_download(name) as saved:
            self.click_button("Export")
        self.see("Exported 7 emails")
        exported = json.loads(saved.path.read_text())
        self.assertEqual(len(exported), 7)
        self.assertEqual(exported[-1]["subject"], "Your weekly deals")
        self.assertNotIn("body", exported[-1])

        self.click_button("Delete All")
        self.see("Delete ALL aliases? This removes every alias permanently. This cannot be undone.")
        self.confirm("Delete")
        self.see("All aliases deleted")
        self.assertEqual(self.service_aliases(), [])
        self.open_tab("Aliases")
        self.see("No aliases yet")
        self.see("0 emails · 0 aliases")

    def test_an_export_that_cannot_be_saved_says_it_failed(self):
        # A file where the Downloads folder should be: nothing can be saved.
        self.app.downloads_dir.write_text("not a folder")
        self.sign_up(f"mail_{uuid.uuid4().hex[:10]}")
        self.open_mail()
        self.open_tab("Aliases")
        self.create_alias("Shop", "")
        self.open_tab("Settings")
        self.click_button("Export")
        self.see("Failed to export")
        self.assertNotIn("Exported", self.app.execute("return document.body.innerText"))
        self.assertEqual(self.app.downloads_dir.read_text(), "not a folder")

    def test_a_megabyte_of_hostile_mail_leaves_the_app_answering(self):
        self.sign_up(f"mail_{uuid.uuid4().hex[:10]}")
        alias = self.service("POST", "/_wallet/mail/aliases", {"label": "Shop"})
        line = "Dear friend, here is the news of the week, as I promised in my letter."
        bodies = {
            # Unclosed link tags: the body's text conversion once took minutes on far less.
            "Unclosed links": '<a href=""' * (1024 * 1024 // 10),
            # Ninety thousand addresses: laying them all out as links froze the window.
            "Addresses": "http://a.io " * (1024 * 1024 // 12),
            # Lines of words in paragraphs: laid out as pre-wrap, it held the window for seconds.
            "Long letter": "\n\n".join(["\n".join([line] * 8)] * (1024 * 1024 // (len(line) * 8 + 9))),
            # One word without a space: broken without break opportunities, its layout grew with its square.
            "Long word": "w" * (1024 * 1024),
        }
        for subject, body in bodies.items():
            self.deliver(alias["alias_address"], "x@spam.test", subject, body)
        self.open_mail()
        for subject, body in bodies.items():
            with self.subTest(subject):
                text = body.strip()
                started = time.monotonic()
                self.open_message(subject)
                self.app.wait_for("""
                    const [length, head, tail] = arguments;
                    const text = document.querySelector('[data-testid="mail-body"]')?.textContent ?? "";
                    return text.length === length && text.startsWith(head) && text.endsWith(tail);
                """, len(text), text[:100], text[-100:], timeout=ANSWER_BOUND, message="the body's text")
                self.app.call("get_settings")
                self.assertLess(time.monotonic() - started, ANSWER_BOUND)
                self.assertEqual(self.body_text(), text)
                self.click_xpath('//button[starts-with(normalize-space(), "← Back")]')

    # -- the user's steps ---------------------------------------------------

    def open_mail(self):
        self.go_to("Mail")
        self.app.find('[role="tablist"][aria-label="Mail views"]')

    def open_tab(self, name):
        tab = f'//*[@role="tab"][normalize-space()="{name}"]'
        chosen = f'//*[@role="tab"][@aria-selected="true"][normalize-space()="{name}"]'
        self.click_xpath(tab)
        # Rarely, a click WebDriver reports as done never reaches the page
        # (seen right after "Delete All" reloads the lists); a user whose click
        # did nothing clicks again.
        try:
            wait_until(lambda: self.element_by_xpath(chosen), timeout=3, message=f"the {name} tab")
        except E2EError:
            self.click_xpath(tab)
            wait_until(lambda: self.element_by_xpath(chosen), message=f"the {name} tab")

    def create_alias(self, label, domain):
        self.click_button("New Alias")
        dialog = '//*[@role="dialog"][.//h2[normalize-space()="New Alias"]]'
        self.app.wait_for("return document.activeElement?.placeholder === 'e.g. Netflix, Spotify'",
                          message="the caret in Label")
        self.app.type('[role="dialog"] input[placeholder="e.g. Netflix, Spotify"]', label)
        if domain:
            self.app.type('[role="dialog"] input[placeholder="e.g. netflix.com"]', domain)
        self.click_xpath(f'{dialog}//button[normalize-space()="Create"]')
        self.see(f'Alias "{label}" created')
        self.app.wait_for("return !document.querySelector('[role=dialog]')", message="the dialog to close")
        self.app.find(f'li[data-alias="{label}"]')

    def toggle_alias(self, label, action, expect_toast):
        self.click_xpath(f'{card(label)}//button[@aria-label="{action}"]')
        self.see(expect_toast)

    def delete_alias(self, label):
        self.click_xpath(f'{card(label)}//button[@aria-label="Delete"]')
        self.see(f'Delete "{label}"? This cannot be undone.')
        self.confirm("Delete")
        self.see(f"{label} deleted")
        self.app.wait_for("return !document.querySelector(`li[data-alias='${arguments[0]}']`)", label,
                          message=f"{label} to leave the grid")

    def bulk_delete(self, labels):
        for label in labels:
            self.click_xpath(f'{card(label)}//button[@aria-label="Select"]')
        self.see(f"{len(labels)} selected")
        self.click_xpath('//*[@role="toolbar"]//button[normalize-space()="Delete"]')
        self.see(f"Delete {len(labels)} aliases? This cannot be undone.")
        self.confirm("Delete")
        self.see(f"{len(labels)} aliases deleted")
        for label in labels:
            self.app.wait_for("return !document.querySelector(`li[data-alias='${arguments[0]}']`)", label,
                              message=f"{label} to leave the grid")

    def set_forwarding(self, address):
        self.fill('input[aria-label="Forward to"]', address)
        self.press_keys(TAB)
        self.see("Forwarding address updated")

    def lower_threshold_by_keyboard(self, times):
        self.app.execute("document.querySelector('input[aria-label=\"Spam threshold\"]').focus()")
        self.press_keys(*[ARROW_LEFT] * times)
        self.see(f"Spam threshold: {5 - times}/10")
        self.see(f"Spam threshold set to {5 - times}/10")

    def press_keys(self, *keys):
        """Presses keys, one after another, where the focus is."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.app.driver.request("POST", self.app.driver.path("/actions"),
                                {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def open_message(self, subject):
        self.click_xpath(f'//ul[@aria-label="Emails"]//button[.//*[contains(normalize-space(), {xpath_literal(subject)})]]')
        self.app.find('article[aria-label="Email"]')

    def click_button(self, text):
        self.click_xpath(f'//button[normalize-space()={xpath_literal(text)}]')

    def confirm(self, label):
        self.click_xpath(f'//*[@role="dialog"]//button[normalize-space()="{label}"]')
        self.app.wait_for("return !document.querySelector('[role=dialog]')", message="the question to close")

    # -- the fake service ----------------------------------------------------

    def service(self, method, path, body=None, token=True):
        """Calls the fake service, as the signed-in user unless `token` is false."""
        return call_service(method, path, body, self.app.call("get_session")["api_token"] if token else None)

    def service_aliases(self):
        return self.service("GET", "/_wallet/mail/aliases")["aliases"]

    def alias_named(self, label):
        return next(a for a in self.service_aliases() if a["label"] == label)

    def deliver(self, to, sender, subject, body, snippet="", spam_score=0.5, age_seconds=0):
        return self.service("POST", "/_test/mail/deliver",
                            {"to": to, "sender": sender, "subject": subject, "body": body, "snippet": snippet,
                             "spam_score": spam_score, "age_seconds": age_seconds}, token=False)

    # -- what the user sees and what lies on disk ---------------------------

    def snippet_seen_beside(self, subject):
        """The snippet that the inbox row of `subject` shows, or None when it is hidden."""
        return self.app.execute("""
            const row = [...document.querySelectorAll('ul[aria-label="Emails"] button')]
              .find((button) => button.textContent.includes(arguments[0]));
            const snippet = [...row.querySelectorAll("span span")].find((span) => span.textContent.startsWith(" — "));
            const box = snippet.getBoundingClientRect();
            return getComputedStyle(snippet).display !== "none" && box.width > 0 ? snippet.textContent.slice(3) : null;
        """, subject)

    def widths_hiding_snippets(self):
        """The media conditions of the style rules that hide message snippets ("" for none)."""
        return self.app.execute("""
            const snippetClass = document.querySelector('ul[aria-label="Emails"] span span').classList[0];
            const hiding = [];
            const visit = (rules, condition) => {
              for (const rule of rules) {
                if (rule instanceof CSSMediaRule) visit(rule.cssRules, rule.conditionText);
                else if (rule.selectorText?.includes("." + snippetClass) && rule.style.display === "none") hiding.push(condition);
              }
            };
            for (const sheet of document.styleSheets) visit(sheet.cssRules, "");
            return hiding;
        """)

    def threshold_slider_as_drawn(self):
        """The slider's track and thumb as the window shows them: their sizes
        in pixels and whether the thumb, in the accent colour, is round."""
        left, top, width, height, accent = self.app.execute("""
            const box = document.querySelector('input[aria-label="Spam threshold"]').getBoundingClientRect();
            const accent = getComputedStyle(document.documentElement).getPropertyValue("--color-accent").trim();
            return [box.left, box.top, box.width, box.height, accent];
        """)
        frame_x, frame_y = self.app.page_offset()
        # The thumb stands out of the 4-pixel input: look at a margin around it.
        x0, y0 = frame_x + round(left) - 12, frame_y + round(top) - 12
        pixels = capture_window(self.app).region(x0, y0, x0 + round(width) + 24, y0 + round(height) + 24)
        background = pixels[0][0]
        accent_rgb = tuple(int(accent[i:i + 2], 16) for i in (1, 3, 5))

        def near(pixel, colour, within=24):
            return all(abs(a - b) <= within for a, b in zip(pixel, colour))

        def extent(points):
            xs, ys = [x for x, _ in points], [y for _, y in points]
            return (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if points else (0, 0)

        thumb = [(x, y) for y, row in enumerate(pixels) for x, pixel in enumerate(row) if near(pixel, accent_rgb)]
        thumb_left, thumb_right = min(x for x, _ in thumb), max(x for x, _ in thumb)
        track = [(x, y) for y, row in enumerate(pixels) for x, pixel in enumerate(row)
                 if not near(pixel, background, within=3) and not thumb_left - 2 <= x <= thumb_right + 2]
        thumb_width, thumb_height = extent(thumb)
        return {"track": extent(track), "thumb": (thumb_width, thumb_height),
                # A disc fills about π/4 of its square; a square thumb fills it all.
                "thumb_round": 0.6 < len(thumb) / (thumb_width * thumb_height) < 0.9}

    def body_text(self):
        return self.app.execute("return document.querySelector('[data-testid=\"mail-body\"]')?.textContent")
