"""Steps on the screen that the tests of every page share: finding an
element by XPath, clicking it as a user does, and waiting for a text."""

from zorv_e2e import STEP_TIMEOUT, E2EError, wait_until


def xpath_literal(text):
    """The text as an XPath string, which has no escapes: quotes are joined with concat()."""
    if '"' not in text:
        return f'"{text}"'
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", '\"', ".join(f'"{part}"' for part in text.split('"')) + ")"


class ScreenSteps:
    """Mixed into a ZorvTestCase."""

    def element_by_xpath(self, xpath):
        return self.app._find_now("xpath", xpath)

    def click_xpath(self, xpath):
        element = wait_until(lambda: self.element_by_xpath(xpath), message=f"element {xpath}")

        def clicked():
            # A stack of toasts can lie over a button for a few seconds; a
            # user waits for them to go.
            try:
                self.app.driver.request("POST", self.app.driver.path(f"/element/{element}/click"), {})
                return True
            except E2EError as error:
                if "click intercepted" not in str(error):
                    raise
                return False

        wait_until(clicked, message=f"a click on {xpath} that nothing covers")

    def see(self, text, timeout=STEP_TIMEOUT):
        """Waits for an element whose whole text, however it is split inside, reads `text`."""
        return wait_until(lambda: self.element_by_xpath(f"//*[normalize-space(.)={xpath_literal(text)}]"),
                          timeout=timeout, message=f"text {text!r}")
