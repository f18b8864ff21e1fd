// The ground a browser test stands on: `tarvo-cli serve` with a temporary HOME and
// every outside address pointed at a closed loopback port, and Debian's chromium
// driven by playwright-core.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

export async function loadPlaywright() {
  try {
    return (await import('playwright-core')).chromium;
  } catch (e) {
    console.error('playwright-core is not installed: run scripts/setup (npm install in tests/web)');
    console.log('0 passed, 1 failed');
    process.exit(1);
  }
}

// The two CJK font sets a Linux machine with Chinese commonly has. A run may name one:
// its browser then sees the machine's fonts without the other set (a fontconfig file
// of its own), so the layout is checked on either machine, not only on the fonts of
// the one the tests were written on.
export const FONT_SETS = {
  wqy: { family: 'WenQuanYi Micro Hei', files: ['*/wqy-*'], others: 'noto' },
  noto: { family: 'Noto Sans CJK SC', files: ['*/NotoSansCJK-*', '*/NotoSerifCJK-*'], others: 'wqy' },
};

// Writes the fontconfig file of one font set into `dir` and returns its path; fails
// when the set is not installed, since the run would then test some other font.
export function fontConfig(name, dir) {
  const set = FONT_SETS[name];
  if (!set) throw new Error(`unknown font set ${name}: one of ${Object.keys(FONT_SETS).join(', ')}`);
  const globs = FONT_SETS[set.others].files.map((g) => `<glob>${g}</glob>`).join('');
  const file = path.join(dir, `fonts-${name}.conf`);
  fs.writeFileSync(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>${globs}</rejectfont></selectfont>
</fontconfig>
`);
  const families = execFileSync('fc-list', [':', 'family'], { env: { ...process.env, FONTCONFIG_FILE: file }, encoding: 'utf8' });
  const has = (f) => families.split('\n').some((l) => l.split(',').includes(f));
  if (!has(set.family)) throw new Error(`font set ${name}: ${set.family} is not installed (run scripts/setup)`);
  if (has(FONT_SETS[set.others].family)) throw new Error(`font set ${name}: ${FONT_SETS[set.others].family} is still seen`);
  return file;
}

// A served page in a browser of its own. `close()` ends both and removes the folders;
// `tmp` is a folder of the test's own beside the server's HOME (`env` the server's
// environment). `args` adds switches to chromium's own; `fonts` names a font set of
// FONT_SETS for the browser (by default it sees every font of the machine).
export async function servedPage(cli, webDir, { width = 1460, height = 940, args = [], fonts = null } = {}) {
  const chromium = await loadPlaywright();
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-web-'));
  const home = path.join(tmp, 'home');
  fs.mkdirSync(home);
  const fontsFile = fonts ? fontConfig(fonts, tmp) : null;
  const dead = 'https://127.0.0.1:9';
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    TARVO_ASSET_DIR: webDir,
    TARVO_FX_URL: dead + '/v6/latest/USD',
    TARVO_FRED_URL: dead + '/graph/fredgraph.csv?id=DGS10',
    TARVO_CTRYPREM_URL: dead + '/New_Home_Page/datafile/ctryprem.html',
    TARVO_BETAS_URL: dead + '/New_Home_Page/datafile/BetasGlobal.html',
    TARVO_RELAY_RAW: '',
    TARVO_RELAY_CORS: '',
    TARVO_RELAY_READER: '',
  };
  const child = spawn(cli, ['serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const url = new URL(await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('tarvo-cli serve printed no address: ' + stderr)), 20000);
    child.on('exit', (code) => reject(new Error(`tarvo-cli serve ended (${code}): ${stderr}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  }));
  const context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...args],
    viewport: { width, height },
    env: fonts ? { ...process.env, FONTCONFIG_FILE: fontsFile } : process.env,
  });
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The page runs under its own Content-Security-Policy; a violation is a fault.
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/i.test(m.text())) errors.push(m.text());
  });
  return {
    page, context, child, env, tmp, errors, fonts,
    url: url.href, origin: url.origin, token: url.searchParams.get('token'),
    async close() {
      await context.close();
      if (child.exitCode === null) child.kill('SIGTERM');
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

// What sticks out past the page's right edge without a scrolling or clipping box
// around it to hold it: cut off for the reader. Run in the page.
export function cutOffAtRightEdge() {
  const width = document.documentElement.clientWidth;
  const held = (n) => {
    for (let p = n.parentElement; p && p !== document.body; p = p.parentElement) {
      if (getComputedStyle(p).overflowX !== 'visible') return true;
    }
    return false;
  };
  return [...document.querySelectorAll('body *')]
    .filter((n) => n.getClientRects().length && n.getBoundingClientRect().right > width + 1 && !held(n))
    .slice(0, 5).map((n) => n.id || n.className || n.tagName);
}

// Labels whose line breaks fall inside a word ("Процентна / я ставка"), and card figures
// that reach past their card into the next. Run in the page; visible nodes only.
export function labelsBrokenInWords() {
  const out = [];
  const labels = document.querySelectorAll('.flabel, .nav-title, .card-label, .sum-label, .group-title, .panel-title, ' +
    '.chart-title, .vtab, .ttab, .menu-item, .report th, .tb-field > span');
  const range = document.createRange();
  for (const node of labels) {
    if (!node.checkVisibility()) continue;
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      // Words of the scripts that space them; Chinese and Thai break between any two signs.
      for (const m of t.data.matchAll(/[\p{Script=Latin}\p{Script=Cyrillic}\p{Script=Arabic}\p{N}]+/gu)) {
        range.setStart(t, m.index);
        range.setEnd(t, m.index + m[0].length);
        const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (lines.size > 1) out.push(m[0]);
      }
    }
  }
  for (const card of document.querySelectorAll('.card')) {
    if (!card.checkVisibility()) continue;
    const box = card.getBoundingClientRect();
    for (const part of card.querySelectorAll('.card-value, .card-value > *')) {
      if (part.getBoundingClientRect().right > box.right + 0.5) out.push(`figure of ${card.dataset.card} past its card`);
    }
  }
  return [...new Set(out)].slice(0, 8);
}

// The view tabs a user cannot reach without scrolling the strip sideways: a tab shown
// but cut by the strip's edge, or hidden with no menu entry to open it. Run in the page.
export function viewTabsOutOfReach() {
  const strip = document.getElementById('viewTabs').getBoundingClientRect();
  return [...document.querySelectorAll('#viewTabs .vtab')].filter((t) => {
    if (!t.checkVisibility()) {
      return !document.querySelector(`#viewMoreMenu [data-view-item="${t.dataset.view}"]`);
    }
    const r = t.getBoundingClientRect();
    return r.left < strip.left - 0.5 || r.right > strip.right + 0.5;
  }).map((t) => t.id);
}

export const RESULT_VIEWS = ['overview', 'tables', 'derived', 'wacc', 'scenarios', 'sensitivity', 'risk', 'whatif', 'dispatch'];

// A sunny day (a sine over the twelve daylight hours, peak 1 kWh/kWp) every day of a
// year, as an hourly-profile CSV: the DC peak is above the AC capacity of the default
// project, so the midday surplus goes to the store.
export function sunnyYearCsv() {
  const lines = ['hour,kwh_per_kwp'];
  for (let h = 0; h < 8760; h++) lines.push(`${h + 1},${Math.max(0, Math.sin((Math.PI * ((h % 24) - 6)) / 12)).toFixed(4)}`);
  return lines.join('\n') + '\n';
}
// The profile loaded through the form's box, and the Dispatch view drawn from it.
export async function loadSunnyProfile(page) {
  await page.setInputFiles('#profileFile', { name: 'sun.csv', mimeType: 'text/csv', buffer: Buffer.from(sunnyYearCsv()) });
  await page.waitForSelector('#profileYears');
}
const dispatchDrawn = (page) => page.waitForFunction(() => document.getElementById('dispatchRevenue') || document.getElementById('dispatchNeed'), null, { timeout: 60000 });

// Every view at each size (the page as loaded, in its language), with the runs of the
// comparison views made once: what is cut off at the right edge, and the view tabs
// out of reach. Returns the faults found, each named by size and view.
export async function layoutFaults(page, sizes) {
  const faults = [];
  const idle = () => page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 60000 });
  const runs = {
    scenarios: async () => { await page.click('#runScenarios'); await page.waitForSelector('#scenarioTable', { timeout: 30000 }); },
    sensitivity: async () => { await page.click('#runSensitivity'); await page.waitForSelector('#tenorTable', { timeout: 60000 }); },
    risk: async () => {
      await page.fill('#riskRuns', '200');
      await page.dispatchEvent('#riskRuns', 'change');
      await page.click('#runRisk');
      await page.waitForSelector('#riskResults', { timeout: 120000 });
    },
    dispatch: async () => { await loadSunnyProfile(page); },
  };
  for (const [w, h] of sizes) {
    await page.setViewportSize({ width: w, height: h });
    const before = await page.evaluate(() => window.TarvoCore.S.result);
    await page.click('#computeBtn');
    await page.waitForFunction((prev) => !document.body.classList.contains('busy') && window.TarvoCore.S.result !== prev, before, { timeout: 30000 });
    for (const v of RESULT_VIEWS) {
      await openView(page, v);
      if (runs[v]) {
        await runs[v]();
        delete runs[v];
        await idle();
      }
      if (v === 'dispatch') await dispatchDrawn(page);
      const out = await page.evaluate(cutOffAtRightEdge);
      if (out.length) faults.push(`${w}×${h} ${v}: cut off at the right edge: ${out.join(', ')}`);
      const broken = await page.evaluate(labelsBrokenInWords);
      if (broken.length) faults.push(`${w}×${h} ${v}: broken inside a word: ${broken.join(', ')}`);
    }
    const tabs = await page.evaluate(viewTabsOutOfReach);
    if (tabs.length) faults.push(`${w}×${h}: view tabs out of reach: ${tabs.join(', ')}`);
  }
  return faults;
}

// Opens a result view as a user does: by its tab, or by its entry in the menu at the
// strip's end where the strip has no room for the tab.
export async function openView(page, id) {
  const tab = page.locator('#tab-' + id);
  if (await tab.isVisible()) return tab.click();
  await page.click('#viewMoreBtn');
  await page.click(`#viewMoreMenu [data-view-item="${id}"]`);
}
