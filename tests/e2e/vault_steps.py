"""What a user does in the vault, as steps for the end-to-end tests."""


class VaultSteps:
    """Mixed into a ZorvTestCase together with AccountSteps."""

    def add_secret(self, name, value, expect_detected=None):
        """Adds a secret; with `expect_detected`, the form must name that provider first."""
        self.app.click('button[aria-label="Add secret"]')
        self.app.wait_for("return document.activeElement?.id === 'add-ref-name'", message="the caret in Ref name")
        self.app.type("#add-ref-name", name)
        self.app.type("#add-secret-value", value)
        if expect_detected:
            self.see(f"Auto-detected: {expect_detected}")
        self.click_xpath('//form//button[@type="submit"]')
        self.dialog_closes()
        self.app.find(f'[role=row][data-ref="{name}"]')

    def open_secret(self, name):
        self.app.click(f'[role=row][data-ref="{name}"]')
        self.app.find(f'aside[aria-label="Secret details"] h2[title="{name}"]')

    def dialog_closes(self):
        self.app.wait_for("return !document.querySelector('[role=dialog]')", message="the dialog to close")
