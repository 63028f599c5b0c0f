"""Runs the end-to-end tests: every test of tests/e2e/test_*.py in a process
of its own with its own X server, several at a time, against one fake wallet
service. Prints one line per test and a closing "N passed, N failed".

    python3 tests/e2e/runner.py <build dir> [-j N] [name filter ...]
"""

import argparse
import importlib
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
TEST_TIMEOUT = 180


def service_port(build):
    if os.environ.get("ZORV_TEST_SERVICE_PORT"):
        return int(os.environ["ZORV_TEST_SERVICE_PORT"])
    cache = build / "CMakeCache.txt"
    if cache.exists():
        match = re.search(r"^ZORV_SERVICE_ORIGIN:\w+=http://127\.0\.0\.1:(\d+)", cache.read_text(), re.M)
        if match:
            return int(match.group(1))
    return 47801


def usable_cpus():
    """The CPUs this process may run on, as nproc counts them: a run pinned
    with taskset or a container's CPU set has fewer than the machine."""
    return len(os.sched_getaffinity(0))


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def discover(filters):
    sys.path.insert(0, str(HERE))
    ids = []
    for path in sorted(HERE.glob("test_*.py")):
        module = importlib.import_module(path.stem)
        suite = unittest.defaultTestLoader.loadTestsFromModule(module)
        stack = [suite]
        while stack:
            item = stack.pop(0)
            if isinstance(item, unittest.TestSuite):
                stack[0:0] = list(item)
            else:
                ids.append(item.id())
    if filters:
        ids = [i for i in ids if any(f in i for f in filters)]
    return ids


def run_one(test_id, env):
    started = time.monotonic()
    process = subprocess.Popen([sys.executable, str(Path(__file__).resolve()), "--worker", test_id], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=TEST_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        output += f"\ntimed out after {TEST_TIMEOUT}s\n".encode()
    text = output.decode(errors="replace")
    passed = process.returncode == 0 and "E2E-RESULT ok" in text
    return test_id, passed, time.monotonic() - started, text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("filters", nargs="*")
    parser.add_argument("-j", "--jobs", type=int, default=max(1, min(4, usable_cpus() // 2)))
    options = parser.parse_intermixed_args()

    build = Path(options.build).resolve()
    binary = build / "src" / "shell" / "zorv"
    service = build / "tests" / "fake_service" / "zorv-fake-service"
    for needed in (binary, service):
        if not needed.exists():
            sys.exit(f"e2e: {needed} is missing; build {build} first")
    port = service_port(build)
    if port_open(port):
        sys.exit(f"e2e: port {port} is taken (another run?); configure the build with another "
                 f"ZORV_SERVICE_ORIGIN port or set ZORV_TEST_SERVICE_PORT")

    env = dict(os.environ)
    env.update(ZORV_BUILD_DIR=str(build), ZORV_E2E_SERVICE_URL=f"http://127.0.0.1:{port}",
               ZORV_E2E_ARTIFACTS=str(build / "e2e-artifacts"))
    test_ids = discover(options.filters)
    fake = subprocess.Popen([str(service), str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    passed = failed = 0
    started = time.monotonic()
    try:
        deadline = time.monotonic() + 10
        while not port_open(port):
            if fake.poll() is not None or time.monotonic() > deadline:
                sys.exit(f"e2e: the fake service did not start on port {port}")
            time.sleep(0.05)
        with ThreadPoolExecutor(max_workers=options.jobs) as pool:
            for test_id, ok, seconds, output in pool.map(lambda t: run_one(t, env), test_ids):
                if ok:
                    passed += 1
                    print(f"ok    {test_id} ({seconds:.1f}s)", flush=True)
                else:
                    failed += 1
                    print(f"FAIL  {test_id} ({seconds:.1f}s)\n{output.rstrip()}\n", flush=True)
    finally:
        fake.terminate()
        try:
            fake.wait(timeout=5)
        except subprocess.TimeoutExpired:
            fake.kill()
    print(f"{passed} passed, {failed} failed ({time.monotonic() - started:.0f}s)")
    sys.exit(1 if failed or not test_ids else 0)


def worker(test_id):
    """Runs one test with an X server of its own."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as displayfd:
        display = displayfd.readline().strip()
    if not display:
        print("Xvfb did not start")
        return 1
    os.environ["DISPLAY"] = f":{display}"
    os.environ.pop("XAUTHORITY", None)
    try:
        sys.path.insert(0, str(HERE))
        suite = unittest.defaultTestLoader.loadTestsFromName(test_id)
        result = unittest.TextTestRunner(stream=sys.stdout, verbosity=0).run(suite)
        print("E2E-RESULT " + ("ok" if result.wasSuccessful() else "failed"), flush=True)
        return 0 if result.wasSuccessful() else 1
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            xvfb.kill()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2]))
    main()
