// How long a hostile mail body takes to become the message view's text and
// links (htmlToText, then linkifyText), run on demand from the repository root:
//
//   node bench/mail_text_bench.mjs [scan|patterns] [runs] [part of a body's name]
//
// "scan" (the default) times the page's conversion on 1 MB bodies; "patterns"
// times the conversion written as its patterns, one after another, on 8, 16
// and 32 KB and 1 MB bodies. Each size runs in a worker that is stopped after
// a time limit, as a pattern run can take minutes; a run over 20 s is not
// repeated, and a size that ran out of time is not followed by larger ones.
// Prints min / median / max in ms and the number of runs.
import { isMainThread, parentPort, Worker, workerData } from "node:worker_threads";
import { runnerImport } from "vite";

const KB = 1024;

async function load(path) {
  const { module } = await runnerImport(new URL(`../web/pages/mail/${path}`, import.meta.url).pathname, {
    configFile: false,
    logLevel: "error",
  });
  return module;
}

async function runWorker() {
  const { which, form, size, runs } = workerData;
  const fixtures = await load("mailTextFixtures.ts");
  const text = await load("mailText.ts");
  const convert = which === "scan" ? text.htmlToText : fixtures.htmlToTextByPatterns;
  const body = fixtures.hostileBodies(size).find(([what]) => what === form)[1];
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    text.linkifyText(convert(body));
    parentPort.postMessage(performance.now() - started);
  }
}

/** The times of `runs` conversions, or fewer when the time limit stopped them. */
function measure(which, form, size, runs, limitMs) {
  return new Promise((resolve) => {
    const times = [];
    const worker = new Worker(new URL(import.meta.url), { workerData: { which, form, size, runs } });
    // The first run's limit also covers the worker's start.
    let timer = setTimeout(() => stop(true), limitMs + 30_000);
    const stop = (timedOut) => {
      clearTimeout(timer);
      void worker.terminate();
      resolve({ times, timedOut });
    };
    worker.on("message", (ms) => {
      times.push(ms);
      // Runs of minutes each say enough once.
      if (times.length === runs || ms > 20_000) return stop(false);
      // Each run gets the limit anew, counted from the end of the last one.
      clearTimeout(timer);
      timer = setTimeout(() => stop(true), limitMs);
    });
    worker.on("error", (error) => {
      console.error(error);
      stop(false);
    });
  });
}

function summary({ times, timedOut }, limitMs) {
  if (times.length === 0) return timedOut ? `> ${limitMs / 1000} s` : "failed";
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const f = (ms) => (ms >= 100 ? ms.toFixed(0) : ms.toFixed(1));
  return `${f(sorted[0])} / ${f(median)} / ${f(sorted.at(-1))}${timedOut ? ` (then > ${limitMs / 1000} s)` : ""} (${times.length})`;
}

async function main() {
  const which = process.argv[2] ?? "scan";
  const runs = Number(process.argv[3] ?? (which === "scan" ? 9 : 3));
  const sizes = which === "scan" ? [1024 * KB] : [8 * KB, 16 * KB, 32 * KB, 1024 * KB];
  const fixtures = await load("mailTextFixtures.ts");
  console.log(`${which}: min / median / max ms (runs) of htmlToText + linkifyText`);
  const only = process.argv[4] ?? "";
  for (const [form] of fixtures.hostileBodies(16).filter(([what]) => what.includes(only))) {
    const cells = [];
    for (const size of sizes) {
      // A pattern run on a megabyte may never end: it gets a minute.
      const limitMs = size >= 1024 * KB ? 60_000 : 180_000;
      const result = await measure(which, form, size, runs, limitMs);
      cells.push(`${size / KB} KB: ${summary(result, limitMs)}`);
      if (result.timedOut) break;
    }
    console.log(`${form.padEnd(46)} ${cells.join("   ")}`);
  }
}

if (isMainThread) await main();
else await runWorker();
