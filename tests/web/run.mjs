// Browser tests of the page in web/: Debian's chromium, driven by playwright-core,
// against `tarvo-cli serve` running with a temporary HOME.
//   node run.mjs PATH/TO/tarvo-cli [PATH/TO/web]
// Prints one line per test and a closing "N passed, N failed"; exits non-zero on failure.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { FONT_SETS, layoutFaults, openView, servedPage, sunnyYearCsv } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const cli = process.argv[2];
const webDir = path.resolve(process.argv[3] || path.join(here, '..', '..', 'web'));
const artifacts = path.join(here, 'artifacts');

if (!cli || !fs.existsSync(cli)) {
  console.error(`usage: node run.mjs PATH/TO/tarvo-cli [web dir]  (got ${cli || 'nothing'})`);
  console.log('0 passed, 1 failed');
  process.exit(1);
}

// Every outside address points at a closed loopback port (harness.mjs): the tests
// never leave this machine, and the exchange rate falls back at once.
const served = await servedPage(cli, webDir);
const { page, context, tmp } = served;
const server = served;
const pageErrors = served.errors;
// Nothing the page loads may come from anywhere but the server itself.
const foreign = [];
page.on('request', (req) => {
  const u = req.url();
  if (!u.startsWith(server.origin) && !u.startsWith('data:')) foreign.push(u);
});

// The Api called directly, as the page would.
async function api(name, args) {
  const resp = await fetch(`${server.origin}/api/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tarvo-Token': server.token },
    body: JSON.stringify(args || {}),
  });
  return resp.json();
}

function assert(cond, message) {
  if (!cond) throw new Error(message);
}
function assertEq(actual, expected, message) {
  if (actual !== expected) throw new Error(`${message}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}

async function openPage() {
  await page.goto(server.url);
  await page.waitForSelector('body.ready', { timeout: 20000 });
}
const row = (key) => page.locator(`.field[data-key="${key}"]`);
const control = (key) => page.locator(`#f-${key}`);
const formValues = () => page.evaluate(() => window.TarvoCore.parts.form.collectValues());

async function computeAndWait() {
  const before = await page.evaluate(() => window.TarvoCore.S.result);
  await page.click('#computeBtn');
  await page.waitForFunction((prev) => !document.body.classList.contains('busy') && window.TarvoCore.S.result !== prev, before, { timeout: 30000 });
}
async function setChoice(key, value) {
  await control(key).selectOption(value);
}
async function isShown(key) {
  return row(key).isVisible();
}

const tests = [];
// WEB_TEST_FILTER (a regular expression) runs only the tests whose names match, when
// working on one part of the page; CI runs them all.
const only = process.env.WEB_TEST_FILTER ? new RegExp(process.env.WEB_TEST_FILTER) : null;
const test = (name, fn) => {
  if (!only || only.test(name)) tests.push([name, fn]);
};

// Every field of the schema, each once: the count follows the schema's own groups.
async function schemaFieldCount() {
  const schema = await api('schema');
  return schema.groups.reduce((n, g) => n + g.fields.length, 0);
}

test('the form shows 11 groups and every field of the schema, every control labelled', async () => {
  await openPage();
  assertEq(await page.locator('#paramForm details.group').count(), 11, 'groups');
  const fields = await schemaFieldCount();
  assert(fields >= 141, 'the schema lists every field: ' + fields);
  assertEq(await page.locator('#paramForm .field').count(), fields, 'fields');
  assertEq(await page.locator('#groupNav .nav-item').count(), 11, 'quick-jump entries');
  const csp = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
  assert(/script-src 'self'(;|$)/.test(csp) && !csp.includes('unsafe'), 'strict policy: ' + csp);
  assertEq(await page.locator('script:not([src])').count(), 0, 'no inline scripts');
  const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, button')]
    .filter((c) => c.offsetParent !== null || c.closest('.field'))
    .filter((c) => {
      const by = c.getAttribute('aria-labelledby');
      const named = (by && by.split(' ').every((id) => document.getElementById(id) && document.getElementById(id).textContent.trim())) ||
        (c.getAttribute('aria-label') || '').trim() || (c.labels && [...c.labels].some((l) => l.textContent.trim())) ||
        (c.tagName === 'BUTTON' && c.textContent.trim());
      return !named;
    }).map((c) => c.id || c.outerHTML.slice(0, 80)));
  assertEq(unlabelled.length, 0, 'controls without a label: ' + unlabelled.join(', '));
  // The quick jump opens a collapsed group and brings it into view.
  await page.click('#collapseAll');
  await page.locator('#groupNav .nav-item').nth(8).click();
  assert(await page.locator('#paramForm details.group').nth(8).evaluate((d) => d.open), 'jumped-to group is open');
  assert(await row('debt_ratio').isVisible(), 'a field of the jumped-to group is visible');
  await page.click('#expandAll');
});

test('a rule hides and shows a field, live', async () => {
  assertEq(await control('rd_method').inputValue(), '1', 'default Rd method');
  assert(!(await isShown('wacc_rd')), 'investor Rd hidden under the synthetic rating');
  await setChoice('rd_method', '0');
  assert(await isShown('wacc_rd'), 'investor Rd shown when investor-specified');
  await setChoice('rd_method', '1');
  assert(!(await isShown('wacc_rd')), 'hidden again');
  // A field whose driver is itself hidden stays hidden.
  assert(!(await isShown('plant_type')) && !(await isShown('sea_area_fee')), 'PV hides plant type and sea fee');
  await setChoice('gen_type', '风电');
  assert(await isShown('plant_type'), 'wind shows plant type');
  await setChoice('plant_type', '海上');
  assert(await isShown('sea_area_fee'), 'offshore shows the sea fee');
  await setChoice('gen_type', '光伏');
  assert(!(await isShown('sea_area_fee')), 'sea fee follows its hidden driver');
  await setChoice('gen_type', '风电');
  await setChoice('plant_type', '陆上/光伏储能');
  assert(!(await isShown('sea_area_fee')), 'onshore hides the sea fee');
  await setChoice('gen_type', '光伏');
  // The note under a choice follows the selected option.
  await setChoice('repay_method', '等额本金');
  const note = await page.locator('#n-repay_method').textContent();
  assert(note.includes('每期还本额相同'), 'note of the selected option: ' + note);
  await setChoice('repay_method', '等额本息');
});

test('the WACC selects come from market data and follow the country', async () => {
  const schema = await api('schema');
  const countries = await control('wacc_country').evaluate((s) => [...s.options].map((o) => o.value));
  assertEq(countries.join('|'), schema.fieldOptions.wacc_country.map((o) => String(o.v)).join('|'), 'country options');
  const other = countries.find((c) => c !== schema.defaults.wacc_country && c !== 'China');
  const want = await api('field_options', { country: other });
  await setChoice('wacc_country', other);
  const expected = want.options.wacc_ccy.map((o) => String(o.v)).join('|');
  const shown = () => control('wacc_ccy').evaluate((s) => [...s.options].map((o) => o.value).join('|'));
  await page.waitForFunction((x) => [...document.querySelectorAll('#f-wacc_ccy option')].map((o) => o.value).join('|') === x, expected, { timeout: 10000 })
    .catch(() => null);
  assertEq(await shown(), expected, 'currency options for ' + other);
  const sectors = await control('wacc_sector').evaluate((s) => s.options.length);
  assertEq(sectors, want.options.wacc_sector.length, 'sector options');
  await setChoice('wacc_country', schema.defaults.wacc_country);
  const back = await api('field_options', { country: schema.defaults.wacc_country });
  await page.waitForFunction((n) => document.querySelectorAll('#f-wacc_ccy option').length === n, back.options.wacc_ccy.length);
  assertEq(await control('wacc_ccy').inputValue(), 'CNY', 'currency kept');
  const note = await page.locator('#n-wacc_ccy').textContent();
  assert(note.includes(schema.notes.wacc_ccy.CNY), 'WACC currency note keyed by its code');
});

test('a scenario preset fills the form, and undo brings the inputs back', async () => {
  const before = await formValues();
  const preset = await api('preset', { name: '保守' });
  assert(preset.ok, 'preset reply');
  await page.click('#presetBar [data-preset="保守"]');
  await page.waitForFunction(() => window.TarvoCore.parts.form.getValue('scenario') === '保守');
  const after = await formValues();
  for (const [key, value] of Object.entries(preset.values)) assertEq(after[key], value, 'preset value of ' + key);
  assert(Object.keys(preset.values).some((k) => preset.values[k] !== before[k]), 'the preset changed something');
  assertEq(after.display_ccy, before.display_ccy, 'display settings kept');
  assertEq(await page.locator('#presetBar [data-preset="保守"]').getAttribute('aria-pressed'), 'true', 'preset marked');
  await page.locator('#toast button').click();
  const undone = await formValues();
  assertEq(JSON.stringify(undone), JSON.stringify(before), 'undo restores every input');
});

test("the lender's view: DSCR bars under the covenant lines, sources and uses that add up", async () => {
  await setChoice('repay_method', '按目标 DSCR 雕塑');
  await setChoice('debt_sizing', '按目标 DSCR（债务比例为上限）');
  await control('target_dscr').fill('1.6');
  await computeAndWait();
  const r = await page.evaluate(() => window.TarvoCore.S.result);
  assert(r.ok, 'sculpted compute ok');
  assertEq(await page.locator('.dscr-chart .bars.s-dscr rect').count(), 10, 'a DSCR bar per repayment year');
  assertEq(await page.locator('.dscr-chart .level line').count(), 3, 'target, lock-up and default lines');
  assertEq(await page.locator('.debt-chart .bars.s-debt rect').count() > 0, true, 'loan balance bars');
  assertEq(await page.locator('.dscr-chart [data-note="capBinds"]').count(), 0, 'the cap does not bind');
  const total = async (side, line) => Number((await page.locator(`.su-table[data-side="${side}"] tr[data-line="${line}"] td`).first().textContent()).replace(/,/g, ''));
  const uses = await total('uses', 'usesTotal');
  const sources = await total('sources', 'sourcesTotal');
  assert(Math.abs(uses - sources) < 0.2, `uses ${uses} and sources ${sources} add up alike`);
  assert(Math.abs(uses - r.summary.investment) < 0.2, 'both are the total investment');
  // The 70 % cap binds at the default target, and the page says so.
  await control('target_dscr').fill('1.3');
  await computeAndWait();
  assertEq(await page.locator('.dscr-chart [data-note="capBinds"]').count(), 1, 'the cap binds');
  await setChoice('repay_method', '等额本息');
  await setChoice('debt_sizing', '按债务比例');
  await computeAndWait();
});

test("the DSCR chart's axis steps at round values, every label with the step's decimals", async () => {
  // Steps of 1, 2, 2.5 or 5 × 10^k, each tick from its index and written with the step's decimals.
  const cases = [
    [0, 1.62, [0, 0.5, 1, 1.5, 2], 1],
    [0, 1.2, [0, 0.25, 0.5, 0.75, 1, 1.25], 2],
    [0, 3.7, [0, 1, 2, 3, 4], 0],
    [0, 0.9, [0, 0.2, 0.4, 0.6, 0.8, 1], 1],
  ];
  for (const [lo, hi, ticks, decimals] of cases) {
    const ax = await page.evaluate(([a, b]) => window.TarvoCharts.niceTicks(a, b, 5), [lo, hi]);
    assertEq(JSON.stringify(ax.ticks), JSON.stringify(ticks), `ticks of ${lo}..${hi}`);
    assertEq(ax.decimals, decimals, `decimals of ${lo}..${hi}`);
  }
  const labels = (await page.locator('.dscr-chart svg .axis.y text').allTextContents()).map((t) => t.trim());
  assert(labels.length >= 3, 'axis labels: ' + labels.join(' '));
  assertEq(new Set(labels).size, labels.length, 'no label twice: ' + labels.join(' '));
  const places = labels.map((t) => (/[.,](\d+)$/.exec(t) || [null, ''])[1].length);
  assertEq(new Set(places).size, 1, 'one number of decimals: ' + labels.join(' '));
  const values = labels.map((t) => Number(t.replace(/[^0-9.,-]/g, '').replace(',', '.')));
  const step = values[1] - values[0];
  for (let i = 1; i < values.length; i++) assert(Math.abs(values[i] - values[i - 1] - step) < 1e-9, 'even steps: ' + labels.join(' '));
  if (step < 1) assert(places[0] > 0, 'a step below one shows its decimals: ' + labels.join(' '));
});

test('the overview badge says all checks pass, or names the checks that fail', async () => {
  await computeAndWait();
  assertEq(await page.locator('#view-overview .checks-badge').count(), 1, 'one badge');
  assertEq(await page.locator('#view-overview .checks-badge').getAttribute('data-checks'), 'pass', 'the default run passes');
  assert((await page.locator('#view-overview .checks-badge').textContent()).includes('全部校验通过'), 'and says so');
  assertEq(await page.locator('#view-overview .checks-badge [data-check]').count(), 0, 'naming no check');
  // A lock-up level above every year's cover: the lender's check fails, and only it.
  await control('lockup_dscr').fill('5');
  await computeAndWait();
  assertEq(await page.locator('#view-overview .checks-badge').getAttribute('data-checks'), 'fail', 'a lock-up fails');
  const failing = await page.locator('#view-overview .checks-badge [data-check]').evaluateAll((ns) => ns.map((n) => n.dataset.check));
  assertEq(failing.join(','), 'lockup', 'the failing check is named');
  assert((await page.locator('#view-overview .checks-badge [data-check="lockup"]').textContent()).includes('无分红锁定年'), 'by its label');
  // The reserve's build-up years are asked for only when a reserve pays for the cells.
  assert(!(await isShown('mra_years')), 'MRA years hidden for sponsor-funded cells');
  await setChoice('repl_funding', '大修储备 MRA');
  assert(await isShown('mra_years'), 'and shown for the reserve');
  assert((await page.locator('#n-repl_funding').textContent()).includes('等额计提'), 'its note says how the reserve fills');
  await setChoice('repl_funding', '股东出资');
  await control('lockup_dscr').fill('1.1');
  await computeAndWait();
  assertEq(await page.locator('#view-overview .checks-badge').getAttribute('data-checks'), 'pass', 'passing again');
});

test('compute shows the cards grouped by category, and the IRR card equals the Api', async () => {
  await computeAndWait();
  assertEq(await page.locator('.card').count(), 22, 'cards');
  assertEq(await page.locator('.card-group').count(), 4, 'card categories');
  const shown = (await page.locator('.card[data-card="project_irr"] .card-text').textContent()).trim();
  const reply = await api('compute', { raw: await formValues() });
  assert(reply.ok, 'direct compute ok: ' + reply.error);
  const card = reply.cards.find((c) => c.key === 'project_irr');
  assertEq(shown, card.text, 'project IRR card');
  assert(/%$/.test(shown), 'IRR is a percentage');
  assertEq(await page.locator('svg.chart').count(), 4, 'charts');
  assertEq(await page.locator('svg.chart path.line').count(), 2, 'two cumulative lines');
  assert(await page.locator('svg.chart .bars.s-revenue rect').count() > 20, 'revenue bars');
  // The 16 tables as tabs; a series table has a row per year with right-aligned numbers.
  await openView(page, 'tables');
  assertEq(await page.locator('.ttab').count(), 16, 'table tabs');
  const rows = await page.locator('.table-holder table.series tbody tr').count();
  assertEq(rows, reply.tables['损益表'].rows.length, 'P&L rows');
  const align = await page.locator('.table-holder table.series tbody tr:nth-child(3) td').first().evaluate((td) => getComputedStyle(td).textAlign);
  assertEq(align, 'right', 'numbers right-aligned');
  const sticky = await page.locator('.table-holder table.series thead th').first().evaluate((th) => getComputedStyle(th).position);
  assertEq(sticky, 'sticky', 'sticky header');
  for (const name of ['术语表', '决策信息模版', 'LCOE计算表', 'WACC计算表']) {
    await page.locator(`.ttab[data-table="${name}"]`).click();
    assert(await page.locator('.table-holder table').count() > 0, 'table drawn: ' + name);
  }
  await openView(page, 'wacc');
  const wacc = await page.locator('#view-wacc').textContent();
  assert(wacc.includes(reply.waccLive.source), 'market-data source shown');
  await openView(page, 'derived');
  const derived = await page.locator('#view-derived').textContent();
  assert(derived.includes(reply.derived.d_total_invest), 'derived panel shows the total investment');
  await openView(page, 'overview');
  assertEq(await page.locator('.derived-row[data-derived="d_epc_station"] .dvalue').textContent(), reply.derived.d_epc_station, 'derived row under its anchor');
});

test('a compute shows its busy state and is never sent twice', async () => {
  let sent = 0;
  await page.route('**/api/compute', async (route) => {
    sent++;
    await new Promise((r) => setTimeout(r, 700));
    await route.continue();
  });
  await page.click('#computeBtn');
  await page.waitForSelector('body.busy');
  assert(await page.locator('#computeBtn').isDisabled(), 'button disabled while busy');
  assertEq(await page.locator('#views').getAttribute('aria-busy'), 'true', 'views marked busy');
  await page.keyboard.press('Control+Enter');
  await page.locator('#computeBtn').click({ force: true }).catch(() => null);
  await page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 20000 });
  await page.unroute('**/api/compute');
  assertEq(sent, 1, 'compute requests sent');
  assert(await page.locator('#computeBtn').isEnabled(), 'button usable again');
});

test('a failed call shows its error text plainly and leaves the page usable', async () => {
  await page.route('**/api/compute', (route) => route.fulfill({
    status: 500, contentType: 'application/json', body: JSON.stringify({ failed: true, error: 'disk on fire' }),
  }));
  await page.click('#computeBtn');
  await page.waitForFunction(() => !document.body.classList.contains('busy') && !document.getElementById('errorBox').hidden);
  assertEq((await page.locator('#errorText').textContent()).trim(), 'disk on fire', 'error text');
  await page.unroute('**/api/compute');
  await computeAndWait();
  assert(await page.locator('#errorBox').isHidden(), 'a later compute clears it');
});

test('in the desktop window the same page talks to the injected host object', async () => {
  const names = [];
  await context.exposeFunction('__hostCall', async (name, args) => {
    names.push(name);
    return api(name, args);
  });
  const desk = await context.newPage();
  await desk.addInitScript(() => {
    window.tarvoNative = { call: (name, args) => window.__hostCall(name, args) };
  });
  const errors = [];
  desk.on('pageerror', (e) => errors.push(e.message));
  await desk.goto(server.origin + '/index.html');
  await desk.waitForSelector('body.ready', { timeout: 20000 });
  assertEq(await desk.locator('#paramForm .field').count(), await schemaFieldCount(), 'form built through the host object');
  await desk.click('#computeBtn');
  await desk.waitForSelector('.card[data-card="project_irr"]', { timeout: 20000 });
  assert(names.includes('schema') && names.includes('compute'), 'calls went through the host: ' + names.join(','));
  assertEq(errors.length, 0, 'no script errors: ' + errors.join(' | '));
  await desk.close();
});

test('an invalid number marks its field and brings it into view', async () => {
  await page.locator('#groupNav .nav-item').first().click();
  await control('debt_rate').fill('6,5');
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('.field.invalid', { timeout: 20000 });
  assertEq(await row('debt_rate').getAttribute('class').then((c) => c.includes('invalid')), true, 'debt rate marked');
  assertEq(await control('debt_rate').getAttribute('aria-invalid'), 'true', 'aria-invalid');
  const error = await page.locator('#errorText').textContent();
  assert(error.includes('「债务利率」'), 'error names the label: ' + error);
  assert(await control('debt_rate').evaluate((i) => document.activeElement === i), 'field focused');
  assert(await control('debt_rate').isVisible(), 'field visible');
  const box = await control('debt_rate').boundingBox();
  assert(box && box.y > 0 && box.y < 940, 'field scrolled into view');
  await control('debt_rate').fill('4.9');
  assertEq(await page.locator('.field.invalid').count(), 0, 'mark cleared on edit');
  await computeAndWait();
  assert(await page.locator('#errorBox').isHidden(), 'error gone after a good compute');
});

test('switching to English changes the labels', async () => {
  const zh = (await row('cap_dc_mw').locator('.flabel .p').textContent()).trim();
  assertEq(zh, '直流装机（DC）', 'Chinese label');
  await page.selectOption('#tbLang', { value: 'English 英语 (en)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'en' && !document.body.classList.contains('busy'));
  assertEq((await row('cap_dc_mw').locator('.flabel .p').textContent()).trim(), 'DC Capacity', 'English label');
  assertEq((await page.locator('#tab-tables').textContent()).trim().startsWith('Tables'), true, 'page texts in English');
  assertEq(await control('ui_lang').inputValue(), 'English 英语 (en)', 'the form field follows the toolbar');
  await page.selectOption('#tbLang', { value: '中文 (zh)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'zh' && !document.body.classList.contains('busy'));
  assertEq((await row('cap_dc_mw').locator('.flabel .p').textContent()).trim(), '直流装机（DC）', 'back in Chinese');
});

test('a language pack relabels the form; a language without one shows Chinese with English', async () => {
  const ru = JSON.parse(fs.readFileSync(path.join(webDir, 'i18n', 'ru.json'), 'utf8'));
  await page.selectOption('#tbLang', { value: 'Русский 俄语 (ru)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'ru' && !document.body.classList.contains('busy'));
  const want = ru['直流装机（DC）'] || '直流装机（DC）';
  assertEq((await row('cap_dc_mw').locator('.flabel .p').textContent()).trim(), want, 'label from the ru pack');
  assertEq((await row('cap_dc_mw').locator('.flabel .s').textContent()).trim(), 'DC Capacity', 'English beside it');
  const labels = await control('ui_lang').evaluate((s) => [...s.options].map((o) => o.value));
  const missing = labels.find((l) => {
    const code = /\(([A-Za-z-]{2,5})\)$/.exec(l)[1];
    return !['zh', 'en'].includes(code) && !fs.existsSync(path.join(webDir, 'i18n', code + '.json')) &&
      !fs.existsSync(path.join(webDir, 'i18n', code.toLowerCase() + '.json'));
  });
  if (missing) {
    await page.selectOption('#tbLang', { value: missing });
    await page.waitForFunction((l) => window.TarvoCore.parts.form.getValue('ui_lang') === l && !document.body.classList.contains('busy'), missing);
    await page.waitForFunction(() => Object.values(window.TarvoCore.S.packState).every((v) => v !== 'loading'));
    assertEq((await row('cap_dc_mw').locator('.flabel .p').textContent()).trim(), '直流装机（DC）', 'Chinese without a pack');
    assertEq((await row('cap_dc_mw').locator('.flabel .s').textContent()).trim(), 'DC Capacity', 'with English');
  }
  await page.selectOption('#tbLang', { value: '中文 (zh)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'zh' && !document.body.classList.contains('busy'));
});

test('a USD display changes the money units', async () => {
  const unit = async () => (await page.locator('.card[data-card="project_npv"] .card-unit').textContent()).trim();
  assert((await unit()).startsWith('万元'), 'CNY unit first: ' + await unit());
  await page.selectOption('#tbCcy', { value: '美元 USD' });
  await page.waitForFunction(() => window.TarvoCore.S.result && window.TarvoCore.S.result.ccy.code === 'USD' && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  assert((await unit()).startsWith('万美元'), 'USD unit: ' + await unit());
  const lcoe = (await page.locator('.card[data-card="lcoe"] .card-unit').textContent()).trim();
  assert(lcoe.startsWith('美元/kWh'), 'price unit in USD: ' + lcoe);
  const reply = await api('compute', { raw: await formValues() });
  assertEq((await page.locator('.card[data-card="project_npv"] .card-text').textContent()).trim(),
    reply.cards.find((c) => c.key === 'project_npv').text, 'NPV in USD equals the Api');
  await page.locator('.field[data-key="epc_price_station"]').scrollIntoViewIfNeeded();
  const dunit = (await page.locator('.derived-row[data-derived="d_epc_station"] .unit').textContent()).trim();
  assert(dunit.startsWith('万美元'), 'derived row unit follows the currency: ' + dunit);
  const formUnit = (await row('benchmark_tariff').locator('.unit .p').textContent()).trim();
  assertEq(formUnit, '元/kWh', 'form inputs stay in CNY');
});

// An English page in USD: the overview names neither CNY nor 元 but in the line that
// says which rate was used, and that line calls a rate the program carries a
// reference value, without a date. The amount scale renames the units and rescales
// the figures as the Api does.
test('the overview in English with USD names no CNY, and its rate line says where the rate came from', async () => {
  const busyDone = () => !document.body.classList.contains('busy');
  await page.selectOption('#tbLang', { value: 'English 英语 (en)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'en' && !document.body.classList.contains('busy'));
  await page.selectOption('#tbCcy', { value: '美元 USD' });
  await page.waitForFunction(() => window.TarvoCore.S.result && window.TarvoCore.S.result.ccy.code === 'USD' && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  const cases = [
    { scale: '万 · 10 thousand', unit: '10K USD' },
    { scale: '千 · thousand', unit: 'k USD' },
    { scale: '百万 · million', unit: 'USD m' },
  ];
  for (const c of cases) {
    await setChoice('amount_scale', c.scale);
    await computeAndWait();
    await page.waitForFunction(busyDone);
    const text = await page.locator('#view-overview').evaluate((v) => {
      const copy = v.cloneNode(true);
      for (const n of copy.querySelectorAll('.sum-rate')) n.remove();
      return copy.textContent;
    });
    const hit = /CNY|元/.exec(text);
    assert(!hit, `${c.scale}: the overview names CNY: …${hit ? text.slice(Math.max(0, hit.index - 60), hit.index + 20) : ''}…`);
    const line = (await page.locator('#view-overview .sum-rate').textContent()).trim();
    assert(/^1 USD = \d+\.\d{4} CNY \(built-in reference value\)$/.test(line), 'rate line: ' + line);
    const note = (await page.locator('#ccyNote').textContent()).trim();
    assertEq(note, line, 'the picker says the same rate');
    const unit = (await page.locator('.card[data-card="project_npv"] .card-unit').textContent()).trim();
    assert(unit.startsWith(c.unit), `${c.scale}: NPV unit ${unit}`);
    const reply = await api('compute', { raw: await formValues() });
    assertEq((await page.locator('.card[data-card="project_npv"] .card-text').textContent()).trim(),
      reply.cards.find((k) => k.key === 'project_npv').text, `${c.scale}: NPV equals the Api`);
  }
  await setChoice('amount_scale', '万 · 10 thousand');
  await page.selectOption('#tbCcy', { value: '人民币 CNY' });
  await page.waitForFunction(() => window.TarvoCore.S.result && window.TarvoCore.S.result.ccy.code === 'CNY' && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  assert(await page.locator('#ccyNote').isHidden(), 'no rate line for CNY');
  await page.selectOption('#tbLang', { value: '中文 (zh)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'zh' && !document.body.classList.contains('busy'));
});

test('the result view, as a screenshot', async () => {
  await page.selectOption('#tbCcy', { value: '人民币 CNY' });
  await page.waitForFunction(() => window.TarvoCore.S.result.ccy.code === 'CNY' && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  await openView(page, 'overview');
  await page.locator('#groupNav .nav-item').first().click();
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, 'result-1460x940.png') });
  await page.setViewportSize({ width: 1180, height: 720 });
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(artifacts, 'result-1180x720.png') });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
  assert(!overflow, 'no horizontal page overflow at 1180 × 720');
  assert(await page.locator('#computeBtn').isVisible(), 'compute reachable at the minimum size');
  await openView(page, 'tables');
  await page.screenshot({ path: path.join(artifacts, 'tables-1180x720.png') });
  await page.setViewportSize({ width: 1460, height: 940 });
  await openView(page, 'overview');
});

test('a reload restores the last session', async () => {
  await control('project_name_en').fill('Reload check A');
  await page.waitForFunction(() => document.getElementById('saveState').textContent.length > 0 && !window.__saving, null, { timeout: 10000 });
  await page.waitForTimeout(1200);
  const stored = await api('last_session');
  assert(stored.ok && stored.values.project_name_en === 'Reload check A', 'autosaved a moment after the change');
  // Changed and closed at once: the page saves as it goes.
  await control('debt_tenor').fill('13');
  await page.reload();
  await page.waitForSelector('body.ready', { timeout: 20000 });
  assertEq(await control('project_name_en').inputValue(), 'Reload check A', 'restored text');
  assertEq(await control('debt_tenor').inputValue(), '13', 'saved when the page closed');
});


test('export before a compute explains that a compute is needed; the dialog lists every sheet of the workbook', async () => {
  assertEq(await page.evaluate(() => window.TarvoCore.S.result), null, 'no result after the reload');
  await page.click('#exportBtn');
  await page.waitForSelector('dialog[open] #sheetGrid');
  assertEq(await page.locator('#sheetGrid input[type=checkbox]').count(), 19, 'sheets listed');
  assertEq(await page.locator('dialog[open] input[name=xmode]').count(), 5, 'language modes');
  const note = await page.locator('#exportMsg').textContent();
  assert(note.includes('请先按「计算」'), 'explains that a compute comes first: ' + note);
  // With a result, the served page hands the chosen sheets over as a download.
  await page.locator('#exportMsg button').click();
  await page.waitForFunction(() => window.TarvoCore.S.result && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  await page.click('#exportBtn');
  await page.waitForSelector('dialog[open] #exportGo');
  await page.locator('#xm-pair').check();
  assert(await page.locator('#xpair1').isVisible(), 'pair languages offered for the pair mode');
  await page.locator('#xs-all').uncheck();
  await page.locator('#sheetGrid input').nth(3).check();
  const one = await downloadBy(() => page.click('#exportGo'));
  assert(/^Tarvo_Financial_Model_Income_Statement_\d{8}_zh_en\.xlsx$/.test(one.name), 'one-sheet pair workbook: ' + one.name);
  assertEq(sheetsOf(one.bytes).length, 1, 'only the chosen sheet');
  await page.waitForFunction(() => /Tarvo_Financial_Model_Income_Statement/.test(document.getElementById('exportMsg').textContent), null, { timeout: 20000 });
  await page.keyboard.press('Escape');
  assertEq(await page.locator('dialog[open]').count(), 0, 'dialog closed');
});

test('the scenario comparison has 3 rows with the best of each column marked', async () => {
  await openView(page, 'scenarios');
  await page.click('#runScenarios');
  await page.waitForSelector('#scenarioTable', { timeout: 30000 });
  assertEq(await page.locator('#scenarioTable tbody tr').count(), 3, 'scenario rows');
  const reply = await api('scenarios', { raw: await formValues() });
  assertEq((await page.locator('#scenarioTable tbody tr').first().locator('td').first().textContent()).replace('★', '').trim(), reply.rows[0].pirr, 'base project IRR');
  assertEq(await page.locator('#scenarioTable td.best').count() >= 7, true, 'a best value in every column');
});

test('the yield cases stand beside the scenarios: P50 to P99 with fewer hours each', async () => {
  await openView(page, 'scenarios');
  await page.click('#runScenarios');
  await page.waitForSelector('#yieldTable', { timeout: 30000 });
  const reply = await api('yield_cases', { raw: await formValues() });
  assertEq(await page.locator('#yieldTable tbody tr').count(), 4, 'yield case rows');
  const hours = (await page.locator('#yieldTable tbody tr td:nth-child(2)').allTextContents()).map((t) => Number(t.replace(/,/g, '')));
  assertEq(hours.map((h) => h.toFixed(1)).join(' '), reply.rows.map((r) => r.hours.toFixed(1)).join(' '), 'hours as the call gives them');
  assertEq(hours[0] > hours[1] && hours[1] > hours[2] && hours[2] > hours[3], true, 'P50 > P90 (10-year) > P90 (1-year) > P99');
  assertEq((await page.locator('#yieldTable tbody tr').first().locator('td').nth(1).textContent()).trim(), reply.rows[0].pirr, 'P50 project IRR');
});

test('the risk view runs the default drivers and reports the chances in words', async () => {
  await openView(page, 'risk');
  assertEq(await page.locator('#riskDrivers tbody tr').count(), 3, 'default drivers');
  await page.fill('#riskRuns', '1000');
  await page.dispatchEvent('#riskRuns', 'change');
  await page.click('#runRisk');
  await page.waitForSelector('#riskStats', { timeout: 60000 });
  const reply = await api('risk', { raw: await formValues(), runs: 1000, seed: 1 });
  assertEq(await page.locator('#view-risk svg.chart').count(), 3, 'distribution charts');
  assertEq(await page.locator('#view-risk svg.chart .pmark').count(), 9, 'P90, P50 and P10 on each chart');
  assertEq(await page.locator('#riskStats tbody tr').count(), 6, 'statistics rows');
  const dscr = (reply.prob.min_dscr_below_1 * 100).toFixed(1);
  assertEq((await page.locator('#probDscr').textContent()).includes(`${dscr} %`), true, 'DSCR breach in words');
  const below = (reply.prob.min_dscr_below_default * 100).toFixed(1);
  assertEq((await page.locator('#probDefault').textContent()).includes(`${below} %`), true, 'default-level breach in words');
  assertEq((await page.locator('#riskStats tr[data-metric="project_irr"] td').nth(2).textContent()).trim(), `${(reply.stats.project_irr.p10 * 100).toFixed(2)}%`, 'P90 column is p10');
  assertEq(await page.locator('#riskExceedance').count(), 1, 'the exceedance convention is stated');
  // The export offers the Risk sheet now, and writes it after the 19 when asked.
  await page.click('#exportBtn');
  await page.waitForSelector('dialog[open] #exportGo');
  assert(await page.locator('#xrisk').isVisible(), 'the Risk sheet is offered after a risk run');
  await page.locator('#xs-all').check();
  await page.locator('#xrisk').check();
  const book = await downloadBy(() => page.click('#exportGo'));
  const names = sheetsOf(book.bytes);
  assertEq(names.length, 20, 'the 19 sheets and the Risk sheet');
  assertEq(names[names.length - 1], 'Risk', 'the Risk sheet last');
  await page.keyboard.press('Escape');
  // A driver of the user's own, refused by name when its spread is impossible.
  await page.selectOption('#riskDrivers tbody tr:first-child select.risk-dist', 'uniform');
  await page.fill('#riskDrivers tbody tr:first-child input.risk-lo', '5');
  await page.dispatchEvent('#riskDrivers tbody tr:first-child input.risk-lo', 'change');
  await page.fill('#riskDrivers tbody tr:first-child input.risk-hi', '-5');
  await page.dispatchEvent('#riskDrivers tbody tr:first-child input.risk-hi', 'change');
  await page.click('#runRisk');
  await page.waitForSelector('#riskError', { timeout: 30000 });
  assertEq(/lo ≤ mode ≤ hi/.test(await page.locator('#riskError').textContent()), true, 'the refusal says what is wrong');
  await page.click('#riskReset');
  assertEq(await page.locator('#riskDrivers tbody tr:first-child select.risk-dist').inputValue(), 'normal', 'defaults back');
});

test('the tornado has 12 bars, 11 without storage; the tenor table has 7 rows', async () => {
  await openView(page, 'sensitivity');
  await page.click('#runSensitivity');
  await page.waitForSelector('#tenorTable', { timeout: 60000 });
  assertEq(await page.locator('svg.tornado .tbar').count(), 12, 'tornado bars');
  assertEq(await page.locator('#tenorTable tbody tr').count(), 7, 'tenor rows');
  await page.locator('#metricSwitch [data-metric="npv"]').click();
  assertEq(await page.locator('svg.tornado .tbar').count(), 12, 'NPV tornado bars');
  const labels = await page.locator('svg.tornado .tlabel').allTextContents();
  const reply = await api('sensitivity', { raw: await formValues() });
  const swing = (r) => Math.abs(r.cells[2].npv - r.cells[0].npv);
  const widest = reply.rows.slice().sort((a, b) => swing(b) - swing(a))[0];
  assertEq(labels[0], widest.label, 'drivers sorted by swing');
  await page.locator('#metricSwitch [data-metric="irr"]').click();
  await page.locator('#groupNav .nav-item').first().click();
  await control('storage_ratio').fill('0');
  await page.click('#runSensitivity');
  await page.waitForFunction(() => document.querySelectorAll('svg.tornado .tbar').length === 11, null, { timeout: 60000 });
  await control('storage_ratio').fill('15');
});

test('profiles: saved, listed newest first, loaded and deleted after a confirmation', async () => {
  await control('project_name_en').fill('Profile One');
  await page.click('#fileMenuBtn');
  await page.locator('#fileMenu [data-action="profiles"]').click();
  await page.waitForSelector('dialog[open] #profileName');
  await page.fill('#profileName', 'Plan A');
  await page.click('#profileSave');
  await page.waitForSelector('#profileList .profile[data-id="Plan A"]');
  await page.waitForTimeout(1100);
  await page.fill('#profileName', 'Plan/B');
  await page.click('#profileSave');
  await page.waitForSelector('#profileList .profile[data-id="PlanB"]');
  const ids = await page.locator('#profileList .profile').evaluateAll((els) => els.map((e) => e.dataset.id));
  assertEq(ids.join(','), 'PlanB,Plan A', 'newest first');
  await page.click('dialog[open] .dlg-foot .btn');
  await control('project_name_en').fill('Changed');
  await page.click('#fileMenuBtn');
  await page.locator('#fileMenu [data-action="profiles"]').click();
  await page.waitForSelector('#profileList .profile[data-id="Plan A"]');
  await page.locator('#profileList .profile[data-id="Plan A"] .pactions:not(.confirm) .btn').first().click();
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));
  assertEq(await control('project_name_en').inputValue(), 'Profile One', 'profile loaded into the form');
  await page.click('#fileMenuBtn');
  await page.locator('#fileMenu [data-action="profiles"]').click();
  await page.waitForSelector('#profileList .profile[data-id="PlanB"]');
  const item = page.locator('#profileList .profile[data-id="PlanB"]');
  await item.locator('.btn.danger').first().click();
  assert(await item.locator('.confirm').isVisible(), 'delete asks first');
  await item.locator('.confirm-yes').click();
  await page.waitForFunction(() => !document.querySelector('#profileList .profile[data-id="PlanB"]') && document.querySelector('#profileList .profile'));
  const left = await api('profiles');
  assertEq(left.items.map((i) => i.id).join(','), 'Plan A', 'deleted on disk');
  await page.click('dialog[open] .dlg-foot .btn');
});

// What a download brought: its proposed name and its bytes.
async function downloadBy(action) {
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 30000 }), action()]);
  const file = await dl.path();
  return { name: dl.suggestedFilename(), bytes: fs.readFileSync(file) };
}
// The sheet names of a workbook, read by Python's zip reader (a real xlsx or an error).
function sheetsOf(bytes) {
  const file = path.join(tmp, 'download.xlsx');
  fs.writeFileSync(file, bytes);
  const out = execFileSync('python3', ['-c', `
import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    xml = z.read('xl/workbook.xml').decode('utf-8')
print('|'.join(re.findall(r'<sheet name="([^"]*)"', xml)))`, file], { encoding: 'utf8' });
  return out.trim().split('|');
}

test('the served page exports, saves and opens through the browser', async () => {
  await openPage();
  await page.fill('#f-project_name_en', 'Download check');
  await computeAndWait();

  // Export: the dialog as it is; the workbook arrives as a download under the proposed name.
  await page.click('#exportBtn');
  const dlg = page.locator('dialog.export-dlg[open]');
  await dlg.waitFor();
  await dlg.locator('#xm-en').check();
  const book = await downloadBy(() => dlg.locator('#exportGo').click());
  const day = new Date();
  const stamp = `${day.getFullYear()}${String(day.getMonth() + 1).padStart(2, '0')}${String(day.getDate()).padStart(2, '0')}`;
  assert(new RegExp(`^Tarvo_Financial_Model_All_Tables_${stamp}_English\\.xlsx$`).test(book.name), 'workbook name: ' + book.name);
  assertEq(book.bytes.subarray(0, 2).toString(), 'PK', 'an xlsx (zip) file');
  assertEq(sheetsOf(book.bytes).length, 19, 'sheets of the whole workbook');
  await page.waitForFunction(() => /Tarvo_Financial_Model_/.test(document.getElementById('exportMsg').textContent));
  // The Checks sheet only when its box is ticked, after the 19.
  assertEq(await dlg.locator('#xchecks').isChecked(), false, 'the Checks box starts unticked');
  await dlg.locator('#xchecks').check();
  const checked = await downloadBy(() => dlg.locator('#exportGo').click());
  const names = sheetsOf(checked.bytes);
  assertEq(names.length, 20, 'sheets with the Checks sheet');
  assertEq(names[19], 'Checks', 'the Checks sheet comes last');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));

  // Save As and Save: the project file downloads with the form's values.
  await page.click('#fileMenuBtn');
  const saved = await downloadBy(() => page.locator('#fileMenu [data-action="saveAs"]').click());
  assert(saved.name.endsWith('.tarvomodel'), 'project file name: ' + saved.name);
  const doc = JSON.parse(saved.bytes.toString('utf8'));
  assertEq(JSON.stringify(doc.values), JSON.stringify(await formValues()), 'the saved values are the form');
  const again = await downloadBy(() => page.keyboard.press('Control+s'));
  assertEq(JSON.parse(again.bytes.toString('utf8')).values.project_name_en, 'Download check', 'Save downloads too');

  // Open: a picked file fills the form; a damaged one is refused with the file error.
  doc.values.project_name_en = 'Uploaded project';
  doc.values.debt_ratio = '65';
  const good = path.join(tmp, '上传 项目.tarvomodel');
  fs.writeFileSync(good, JSON.stringify(doc));
  // A listener for the whole test keeps the browser's pickers caught between the two
  // opens: else the second may open before catching is turned on again, and cancel.
  const keepCaught = () => {};
  page.on('filechooser', keepCaught);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
  await chooser.setFiles(good);
  await page.waitForFunction(() => document.getElementById('f-project_name_en').value === 'Uploaded project');
  assertEq(await control('debt_ratio').inputValue(), '65', 'an uploaded value');
  assertEq(await page.locator('#fileName').textContent(), '上传 项目.tarvomodel', 'the file name is shown');
  const bad = path.join(tmp, 'damaged.tarvomodel');
  fs.writeFileSync(bad, '{"values": {');
  const [chooser2] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
  await chooser2.setFiles(bad);
  await page.waitForFunction(() => /不是本模型的项目文件 · Not a project file of this model/.test(document.getElementById('errorText').textContent));
  assert(!/json|exception/i.test(await page.locator('#errorText').textContent()), 'no parser words on screen');
  assertEq(await control('project_name_en').inputValue(), 'Uploaded project', 'a refused file changes nothing');
  page.off('filechooser', keepCaught);
  await page.click('#errorBox button').catch(() => null);
});

test('file requests without the token, from another origin or too large are refused', async () => {
  const post = (p, headers, body) => fetch(`${server.origin}${p}`, { method: 'POST', headers, body });
  for (const p of ['/download/export', '/download/project', '/upload/project']) {
    assertEq((await post(p, { 'Content-Type': 'application/json' }, '{}')).status, 403, p + ' without the token');
    assertEq((await post(p, { 'X-Tarvo-Token': server.token, Origin: 'http://evil.example' }, '{}')).status, 403, p + ' from another origin');
  }
  // The page refuses an oversized file itself, before sending a byte of it.
  const reply = await page.evaluate(async () => {
    const big = new File([new Uint8Array(64 * 1024 * 1024 + 1)], 'big.tarvomodel');
    return window.tarvo.browserFiles().upload(big);
  });
  assertEq(reply.ok, false, 'oversized upload refused');
  assert(/64 MiB/.test(reply.error), 'says why: ' + reply.error);
});

// axe-core, the WCAG rules engine, run inside the page (evaluated through the
// driver, so the page's own script policy stays as it is).
const axeSource = fs.readFileSync(path.join(here, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const AXE_RULES = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];
async function axeViolations(where) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
  const found = await page.evaluate((tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags } })
    .then((r) => r.violations.map((v) => `${v.id} (${v.nodes.length}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')})`)), AXE_RULES);
  return found.map((v) => `${where}: ${v}`);
}
const VIEWS = ['overview', 'tables', 'derived', 'wacc', 'scenarios', 'sensitivity', 'risk', 'whatif', 'dispatch'];
async function setLanguage(code) {
  const option = await page.locator('#tbLang option').evaluateAll((os, c) => os.map((o) => o.value).find((v) => v.endsWith(`(${c})`)), code);
  await page.selectOption('#tbLang', option);
  await page.waitForFunction((c) => document.documentElement.lang === c || document.documentElement.lang.startsWith(c), code).catch(() => null);
}

test('WCAG 2.1 AA and best practice hold in every view, dialog and error state, in Chinese and English', async () => {
  await openPage();
  const violations = [];
  for (const code of ['zh', 'en']) {
    await setLanguage(code);
    violations.push(...(await axeViolations(`${code} before a compute`)));
    await computeAndWait();
    for (const v of VIEWS) {
      await openView(page, v);
      if (v === 'scenarios' || v === 'sensitivity' || v === 'risk') {
        const run = page.locator(`#view-${v} .run-btn`).first();
        if (await run.count()) {
          await run.click();
          await page.waitForFunction(() => !document.body.classList.contains('busy'));
        }
      }
      violations.push(...(await axeViolations(`${code} ${v}`)));
    }
    await openView(page, 'overview');
    await page.click('#exportBtn');
    await page.waitForSelector('dialog[open]');
    violations.push(...(await axeViolations(`${code} export dialog`)));
    await page.keyboard.press('Escape');
    await page.click('#fileMenuBtn');
    violations.push(...(await axeViolations(`${code} file menu`)));
    await page.locator('#fileMenu [data-action="profiles"]').click();
    await page.waitForSelector('dialog[open]');
    violations.push(...(await axeViolations(`${code} profiles dialog`)));
    await page.keyboard.press('Escape');
    await control('debt_rate').fill('x');
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('.field.invalid', { timeout: 20000 });
    violations.push(...(await axeViolations(`${code} error`)));
    await control('debt_rate').fill('4.9');
    await computeAndWait();
  }
  await setLanguage('zh');
  assertEq(violations.length, 0, 'accessibility violations: ' + violations.join(' | '));
});

test('the layout holds at 200 % zoom, at the window minimum and at its size under either CJK font set; motion follows the system setting', async () => {
  // 1460 × 940 at 200 % is 730 × 470; 1180 × 720 is the window's minimum.
  const faults = [];
  for (const fonts of Object.keys(FONT_SETS)) {
    const s = await servedPage(cli, webDir, { fonts });
    try {
      await s.page.goto(s.url);
      await s.page.waitForSelector('body.ready', { timeout: 20000 });
      for (const f of await layoutFaults(s.page, [[730, 470], [1180, 720], [1460, 940]])) faults.push(`${fonts} ${f}`);
      await openView(s.page, 'overview');
      await s.page.setViewportSize({ width: 730, height: 470 });
      await s.page.locator('.card').first().scrollIntoViewIfNeeded();
      if (!(await s.page.locator('.card').first().isVisible())) faults.push(`${fonts} 730×470: the results cannot be reached`);
      if (s.errors.length) faults.push(`${fonts}: script errors: ${s.errors.join(' | ')}`);
    } finally {
      await s.close();
    }
  }
  assertEq(faults.length, 0, faults.join(' | '));
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const spin = await page.evaluate(() => {
    const s = document.querySelector('.spinner');
    return s ? parseFloat(getComputedStyle(s).animationDuration) : 0;
  });
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  assert(spin < 0.01, 'no spinning under reduced motion: ' + spin);
});

test('the main workflow runs from the keyboard alone', async () => {
  try {
    // At the window's size and at 200 % zoom, where the page scrolls as a whole.
    for (const [w, h] of [[1460, 940], [730, 470]]) {
      await page.setViewportSize({ width: w, height: h });
      await openPage();
      // Fill a field and compute.
      await control('debt_ratio').focus();
      await page.keyboard.press('Control+a');
      await page.keyboard.type('65');
      await page.keyboard.press('Control+Enter');
      await page.waitForFunction(() => window.TarvoCore.S.result && !document.body.classList.contains('busy'), null, { timeout: 30000 });
      // Views by the arrow keys, from the selected tab; the focus stays visible on the tab.
      await page.locator('#tab-overview').focus();
      await page.keyboard.press('ArrowRight');
      assertEq(await page.evaluate(() => document.activeElement.id), 'tab-tables', 'ArrowRight moves to the next view');
      assertEq(await page.locator('#tab-tables').getAttribute('aria-selected'), 'true', 'and selects it');
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      assert(ring && ring !== 'none', 'a visible focus ring: ' + ring);
      // Table tabs by the arrow keys too; the table's scrolling region takes the focus and scrolls.
      const firstTableTab = page.locator('#view-tables [role=tab]').first();
      await firstTableTab.focus();
      const firstId = await firstTableTab.getAttribute('id');
      await page.keyboard.press('ArrowRight');
      const nextId = await page.evaluate(() => document.activeElement.id);
      assert(nextId && nextId !== firstId, 'ArrowRight moves to the next table');
      const region = page.locator('#view-tables [tabindex="0"]:is(.table-scroll, .tscroll, .grid-wrap, [role=region])').first();
      const scroller = (await region.count()) ? region : page.locator('#view-tables');
      await scroller.focus();
      // PageDown scrolls the box that holds the focus: the region itself, or, where the
      // page scrolls as a whole (a narrow window), a box around it or the page. Without
      // `before` the positions, with it whether one of them has moved down since.
      const scrolledDown = (before) => {
        const boxes = [];
        for (let n = document.activeElement; n; n = n.parentElement) boxes.push(n);
        const tops = [...boxes, document.scrollingElement].map((n) => n.scrollTop);
        return before ? tops.some((t, i) => t > before[i]) : tops;
      };
      const before = await page.evaluate(scrolledDown, null);
      await page.keyboard.press('PageDown');
      await page.waitForFunction(scrolledDown, before, { timeout: 5000 });
      await page.keyboard.press('ArrowLeft');
      // Export: open the dialog, choose a sheet, Escape closes it and the focus returns.
      await page.locator('#tab-overview').focus();
      await page.keyboard.press('Control+e');
      await page.waitForSelector('dialog[open] #sheetGrid');
      await page.keyboard.press('Escape');
      assertEq(await page.locator('dialog[open]').count(), 0, 'Escape closes the dialog');
      assertEq(await page.evaluate(() => document.activeElement.id), 'tab-overview', 'focus back where it was');
      await page.locator('#exportBtn').focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('dialog[open] #sheetGrid');
      await page.locator('#xs-all').focus();
      await page.keyboard.press('Space');
      assertEq(await page.locator('#sheetGrid input:checked').count(), 0, 'Space clears every sheet');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Space');
      assertEq(await page.locator('#sheetGrid input:checked').count(), 1, 'Space picks one sheet');
      const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 30000 }), page.locator('#exportGo').focus().then(() => page.keyboard.press('Enter'))]);
      assert(/\.xlsx$/.test(dl.suggestedFilename()), 'exported from the keyboard: ' + dl.suggestedFilename());
      await page.keyboard.press('Escape');
      assertEq(await page.evaluate(() => document.activeElement.id), 'exportBtn', 'focus back on the export button');
    }
  } finally {
    await page.setViewportSize({ width: 1460, height: 940 });
  }
});

test('market data: a refresh shows the source, the date and the exchange rate', async () => {
  await openView(page, 'wacc');
  await page.waitForFunction(() => /7\.0000/.test(document.getElementById('view-wacc').textContent), null, { timeout: 20000 });
  await page.click('#marketRefresh');
  await page.waitForFunction(() => !document.querySelector('#marketRefresh[disabled]') && document.querySelector('#view-wacc .badge'), null, { timeout: 60000 });
  const text = await page.locator('#view-wacc').textContent();
  assert(/fallback|cache|live/.test(text), 'source shown');
  assert(text.includes('1 美元 = 7.0000 元'), 'exchange rate with its source');
  await openView(page, 'overview');
});

test('the list of profiles arriving keeps a press under way in the what-if view, and its ticks', async () => {
  const wind = await api('preset', { name: '海上风电' });
  await api('save_profile', { name: '列表晚到', values: wind.values });
  let release = null;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/profiles', async (route) => { await held; await route.continue(); });
  await openView(page, 'overview');
  await openView(page, 'whatif');
  assertEq(await page.locator('#seekAnswer').count(), 0, 'no answer yet');
  await page.locator('#comparePicks input[data-current]').uncheck();
  await page.fill('#seekValue', '10');
  // The list comes in between the button's press and its release.
  const solve = await page.locator('#seekSolve').boundingBox();
  await page.mouse.move(solve.x + solve.width / 2, solve.y + solve.height / 2);
  await page.mouse.down();
  const listed = page.waitForResponse((q) => q.url().endsWith('/api/profiles'));
  release();
  await listed;
  await page.waitForSelector('#comparePicks label:has-text("列表晚到")');
  await page.mouse.up();
  await page.waitForSelector('#seekAnswer', { timeout: 30000 });
  const reply = await api('solve', { raw: await formValues(), target: 'project_irr', value: 0.1, vary: 'benchmark_tariff' });
  assertEq(await page.locator('#seekText').textContent(), reply.text, 'solved');
  assert(!(await page.locator('#comparePicks input[data-current]').isChecked()), 'the untick kept');
  await page.unroute('**/api/profiles');
  await page.locator('#comparePicks input[data-current]').check();
  const it = (await api('profiles')).items.find((p) => p.name === '列表晚到');
  await api('delete_profile', { pid: it.id });
});

test('goal seek: the answer is the Api\'s, applies to the form and undoes', async () => {
  await openView(page, 'whatif');
  await page.waitForSelector('#seekPanel');
  const tariffBefore = await control('benchmark_tariff').inputValue();
  await page.fill('#seekValue', '10');
  await page.click('#seekSolve');
  await page.waitForSelector('#seekAnswer', { timeout: 30000 });
  const reply = await api('solve', { raw: await formValues(), target: 'project_irr', value: 0.1, vary: 'benchmark_tariff' });
  assert(reply.ok, 'the Api solves it');
  assertEq(await page.locator('#seekText').textContent(), reply.text, 'solved text');
  await page.click('#seekApply');
  assertEq(await control('benchmark_tariff').inputValue(), reply.text, 'applied to the form');
  await page.click('#toast button');
  assertEq(await control('benchmark_tariff').inputValue(), tariffBefore, 'undone');
  // The break-even shortcut, and an unreachable target said plainly.
  // The earlier answer stays on show until the new one arrives: wait for the new one.
  const npv0 = await api('solve', { raw: await formValues(), target: 'project_npv', value: 0, vary: 'benchmark_tariff' });
  assert(npv0.ok && npv0.text !== reply.text, 'the break-even answer differs from the last one');
  await page.click('#seekNpv0');
  await page.waitForFunction((want) => document.querySelector('#seekTarget').value === 'project_npv' &&
    document.querySelector('#seekText')?.textContent === want, npv0.text, { timeout: 30000 }).catch(() => {});
  assertEq(await page.locator('#seekText').textContent(), npv0.text, 'tariff for NPV = 0');
  await page.selectOption('#seekTarget', 'project_irr');
  await page.fill('#seekValue', '95');
  await page.fill('#seekHi', '1');
  await page.click('#seekSolve');
  await page.waitForSelector('#seekPanel .inline-error', { timeout: 30000 });
  assert((await page.locator('#seekPanel .inline-error').textContent()).includes('只能达到'), 'the reachable range is named');
  await page.fill('#seekHi', '');
});

// The page as the tests before left it, or freshly opened when these run alone.
async function readyPage() {
  if (!(await page.evaluate(() => document.body.classList.contains('ready')).catch(() => false))) await openPage();
}

test('the page refuses before sending what every host refuses, by field, in the server\'s words', async () => {
  await readyPage();
  await page.locator('#groupNav .nav-item').first().click();
  const cases = [
    { key: 'debt_tenor', text: '26', says: '「借款期限」不能超过「运营期」：26' },
    { key: 'cap_ac_mw', text: '', says: '「交流装机（AC）」不能为空' },
    { key: 'cap_ac_mw', text: '1e6', says: '「交流装机（AC）」不能超过 100000 MW：1e6' },
    { key: 'dsra_months', text: '-6', says: '「DSRA 月数」必须在 0 到 24 个月 之间：-6' },
    { key: 'debt_rate', text: '500', says: '「债务利率」必须在 -5 到 50% 之间：500' },
    { key: 'epc_price_station', text: '1e308', says: '「电站 EPC 单价」必须在 0 到 1000 元/Wp(DC) 之间：1e308' },
    { key: 'oper_period', text: '25.5', says: '「运营期」必须是整数：25.5' },
  ];
  for (const c of cases) {
    const before = await control(c.key).inputValue();
    await control(c.key).fill(c.text);
    const served = await api('compute', { raw: await formValues() });
    assertEq(served.field, c.key, `${c.key} ${c.text}: the server refuses the same field`);
    await page.click('#computeBtn');
    await page.waitForFunction(() => !document.getElementById('errorBox').hidden, null, { timeout: 20000 });
    const shown = await page.locator('#errorText').textContent();
    assert(shown.startsWith(c.says), `${c.key} ${c.text}: ${shown}`);
    assert(!/ValueError|InvalidInput/.test(shown), 'no kind names on screen: ' + shown);
    // The server writes the figure it read (1e+06 for 1e6); the words are the same.
    assert(served.error.replace(/^(ValueError|InvalidInput): /, '').startsWith(c.says.split('：')[0]), 'the server words it so: ' + served.error);
    assertEq(await row(c.key).getAttribute('class').then((k) => k.includes('invalid')), true, c.key + ' marked');
    await control(c.key).fill(before);
  }
  // A tenor that fits a longer operation is fine; a failure box closes when a later action succeeds.
  await control('oper_period').fill('30');
  await control('debt_tenor').fill('30');
  await computeAndWait();
  assert(await page.locator('#errorBox').isHidden(), 'a tenor within the operation computes');
  await control('debt_tenor').fill('31');
  await page.click('#computeBtn');
  await page.waitForFunction(() => !document.getElementById('errorBox').hidden);
  await page.click('#resetDefaults');
  await page.waitForFunction(() => document.getElementById('errorBox').hidden, null, { timeout: 20000 });
  assertEq(await control('debt_tenor').inputValue(), '10', 'the defaults are back');
  // A refusal only the server knows is shown without the kind name it travels with.
  await page.route('**/api/compute', (route) => route.fulfill({
    status: 200, contentType: 'application/json',
    body: JSON.stringify({ ok: false, error: 'ValueError: 未知参数：debt_ration · Unknown field: debt_ration', field: 'debt_ration' }),
  }));
  await control('debt_ratio').fill('69');
  await page.click('#computeBtn');
  await page.waitForFunction(() => !document.body.classList.contains('busy') && !document.getElementById('errorBox').hidden);
  assertEq((await page.locator('#errorText').textContent()).trim(), '未知参数：debt_ration · Unknown field: debt_ration', 'no kind name');
  await page.unroute('**/api/compute');
  await control('debt_ratio').fill('70');
});

test('goal-seek targets and data-table values follow the form\'s number rules', async () => {
  await readyPage();
  await page.click('#tab-whatif');
  await page.waitForSelector('#seekPanel');
  await page.selectOption('#seekTarget', 'project_irr');
  await page.fill('#seekValue', '12,5');
  await page.click('#seekSolve');
  await page.waitForSelector('#seekPanel .inline-error', { timeout: 20000 });
  const seek = await page.locator('#seekPanel .inline-error').textContent();
  assert(seek.startsWith('「目标值」请用小数点（.）而不是逗号：12,5'), 'a decimal comma in the target: ' + seek);
  await page.fill('#seekValue', '10');
  const rowsBefore = await page.inputValue('#dtRowValues');
  await page.fill('#dtRowValues', '0,3 0,4');
  await page.click('#dtRun');
  await page.waitForSelector('#dataTablePanel .inline-error', { timeout: 20000 });
  const table = await page.locator('#dataTablePanel .inline-error').textContent();
  assert(table.startsWith('「基准电价（PPA）」请用小数点（.）而不是逗号：0,3'), 'decimal commas between spaces: ' + table);
  await page.fill('#dtRowValues', rowsBefore);
  // A whole-number field is offered whole steps around its value, and they run.
  await page.selectOption('#dtRowKey', 'oper_period');
  assertEq(await page.inputValue('#dtRowValues'), '20, 23, 25, 28, 30', 'whole steps of the operating period');
  await page.click('#dtRun');
  await page.waitForSelector('#dataTable', { timeout: 30000 });
  assertEq(await page.locator('#dataTable tbody tr').count(), 5, 'a row for each whole step');
  await page.selectOption('#dtRowKey', 'benchmark_tariff');
});

test('a profile is never replaced unasked, and the autosave\'s name is refused', async () => {
  await readyPage();
  await page.click('#fileMenuBtn');
  await page.locator('#fileMenu [data-action="profiles"]').click();
  await page.waitForSelector('dialog[open] #profileName');
  await page.fill('#profileName', '_last_session');
  await page.click('#profileSave');
  await page.waitForFunction(() => /保留名称/.test(document.querySelector('dialog[open] .dlg-msg').textContent));
  await page.fill('#profileName', 'Twice');
  await page.click('#profileSave');
  await page.waitForSelector('#profileList .profile[data-id="Twice"]');
  await page.fill('#profileName', 'Twice');
  await page.click('#profileSave');
  await page.waitForSelector('#profileReplace:not([hidden])');
  assert((await page.locator('dialog[open] .dlg-msg').textContent()).includes('已有同名记录「Twice」'), 'asks before replacing');
  await page.locator('#profileReplace .confirm-yes').click();
  await page.waitForFunction(() => document.querySelector('#profileReplace').hidden && /Twice/.test(document.querySelector('dialog[open] .dlg-msg').textContent));
  const it = (await api('profiles')).items.find((p) => p.id === 'Twice');
  assert(it && !it.damaged, 'replaced after the answer');
  await api('delete_profile', { pid: 'Twice' });
  await page.click('dialog[open] .dlg-foot .btn');
});

test('the data table is the Api\'s, coloured, with the current inputs marked', async () => {
  await openView(page, 'whatif');
  await page.click('#dtRun');
  await page.waitForSelector('#dataTable', { timeout: 30000 });
  assertEq(await page.locator('#dataTable tbody tr').count(), 5, 'rows');
  assertEq(await page.locator('#dataTable tbody td').count(), 25, 'cells');
  assertEq(await page.locator('#dataTable td.base').count(), 1, 'one base cell');
  const rows = (await page.inputValue('#dtRowValues')).split(/,\s*/);
  const cols = (await page.inputValue('#dtColValues')).split(/,\s*/);
  const reply = await api('data_table', { raw: await formValues(), metric: 'project_irr', rows: { key: 'benchmark_tariff', values: rows }, cols: { key: 'epc_price_station', values: cols } });
  const want = await page.evaluate((v) => window.TarvoCore.fmtPct(v, 2), reply.cells[0][4]);
  assertEq(await page.locator('#dataTable tbody tr').first().locator('td').nth(4).textContent(), want, 'a corner cell');
  const bg = await page.locator('#dataTable tbody td').first().evaluate((n) => n.style.backgroundColor);
  assert(bg !== '', 'cells carry the colour scale');
});

test('own scenarios run beside the built-in ones and are kept with the session', async () => {
  await openView(page, 'whatif');
  await page.click('#ownAdd');
  await page.click('#ownRun');
  await page.waitForSelector('#ownScenarioTable', { timeout: 30000 });
  assertEq(await page.locator('#ownScenarioTable tbody tr').count(), 4, 'three built-in rows and one of the user\'s');
  const own = await page.evaluate(() => window.TarvoCore.S.ownScenarios);
  const reply = await api('scenario_runs', { raw: await formValues(), scenarios: own });
  assertEq((await page.locator('#ownScenarioTable tbody tr.own td').first().textContent()).replace('★', '').trim(), reply.rows[0].pirr, 'the user\'s row');
  let stored = null;
  for (let i = 0; i < 40 && !stored; i++) {
    const last = await api('last_session');
    if (last.scenarios) stored = last.scenarios;
    else await page.waitForTimeout(100);
  }
  assertEq(JSON.stringify(stored), JSON.stringify(own), 'autosaved with the values');
  await page.locator('#ownPanel .own-remove').first().click();
});

test('projects side by side: a saved profile beside the current inputs', async () => {
  const wind = await api('preset', { name: '海上风电' });
  await api('save_profile', { name: '对比用海上风电', values: wind.values });
  await openView(page, 'overview');
  await openView(page, 'whatif');
  await page.locator('#comparePicks label', { hasText: '对比用海上风电' }).locator('input').check();
  await page.click('#compareRun');
  await page.waitForSelector('#compareTable', { timeout: 30000 });
  assertEq(await page.locator('#compareTable tbody tr').count(), 2, 'two projects');
  assert(await page.locator('#differsTable tbody tr').count() > 3, 'the inputs that differ are listed');
  assert(await page.locator('#compareTable td.best').count() >= 7, 'a best value in every column');
  const listed = (await api('profiles')).items.find((it) => it.name === '对比用海上风电');
  await api('delete_profile', { pid: listed.id });
});

test('sensitivity of chosen steps: the tornado spans the outer steps and a spider chart shows each driver', async () => {
  await openView(page, 'sensitivity');
  await page.check('#sensOwn');
  await page.fill('#sensSteps', '−20, −5, 5, 20');
  await page.click('#runSensitivity');
  await page.waitForSelector('#spiderPanel', { timeout: 60000 });
  assertEq(await page.locator('svg.tornado .tbar').count(), 12, 'tornado bars');
  assertEq(await page.locator('#spiderPanel path.line').count(), 12, 'one line per driver');
  const levels = await page.locator('#sensTable thead th.lvl').allTextContents();
  assertEq(levels.join('|'), '−20%|−5%|基准 Base|+5%|+20%', 'the levels of the steps');
  await page.locator('#metricSwitch [data-metric="dscr"]').click();
  assertEq(await page.locator('svg.tornado .tbar').count(), 12, 'DSCR tornado bars');
  await page.uncheck('#sensOwn');
  await page.locator('#metricSwitch [data-metric="irr"]').click();
});

test('every bad field is marked and listed at once, in the interface language, and no run is sent', async () => {
  let sent = 0;
  await page.route('**/api/compute', (route) => { sent++; return route.continue(); });
  await openView(page, 'overview');
  const bad = { debt_ratio: '150', cap_dc_mw: '0', benchmark_tariff: '0,32', debt_tenor: '12.5' };
  const good = {};
  for (const [key, text] of Object.entries(bad)) {
    good[key] = await control(key).inputValue();
    await control(key).fill(text);
  }
  await page.click('#computeBtn');
  await page.waitForSelector('#problemList');
  assertEq(sent, 0, 'no compute sent');
  assertEq(await page.locator('.field.invalid').count(), 4, 'four fields marked');
  let items = await page.locator('#problemList li').allTextContents();
  assertEq(items.length, 4, 'four listed');
  for (const want of ['「债务占比」必须在 0 到 100% 之间：150', '「直流装机（DC）」必须大于 0：0',
    '「基准电价（PPA）」请用小数点（.）而不是逗号：0,32', '「借款期限」必须是整数：12.5']) {
    assert(items.some((t) => t.includes(want)), `listed: ${want} in ${items.join(' | ')}`);
  }
  await page.locator('#problemList button[data-key="cap_dc_mw"]').click();
  assert(await control('cap_dc_mw').evaluate((i) => document.activeElement === i), 'a listed field is one click away');
  await control('debt_tenor').fill('12');
  assertEq(await page.locator('.field.invalid').count(), 3, 'a corrected field loses its mark, the others keep theirs');

  const ru = JSON.parse(fs.readFileSync(path.join(webDir, 'i18n', 'ru.json'), 'utf8'));
  await page.selectOption('#tbLang', { value: 'Русский 俄语 (ru)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'ru' && !document.body.classList.contains('busy'));
  await page.click('#computeBtn');
  await page.waitForFunction(() => document.querySelectorAll('#problemList li').length === 3);
  items = await page.locator('#problemList li').allTextContents();
  const share = ru['「{label}」必须在 {min} 到 {max}% 之间：{text}'].replace('{label}', ru['债务占比']).replace('{min}', '0').replace('{max}', '100').replace('{text}', '150');
  assert(items.some((t) => t.startsWith(share)), `Russian text from the pack: ${share} in ${items.join(' | ')}`);
  await page.selectOption('#tbLang', { value: '中文 (zh)' });
  await page.waitForFunction(() => window.TarvoCore.S.lang === 'zh' && !document.body.classList.contains('busy'));
  assertEq(sent, 0, 'still nothing sent');
  for (const [key, text] of Object.entries(good)) await control(key).fill(text);
  await page.unroute('**/api/compute');

  // The server's refusal is the last line: its `field` marks the field, worded by the page.
  await page.route('**/api/compute', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ ok: false, error: 'ValueError: 「还本方式」取值无效：月付', field: 'repay_method' }),
  }));
  await page.click('#computeBtn');
  await page.waitForFunction(() => !document.getElementById('errorBox').hidden && !document.body.classList.contains('busy'));
  assertEq(await row('repay_method').getAttribute('class').then((c) => c.includes('invalid')), true, 'the reply\'s field is marked');
  assert((await page.locator('#errorText').textContent()).includes('「还本方式」取值无效：月付'), 'its text shown');
  await page.unroute('**/api/compute');
  await computeAndWait();
  assertEq(await page.locator('.field.invalid').count(), 0, 'marks gone after a good compute');
});

test('a failed sensitivity run shows its error once', async () => {
  const fail = (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'RuntimeError: no model', field: null }) });
  await page.route('**/api/sensitivity', fail);
  await page.route('**/api/term_sensitivity', fail);
  await openView(page, 'sensitivity');
  // The runs made ahead for the form as it stood came from the working server: an edit
  // has them asked for again, of the failing one.
  const tariff = await control('benchmark_tariff').inputValue();
  const askedAgain = page.waitForResponse((q) => q.url().endsWith('/api/sensitivity'), { timeout: 10000 });
  await control('benchmark_tariff').fill(String(+(Number(tariff) * 1.05).toPrecision(6)));
  await askedAgain;
  await page.click('#runSensitivity');
  await page.waitForSelector('#view-sensitivity .inline-error');
  assertEq(await page.locator('#view-sensitivity .inline-error').count(), 1, 'one message');
  assert(await page.locator('#errorBox').isHidden(), 'not repeated in the error box');
  await page.unroute('**/api/sensitivity');
  await page.unroute('**/api/term_sensitivity');
  await control('benchmark_tariff').fill(tariff);
  await openView(page, 'overview');
});

test('a currency without a rate is shown in CNY with a note beside the picker', async () => {
  await page.selectOption('#tbCcy', { value: '哈萨克斯坦坚戈 KZT' });
  await page.waitForFunction(() => window.TarvoCore.S.result && window.TarvoCore.S.result.ccy.note && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  assert(await page.locator('#ccyNote').isVisible(), 'note beside the toolbar picker');
  assert((await page.locator('#ccyNote').textContent()).includes('KZT'), 'names the currency');
  assert(await page.locator('#ccyNoteField').isVisible(), 'note beside the form field');
  assertEq(await page.evaluate(() => window.TarvoCore.S.result.ccy.code), 'CNY', 'figures in CNY');
  const unit = (await page.locator('.card[data-card="project_npv"] .card-unit').textContent()).trim();
  assert(unit.startsWith('万元'), 'cards in CNY: ' + unit);
  await page.selectOption('#tbCcy', { value: '人民币 CNY' });
  await page.waitForFunction(() => window.TarvoCore.S.result.ccy.code === 'CNY' && !window.TarvoCore.S.result.ccy.note && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  assert(await page.locator('#ccyNote').isHidden(), 'note gone with CNY');
});

test('with USD every money figure of the overview is in USD, charts and first year included', async () => {
  await page.selectOption('#tbCcy', { value: '美元 USD' });
  await page.waitForFunction(() => window.TarvoCore.S.result && window.TarvoCore.S.result.ccy.code === 'USD' && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  const r = await page.evaluate(() => window.TarvoCore.S.result);
  const rows = page.locator('.first-year tbody tr');
  assertEq(await rows.count(), r.firstYear.length, 'first-year rows');
  const fmt = (x) => x.toLocaleString('en-US', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  assertEq((await rows.first().locator('td').first().textContent()).trim(), fmt(r.firstYear[0].value * r.ccy.rate), 'revenue at the reply\'s rate');
  assert((await rows.first().locator('td.unit-cell').textContent()).includes('万美元'), 'its unit names USD');
  for (const u of await page.locator('.chart-unit').allTextContents()) assert(u.includes('万美元'), 'chart unit names USD: ' + u);
  await page.selectOption('#tbCcy', { value: '人民币 CNY' });
  await page.waitForFunction(() => window.TarvoCore.S.result.ccy.code === 'CNY' && !document.body.classList.contains('busy'), null, { timeout: 30000 });
  assert((await page.locator('.chart-unit').first().textContent()).includes('万元'), 'back in CNY');
});

test('one LCOE, an ICR column that says what it counts, and a storage hint that says AC', async () => {
  await computeAndWait();
  const card = (await page.locator('.card[data-card="lcoe"] .card-text').textContent()).trim();
  await openView(page, 'tables');
  await page.locator('.ttab[data-table="LCOE计算表"]').click();
  const lcoeRows = page.locator('.table-holder table tbody tr');
  assertEq(await lcoeRows.count(), 8, 'LCOE rows, the local levy among them');
  assert((await lcoeRows.nth(2).textContent()).includes('其他特别费用现值'), 'the levy row');
  assertEq((await lcoeRows.last().locator('td').first().textContent()).trim(), card, 'the table\'s LCOE is the card\'s');
  await page.locator('.ttab[data-table="还本付息表"]').click();
  assert((await page.locator('.table-holder table thead').textContent()).includes('ICR（含流贷利息）'), 'the ICR column says it counts the WC loan');
  await openView(page, 'overview');
  assert((await row('storage_ratio').locator('.hint').textContent()).includes('交流容量'), 'storage ratio hint says AC');
});

test('a project file holding the values of the last result leaves it current', async () => {
  await computeAndWait();
  const same = await formValues();
  await page.click('#fileMenuBtn');
  const saved = await downloadBy(() => page.locator('#fileMenu [data-action="saveAs"]').click());
  const file = path.join(tmp, 'same-as-result.tarvomodel');
  fs.writeFileSync(file, saved.bytes);
  await control('debt_tenor').fill('14');
  assert(await page.locator('#staleNote').isVisible(), 'a change makes the result stale');
  await control('debt_tenor').fill(same.debt_tenor);
  assert(await page.locator('#staleNote').isHidden(), 'undoing it makes the result current again');
  await control('debt_tenor').fill('14');
  await page.click('#fileMenuBtn');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#fileMenu [data-action="open"]').click()]);
  await chooser.setFiles(file);
  await page.waitForFunction((t) => document.getElementById('f-debt_tenor').value === t, same.debt_tenor);
  assert(await page.locator('#staleNote').isHidden(), 'no "inputs changed" for the very inputs of the result');
});

test('scenarios act on the user\'s project; all six presets start a new one after asking, with undo', async () => {
  await page.click('#presetMenuBtn');
  assertEq(await page.locator('#presetMenu [data-new-preset]').count(), 6, 'six presets offered');
  await page.locator('#presetMenu [data-new-preset="海上风电"]').click();
  assert(await page.locator('#presetAsk').isVisible(), 'asks before replacing');
  const mine = await formValues();
  await page.click('#presetKeep');
  assertEq(JSON.stringify(await formValues()), JSON.stringify(mine), 'keeping changes nothing');
  await page.click('#presetMenuBtn');
  await page.locator('#presetMenu [data-new-preset="海上风电"]').click();
  await page.click('#presetReplace');
  await page.waitForFunction(() => window.TarvoCore.parts.form.getValue('gen_type') === '风电');
  const offshore = await formValues();
  assertEq(offshore.actual_gen_hours, '3340', 'the preset\'s hours');
  await page.locator('#toast button').click();
  assertEq(JSON.stringify(await formValues()), JSON.stringify(mine), 'undo brings the project back');
  await page.click('#presetMenuBtn');
  await page.locator('#presetMenu [data-new-preset="海上风电"]').click();
  await page.click('#presetReplace');
  await page.waitForFunction(() => window.TarvoCore.parts.form.getValue('gen_type') === '风电');

  await control('project_name').fill('伊塞克湖海上风电');
  const before = await formValues();
  await page.click('#presetBar [data-preset="乐观"]');
  await page.waitForFunction(() => window.TarvoCore.parts.form.getValue('scenario') === '乐观');
  const up = await formValues();
  const changed = Object.keys(up).filter((k) => up[k] !== before[k]).sort();
  assertEq(JSON.stringify(changed), JSON.stringify(['actual_gen_hours', 'benchmark_tariff', 'epc_price_station', 'scenario']), 'only the scenario\'s keys change');
  assertEq(up.actual_gen_hours, '3508.95', 'the offshore hours raised by 乐观\'s share');
  await page.click('#presetBar [data-preset="基准"]');
  await page.waitForFunction(() => window.TarvoCore.parts.form.getValue('scenario') === '基准');
  const back = await formValues();
  assertEq(back.actual_gen_hours, '3340', 'base gives the project\'s own hours back');
  assertEq(back.gen_type, '风电', 'still the offshore project');
  assertEq(back.project_name, '伊塞克湖海上风电', 'its name kept');

  await openView(page, 'scenarios');
  await page.click('#runScenarios');
  await page.waitForSelector('#scenarioTable', { timeout: 30000 });
  const reply = await api('scenarios', { raw: await formValues() });
  const shown = (await page.locator('#scenarioTable tbody tr[data-scenario="乐观"] td').first().textContent()).replace('★', '').trim();
  assertEq(shown, reply.rows[2].pirr, 'the 乐观 row of the offshore project');
  await openView(page, 'overview');
  await page.click('#presetMenuBtn');
  await page.locator('#presetMenu [data-new-preset="基准"]').click();
  await page.click('#presetReplace');
  await page.waitForFunction(() => window.TarvoCore.parts.form.getValue('gen_type') === '光伏');
});

// Views not shown during a compute are drawn when opened: opened in the very task the
// second compute ends in, before the page is ever idle, they show that compute.
test('views opened right after a later compute show its figures, not the earlier ones', async () => {
  await openView(page, 'overview');
  await computeAndWait();
  const firstRaw = await formValues();
  const epc = firstRaw.epc_price_station;
  await control('epc_price_station').fill(String(Number(epc) * 1.2));
  const opened = await page.evaluate(() => new Promise((resolve) => {
    const before = window.TarvoCore.S.result;
    // The status line is written last in a compute, in the task that drew the overview.
    const watch = new MutationObserver(() => {
      if (window.TarvoCore.S.result === before) return;
      watch.disconnect();
      const open = (id) => document.getElementById('tab-' + id).click();
      open('derived');
      const derived = document.getElementById('view-derived').textContent;
      open('tables');
      document.querySelector('.ttab[data-table="全部投资现金流"]').click();
      const rows = [...document.querySelectorAll('.table-holder table.series tbody tr')]
        .map((tr) => [...tr.children].map((c) => c.textContent));
      open('wacc');
      const wacc = document.getElementById('view-wacc').textContent;
      open('overview');
      resolve({ derived, rows, wacc });
    });
    watch.observe(document.getElementById('statusText'), { childList: true, characterData: true, subtree: true });
    document.getElementById('computeBtn').click();
  }));
  const [first, reply] = await Promise.all([api('compute', { raw: firstRaw }), api('compute', { raw: await formValues() })]);
  assert(first.derived.d_total_invest !== reply.derived.d_total_invest, 'the change moves the total investment');
  assert(opened.derived.includes(reply.derived.d_total_invest), 'derived values of the later compute');
  assert(!opened.derived.includes(first.derived.d_total_invest), 'none of the earlier compute');
  assertEq(JSON.stringify(opened.rows), JSON.stringify(reply.tables['全部投资现金流'].rows.map((r) => r.cells)), 'the project cash flow of the later compute');
  assert(opened.wacc.includes(reply.waccLive.source), 'the WACC view drawn with its market data');
  await control('epc_price_station').fill(epc);
});

test('Compute draws the figures of the form as it stands, whether or not a run was made ahead for it', async () => {
  await openView(page, 'tables');
  await page.locator('.ttab[data-table="全部投资现金流"]').click();
  await computeAndWait();
  const epc = (await formValues()).epc_price_station;
  const aheadSent = () => page.waitForRequest((q) => q.url().endsWith('/api/compute') && /"ahead":true/.test(q.postData() || ''), { timeout: 10000 });
  const aheadAnswered = () => page.waitForResponse((q) => q.url().endsWith('/api/compute') && /"ahead":true/.test(q.request().postData() || ''), { timeout: 10000 });
  const cases = [
    // [what happens between the edits and the press, the factors applied in turn]
    ['pressed at once after an edit', async () => {}, [1.1]],
    ['pressed after the run ahead answered', aheadAnswered, [1.2]],
    ['pressed while the run ahead is on its way', aheadSent, [1.3]],
    ['pressed at once after an edit following a run ahead for another form', aheadAnswered, [1.4, 1.5]],
    ['pressed at once after an edit following a run ahead still on its way', aheadSent, [1.6, 1.7]],
  ];
  for (const [label, between, factors] of cases) {
    for (let i = 0; i < factors.length; i++) {
      const waited = i === 0 ? between() : null;
      await control('epc_price_station').fill(String(Number(epc) * factors[i]));
      if (waited) await waited;
    }
    await computeAndWait();
    const raw = await formValues();
    const reply = await api('compute', { raw });
    const rows = await page.evaluate(() => [...document.querySelectorAll('.table-holder table.series tbody tr')]
      .map((tr) => [...tr.children].map((c) => c.textContent)));
    assertEq(JSON.stringify(rows), JSON.stringify(reply.tables['全部投资现金流'].rows.map((r) => r.cells)), label + ': the project cash flow of the form as pressed');
    const shown = await page.evaluate(() => window.TarvoCore.S.result);
    delete shown.elapsed;
    delete reply.elapsed;
    assertEq(JSON.stringify(shown), JSON.stringify(reply), label + ': the reply drawn');
  }
  await control('epc_price_station').fill(epc);
  await openView(page, 'overview');
});

test('Run sensitivity draws the runs of the form as it stands, whether or not they were made ahead', async () => {
  await openView(page, 'sensitivity');
  await page.waitForSelector('#runSensitivity');
  const tariff = (await formValues()).benchmark_tariff;
  const isAhead = (q) => q.url().endsWith('/api/sensitivity');
  const aheadSent = () => page.waitForRequest(isAhead, { timeout: 10000 });
  const aheadAnswered = () => page.waitForResponse((q) => isAhead(q.request()), { timeout: 10000 });
  const runsOf = () => page.evaluate(() => {
    const { sens, term } = window.TarvoCore.parts.comparisons.runs;
    return { sens, term };
  });
  const cases = [
    // [what happens between the edits and the press, the factors applied in turn]
    ['pressed at once after an edit', async () => {}, [1.1]],
    ['pressed after the runs ahead answered', aheadAnswered, [1.2]],
    ['pressed while the runs ahead are on their way', aheadSent, [1.3]],
    ['pressed at once after an edit following runs ahead for another form', aheadAnswered, [1.4, 1.5]],
  ];
  for (const [label, between, factors] of cases) {
    for (let i = 0; i < factors.length; i++) {
      const waited = i === 0 ? between() : null;
      await control('benchmark_tariff').fill(String(+(Number(tariff) * factors[i]).toPrecision(6)));
      if (waited) await waited;
    }
    const before = await page.evaluate(() => window.TarvoCore.parts.comparisons.runs.sens);
    await page.click('#runSensitivity');
    await page.waitForFunction((prev) => {
      const now = window.TarvoCore.parts.comparisons.runs.sens;
      return now && JSON.stringify(now) !== JSON.stringify(prev);
    }, before, { timeout: 30000 });
    const raw = await formValues();
    const [sens, term] = await Promise.all([api('sensitivity', { raw }), api('term_sensitivity', { raw })]);
    const shown = await runsOf();
    for (const r of [sens, term, shown.sens, shown.term]) delete r.elapsed;
    assertEq(JSON.stringify(shown.sens), JSON.stringify(sens), label + ': the sensitivity of the form as pressed');
    assertEq(JSON.stringify(shown.term), JSON.stringify(term), label + ': the tenor runs of the form as pressed');
  }
  await control('benchmark_tariff').fill(tariff);
  await openView(page, 'overview');
});

const fixed = (x, d) => new Intl.NumberFormat('en-US', { minimumFractionDigits: d, maximumFractionDigits: d }).format(x);
// The figures a week chart's points carry ("name · hour 5: 12.3"), one series.
const pointFigures = (chart, cls) => page.locator(`#${chart} .dots.${cls} circle title`).allTextContents()
  .then((ts) => ts.map((t) => t.slice(t.lastIndexOf(': ') + 2)));

test('an hourly profile loads from a CSV, travels with the inputs and drives the Dispatch view', async () => {
  await openPage();
  // Hours of the user's own, not the defaults': clearing gives these back, the defaults theirs.
  await control('actual_gen_hours').fill('1600');
  const typedHours = '1600';
  await openView(page, 'dispatch');
  assert(await page.locator('#dispatchNeed').isVisible(), 'without a profile the view says one is needed');

  // Bad files are refused by line and leave the form as it was.
  for (const [text, shown] of [['0.1\n0.2\nabc\n', /第 3 行/], ['', /无法|行/]]) {
    await page.setInputFiles('#profileFile', { name: 'bad.csv', mimeType: 'text/csv', buffer: Buffer.from(text) });
    await page.waitForSelector('#profileError:not([hidden])');
    assert(shown.test(await page.locator('#profileError').textContent()), 'refusal: ' + await page.locator('#profileError').textContent());
    assertEq((await formValues()).profile, undefined, 'a refused file loads no profile');
  }

  const csv = sunnyYearCsv();
  const imported = await api('import_profile', { text: csv, kind: 'profile' });
  assert(imported.ok && imported.values.length === 8760, 'the Api reads the fixture');
  await page.setInputFiles('#profileFile', { name: 'sun.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForSelector('#profileYears');
  assert(await page.locator('#profileError').isHidden(), 'a good file clears the refusal');
  for (const [id, text] of [['profileYears', '1'], ['profileHours', fixed(imported.first_year_hours, 1)], ['profilePeak', fixed(imported.peak, 3)]])
    assertEq(await page.locator('#' + id).textContent(), text, id);
  assertEq(await page.locator('#profileChart svg .bars rect').count(), 12, 'a bar a month');
  assertEq(JSON.stringify((await formValues()).profile), JSON.stringify(imported.values), 'the profile travels in the form values');
  assert(await control('actual_gen_hours').evaluate((i) => i.readOnly), 'the annual hours are derived');
  assertEq(Number(await control('actual_gen_hours').inputValue()), Number(imported.first_year_hours.toFixed(3)), 'the first year\'s sum');

  await computeAndWait();
  const computed = await api('compute', { raw: await formValues() });
  assertEq(JSON.stringify(await page.evaluate(() => window.TarvoCore.S.result.metrics)), JSON.stringify(computed.metrics), 'the run carries the profile');
  await openView(page, 'dispatch');
  await page.waitForSelector('#dispatchRevenue');
  await page.fill('#dispatchWeek', '3');
  await page.dispatchEvent('#dispatchWeek', 'change');
  const r = await api('dispatch', { raw: await formValues(), year: 1 });
  assert(r.ok, 'dispatch: ' + r.error);
  assert(r.charge.some((v) => v > 0) && r.discharge.some((v) => v > 0), 'the fixture makes the store work');
  assertEq((await axeViolations('dispatch with a profile')).join(' | '), '', 'accessibility of the view and the box');
  for (const [id, text] of [['dispatchRevenue', fixed(r.revenue / 1e4, 2)], ['dispatchCycles', fixed(r.cycles, 2)],
    ['dispatchCurtailed', fixed(r.curtailed_share * 100, 2) + '%']])
    assertEq(await page.locator('#' + id).textContent(), text, id);
  const week = (a, scale) => a.slice(2 * 168, 3 * 168).map((v) => fixed(v * scale, 1));
  for (const [chart, cls, series, scale] of [['dispatchEnergy', 's-d0', r.generation, 1e-3], ['dispatchEnergy', 's-d1', r.export, 1e-3],
    ['dispatchEnergy', 's-d2', r.charge, 1e-3], ['dispatchEnergy', 's-d3', r.discharge, 1e-3], ['dispatchEnergy', 's-d4', r.soc, 1e-3],
    ['dispatchPrice', 's-d5', r.price, 1]])
    assertEq(JSON.stringify(await pointFigures(chart, cls)), JSON.stringify(week(series, scale)), `${chart} ${cls}, week 3`);

  // Saved and opened: the project file holds the profile, and opening it loads it.
  await page.click('#fileMenuBtn');
  const saved = await downloadBy(() => page.locator('#fileMenu [data-action="saveAs"]').click());
  const doc = JSON.parse(saved.bytes.toString('utf8'));
  assertEq(JSON.stringify(doc.values.profile), JSON.stringify(imported.values), 'the saved profile');
  await page.click('#profileClear');
  assertEq((await formValues()).profile, undefined, 'cleared');
  assertEq(await control('actual_gen_hours').inputValue(), typedHours, 'the typed hours come back');
  assert(!(await control('actual_gen_hours').evaluate((i) => i.readOnly)), 'and can be typed again');
  assert(await page.locator('#dispatchNeed').isVisible(), 'the view asks for a profile again');
  const file = path.join(tmp, 'profiled.tarvomodel');
  fs.writeFileSync(file, JSON.stringify(doc));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
  await chooser.setFiles(file);
  await page.waitForSelector('#profileYears');
  assertEq(JSON.stringify((await formValues()).profile), JSON.stringify(imported.values), 'the opened profile');

  // The defaults bring their own hours and no profile; undo brings the profile back.
  const withProfile = await formValues();
  const defaults = await api('defaults');
  await page.click('#resetDefaults');
  await page.waitForFunction(() => !window.TarvoCore.parts.form.collectValues().profile);
  assertEq(await control('actual_gen_hours').inputValue(), defaults.values.actual_gen_hours, 'the defaults\' hours');
  assert(!(await control('actual_gen_hours').evaluate((i) => i.readOnly)), 'typed again after the defaults');
  await page.locator('#toast button').click();
  assertEq(JSON.stringify(await formValues()), JSON.stringify(withProfile), 'undo restores the profile and its hours');

  // The session keeps it across a reload.
  await page.evaluate(() => window.TarvoCore.parts.autosave.autosaveNow());
  await openPage();
  await page.waitForSelector('#profileYears');
  assertEq((await formValues()).profile.length, 8760, 'restored with the session');
  assert(await control('actual_gen_hours').evaluate((i) => i.readOnly), 'still derived after the reload');
  await page.click('#profileClear');
  await page.evaluate(() => window.TarvoCore.parts.autosave.autosaveNow());
});

test('quit ends the program after the last autosave', async () => {
  await control('project_name_en').fill('Last words');
  const exited = new Promise((resolve) => server.child.once('exit', (code) => resolve(code)));
  await page.click('#fileMenuBtn');
  await page.locator('#fileMenu [data-action="quit"]').click();
  const code = await Promise.race([exited, new Promise((r) => setTimeout(() => r('still running'), 10000))]);
  assertEq(code, 0, 'exit status');
  const file = path.join(served.env.XDG_DATA_HOME, 'Tarvo Financial Model', 'profiles', '_last_session.json');
  const last = JSON.parse(fs.readFileSync(file, 'utf8'));
  assertEq(last.values.project_name_en, 'Last words', 'saved before quitting');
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
    console.log(`FAIL - ${name}: ${e.message.split('\n')[0]}`);
    try {
      fs.mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: path.join(artifacts, `failed-${passed + failed}.png`) });
    } catch (e2) {
      // the screenshot is only a help
    }
  }
}
if (pageErrors.length) {
  failed++;
  console.log(`FAIL - script errors on the page: ${pageErrors.join(' | ')}`);
}
if (foreign.length) {
  failed++;
  console.log(`FAIL - requests beyond the server: ${foreign.join(', ')}`);
}
await served.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
