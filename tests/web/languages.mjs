// A user who picks a language other than Chinese sees no Chinese character on the
// page, except the project names they typed and the language pickers' own names of
// the languages; and the page keeps its shape in the language's longer words.
// For English and Russian every view and dialog is walked as a user would.
//   node languages.mjs PATH/TO/tarvo-cli [PATH/TO/web]
// Prints one line per test and a closing "N passed, N failed"; exits non-zero on failure.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { FONT_SETS, layoutFaults, loadSunnyProfile, openView, servedPage } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const cli = process.argv[2];
const webDir = path.resolve(process.argv[3] || path.join(here, '..', '..', 'web'));
const artifacts = path.join(here, 'artifacts');
if (!cli || !fs.existsSync(cli)) {
  console.error(`usage: node languages.mjs PATH/TO/tarvo-cli [web dir]  (got ${cli || 'nothing'})`);
  console.log('0 passed, 1 failed');
  process.exit(1);
}

// Every visible text of the page holding a Chinese character (U+3400–U+9FFF) or sign, with
// the options of the selects a user can open, the placeholders, tooltips and labels,
// leaving out what the user typed (the project names) and the own names of the
// languages written in Chinese characters (Chinese, Japanese) in the language pickers.
function chineseOnScreen() {
  // Chinese characters, and the full-width signs of Chinese text ("：", "（", "＼").
  const HAN = /[\u3400-\u9fff\u3000-\u303f\uff01-\uff5e]/;
  const exempt = (node) => node.closest('#f-project_name, #f-project_name_en, #fileName') ||
    (node.closest('option') && /(^|\()(zh|zh-TW|ja)\)?$/.test(node.closest('option').value));
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const e = t.parentElement;
    if (!e || !HAN.test(t.data) || exempt(e)) continue;
    const select = e.closest('select');
    if (select ? !select.checkVisibility() : !e.checkVisibility()) continue;
    // The project name is the user's own text wherever the page repeats it.
    const names = [...document.querySelectorAll('#f-project_name, #f-project_name_en')].map((i) => i.value).filter(Boolean);
    let text = t.data;
    for (const n of names) text = text.split(n).join('');
    if (HAN.test(text)) out.push(t.data.trim());
  }
  // What a screen reader says of the visible controls and regions counts as well.
  for (const e of document.querySelectorAll('[placeholder], [title], [aria-label]')) {
    if (!e.checkVisibility() || exempt(e)) continue;
    for (const a of ['placeholder', 'title', 'aria-label']) {
      const v = e.getAttribute(a);
      if (v && HAN.test(v)) out.push(`${a}: ${v}`);
    }
  }
  return out;
}

const idle = (page) => page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 60000 });

// The walk: what a user opens, in order. Each step ends with the page settled.
function walk(page, served, label) {
  const click = async (sel) => { await page.click(sel); await idle(page); };
  const dialogClosed = async () => {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
  };
  const steps = [
    ['the form, every group open', async () => { await click('#expandAll'); }],
    ['the overview after a compute', async () => {
      const before = await page.evaluate(() => window.TarvoCore.S.result);
      await page.click('#computeBtn');
      await page.waitForFunction((prev) => !document.body.classList.contains('busy') && window.TarvoCore.S.result !== prev, before, { timeout: 30000 });
    }],
  ];
  steps.push(
    // The session is saved with the language, and the page comes back in it.
    ['the page reloaded', async () => {
      for (let i = 0; ; i++) {
        const r = await fetch(`${served.origin}/api/last_session`, { method: 'POST', headers: { 'X-Tarvo-Token': served.token }, body: '{}' });
        const last = await r.json();
        if (last.values && last.values.ui_lang === label) break;
        if (i > 100) throw new Error('the language was never saved');
        await new Promise((res) => setTimeout(res, 100));
      }
      await page.reload();
      await page.waitForSelector('body.ready', { timeout: 20000 });
      await idle(page);
    }],
    ['the overview after the reload', async () => {
      await page.click('#computeBtn');
      await page.waitForFunction(() => !document.body.classList.contains('busy') && window.TarvoCore.S.result, null, { timeout: 30000 });
    }],
    ['the table list', async () => { await openView(page, 'tables'); await idle(page); }],
  );
  for (let i = 0; i < 16; i++) {
    steps.push([`table ${i + 1} of 16`, async () => {
      const tab = page.locator('.ttab').nth(i);
      await tab.click();
      await idle(page);
      return await tab.getAttribute('data-table');
    }]);
  }
  steps.push(
    ['derived values', async () => { await openView(page, 'derived'); await idle(page); }],
    ['WACC and market data', async () => {
      await openView(page, 'wacc'); await idle(page);
      // The exchange rate, with the language's decimal sign.
      await page.waitForFunction(() => /7[.,]0000/.test(document.getElementById('view-wacc').textContent), null, { timeout: 20000 });
    }],
    ['scenarios after a run', async () => {
      await openView(page, 'scenarios'); await idle(page);
      await page.click('#runScenarios');
      await page.waitForSelector('#scenarioTable', { timeout: 30000 });
      await page.waitForSelector('#yieldTable', { timeout: 30000 });
    }],
    ['sensitivity after a run', async () => {
      await openView(page, 'sensitivity'); await idle(page);
      await page.click('#runSensitivity');
      await page.waitForSelector('#tenorTable', { timeout: 60000 });
    }],
    ['sensitivity by NPV', async () => { await click('#metricSwitch [data-metric="npv"]'); }],
    ['the risk view before a run', async () => { await openView(page, 'risk'); await idle(page); }],
    ['risk after a run', async () => {
      await page.fill('#riskRuns', '200');
      await page.dispatchEvent('#riskRuns', 'change');
      await page.click('#runRisk');
      await page.waitForSelector('#riskResults', { timeout: 120000 });
      await idle(page);
    }],
    ['what-if', async () => { await openView(page, 'whatif'); await idle(page); }],
    ['the dispatch view before a profile', async () => { await openView(page, 'dispatch'); await page.waitForSelector('#dispatchNeed'); }],
    ['the dispatch view with a profile', async () => {
      await loadSunnyProfile(page);
      await page.waitForSelector('#dispatchRevenue', { timeout: 60000 });
    }],
    ['the form with a profile', async () => { await page.locator('#profileBox').scrollIntoViewIfNeeded(); }],
    ['the form with the profile cleared', async () => { await page.click('#profileClear'); await page.waitForSelector('#dispatchNeed'); }],
    ['the file menu', async () => { await page.click('#fileMenuBtn'); await page.waitForSelector('#fileMenu [data-action]'); }],
    ['the profiles dialog', async () => {
      await page.locator('#fileMenu [data-action="profiles"]').click();
      await page.waitForSelector('dialog[open]');
      // The name a profile is offered is the project's English one.
      const [offered, english] = await page.evaluate(() => [document.getElementById('profileName').value,
        document.getElementById('f-project_name_en').value]);
      if (offered !== english) throw new Error(`the profile name offered is ${offered}, not ${english}`);
    }],
    ['the export dialog in every mode', async () => {
      await dialogClosed();
      await page.click('#exportBtn');
      await page.waitForSelector('dialog[open] #sheetGrid');
      const modes = await page.locator('dialog[open] input[name=xmode]').all();
      for (const m of modes) await m.check();
      await page.locator('#xm-pair').check();
    }],
    ['the export dialog closed', async () => { await dialogClosed(); }],
  );
  return steps;
}

const tests = [];
const test = (name, fn) => tests.push([name, fn]);

for (const [label, code] of [['English 英语 (en)', 'en'], ['Русский 俄语 (ru)', 'ru']]) {
  test(`${code}: no Chinese in any view or dialog, in CNY and in USD`, async () => {
    const s = await servedPage(cli, webDir);
    try {
      const { page } = s;
      await page.goto(s.url);
      await page.waitForSelector('body.ready', { timeout: 20000 });
      await page.selectOption('#tbLang', { value: label });
      await page.waitForFunction((c) => window.TarvoCore.S.lang === c && document.documentElement.lang === c && !document.body.classList.contains('busy'), code);
      const found = [];
      const look = async (where) => {
        for (const t of await page.evaluate(chineseOnScreen)) found.push(`${where}: ${t}`);
      };
      await look('the page as loaded');
      for (const [where, step] of walk(page, s, label)) {
        const named = await step();
        await look(named ? `${where} (${named})` : where);
      }
      // Money units follow the display currency in the language too.
      await page.selectOption('#tbCcy', { value: '美元 USD' });
      await page.waitForFunction(() => window.TarvoCore.S.result && window.TarvoCore.S.result.ccy.code === 'USD' &&
        !document.body.classList.contains('busy'), null, { timeout: 30000 });
      for (const view of ['overview', 'derived']) {
        await openView(page, view);
        await look(`USD ${view}`);
      }
      await openView(page, 'tables');
      for (const name of ['决策信息模版', '全部投资现金流']) {
        await page.locator(`.ttab[data-table="${name}"]`).click();
        await look(`USD table ${name}`);
      }
      const unique = [...new Set(found)];
      if (unique.length) throw new Error(`${unique.length} Chinese texts, e.g.\n    ${unique.slice(0, 12).join('\n    ')}`);
      if (s.errors.length) throw new Error('script errors: ' + s.errors.join(' | '));
    } finally {
      await s.close();
    }
  });
}

// Counts follow the language's plural rules and numbers its grouping and decimal sign,
// in Latin digits; the overview's periods and card figures are worded so.
test('plural words and number texts of Chinese, English, Russian and Arabic', async () => {
  const CASES = [
    // [label, code, [[years, decimals, text]...], [[number, decimals, text]...], [[host text, text]...],
    //  the overview's two periods, the form's units beside the construction and operating periods and the COD year]
    ['中文 (zh)', 'zh', [[1, 0, '1 年'], [25, 0, '25 年']],
      [[43749.2, 1, '43,749.2'], [-0.5, 2, '-0.50']], [['5,349', '5,349'], ['13.25%', '13.25%']], ['1 年', '25 年'], ['年', '年', '年']],
    ['English 英语 (en)', 'en', [[1, 0, '1 year'], [2, 0, '2 years'], [25, 0, '25 years'], [1, 1, '1.0 years'], [7.86, 2, '7.86 years']],
      [[43749.2, 1, '43,749.2'], [-0.5, 2, '-0.50']], [['5,349', '5,349'], ['13.25%', '13.25%']], ['1 year', '25 years'], ['year', 'years', 'yr']],
    ['Русский 俄语 (ru)', 'ru', [[1, 0, '1 год'], [2, 0, '2 года'], [5, 0, '5 лет'], [21, 0, '21 год'], [25, 0, '25 лет'],
      [0, 0, '0 лет'], [7.86, 2, '7,86 года']],
      [[43749.2, 1, '43\u00a0749,2'], [-0.5, 2, '-0,50'], [1234567, 0, '1\u00a0234\u00a0567']],
      [['5,349', '5\u00a0349'], ['13.25%', '13,25%'], ['-0.50', '-0,50'], ['—', '—'], ['2027', '2027'], ['25', '25']], ['1 год', '25 лет'], ['год', 'лет', 'год']],
    ['العربية 阿拉伯语 (ar)', 'ar', [[1, 0, '1 سنة'], [2, 0, '2 سنتان'], [3, 0, '3 سنوات'], [11, 0, '11 سنة'], [100, 0, '100 سنة']],
      [[43749.2, 1, '43,749.2'], [1234567, 0, '1,234,567']], [['5,349', '5,349'], ['13.25%', '13.25%']], ['1 سنة', '25 سنة'], ['سنة', 'سنة', 'سنة']],
  ];
  const s = await servedPage(cli, webDir);
  try {
    const { page } = s;
    await page.goto(s.url);
    await page.waitForSelector('body.ready', { timeout: 20000 });
    const faults = [];
    for (const [label, code, counts, numbers, figures, overview, units] of CASES) {
      await page.selectOption('#tbLang', { value: label });
      await page.waitForFunction((c) => window.TarvoCore.S.lang === c && !document.body.classList.contains('busy'), code);
      const got = await page.evaluate(([cs, ns, fs]) => {
        const C = window.TarvoCore;
        return [cs.map(([n, d]) => C.countText('years', n, d)), ns.map(([n, d]) => C.fmtFixed(n, d)), fs.map(([t]) => C.localFigure(t))];
      }, [counts, numbers, figures]);
      counts.forEach(([n, d, want], i) => { if (got[0][i] !== want) faults.push(`${code} ${n} years: ${got[0][i]}, not ${want}`); });
      numbers.forEach(([n, d, want], i) => { if (got[1][i] !== want) faults.push(`${code} ${n}: ${JSON.stringify(got[1][i])}, not ${JSON.stringify(want)}`); });
      figures.forEach(([t, want], i) => { if (got[2][i] !== want) faults.push(`${code} host ${t}: ${JSON.stringify(got[2][i])}, not ${JSON.stringify(want)}`); });
      const before = await page.evaluate(() => window.TarvoCore.S.result);
      await page.click('#computeBtn');
      await page.waitForFunction((prev) => !document.body.classList.contains('busy') && window.TarvoCore.S.result && window.TarvoCore.S.result !== prev, before, { timeout: 30000 });
      const periods = await page.locator('#view-overview .sum-item .sum-value').evaluateAll((ns) => ns.slice(0, 2).map((n) => [...n.childNodes].map((c) => c.textContent.trim()).join(' ')));
      if (JSON.stringify(periods) !== JSON.stringify(overview)) faults.push(`${code} overview periods: ${periods.join(', ')}, not ${overview.join(', ')}`);
      const beside = await page.evaluate(() => ['construct_period', 'oper_period', 'start_year']
        .map((k) => document.querySelector(`.field[data-key="${k}"] .unit > .p`).textContent));
      if (JSON.stringify(beside) !== JSON.stringify(units)) faults.push(`${code} form units: ${beside.join(', ')}, not ${units.join(', ')}`);
      if (code === 'ru') {
        // Typed, the count words its unit at once.
        await page.fill('#f-oper_period', '21');
        const typed = await page.locator('.field[data-key="oper_period"] .unit > .p').textContent();
        if (typed !== 'год') faults.push(`ru: 21 typed beside ${typed}, not год`);
        await page.fill('#f-oper_period', '25');
      }
    }
    if (faults.length) throw new Error(faults.join('; '));
  } finally {
    await s.close();
  }
});

// The export dialog starts in the interface's language: Chinese with English, English,
// or a pack's language alone; what it sends is that mode.
test('the export dialog starts in the mode of the interface language and sends it', async () => {
  const s = await servedPage(cli, webDir);
  try {
    const { page } = s;
    await page.goto(s.url);
    await page.waitForSelector('body.ready', { timeout: 20000 });
    const faults = [];
    for (const [label, code, mode, langs] of [
      ['中文 (zh)', 'zh', 'bi', null],
      ['English 英语 (en)', 'en', 'en', null],
      ['Русский 俄语 (ru)', 'ru', 'mono', ['ru']],
      ['العربية 阿拉伯语 (ar)', 'ar', 'mono', ['ar']],
    ]) {
      await page.selectOption('#tbLang', { value: label });
      await page.waitForFunction((c) => window.TarvoCore.S.lang === c && !document.body.classList.contains('busy'), code);
      if (!(await page.evaluate(() => window.TarvoCore.S.result))) {
        await page.click('#computeBtn');
        await page.waitForFunction(() => window.TarvoCore.S.result && !document.body.classList.contains('busy'), null, { timeout: 30000 });
      }
      await page.click('#exportBtn');
      await page.waitForSelector('dialog[open] #sheetGrid');
      const checked = await page.locator('dialog[open] input[name=xmode]:checked').getAttribute('value');
      if (checked !== mode) faults.push(`${code}: the dialog starts in ${checked}, not ${mode}`);
      const [req] = await Promise.all([
        page.waitForRequest((r) => r.url().includes('/download/export'), { timeout: 30000 }),
        page.click('#exportGo'),
      ]);
      const sent = req.postDataJSON();
      if (sent.lang !== mode || JSON.stringify(sent.langs) !== JSON.stringify(langs)) {
        faults.push(`${code}: sent lang ${sent.lang}, langs ${JSON.stringify(sent.langs)}`);
      }
      await page.waitForFunction(() => !document.querySelector('#exportGo.running, #exportGo[disabled]'), null, { timeout: 30000 });
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    }
    if (faults.length) throw new Error(faults.join('; '));
  } finally {
    await s.close();
  }
});

// Every view keeps inside the page in English and in Russian at 200 % zoom, at the
// window's minimum and at its size, whichever of the two CJK font sets the machine has.
test('en, ru: nothing cut off at the right edge, every view tab reachable, under either font set', async () => {
  const faults = [];
  for (const fonts of Object.keys(FONT_SETS)) {
    for (const [label, code] of [['English 英语 (en)', 'en'], ['Русский 俄语 (ru)', 'ru']]) {
      const s = await servedPage(cli, webDir, { fonts });
      try {
        const { page } = s;
        await page.goto(s.url);
        await page.waitForSelector('body.ready', { timeout: 20000 });
        await page.selectOption('#tbLang', { value: label });
        await page.waitForFunction((c) => window.TarvoCore.S.lang === c && !document.body.classList.contains('busy'), code);
        for (const f of await layoutFaults(page, [[730, 470], [1180, 720], [1460, 940]])) faults.push(`${fonts} ${code} ${f}`);
        // The arrow keys reach a view whose tab waits in the menu: it comes into the strip.
        await page.locator('#tab-overview').click();
        await page.keyboard.press('End');
        const at = await page.evaluate(() => [document.activeElement.id, document.activeElement.checkVisibility(),
          document.getElementById('view-dispatch').hidden]);
        if (JSON.stringify(at) !== '["tab-dispatch",true,false]') faults.push(`${fonts} ${code}: End from the first tab: ${at}`);
        await page.keyboard.press('Home');
        if (s.errors.length) faults.push(`${fonts} ${code}: script errors: ${s.errors.join(' | ')}`);
      } finally {
        await s.close();
      }
    }
  }
  if (faults.length) throw new Error(faults.join('\n    '));
});

// Russian has the longest words of the 17 languages: the side menu names each group
// whole, and the loan-tenor chart stays inside its panel, at the window's smallest size.
test('ru: side-menu labels whole and the tenor chart in its panel at 1180 × 720', async () => {
  const s = await servedPage(cli, webDir, { width: 1180, height: 720 });
  try {
    const { page } = s;
    await page.goto(s.url);
    await page.waitForSelector('body.ready', { timeout: 20000 });
    await page.selectOption('#tbLang', { value: 'Русский 俄语 (ru)' });
    await page.waitForFunction(() => window.TarvoCore.S.lang === 'ru' && document.documentElement.lang === 'ru' && !document.body.classList.contains('busy'));
    const cut = await page.evaluate(() => [...document.querySelectorAll('#groupNav .nav-title span')]
      .filter((n) => n.scrollWidth > n.clientWidth + 1 || n.getBoundingClientRect().right > n.closest('.nav-item').getBoundingClientRect().right + 0.5)
      .map((n) => n.textContent));
    if (cut.length) throw new Error('side-menu labels cut: ' + cut.join(', '));
    await openView(page, 'sensitivity');
    await page.click('#runSensitivity');
    await page.waitForSelector('#tenorTable', { timeout: 60000 });
    const out = await page.evaluate(() => {
      const panel = document.querySelector('.tenor-panel').getBoundingClientRect();
      return [...document.querySelectorAll('.tenor-panel svg, .tenor-panel .table-scroll')]
        .map((n) => [n.tagName, n.getBoundingClientRect()])
        .filter(([, r]) => r.left < panel.left - 0.5 || r.right > panel.right + 0.5)
        .map(([tag, r]) => `${tag} ${Math.round(r.left)}–${Math.round(r.right)} outside ${Math.round(panel.left)}–${Math.round(panel.right)}`);
    });
    fs.mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, 'ru-sensitivity-1180x720.png') });
    if (out.length) throw new Error('tenor panel overflows: ' + out.join('; '));
    const wide = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    if (wide) throw new Error('the page scrolls sideways');
  } finally {
    await s.close();
  }
});

let passed = 0;
let failed = 0;
for (const [name, fn] of tests) {
  try {
    await fn();
    passed++;
    console.log(`ok - ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL - ${name}: ${e.message}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
