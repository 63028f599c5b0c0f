"""Drives the real ZoRV program for end-to-end tests.

Each test gets its own temporary HOME and XDG folders, its own D-Bus session
with an unlocked keyring, and its own WebKitWebDriver, which launches the real
binary. Everything a test starts is stopped at its end, whatever happens.

    class SettingsTest(ZorvTestCase):
        def test_theme_survives_restart(self):
            self.app.call("set_settings", {"settings": {...}})
            self.app.restart()
            ...

Only the standard library is used.
"""

import base64
import contextlib
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import types
import unittest
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("ZORV_BUILD_DIR", REPO / "build-test")).resolve()
BINARY = BUILD / "src" / "shell" / "zorv"
LAUNCHER = Path(__file__).resolve().parent / "launch_app.sh"
ARTIFACTS = Path(os.environ.get("ZORV_E2E_ARTIFACTS", BUILD / "e2e-artifacts"))
SERVICE_URL = os.environ.get("ZORV_E2E_SERVICE_URL", "http://127.0.0.1:47801")
APP_ID = "dev.zorv.wallet"
TRAY_MENU_PATH = "/org/ayatana/NotificationItem/main_tray/Menu"

STARTUP_TIMEOUT = 30.0
STEP_TIMEOUT = 10.0


class E2EError(AssertionError):
    pass


class Outcome:
    """What an invoke ended with: the result, or the rejection."""

    def __init__(self, ok, value):
        self.ok = ok
        self.value = value if ok else None
        self.rejection = None if ok else value

    def __repr__(self):
        return f"Outcome(ok={self.ok}, value={self.value!r}, rejection={self.rejection!r})"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout=STEP_TIMEOUT, interval=0.05, message="condition"):
    """Polls `condition` until it returns something truthy and returns that."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the thing may not be there yet
            last_error = error
        time.sleep(interval)
    raise E2EError(f"timed out after {timeout:.0f}s waiting for {message}" + (f" ({last_error})" if last_error else ""))


def stop_process(process, grace=3.0):
    """Ends a process we started, and the process group it leads."""
    if process is None or process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def serve_fake_service():
    """Starts the fake service on the port the build points at, unless one
    (the suite's runner's) already listens there. Gives the process it
    started, for stop_process, or None."""
    address = urllib.parse.urlsplit(SERVICE_URL)

    def listening():
        try:
            with socket.create_connection((address.hostname, address.port), timeout=0.5):
                return True
        except OSError:
            return False

    if listening():
        return None
    process = subprocess.Popen([str(BUILD / "tests" / "fake_service" / "zorv-fake-service"), str(address.port)],
                               stdout=subprocess.DEVNULL, start_new_session=True)
    wait_until(listening, message="the fake service")
    return process


def call_service(method, path, body=None, token=None, timeout=STEP_TIMEOUT):
    """Sends a request to the fake service, one of its test controls or its
    API with a user's token, and gives the JSON answer."""
    headers = {"Content-Type": "application/json"}
    if token:
        headers["X-ZoRV-Token"] = token
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(SERVICE_URL + path, data=data, method=method, headers=headers)
    with urllib.request.urlopen(request, timeout=timeout) as response:
        return json.loads(response.read() or b"null")


def descendants_of(pid):
    found = []
    for child in children_of(pid):
        found.append(child)
        found.extend(descendants_of(child))
    return found


def children_of(pid):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The command name may hold blanks and parentheses: the parent id
        # follows the last ")".
        fields = stat[stat.rfind(")") + 2 :].split()
        if int(fields[1]) == pid:
            found.append(int(entry.name))
    return found


def process_alive(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] != "Z"


# ---- X11: closing a window as the window manager's close button does ------


class _XClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def send_close_request(display, window_id):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise E2EError(f"cannot open display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


# ---- WebDriver -------------------------------------------------------------


class WebDriver:
    """A minimal W3C WebDriver client for WebKitWebDriver."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=STEP_TIMEOUT + 20):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                payload = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            payload = json.loads(error.read() or b"{}")
            value = payload.get("value", {})
            raise E2EError(f"WebDriver {method} {path}: {value.get('error')}: {value.get('message')}") from None
        return payload.get("value")

    def new_session(self, binary, args=()):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": str(binary),
                                                                              "args": list(args)}}}}
        value = self.request("POST", "/session", caps, timeout=STARTUP_TIMEOUT)
        self.session = value["sessionId"]
        self.request("POST", self.path("/timeouts"), {"script": 30000, "implicit": 0})

    def delete_session(self):
        if self.session is None:
            return
        try:
            self.request("DELETE", f"/session/{self.session}", timeout=10)
        except (E2EError, OSError):
            pass
        self.session = None

    def path(self, suffix):
        if self.session is None:
            raise E2EError("the app is not running")
        return f"/session/{self.session}{suffix}"


class DownloadsWatch(threading.Thread):
    """Looks through the Downloads folder, and every folder in it, over and
    over while downloads run, and notes each file another account could have
    read at that moment: readable by group or others, in folders they may
    all pass through."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.folder = folder
        self.exposed = set()
        self.looks = 0
        self._done = threading.Event()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self.join()
        self.look()

    def run(self):
        while not self._done.is_set():
            self.look()

    def look(self):
        self._look_in(str(self.folder), 0o044)
        self.looks += 1

    def _look_in(self, folder, readers):
        # `readers`: the read bits of the classes that can pass through every folder above.
        try:
            entries = list(os.scandir(folder))
        except OSError:
            return
        for entry in entries:
            try:
                info = os.lstat(entry.path)
            except OSError:
                continue
            mode = info.st_mode
            if stat.S_ISDIR(mode):
                passing = (0o040 if mode & 0o010 else 0) | (0o004 if mode & 0o001 else 0)
                self._look_in(entry.path, readers & passing)
            elif stat.S_ISREG(mode) and mode & readers:
                self.exposed.add((os.path.relpath(entry.path, self.folder), oct(stat.S_IMODE(mode))))


class ZorvApp:
    """The real program with its own folders, bus, keyring and driver."""

    def __init__(self, name="app", binary=BINARY):
        self.binary = Path(binary).resolve()
        self.name = re.sub(r"[^A-Za-z0-9_.-]+", "_", name)[-80:]
        self.root = Path(tempfile.mkdtemp(prefix="zorv-e2e-"))
        self.home = self.root / "home"
        self.config_home = self.root / "config"
        self.data_home = self.root / "data"
        self.cache_home = self.root / "cache"
        self.runtime_dir = self.root / "runtime"
        for folder in (self.home, self.config_home, self.data_home, self.cache_home):
            folder.mkdir(parents=True)
        self.runtime_dir.mkdir(mode=0o700)
        self.display = os.environ.get("DISPLAY", "")
        self.bus = None
        self.bus_address = None
        self.keyring = None
        self.driver_process = None
        self.driver = None
        self.pid = None
        self.status_file = self.root / "exit-status"
        # Command-line arguments of the launches through WebDriver.
        self.launch_args = []
        self.log = open(self.root / "app.log", "wb")

    # -- folders and files ----------------------------------------------

    @property
    def config_dir(self):
        return self.config_home / APP_ID

    @property
    def data_dir(self):
        return self.data_home / APP_ID

    @property
    def downloads_dir(self):
        return self.home / "Downloads"

    @property
    def tray_icon_file(self):
        return self.runtime_dir / APP_ID / "zorv-main-tray.png"

    @property
    def autostart_entry(self):
        return self.config_home / "autostart" / f"{APP_ID}.desktop"

    def config_file(self, name):
        return self.config_dir / name

    def read_config_json(self, name):
        return json.loads(self.config_file(name).read_text())

    def environment(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "DISPLAY": self.display,
            **({"XAUTHORITY": os.environ["XAUTHORITY"]} if "XAUTHORITY" in os.environ else {}),
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
            "GSETTINGS_BACKEND": "memory",
        }
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env["ZORV_E2E_BINARY"] = str(self.binary)
        env["ZORV_E2E_STATUS_FILE"] = str(self.status_file)
        return env

    # -- the session bus and keyring -------------------------------------

    def _start_bus(self):
        if self.bus is not None:
            return
        config = self.root / "bus.conf"
        # No service folders: nothing is activated behind the test's back.
        config.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.runtime_dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        self.bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        self.bus_address = self.bus.stdout.readline().decode().strip()
        if not self.bus_address:
            raise E2EError("dbus-daemon did not start")
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"],
            stdin=subprocess.PIPE, stdout=self.log, stderr=self.log, env=self.environment(), start_new_session=True)
        self.keyring.stdin.write(b"pass")
        self.keyring.stdin.close()
        wait_until(lambda: "org.freedesktop.secrets" in self.bus_names(), message="the keyring on the bus")

    def keychain_item(self, account="session"):
        """The secret the keyring holds for the app under `account`, or None when it holds none."""
        result = subprocess.run(["secret-tool", "lookup", "service", APP_ID, "account", account],
                                env=self.environment(), capture_output=True, text=True, timeout=STEP_TIMEOUT)
        return result.stdout if result.returncode == 0 and result.stdout else None

    def bus_names(self):
        out = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                         "--method", "org.freedesktop.DBus.ListNames")
        return re.findall(r"'([^']+)'", out)

    def gdbus(self, *args, timeout=STEP_TIMEOUT):
        result = subprocess.run(["gdbus", "call", "--session", *args], env=self.environment(),
                                capture_output=True, text=True, timeout=timeout)
        if result.returncode != 0:
            raise E2EError(f"gdbus call failed: {result.stderr.strip()}")
        return result.stdout

    # -- the app -----------------------------------------------------------

    def start(self):
        """Launches the app through WebDriver and waits for the page."""
        if not self.binary.exists():
            raise E2EError(f"no program at {self.binary}: build it first")
        self._start_bus()
        if self.driver_process is None or self.driver_process.poll() is not None:
            port = free_port()
            self.driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.environment(),
                                                   stdout=self.log, stderr=self.log, start_new_session=True)
            self.driver = WebDriver(port)
            wait_until(lambda: self.driver.request("GET", "/status", timeout=2)["ready"], message="WebKitWebDriver")
        self.status_file.unlink(missing_ok=True)
        self._new_session()
        self.pid = wait_until(self._find_app_pid, message="the app's process")
        self.wait_for_page()
        return self

    def _new_session(self):
        # A program that dies at start-up would leave the session request
        # hanging: watch for its exit meanwhile.
        outcome = {}

        def request():
            try:
                self.driver.new_session(LAUNCHER, self.launch_args)
            except BaseException as error:
                outcome["error"] = error
            outcome["done"] = True

        thread = threading.Thread(target=request, daemon=True)
        thread.start()
        wait_until(lambda: outcome.get("done") or self.status_file.exists(), timeout=STARTUP_TIMEOUT + 5,
                   message="the WebDriver session")
        if "error" in outcome:
            raise outcome["error"]
        if not outcome.get("done"):
            raise E2EError(f"the app exited during start-up with status {self.status_file.read_text().strip()}")

    def _find_app_pid(self):
        for pid in descendants_of(self.driver_process.pid):
            try:
                if Path(f"/proc/{pid}/exe").resolve() == self.binary:
                    return pid
            except OSError:
                continue
        return None

    def wait_for_page(self, timeout=STARTUP_TIMEOUT):
        wait_until(lambda: self.execute(
            "return document.readyState === 'complete' && !!window.zorv &&"
            " (document.getElementById('root')?.childElementCount ?? 0) > 0"),
            timeout=timeout, message="the page to render")

    def navigate(self, script):
        """Runs a page script that loads a new document (a reload, a new
        address) and waits for the new document's page; the old document is
        ready too, so it must be gone first."""
        self.execute("window.__e2eLeaving = true;" + script)
        self.wait_for("return !window.__e2eLeaving", message="the new document")
        self.wait_for_page()

    def is_running(self):
        return self.pid is not None and process_alive(self.pid)

    def stop(self):
        """Ends the app (the driver closes it), keeping folders and bus."""
        if self.driver is not None:
            self.driver.delete_session()
        if self.pid is not None:
            try:
                wait_until(lambda: not process_alive(self.pid), timeout=5, message="the app to end")
            except E2EError:
                os.kill(self.pid, signal.SIGKILL)
            self.pid = None

    def quit(self):
        """Ends the app the way a user does, through the tray's Quit."""
        web_processes = descendants_of(self.pid) if self.pid is not None else []
        self.choose_tray_item("Quit")
        status = self.wait_for_exit()
        # WebKit's own processes write the page's storage once the app has
        # gone; a start before they finish could read the storage of before.
        wait_until(lambda: not any(process_alive(pid) for pid in web_processes), timeout=10,
                   message="WebKit's processes to end")
        return status

    def restart(self):
        if self.is_running():
            self.quit()
        self.stop()
        return self.start()

    def wait_for_exit(self, timeout=STEP_TIMEOUT):
        """Waits for the app to end by itself and gives its exit status."""
        wait_until(lambda: self.status_file.exists() and self.status_file.read_text().strip(), timeout=timeout,
                   message="the app to exit")
        self.pid = None
        # The driver still counts the ended program's session.
        self._restart_driver()
        return int(self.status_file.read_text())

    def _restart_driver(self):
        if self.driver is not None:
            self.driver.delete_session()
        stop_process(self.driver_process)
        self.driver_process = None

    def close(self):
        """Stops everything this app started and removes its folders."""
        try:
            self.stop()
        finally:
            stop_process(self.driver_process)
            stop_process(self.keyring)
            stop_process(self.bus)
            self.log.close()
            if os.environ.get("ZORV_E2E_KEEP") != "1":
                shutil.rmtree(self.root, ignore_errors=True)

    def use_fake_browser(self):
        """Makes a recorder the user's web browser: URLs it is handed are
        kept for opened_urls()."""
        script = self.root / "fake-browser"
        script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.root}/opened-urls"\n')
        script.chmod(0o755)
        applications = self.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "fake-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Fake browser\n"
            f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        (self.config_home / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
            "x-scheme-handler/https=fake-browser.desktop\n")

    def opened_urls(self):
        path = self.root / "opened-urls"
        return path.read_text().splitlines() if path.exists() else []

    # -- page ----------------------------------------------------------------

    def execute(self, script, *args):
        return self.driver.request("POST", self.driver.path("/execute/sync"), {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.driver.request("POST", self.driver.path("/execute/async"),
                                   {"script": script, "args": list(args)}, timeout=60)

    def invoke(self, cmd, args=None):
        """Calls window.zorv.invoke and gives the result or the rejection."""
        text = self.execute_async(
            """
            const [cmd, args, done] = arguments;
            const describe = (e) => typeof e === "string" ? e
              : e instanceof Error ? { error: e.name, message: e.message } : e;
            window.zorv.invoke(cmd, args ?? undefined).then(
              (value) => done(JSON.stringify({ ok: true, value: value === undefined ? null : value })),
              (error) => done(JSON.stringify({ ok: false, value: describe(error) ?? null })));
            """, cmd, args)
        answer = json.loads(text)
        return Outcome(answer["ok"], answer["value"])

    def call(self, cmd, args=None):
        """Calls a command that must succeed and gives its result."""
        outcome = self.invoke(cmd, args)
        if not outcome.ok:
            raise E2EError(f"{cmd} was rejected: {outcome.rejection!r}")
        return outcome.value

    def listen(self, event):
        """Starts recording an application event in the page."""
        self.execute("""
            const [event] = arguments;
            window.__e2eEvents ??= {};
            window.__e2eEvents[event] ??= [];
            window.zorv.listen(event, (payload) => window.__e2eEvents[event].push(payload));
        """, event)

    def received(self, event):
        return self.execute("return (window.__e2eEvents ?? {})[arguments[0]] ?? [];", event)

    @contextlib.contextmanager
    def saved_download(self, name=None):
        """Checks the one download the block starts, from its first byte to
        the shell's report of its end: no other account could read any of it
        at any moment, and what it leaves in Downloads is the finished file
        alone, readable by its owner only. Gives an object whose `path` is
        that file once the block has ended."""
        self.execute("""
            if (!window.__e2eDownloadEnds) {
              window.__e2eDownloadEnds = [];
              window.zorv.listen("download-ended", (end) => window.__e2eDownloadEnds.push(end));
            }
        """)
        ends_before = len(self.download_ends())
        before = set(os.listdir(self.downloads_dir)) if self.downloads_dir.is_dir() else set()
        saved = types.SimpleNamespace(path=None)
        with DownloadsWatch(self.downloads_dir) as watch:
            yield saved
            ends = wait_until(lambda: self.download_ends()[ends_before:], message="the end of the download")
        if len(ends) != 1 or not ends[0]["saved"]:
            raise E2EError(f"the download ended as {ends}")
        if watch.exposed or watch.looks < 2:
            raise E2EError(f"readable by others while downloading: {sorted(watch.exposed)}")
        added = set(os.listdir(self.downloads_dir)) - before
        if len(added) != 1 or (name is not None and added != {name}):
            raise E2EError(f"the download left {sorted(added)} in Downloads, not {name or 'one file'}")
        saved.path = self.downloads_dir / added.pop()
        if not saved.path.is_file() or saved.path.is_symlink() or stat.S_IMODE(saved.path.stat().st_mode) != 0o600:
            raise E2EError(f"{saved.path.name} is not a file of mode 0600")

    def download_ends(self):
        return self.execute("return window.__e2eDownloadEnds ?? [];")

    def find(self, css, timeout=STEP_TIMEOUT):
        return wait_until(lambda: self._find_now("css selector", css), timeout=timeout, message=f"element {css!r}")

    def _find_now(self, using, value):
        try:
            found = self.driver.request("POST", self.driver.path("/element"), {"using": using, "value": value})
        except E2EError:
            return None
        return next(iter(found.values()))

    def find_text(self, text, timeout=STEP_TIMEOUT):
        """The first element whose own text is exactly `text`."""
        xpath = f"//*[normalize-space(text())={json.dumps(text)}]"
        return wait_until(lambda: self._find_now("xpath", xpath), timeout=timeout, message=f"text {text!r}")

    def click(self, css):
        self.driver.request("POST", self.driver.path(f"/element/{self.find(css)}/click"), {})

    def click_text(self, text):
        self.driver.request("POST", self.driver.path(f"/element/{self.find_text(text)}/click"), {})

    def type(self, css, text):
        self.driver.request("POST", self.driver.path(f"/element/{self.find(css)}/value"), {"text": text})

    def text(self, css):
        return self.driver.request("GET", self.driver.path(f"/element/{self.find(css)}/text"))

    def wait_for(self, script, *args, timeout=STEP_TIMEOUT, message=None):
        """Waits until a page script returns something truthy."""
        return wait_until(lambda: self.execute(script, *args), timeout=timeout, message=message or script)

    def screenshot(self, path):
        # WebKit answers a screenshot after the page's next paint, and a page
        # at rest (no blinking caret, no animation) does not paint again: an
        # invisible change each frame, in a style sheet of its own that leaves
        # the document as it was, keeps it painting until the picture comes.
        self.execute("""
            const sheet = new CSSStyleSheet();
            let outlined = false;
            const tick = () => {
              if (!document.adoptedStyleSheets.includes(sheet)) return;
              outlined = !outlined;
              sheet.replaceSync(outlined ? ":root { outline: 1px solid transparent }" : "");
              requestAnimationFrame(tick);
            };
            document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
            window.__e2eRepaint = sheet;
            requestAnimationFrame(tick);
        """)
        try:
            png = base64.b64decode(self.driver.request("GET", self.driver.path("/screenshot")))
        finally:
            self.execute("""
                document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== window.__e2eRepaint);
                delete window.__e2eRepaint;
            """)
        Path(path).parent.mkdir(parents=True, exist_ok=True)
        Path(path).write_bytes(png)
        return path

    # -- window, tray and desktop --------------------------------------------

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.environment(), capture_output=True, text=True,
                                timeout=STEP_TIMEOUT)
        return result.stdout

    def xprop(self, *args):
        result = subprocess.run(["xprop", *args], env=self.environment(), capture_output=True, text=True,
                                timeout=STEP_TIMEOUT)
        return result.stdout

    def window_named(self, title, timeout=STEP_TIMEOUT):
        """A shown window of the desktop by its exact title (a dialog)."""
        def lookup():
            ids = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split()
            return int(ids[0]) if ids else None
        return wait_until(lookup, timeout=timeout, message=f"window {title!r}")

    def window_gone(self, title, timeout=STEP_TIMEOUT):
        """Waits until no shown window has this title (a dialog has ended)."""
        wait_until(lambda: not self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split(),
                   timeout=timeout, message=f"window {title!r} to close")

    def focus_window_named(self, title):
        """Gives the shown window with this title the keyboard and waits until
        the X server says it has it: a key pressed before then goes to the
        window that had the keyboard, the main window, whose page takes it."""
        window = self.window_named(title)

        def focused():
            self.xdotool("windowfocus", str(window))
            return self.xdotool("getwindowfocus").strip() == str(window)

        wait_until(focused, message=f"the keyboard in window {title!r}")
        return window

    def press_keys_in(self, title, *keys):
        """Presses keys in the window with this title, once it has the keyboard."""
        self.focus_window_named(title)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_in(self, title, text):
        self.focus_window_named(title)
        self.xdotool("type", "--delay", "10", text)

    def visible_windows(self):
        return [int(line) for line in self.xdotool("search", "--onlyvisible", "--pid", str(self.pid)).split()]

    def window_position(self):
        """Where the main window is on the screen, (x, y)."""
        window = wait_until(self.visible_windows, message="a visible window")[0]
        match = re.search(r"Position: (-?\d+),(-?\d+)", self.xdotool("getwindowgeometry", str(window)))
        return int(match.group(1)), int(match.group(2))

    def page_offset(self):
        """Where the page starts inside the window: below the title bar and
        inside the window's frame, (x, y)."""
        window = wait_until(self.visible_windows, message="a visible window")[0]
        match = re.search(r"Geometry: (\d+)x(\d+)", self.xdotool("getwindowgeometry", str(window)))
        page_width, page_height = self.execute("return [innerWidth, innerHeight]")
        frame = (int(match.group(1)) - page_width) // 2
        return frame, int(match.group(2)) - frame - page_height

    def drag_with_mouse(self, x, y, dx, dy, while_pressed=None):
        """Presses the left button at (x, y) of the page, runs
        `while_pressed`, moves by (dx, dy) in small steps and lets go."""
        left, top = self.window_position()
        page_left, page_top = self.page_offset()
        left += page_left
        top += page_top
        # Far enough from an earlier press that the two are no double click.
        time.sleep(0.6)
        self.xdotool("mousemove", str(left + x), str(top + y))
        time.sleep(0.1)
        self.xdotool("mousedown", "1")
        try:
            if while_pressed:
                while_pressed()
            for step in range(1, 11):
                self.xdotool("mousemove", str(left + x + dx * step // 10), str(top + y + dy * step // 10))
                time.sleep(0.03)
        finally:
            self.xdotool("mouseup", "1")

    def window_shown(self):
        return bool(self.visible_windows())

    def close_window(self):
        """Closes the window as its close button does."""
        windows = wait_until(self.visible_windows, message="a visible window")
        send_close_request(self.display, windows[0])

    def launch_again(self, timeout=STEP_TIMEOUT):
        """Starts the program a second time; gives that launch's exit status."""
        result = subprocess.run([str(self.binary), "--extra", "arguments"], env=self.environment(), stdout=self.log,
                                stderr=self.log, timeout=timeout)
        return result.returncode

    def tray_items(self):
        """The tray menu's items as {label: (id, enabled)}."""
        out = self.gdbus("--dest", APP_ID, "--object-path", TRAY_MENU_PATH,
                         "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        items = {}
        for item_id, props in re.findall(r"<\((\d+), \{([^{}]*)\}, @av \[\]\)>", out):
            label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
            if label:
                items[label.group(1)] = (int(item_id), "'enabled': <false>" not in props)
        return items

    def choose_tray_item(self, label):
        """Picks an item of the tray menu, as the status area does."""
        item_id, _ = wait_until(lambda: self.tray_items().get(label), message=f"tray item {label!r}")
        self.gdbus("--dest", APP_ID, "--object-path", TRAY_MENU_PATH, "--method", "com.canonical.dbusmenu.Event",
                   "--", str(item_id), "clicked", "<int32 0>", "0")

    def clipboard_text(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.environment(),
                                capture_output=True, timeout=STEP_TIMEOUT)
        return result.stdout.decode() if result.returncode == 0 else None


class ZorvTestCase(unittest.TestCase):
    """A test with a fresh app, started before the test and stopped after."""

    start_app = True

    def setUp(self):
        self.app = ZorvApp(self.id())
        self.addCleanup(self.app.close)
        if self.start_app:
            self.app.start()

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        reported = [test for test, _ in getattr(result, "failures", []) + getattr(result, "errors", [])]
        failed = outcome is not None and (
            not outcome.success or any(getattr(test, "test_case", test) is self for test in reported))
        if failed and self.app.is_running():
            try:
                self.app.screenshot(ARTIFACTS / f"{self.app.name}.png")
            except Exception:
                pass
        if failed:
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            shutil.copy(self.app.root / "app.log", ARTIFACTS / f"{self.app.name}.log")
