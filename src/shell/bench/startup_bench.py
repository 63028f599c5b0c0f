#!/usr/bin/env python3
"""Start-up, memory and bridge figures of the ZoRV program, measured in the
same run against a minimal WebKitGTK window that shows the same page.

    python3 src/shell/bench/startup_bench.py <build dir> [--runs N]

Each launch goes through WebKitWebDriver under a private Xvfb, D-Bus session
and keyring, as the end-to-end tests run the program. Figures:
- exec to page ready: from the launch of the program until the page has
  rendered into #root (polled every 10 ms), and until its load event;
- memory: proportional set size of the program and its WebKit processes one
  second after the page is ready;
- round trip: get_settings called 1,000 times one after the other (mean,
  and p50 and p99 on the page's millisecond clock, and the share of calls
  that read 0 ms on that clock, i.e. took under 1 ms), and 1,000 calls at
  once (time until all have settled); and, finer than that clock, the
  median over 200 runs of 5 calls of the time per call. The minimal window's
  bridge only echoes, so its figures are the bridge's own cost.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]


def pss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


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


ROUND_TRIPS = """
const done = arguments[0];
(async () => {
  const times = [];
  const start = performance.now();
  for (let i = 0; i < 1000; i++) {
    const t = performance.now();
    await window.zorv.invoke("get_settings", {});
    times.push(performance.now() - t);
  }
  const mean = (performance.now() - start) / 1000;
  times.sort((a, b) => a - b);
  const t = performance.now();
  await Promise.all(Array.from({ length: 1000 }, () => window.zorv.invoke("get_settings", {})));
  const burst = performance.now() - t;
  // The page's clock has 1 ms steps: a call read as 0 ms took under 1 ms.
  const underOneMs = times.filter((x) => x === 0).length / times.length;
  // Finer than the clock: the median of 200 runs of 5 calls, per call.
  const runs = [];
  for (let r = 0; r < 200; r++) {
    const s = performance.now();
    for (let i = 0; i < 5; i++) await window.zorv.invoke("get_settings", {});
    runs.push((performance.now() - s) / 5);
  }
  runs.sort((a, b) => a - b);
  done([mean, times[499], times[989], burst, underOneMs, runs[100]]);
})().catch((e) => done(String(e)));
"""


def measure(e2e, binary, label, with_round_trips):
    class BenchApp(e2e.ZorvApp):
        ready_at = None

        def environment(self):
            env = super().environment()
            env["ZORV_E2E_EXEC_FILE"] = str(self.root / "exec-ns")
            return env

        def wait_for_page(self, timeout=e2e.STARTUP_TIMEOUT):
            e2e.wait_until(lambda: self.execute("return (document.getElementById('root')?.childElementCount ?? 0) > 0"),
                           timeout=timeout, interval=0.01, message="the page to render")
            self.ready_at = time.time() * 1000

    app = BenchApp(label, binary=binary)
    try:
        app.start()
        exec_ms = int((app.root / "exec-ns").read_text()) / 1e6
        load_ms = app.execute("""
            const nav = performance.getEntriesByType("navigation")[0];
            return performance.timeOrigin + nav.loadEventEnd;
        """)
        time.sleep(1)
        processes = [app.pid] + e2e.descendants_of(app.pid)
        memory = sum(pss_kib(pid) for pid in processes) / 1024
        trips = app.execute_async(ROUND_TRIPS) if with_round_trips else None
        return {"ready": app.ready_at - exec_ms, "load": load_ms - exec_ms, "memory": memory,
                "processes": len(processes), "trips": trips}
    finally:
        app.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    build = Path(options.build).resolve()
    os.environ["ZORV_BUILD_DIR"] = str(build)
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    import zorv_e2e as e2e

    programs = {"zorv": build / "src" / "shell" / "zorv",
                "minimal window": build / "src" / "shell" / "zorv_minimal_window"}
    for path in programs.values():
        if not path.exists():
            sys.exit(f"{path} is missing: build it first")
    xvfb = start_xvfb()
    results = {name: [] for name in programs}
    try:
        # One launch each to warm the caches, then alternate.
        for name, path in programs.items():
            measure(e2e, path, name, False)
        for run in range(options.runs):
            for name, path in programs.items():
                results[name].append(measure(e2e, path, name, run == 0))
    finally:
        xvfb.terminate()

    def spread(values, digits=0):
        values = sorted(values)
        return f"{statistics.median(values):.{digits}f} ({values[0]:.{digits}f}-{values[-1]:.{digits}f})"

    print(f"{options.runs} warm launches each (Xvfb, software rendering): median (range)\n")
    print(f"{'':16}{'exec to rendered ms':<22}{'exec to load ms':<22}{'PSS MiB':<18}processes")
    for name, runs in results.items():
        print(f"{name:16}{spread(r['ready'] for r in runs):<22}{spread(r['load'] for r in runs):<22}"
              f"{spread(r['memory'] for r in runs):<18}{runs[0]['processes']}")
    print(f"\n{'':16}{'get_settings mean ms':<22}{'p50 ms':<8}{'p99 ms':<8}{'under 1 ms':<12}{'p50 of 5-call runs ms':<22}1,000 at once ms")
    for name, runs in results.items():
        trips = runs[0]["trips"]
        if isinstance(trips, list):
            print(f"{name:16}{trips[0]:<22.2f}{trips[1]:<8.0f}{trips[2]:<8.0f}{trips[4]:<12.0%}{trips[5]:<22.2f}{trips[3]:.0f}")
        else:
            print(f"{name:16}round trips failed: {trips}")


if __name__ == "__main__":
    main()
