#!/usr/bin/env python3
"""How long a long mail body holds the ZoRV window, against a bare WebKitGTK
page that shows the same text with the same style.

    python3 src/shell/bench/mail_layout_bench.py <build dir> [--runs N]
        [--bodies NAME,...] [--css DECLARATIONS] [--zorv PATH] [--bare PATH]

The bodies (--bodies picks some): "1 MB text" and "64 KB text", lines of
words as a long letter has them, and "1 MB word", one word without a space.

ZoRV runs as the end-to-end tests run it (WebKitWebDriver under a private
Xvfb, D-Bus session and keyring) against the build's fake service, which
gets one message of each body. Each run clicks the message in the inbox and
measures, on the page's clock, the time until its body's text is in the page
and until the first bridge call (get_settings) made after the next frame has
answered: the window takes no input before then. Back to the inbox between
runs.

The bare page is the build's zorv_minimal_window (the same WebKitGTK and
bridge) sent to an empty page (about:blank) that holds one <pre> with the
width and the computed text style of ZoRV's message body. Each run puts the
nodes ZoRV drew for the body into it (the same text, with the same break
opportunities in long words) and measures the same: the time until the
bridge call made after the next frame has answered. ZoRV's figure also holds
its own work, from the click: fetching, converting and drawing the body.

--css adds declarations to the message body's style in both (say
"white-space: pre-wrap"), to compare styles without a rebuild.
Prints min/median/max in ms over the runs, after one discarded run each.
"""

import argparse
import os
import statistics
import sys
import time
import uuid
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(Path(__file__).resolve().parent))
from startup_bench import spread, start_xvfb  # noqa: E402

BODY_SELECTOR = '[data-testid="mail-body"]'
STYLE_PROPERTIES = ("font-family", "font-size", "font-weight", "line-height", "letter-spacing", "white-space",
                    "overflow-wrap", "word-break", "tab-size")


WORDS = ("the", "message", "of", "a", "long", "letter", "with", "words", "and", "lines", "as", "people", "write",
         "them", "to", "each", "other", "every", "day")


def text_body(size):
    """Lines of words, 72 characters at most, with a blank line after every eighth."""
    lines, line, at, length = [], "", 0, 0
    while length < size:
        word = WORDS[at % len(WORDS)]
        at += 1
        if len(line) + 1 + len(word) > 72:
            lines.append(line)
            length += len(line) + 1
            if len(lines) % 9 == 8:
                lines.append("")
                length += 1
            line = word
        else:
            line = f"{line} {word}" if line else word
    return "\n".join(lines)[:size].strip()


BODIES = {
    "1 MB text": lambda: text_body(1024 * 1024),
    "64 KB text": lambda: text_body(64 * 1024),
    "1 MB word": lambda: "a" * (1024 * 1024),
}

# Resolves once the text is in the page, then once a bridge call made after
# the next frame (style, layout and paint of what changed) has answered.
AFTER_NEXT_FRAME = """
const answered = (made) => new Promise((resolve, reject) => requestAnimationFrame(() => setTimeout(() => {
  made.call = performance.now();
  window.zorv.invoke("get_settings", {}).then(() => resolve(performance.now()), reject);
})));
// Hands back the times, counted from `started`, once the call has answered.
const finish = (times, started, done) => answered(times).then((at) => {
  times.call -= started;
  times.answered = at - started;
  done(times);
}, (error) => done(String(error)));
"""

OPEN_MESSAGE = AFTER_NEXT_FRAME + """
const [subject, css, head, done] = arguments;
const button = [...document.querySelectorAll('ul[aria-label="Emails"] button')]
  .find((candidate) => candidate.textContent.includes(subject));
// A constructed sheet: the page's policy refuses <style> elements.
window.__benchSheet ??= new CSSStyleSheet();
window.__benchSheet.replaceSync(css ? `pre[data-testid="mail-body"] { ${css} }` : "");
document.adoptedStyleSheets = [window.__benchSheet];
const times = {};
const shown = () => document.querySelector('BODY_SELECTOR')?.textContent.startsWith(head);
const observer = new MutationObserver(() => {
  if (!shown()) return;
  observer.disconnect();
  times.shown = performance.now() - started;
  finish(times, started, done);
});
observer.observe(document.body, { childList: true, subtree: true, characterData: true });
const started = performance.now();
button.click();
""".replace("BODY_SELECTOR", BODY_SELECTOR)

BODY_STYLE = """
const [properties] = arguments;
const body = document.querySelector('BODY_SELECTOR');
const style = getComputedStyle(body);
return { width: body.getBoundingClientRect().width,
         style: Object.fromEntries(properties.map((name) => [name, style.getPropertyValue(name)])) };
""".replace("BODY_SELECTOR", BODY_SELECTOR)

# The bare page: an empty document, one <pre>, no style but the one rule.
STYLE_BARE_PAGE = """
const [width, style, css] = arguments;
const sheet = new CSSStyleSheet();
sheet.replaceSync(`body { margin: 0 } pre { margin: 0; width: ${width}px; `
  + Object.entries(style).map(([name, value]) => `${name}: ${value};`).join(" ") + ` ${css} }`);
document.adoptedStyleSheets = [sheet];
return !!window.zorv;
"""

SHOW_TEXT = AFTER_NEXT_FRAME + """
const [content, done] = arguments;
document.body.replaceChildren();
// The same nodes as ZoRV's body (its break opportunities in long words
// among them), parsed before the clock starts, so both lay out the same.
const template = document.createElement("template");
template.innerHTML = content;
requestAnimationFrame(() => setTimeout(() => {
  const times = {};
  const pre = document.createElement("pre");
  const started = performance.now();
  pre.append(template.content);
  document.body.append(pre);
  times.shown = performance.now() - started;
  finish(times, started, done);
}));
"""


def check(result, what):
    if not isinstance(result, dict):
        raise RuntimeError(f"{what}: {result}")
    return result


def measure_zorv(e2e, binary, bodies, runs, css):
    app = e2e.ZorvApp("mail bench", binary=binary)
    results = {name: [] for name in bodies}
    try:
        app.start()
        app.execute("""document.evaluate('//button[@role="tab"][normalize-space()="Register"]', document, null,
                       XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click()""")
        app.type("#auth-username", f"bench_{uuid.uuid4().hex[:10]}")
        app.type("#auth-password", "correct horse battery staple")
        app.click_text("Create Account")
        app.find('nav[aria-label="Main navigation"]', timeout=e2e.STEP_TIMEOUT * 2)
        token = app.call("get_session")["api_token"]
        alias = e2e.call_service("POST", "/_wallet/mail/aliases", {"label": "Bench"}, token)
        for name, body in bodies.items():
            e2e.call_service("POST", "/_test/mail/deliver",
                             {"to": alias["alias_address"], "sender": "x@bench.test", "subject": name, "body": body,
                              "snippet": "", "spam_score": 0.5, "age_seconds": 0}, timeout=60)
        app.execute("""document.evaluate('//nav//button[normalize-space()="Mail"]', document, null,
                       XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click()""")
        app.wait_for(f"return document.querySelectorAll('ul[aria-label=\"Emails\"] button').length >= {len(bodies)}",
                     message="the inbox")
        style = None
        contents = {}
        for run in range(runs + 1):
            for name, body in bodies.items():
                times = check(app.execute_async(OPEN_MESSAGE, name, css, body[:64]), name)
                if run:
                    results[name].append(times)
                if style is None:
                    style = app.execute(BODY_STYLE, list(STYLE_PROPERTIES))
                if name not in contents:
                    contents[name] = app.execute(f"return document.querySelector('{BODY_SELECTOR}').innerHTML")
                app.execute("""[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith("← Back"))
                               .click()""")
                app.wait_for(f"return !document.querySelector('{BODY_SELECTOR}')", message="the inbox")
        return results, style, contents
    finally:
        app.close()


def measure_bare(e2e, binary, contents, runs, style, css):
    app = e2e.ZorvApp("bare window", binary=binary)
    results = {name: [] for name in contents}
    try:
        app.start()
        app.driver.request("POST", app.driver.path("/url"), {"url": "about:blank"})
        if not app.execute(STYLE_BARE_PAGE, style["width"], style["style"], css):
            raise RuntimeError("the bare page has no bridge")
        for run in range(runs + 1):
            for name, content in contents.items():
                times = check(app.execute_async(SHOW_TEXT, content), name)
                if run:
                    results[name].append(times)
        return results
    finally:
        app.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7, help="runs of each body in each program")
    parser.add_argument("--bodies", default=",".join(BODIES), help="which bodies, by name, comma-separated")
    parser.add_argument("--css", default="", help="declarations added to the message body's style in both")
    parser.add_argument("--zorv", help="the ZoRV program to measure (default: the build's)")
    parser.add_argument("--bare", help="the bare window to measure against (default: the build's)")
    options = parser.parse_args()
    build = Path(options.build).resolve()
    os.environ["ZORV_BUILD_DIR"] = str(build)
    cache = (build / "CMakeCache.txt").read_text() if (build / "CMakeCache.txt").exists() else ""
    origin = next((line.split("=", 1)[1] for line in cache.splitlines() if line.startswith("ZORV_SERVICE_ORIGIN:")),
                  "http://127.0.0.1:47801")
    os.environ.setdefault("ZORV_E2E_SERVICE_URL", origin)
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    import zorv_e2e as e2e

    zorv = Path(options.zorv).resolve() if options.zorv else build / "src" / "shell" / "zorv"
    bare = Path(options.bare).resolve() if options.bare else build / "src" / "shell" / "zorv_minimal_window"
    for path in (zorv, bare, build / "tests" / "fake_service" / "zorv-fake-service"):
        if not path.exists():
            sys.exit(f"{path} is missing: build it first")
    names = [name.strip() for name in options.bodies.split(",")]
    unknown = [name for name in names if name not in BODIES]
    if unknown:
        sys.exit(f"unknown bodies {unknown}; there are {list(BODIES)}")
    bodies = {name: BODIES[name]() for name in names}
    xvfb = start_xvfb()
    service = e2e.serve_fake_service()
    try:
        load = os.getloadavg()[0]
        zorv_results, style, contents = measure_zorv(e2e, zorv, bodies, options.runs, options.css)
        bare_results = measure_bare(e2e, bare, contents, options.runs, style, options.css)
        load = max(load, os.getloadavg()[0])
    finally:
        if service is not None:
            e2e.stop_process(service)
        xvfb.terminate()

    print(f"min/median/max ms over {options.runs} runs; the body's style: "
          + "; ".join(f"{k}: {v}" for k, v in style["style"].items()) + f"; width {style['width']:.0f}px"
          + (f"; added: {options.css}" if options.css else ""))
    print(f"  {'':14}{'zorv: text shown':<22}{'zorv: call answered':<22}{'bare: call answered':<22}ratio")
    for name in names:
        shown = [t["shown"] for t in zorv_results[name]]
        z = [t["answered"] for t in zorv_results[name]]
        b = [t["answered"] for t in bare_results[name]]
        print(f"  {name:<14}{spread(shown):<22}{spread(z):<22}{spread(b):<22}"
              f"{statistics.median(z) / statistics.median(b):.2f}x")
    print(f"Load average (1 min), the highest of start and end: {load:.1f}")


if __name__ == "__main__":
    main()
