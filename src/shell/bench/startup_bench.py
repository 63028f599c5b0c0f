#!/usr/bin/env python3
"""Start-up, memory and bridge figures of the ZoRV program against a bare
GTK + WebKitGTK window that shows the same page the same way.

    python3 src/shell/bench/startup_bench.py <build dir> [--warm N] [--cold N]
        [--bursts N] [--zorv PATH] [--bare PATH] [--raw FILE]

Both programs serve the embedded page through the same scheme handler and
inject the same bridge script; the bare window (zorv_minimal_window) answers
on its one thread what ZoRV answers a new user (nobody signed in, the default
settings), so both show the same sign-in form and hand the page the same
replies. Each
launch goes through WebKitWebDriver under a private Xvfb, D-Bus session and
keyring, as the end-to-end tests run the program. Launches alternate program
by program (who goes first alternates too), after one discarded launch each:
warm runs, then cold runs with the page cache dropped before each launch
(needs root; skipped otherwise).

Figures, each as min/median/max over the launches (their count beside it)
and the ratio of the medians:
- start-up: from the exec of the program until the sign-in form is in the
  page and a bridge call (get_settings) made then has answered; on the way,
  when the page's load started, index.html had arrived, DOMContentLoaded
  ended (the page's navigation timing), the first React output (#root has a
  child) and the form alone;
- memory: PSS and private memory (clean + dirty) of the program and its
  WebKit processes 1 s and 10 s after ready, split by process at 10 s. PSS
  and private memory of WebKit apps drop when another process maps WebKit
  at the same time: each sample records whether one did (other developers'
  tests), and the figures are given over the undisturbed samples too. RSS,
  which sharing does not change, is given beside them;
- bursts: N times 1,000 get_settings calls at once in every warm launch,
  the time until all have settled;
- round trip: get_settings one after the other, p50 per call (finer than
  the page's 1 ms clock: the median over 200 runs of 5 calls).

The load average is recorded with each launch.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
WEBKIT_LIBRARIES = ("libwebkit2gtk-4.1", "libjavascriptcoregtk-4.1")

# Polled every 10 ms from the launch on. Once the form is in the page it
# makes one bridge call and keeps, on the page's clock, when that call was
# made and when it answered: that answer is the moment the first screen is
# usable, whenever the next poll comes to read it.
FIRST_SCREEN = """
const root = document.getElementById('root');
if (!window.zorv || !root || root.childElementCount === 0) return [0];
if (!document.querySelector('form #auth-username')) return [1];
if (!window.__benchCall) {
  const call = (window.__benchCall = { made: performance.timeOrigin + performance.now() });
  window.zorv.invoke("get_settings", {}).then(
    () => { call.answered = performance.timeOrigin + performance.now(); },
    (e) => { call.failed = String(e); });
}
return [2, window.__benchCall];
"""

NAVIGATION = """
const nav = performance.getEntriesByType("navigation")[0];
return [performance.timeOrigin, nav.responseEnd, nav.domContentLoadedEventEnd, nav.loadEventEnd];
"""

BRIDGE_FIGURES = """
const [bursts, done] = arguments;
(async () => {
  const burstTimes = [];
  for (let b = 0; b < bursts; b++) {
    const t = performance.now();
    await Promise.allSettled(Array.from({ length: 1000 }, () => window.zorv.invoke("get_settings", {})));
    burstTimes.push(performance.now() - t);
  }
  // The page's clock has 1 ms steps: time runs of 5 calls.
  const runs = [];
  for (let r = 0; r < 200; r++) {
    const s = performance.now();
    for (let i = 0; i < 5; i++) await window.zorv.invoke("get_settings", {});
    runs.push((performance.now() - s) / 5);
  }
  runs.sort((a, b) => a - b);
  done({ bursts: burstTimes, roundTrip: runs[100] });
})().catch((e) => done(String(e)));
"""


def memory_of(pid):
    """(PSS, private, RSS) in KiB of one process."""
    pss = private = rss = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            key, _, rest = line.partition(":")
            if key == "Pss":
                pss = int(rest.split()[0])
            elif key == "Rss":
                rss = int(rest.split()[0])
            elif key in ("Private_Clean", "Private_Dirty"):
                private += int(rest.split()[0])
    except OSError:
        pass
    return pss, private, rss


def process_name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def others_mapping_webkit(own):
    """Processes outside `own` that map WebKit now (they share its pages)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) in own:
            continue
        try:
            maps = (entry / "maps").read_text()
        except OSError:
            continue
        if any(library in maps for library in WEBKIT_LIBRARIES):
            found.append(f"{entry.name}:{process_name(entry.name)}")
    return found


def sample_memory(e2e, app, own_extra):
    processes = [app.pid] + e2e.descendants_of(app.pid)
    by_name = {}
    pss = private = rss = 0
    for pid in processes:
        p, q, r = memory_of(pid)
        pss += p
        private += q
        rss += r
        name = "UI process" if pid == app.pid else process_name(pid)
        by_name[name] = by_name.get(name, 0) + p
    disturbed = others_mapping_webkit(set(processes) | own_extra)
    return {"pss": pss / 1024, "private": private / 1024, "rss": rss / 1024, "by_process": {k: v / 1024 for k, v in by_name.items()},
            "disturbed_by": disturbed}


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as displayfd:
        os.environ["DISPLAY"] = ":" + displayfd.readline().strip()
    os.environ.pop("XAUTHORITY", None)
    return xvfb


def drop_page_cache():
    os.sync()
    Path("/proc/sys/vm/drop_caches").write_text("3\n")


def measure(e2e, binary, label, bursts, cold):
    class BenchApp(e2e.ZorvApp):
        rendered_at = None
        form_at = None
        call = None

        def environment(self):
            env = super().environment()
            env["ZORV_E2E_EXEC_FILE"] = str(self.root / "exec-ns")
            return env

        def wait_for_page(self, timeout=e2e.STARTUP_TIMEOUT):
            def first_screen():
                stage, *call = self.execute(FIRST_SCREEN)
                now = time.time() * 1000
                if stage >= 1 and self.rendered_at is None:
                    self.rendered_at = now
                if stage == 2 and self.form_at is None:
                    self.form_at = now
                if call and call[0].get("failed"):
                    raise e2e.E2EError(f"the bridge call failed: {call[0]['failed']}")
                self.call = call[0] if call else None
                return bool(self.call and self.call.get("answered"))

            e2e.wait_until(first_screen, timeout=timeout, interval=0.01, message="the sign-in form")

    app = BenchApp(label, binary=binary)
    try:
        app._start_bus()
        if cold:
            drop_page_cache()
        load = os.getloadavg()[0]
        app.start()
        answered_at = app.call["answered"]
        exec_ms = int((app.root / "exec-ns").read_text()) / 1e6
        origin, response_end, content_loaded, _ = app.execute(NAVIGATION)
        own_extra = {app.driver_process.pid}
        result = {"program": label, "cold": cold, "load": load, "ready": answered_at - exec_ms,
                  "rendered": app.rendered_at - exec_ms, "form": app.form_at - exec_ms, "call_made": app.call["made"] - exec_ms,
                  "navigation": origin - exec_ms, "page_fetched": origin + response_end - exec_ms,
                  "content_loaded": origin + content_loaded - exec_ms}
        ready_wall = answered_at / 1000
        for seconds in (1, 10):
            time.sleep(max(0.0, ready_wall + seconds - time.time()))
            result[f"memory_{seconds}s"] = sample_memory(e2e, app, own_extra)
        if bursts:
            figures = app.execute_async(BRIDGE_FIGURES, bursts)
            if not isinstance(figures, dict):
                raise e2e.E2EError(f"the bridge figures failed: {figures}")
            result["bursts"] = figures["bursts"]
            result["round_trip"] = figures["roundTrip"]
        return result
    finally:
        web_processes = e2e.descendants_of(app.pid) if app.pid else []
        app.close()
        # The next launch must not share pages with this one's WebKit.
        e2e.wait_until(lambda: not any(e2e.process_alive(pid) for pid in web_processes), timeout=15,
                       message="WebKit's processes to end")


def spread(values, digits=0):
    values = sorted(values)
    if not values:
        return "-"
    return (f"{values[0]:.{digits}f}/{statistics.median(values):.{digits}f}/{values[-1]:.{digits}f}")


def ratio(zorv_values, bare_values):
    if not zorv_values or not bare_values:
        return "-"
    return f"{statistics.median(zorv_values) / statistics.median(bare_values):.2f}x"


def report(results, names, bursts):
    zorv, bare = names
    runs = {name: [r for r in results if r["program"] == name] for name in names}

    def values(name, key, cold=False):
        return [r[key] for r in runs[name] if r["cold"] == cold]

    print(f"min/median/max; ratio = median of {zorv} / median of {bare}\n")
    print("Start-up, ms from exec")
    print(f"  {'':37}{zorv:<22}{bare:<22}ratio")
    for cold in (False, True):
        kind = "cold" if cold else "warm"
        count = len(values(zorv, "ready", cold))
        if not count:
            continue
        for key, title in (("navigation", "page load starts"), ("page_fetched", "index.html fetched"),
                           ("content_loaded", "DOMContentLoaded"),
                           ("rendered", "first React output"), ("form", "sign-in form in the page"),
                           ("ready", "form + bridge call answered")):
            print(f"  {kind} ({count}) {title:<28}{spread(values(zorv, key, cold)):<22}"
                  f"{spread(values(bare, key, cold)):<22}{ratio(values(zorv, key, cold), values(bare, key, cold))}")

        def call_time(name):
            return [r["ready"] - r["call_made"] for r in runs[name] if r["cold"] == cold]

        title = "of it the bridge call"
        print(f"  {kind} ({count}) {title:<28}{spread(call_time(zorv)):<22}{spread(call_time(bare)):<22}"
              f"{ratio(call_time(zorv), call_time(bare))}")

    print("\nMemory, MiB (warm and cold launches)")
    print(f"  {'':37}{zorv:<22}{bare:<22}ratio")
    for seconds in (1, 10):
        for key in ("pss", "private", "rss"):
            for undisturbed in (False, True):
                if key == "rss" and undisturbed:
                    continue

                def pick(name):
                    return [r[f"memory_{seconds}s"][key] for r in runs[name]
                            if not undisturbed or not r[f"memory_{seconds}s"]["disturbed_by"]]
                z, b = pick(zorv), pick(bare)
                title = (f"{key if key == 'private' else key.upper()} at {seconds} s"
                         + (" undisturbed" if undisturbed else "") + f" ({len(z)}/{len(b)})")
                print(f"  {title:<37}{spread(z):<22}{spread(b):<22}{ratio(z, b)}")
    print("  PSS at 10 s by process (undisturbed samples):")
    for name in names:
        parts = {}
        for r in runs[name]:
            sample = r["memory_10s"]
            if sample["disturbed_by"]:
                continue
            for process, mib in sample["by_process"].items():
                parts.setdefault(process, []).append(mib)
        print(f"    {name}: " + (", ".join(f"{p} ({len(v)}) {spread(v)}" for p, v in sorted(parts.items())) or "-"))

    if bursts:
        print(f"\nBridge (warm launches, {bursts} bursts each)")
        print(f"  {'':37}{zorv:<22}{bare:<22}ratio")
        z = [t for r in runs[zorv] for t in r.get("bursts", [])]
        b = [t for r in runs[bare] for t in r.get("bursts", [])]
        print(f"  {f'1,000 calls at once ({len(z)}/{len(b)}) ms':<37}{spread(z):<22}{spread(b):<22}{ratio(z, b)}")
        z = [r["round_trip"] for r in runs[zorv] if "round_trip" in r]
        b = [r["round_trip"] for r in runs[bare] if "round_trip" in r]
        print(f"  {f'round trip p50 ({len(z)}/{len(b)}) ms':<37}{spread(z, 3):<22}{spread(b, 3):<22}{ratio(z, b)}")

    loads = [r["load"] for r in results]
    print(f"\nLoad average (1 min) at the {len(loads)} launches: {spread(loads, 1)}")
    disturbed = [(r["program"], "cold" if r["cold"] else "warm", i, s, r[f"memory_{s}s"]["disturbed_by"])
                 for i, r in enumerate(results) for s in (1, 10) if r[f"memory_{s}s"]["disturbed_by"]]
    if disturbed:
        print("Memory samples taken while another process mapped WebKit:")
        for program, kind, index, seconds, by in disturbed:
            print(f"  launch {index} ({program}, {kind}) at {seconds} s: {', '.join(by[:4])}"
                  + (f" and {len(by) - 4} more" if len(by) > 4 else ""))
    else:
        print("No memory sample was taken while another process mapped WebKit.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--warm", type=int, default=12, help="warm launches of each program")
    parser.add_argument("--cold", type=int, default=3, help="cold launches of each program (root only)")
    parser.add_argument("--bursts", type=int, default=3, help="bursts of 1,000 calls in each warm launch")
    parser.add_argument("--zorv", help="the ZoRV program to measure (default: the build's)")
    parser.add_argument("--bare", help="the bare window to measure against (default: the build's)")
    parser.add_argument("--raw", help="also write every launch's figures to this JSON file")
    options = parser.parse_args()
    build = Path(options.build).resolve()
    os.environ["ZORV_BUILD_DIR"] = str(build)
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    import zorv_e2e as e2e

    programs = {"zorv": Path(options.zorv).resolve() if options.zorv else build / "src" / "shell" / "zorv",
                "bare window": Path(options.bare).resolve() if options.bare
                else build / "src" / "shell" / "zorv_minimal_window"}
    for path in programs.values():
        if not path.exists():
            sys.exit(f"{path} is missing: build it first")
    cold_runs = options.cold
    if cold_runs and os.geteuid() != 0:
        print("Not root: the page cache cannot be dropped, so there are no cold launches.\n")
        cold_runs = 0
    names = list(programs)
    xvfb = start_xvfb()
    results = []
    try:
        for name, path in programs.items():
            measure(e2e, path, name, 0, False)
        schedule = [False] * options.warm + [True] * cold_runs
        for index, cold in enumerate(schedule):
            order = names if index % 2 == 0 else names[::-1]
            for name in order:
                result = measure(e2e, programs[name], name, 0 if cold else options.bursts, cold)
                results.append(result)
                print(f"  {name:12} {'cold' if cold else 'warm'} ready {result['ready']:.0f} ms,"
                      f" PSS 10 s {result['memory_10s']['pss']:.0f} MiB, load {result['load']:.1f}",
                      file=sys.stderr, flush=True)
    finally:
        xvfb.terminate()
    if options.raw:
        Path(options.raw).write_text(json.dumps(results, indent=1))
    report(results, names, options.bursts)


if __name__ == "__main__":
    main()
