// The ground a browser test stands on: `tarvo-cli serve` with a temporary HOME and
// every outside address pointed at a closed loopback port, and Debian's chromium
// driven by playwright-core.
import { spawn } from 'node:child_process';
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

// A served page in a browser of its own. `close()` ends both and removes the folders;
// `tmp` is a folder of the test's own beside the server's HOME (`env` the server's
// environment). `args` adds switches to chromium's own.
export async function servedPage(cli, webDir, { width = 1460, height = 940, args = [] } = {}) {
  const chromium = await loadPlaywright();
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-web-'));
  const home = path.join(tmp, 'home');
  fs.mkdirSync(home);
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
  });
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The page runs under its own Content-Security-Policy; a violation is a fault.
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/i.test(m.text())) errors.push(m.text());
  });
  return {
    page, context, child, env, tmp, errors,
    url: url.href, origin: url.origin, token: url.searchParams.get('token'),
    async close() {
      await context.close();
      if (child.exitCode === null) child.kill('SIGTERM');
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}
