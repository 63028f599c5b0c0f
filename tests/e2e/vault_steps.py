"""What a user does in the vault, as steps for the end-to-end tests."""


class VaultSteps:
    """Mixed into a ZorvTestCase together with AccountSteps."""

    def add_secret(self, name, value):
        self.app.click('button[aria-label="Add secret"]')
        self.app.wait_for("return document.activeElement?.id === 'add-ref-name'", message="the caret in Ref name")
        self.app.type("#add-ref-name", name)
        self.app.type("#add-secret-value", value)
        self.click_xpath('//form//button[@type="submit"]')
        self.dialog_closes()
        self.app.find(f'[role=row][data-ref="{name}"]')

    def open_secret(self, name):
        self.app.click(f'[role=row][data-ref="{name}"]')
        self.app.find(f'aside[aria-label="Secret details"] h2[title="{name}"]')

    def dialog_closes(self):
        self.app.wait_for("return !document.querySelector('[role=dialog]')", message="the dialog to close")
