// What the user waits for on the served page, in Debian's chromium driven by
// playwright-core: from pressing Compute, Run sensitivity or a view's tab until the
// frame that shows the result has been drawn, as the page's own performance marks
// (NAME:press, NAME:painted) measure it.
//   node bench/page_bench.mjs PATH/TO/tarvo-cli [PATH/TO/web]
//   BENCH_PAGE_REPS=25   presses measured per figure, after a warm-up (default 25)
// Prints one line per figure, "NAME MEDIAN_NS", for scripts/bench; the spread of each
// figure goes to stderr. Every address the server would reach points at a closed
// loopback port (tests/web/harness.mjs), so it runs offline.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openView as pressView, servedPage } from '../tests/web/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const cli = process.argv[2];
const webDir = path.resolve(process.argv[3] || path.join(here, '..', 'web'));
const REPS = Math.max(3, Number(process.env.BENCH_PAGE_REPS) || 25);
const WARMUP = 5;
if (!cli || !fs.existsSync(cli)) {
  console.error(`usage: node bench/page_bench.mjs PATH/TO/tarvo-cli [web dir]  (got ${cli || 'nothing'})`);
  process.exit(1);
}

let page = null;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Between presses the page finishes what it left for idle time, as it would while
// the user reads the result.
async function settle() {
  await sleep(60);
  await page.evaluate(() => new Promise((resolve) => requestIdleCallback(() => requestIdleCallback(resolve, { timeout: 500 }), { timeout: 500 })));
}

// One press: the action, then the page's painted mark; milliseconds between the marks.
// `before` runs ahead of the pause between presses (an edit the user made before).
async function press(name, act, before) {
  if (before) await before();
  await settle();
  await act();
  await page.waitForFunction((n) => performance.getEntriesByName(n + ':painted').length > 0
    && performance.getEntriesByName(n + ':press').length > 0, name, { polling: 5, timeout: 60000 });
  return page.evaluate((n) => performance.getEntriesByName(n + ':painted')[0].startTime
    - performance.getEntriesByName(n + ':press')[0].startTime, name);
}

// Each press computes on other inputs than the one before, so that every figure shown
// changes; the value is set without an input event, so no autosave runs meanwhile.
let flip = 0;
async function nextInputs() {
  flip ^= 1;
  await page.evaluate((v) => { document.getElementById('f-benchmark_tariff').value = v; }, flip ? '0.3779' : '0.3949');
}
// An edit as typed, the input event with it: the page may ask for the run ahead. The
// pause lets the autosave it starts go out before the press.
async function typedInputs() {
  flip ^= 1;
  await page.evaluate((v) => {
    const input = document.getElementById('f-benchmark_tariff');
    input.value = v;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, flip ? '0.3779' : '0.3949');
  await sleep(900);
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}
const figures = [];
function report(name, label, samples) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  console.error(`${label}: median ${median(s).toFixed(1)} ms, min ${s[0].toFixed(1)}, p90 ${at(0.9).toFixed(1)}, max ${s[s.length - 1].toFixed(1)} (${s.length} presses)`);
  figures.push(`${name} ${(median(s) * 1e6).toFixed(1)}`);
}

async function series(name, count, act, before) {
  const out = [];
  for (let i = 0; i < WARMUP + count; i++) {
    const ms = await press(name, act, before);
    if (i >= WARMUP) out.push(ms);
  }
  return out;
}

async function openView(id) {
  await pressView(page, id);
  await page.waitForFunction((v) => !document.getElementById('view-' + v).hidden, id);
}
const compute = async () => { await nextInputs(); await page.click('#computeBtn'); };
const pressCompute = () => page.click('#computeBtn');
const sensitivity = async () => { await nextInputs(); await page.click('#runSensitivity'); };
const pressSensitivity = () => page.click('#runSensitivity');

// A session: the served page in a browser of its own, started and ended here.
async function session(args, run) {
  const served = await servedPage(cli, webDir, { args });
  try {
    page = served.page;
    await page.goto(served.url);
    await page.waitForSelector('body.ready', { timeout: 20000 });
    await run();
    if (served.errors.length) throw new Error('page errors: ' + served.errors.join('; '));
  } finally {
    await served.close();
  }
}

await session([], async () => {
  // A press of the tab already shown changes nothing: what is left is the wait for the
  // next frame, the floor under every figure below.
  await openView('overview');
  report('PAGE_Floor', 'a press of the shown tab (the frame\'s own wait)', await series('view', REPS, () => page.click('#tab-overview')));
  // Compute pressed a moment after the last edit, as the user does, and pressed in the
  // same instant as the edit (nothing could be run ahead).
  report('PAGE_Compute', 'Compute pressed after an edit, Overview shown', await series('compute', REPS, pressCompute, typedInputs));
  report('PAGE_ComputeAtOnce', 'Compute pressed at once with the edit, Overview shown', await series('compute', REPS, compute));
  await openView('tables');
  report('PAGE_ComputeTables', 'Compute pressed after an edit, Tables shown', await series('compute', REPS, pressCompute, typedInputs));

  await openView('sensitivity');
  report('PAGE_Sensitivity', 'sensitivity run after an edit', await series('sensitivity', REPS, pressSensitivity, typedInputs));
  report('PAGE_SensitivityAtOnce', 'sensitivity run at once with the edit', await series('sensitivity', REPS, sensitivity));

  // Every view holding results: a compute, the scenarios, the sensitivity (above).
  await openView('scenarios');
  await page.click('#runScenarios');
  await page.waitForSelector('#scenarioTable', { timeout: 30000 });
  await press('compute', compute);
  const views = ['overview', 'tables', 'derived', 'wacc', 'scenarios', 'sensitivity', 'risk', 'whatif'];
  const byView = new Map(views.map((v) => [v, []]));
  const rounds = Math.ceil(REPS / 2);
  for (let round = -1; round < rounds; round++) {
    for (const v of views) {
      const ms = await press('view', () => pressView(page, v));
      if (round >= 0) byView.get(v).push(ms);
    }
  }
  for (const v of views) console.error(`  to ${v}: median ${median(byView.get(v)).toFixed(1)} ms`);
  report('PAGE_ViewSwitch', 'switching views (all eight, in turn)', [...byView.values()].flat());
});

// Chromium holds a page's tasks back from a click until the next frame is drawn, the
// reply of a call among them: a result that needs the server is painted in the second
// frame after the press at the earliest. With that hold off, what is left is the
// page's own share.
await session(['--disable-features=DeferRendererTasksAfterInput'], async () => {
  report('PAGE_ComputeNoHold', 'Compute pressed, Overview shown, without the hold', await series('compute', REPS, compute));
  await openView('sensitivity');
  report('PAGE_SensitivityNoHold', 'sensitivity run, without the hold', await series('sensitivity', REPS, sensitivity));
});
console.log(figures.join('\n'));
