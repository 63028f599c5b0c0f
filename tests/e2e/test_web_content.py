"""Links, new windows and downloads: the window only ever shows our page."""

import shutil

from zorv_e2e import ZorvTestCase, wait_until


class ExternalLinkTest(ZorvTestCase):
    start_app = False

    def setUp(self):
        super().setUp()
        self.app.use_fake_browser()
        self.app.start()

    def add_link(self, href, target=""):
        self.app.execute("""
            const [href, target] = arguments;
            const a = document.createElement("a");
            a.id = "e2e-link"; a.href = href; a.textContent = "link";
            if (target) a.target = target;
            a.style = "position:fixed;top:200px;left:200px;z-index:99999;font-size:40px";
            document.body.appendChild(a);
        """, href, target)

    def assert_still_on_the_page(self):
        self.assertEqual(self.app.execute("return location.origin"), "zorv://app")

    def test_a_link_opens_in_the_browser_and_the_window_stays(self):
        for target in ("", "_blank"):
            with self.subTest(target=target):
                url = f"https://example.com/docs?from=zorv{target}"
                self.add_link(url, target)
                self.app.click("#e2e-link")
                wait_until(lambda: url in self.app.opened_urls(), message="the browser")
                self.app.execute("document.getElementById('e2e-link').remove()")
                self.assert_still_on_the_page()

    def test_window_open_and_navigation_go_to_the_browser(self):
        # Pages open windows from a click: without one WebKit blocks them.
        self.app.execute("""
            const b = document.createElement("button");
            b.id = "e2e-open"; b.textContent = "open";
            b.style = "position:fixed;top:200px;left:200px;z-index:99999;font-size:40px";
            b.onclick = () => window.open("https://example.com/new-window");
            document.body.appendChild(b);
        """)
        self.app.click("#e2e-open")
        wait_until(lambda: "https://example.com/new-window" in self.app.opened_urls(), message="the browser")
        self.app.execute("location.href = 'https://example.com/navigated'")
        wait_until(lambda: "https://example.com/navigated" in self.app.opened_urls(), message="the browser")
        self.assert_still_on_the_page()
        self.assertTrue(self.app.window_shown())

    def test_other_kinds_of_address_open_nothing(self):
        self.app.execute("location.href = 'file:///etc/passwd'")
        self.add_link("ftp://example.com/x", "_blank")
        self.app.click("#e2e-link")
        self.app.call("get_settings")  # a round trip after the clicks
        self.assert_still_on_the_page()
        self.assertEqual(self.app.opened_urls(), [])


class DownloadTest(ZorvTestCase):
    def download(self, name, text, times=1):
        self.app.execute("""
            const [name, text, times] = arguments;
            const url = URL.createObjectURL(new Blob([text.repeat(times)], { type: "application/json" }));
            const a = document.createElement("a");
            a.href = url; a.download = name;
            document.body.appendChild(a);
            a.click();
            a.remove();
        """, name, text, times)

    def test_downloads_land_in_the_downloads_folder_without_overwriting(self):
        with self.app.saved_download("zorv-export-2026-01-01.json") as first:
            self.download("zorv-export-2026-01-01.json", '{"n":1}')
        with self.app.saved_download("zorv-export-2026-01-01 (2).json") as second:
            self.download("zorv-export-2026-01-01.json", '{"n":2}')
        self.assertEqual(first.path.read_text(), '{"n":1}')
        self.assertEqual(second.path.read_text(), '{"n":2}')

    def test_a_download_is_private_from_its_first_byte(self):
        # Large enough that WebKit writes it in many pieces.
        size = 8 << 20
        with self.app.saved_download("zorv-export-big.json") as saved:
            self.download("zorv-export-big.json", "x", size)
        self.assertEqual(saved.path.stat().st_size, size)

    def download_ended(self, name, text):
        """The shell's report of one download, matched by the address the page handed it."""
        return self.app.execute_async("""
            const [name, text, done] = arguments;
            const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
            const stop = window.zorv.listen("download-ended", (end) => {
                if (end.url === url) { stop(); done(end); }
            });
            const a = document.createElement("a");
            a.href = url; a.download = name;
            document.body.appendChild(a);
            a.click();
            a.remove();
        """, name, text)

    def test_the_shell_reports_each_download_saved_or_failed(self):
        self.assertTrue(self.download_ended("a.json", "{}")["saved"])
        self.assertEqual((self.app.downloads_dir / "a.json").read_text(), "{}")
        shutil.rmtree(self.app.downloads_dir)
        self.app.downloads_dir.write_text("not a folder")
        self.assertFalse(self.download_ended("b.json", "{}")["saved"])
        self.assertEqual(self.app.downloads_dir.read_text(), "not a folder")
        self.assert_page_kept()

    def test_a_name_that_points_elsewhere_stays_in_the_downloads_folder(self):
        # WebKit names the file after the blob's type once the dot is gone.
        with self.app.saved_download("bashrc.json") as saved:
            self.download("../../.bashrc", "x")
        self.assertEqual(saved.path.read_text(), "x")
        self.assertFalse((self.app.home / ".bashrc").exists())
        self.assert_page_kept()

    def assert_page_kept(self):
        self.assertEqual(self.app.execute("return location.origin"), "zorv://app")
