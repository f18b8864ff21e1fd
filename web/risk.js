// Risk: the yield's P50/P90/P99 cases beside the scenario comparison, and the risk
// view, where thousands of runs of the whole model on sampled drivers give the spread
// of the returns and the chances of a covenant breach or a missed hurdle.
(function () {
  'use strict';

  const { call, Charts, el, fmtFixed, fmtPct, localFigure, pick, bi, panel, flowBi, S, viewDrawer, redraw, inputsSeen } = window.TarvoCore;
  const { risk: Risk, form: Form } = window.TarvoCore.parts;

  const T = {
    run: ['运行风险模拟', 'Run risk simulation'],
    running: ['模拟中…', 'Simulating…'],
    hint: ['在当前参数上以拉丁超立方抽样把整个模型运行数千次；同一随机种子得到同一结果。', 'Runs the whole model thousands of times on the current inputs, sampled on a Latin hypercube; the same seed gives the same result.'],
    runs: ['模拟次数', 'Runs'],
    seed: ['随机种子', 'Seed'],
    hurdle: ['资本金 IRR 门槛（%）', 'Equity IRR hurdle (%)'],
    hurdleWacc: ['留空则取 WACC', 'Empty: the WACC'],
    drivers: ['风险因素', 'Risk drivers'],
    input: ['参数', 'Input'],
    dist: ['分布', 'Distribution'],
    normal: ['正态', 'Normal'],
    triangular: ['三角', 'Triangular'],
    uniform: ['均匀', 'Uniform'],
    sd: ['标准差 %', 'SD %'],
    lo: ['下限 %', 'Low %'],
    mode: ['众数 %', 'Mode %'],
    hi: ['上限 %', 'High %'],
    add: ['添加因素', 'Add driver'],
    remove: ['移除', 'Remove'],
    reset: ['恢复默认因素', 'Default drivers'],
    changeNote: ['分布参数是相对该参数当前取值的百分比变化；默认因素：首年发电小时数按一年期 σ₁ 正态分布，电站 EPC 单价 5 %，项目运维口径所用的运维费用 10 %。', 'Distribution parameters are percentage changes of the input’s current value. Default drivers: first-year hours normal with the one-year σ₁, station EPC unit price 5 %, the O&M cost the project’s O&M basis uses 10 %.'],
    exceedance: ['超越概率口径：P90 是 90 % 的模拟能达到或超过的值，即升序排列的第 10 百分位（p10）；P10 是第 90 百分位（p90）。', 'Exceedance convention: P90 is the value exceeded in 90 % of the runs, that is the 10th percentile of the ascending order (p10); P10 is the 90th percentile (p90).'],
    stats: ['模拟统计', 'Simulation statistics'],
    metric: ['指标', 'Metric'],
    mean: ['均值', 'Mean'],
    sdCol: ['标准差', 'SD'],
    min: ['最小值', 'Min'],
    max: ['最大值', 'Max'],
    probs: ['违约与未达门槛的概率', 'Chances of a breach or a missed hurdle'],
    probDscr: ['在 {p} 的模拟中最小 DSCR 低于 1.0', 'In {p} of the runs the minimum DSCR is below 1.0'],
    probLockup: ['在 {p} 的模拟中最小 DSCR 低于锁定线 {v}', 'In {p} of the runs the minimum DSCR is below the lock-up level of {v}'],
    probDefault: ['在 {p} 的模拟中最小 DSCR 低于违约线 {v}', 'In {p} of the runs the minimum DSCR is below the default level of {v}'],
    probHurdle: ['在 {p} 的模拟中资本金 IRR 低于门槛 {v}', 'In {p} of the runs the equity IRR is below the hurdle of {v}'],
    probNpv: ['在 {p} 的模拟中全投资 NPV 为负', 'In {p} of the runs the project NPV is negative'],
    failed: ['{n} 次模拟的抽样值被模型拒绝（超出参数范围），未计入统计。', '{n} runs were refused by the model (a sampled value out of bounds) and are left out of the figures.'],
    cannotCarry: ['{n} 次模拟中项目无法承载其债务而被模型拒绝，计为最小 DSCR 低于每一条线。', 'In {n} runs the project cannot carry its debt and the model refused them; they count as below every DSCR level.'],
    summary: ['{runs} 次模拟 · 随机种子 {seed}', '{runs} runs · seed {seed}'],
    pirr: ['全投资 IRR', 'Project IRR'],
    eirr: ['资本金 IRR', 'Equity IRR'],
    npv: ['全投资 NPV（万元）', 'Project NPV (10K CNY)'],
    enpv: ['资本金 NPV（万元）', 'Equity NPV (10K CNY)'],
    dscr: ['最小 DSCR', 'Min DSCR'],
    lcoe: ['LCOE（元/kWh）', 'LCOE (CNY/kWh)'],
    yieldTitle: ['发电量情形 P50 / P90 / P99', 'Energy yield cases P50 / P90 / P99'],
    yieldCase: ['情形', 'Case'],
    hours: ['首年发电小时数', 'First-year hours'],
    yieldNote: ['σ₁ = {s1}，σ₁₀ = {s10}；P90 = P50 ×（1 − 1.2816 σ），P99 = P50 ×（1 − 2.3263 σ）；首年发电小时数为 P50。', 'σ₁ = {s1}, σ₁₀ = {s10}; P90 = P50 × (1 − 1.2816 σ), P99 = P50 × (1 − 2.3263 σ); the first-year hours are the P50.'],
  };

  // A money column's head in the reply's own currency and amount scale.
  function headOf(node, key, ccy) {
    const money = key === 'npv' || key === 'enpv' || key === 'lcoe';
    if (!money || !ccy || ((!ccy.code || ccy.code === 'CNY') && (ccy.scale || 1) === 1)) return tb(node, key);
    const [zh, en] = T[key];
    return bi(node, zh.replace('万元', ccy.unit).replace('元/kWh', `${ccy.prefix}/kWh`),
      en.replace('10K CNY', ccy.unit_en).replace('CNY/kWh', `${ccy.code}/kWh`));
  }

  // Metrics of the reply, with their label and number format.
  const METRICS = [
    ['project_irr', 'pirr', (v) => fmtPct(v, 2)],
    ['equity_irr', 'eirr', (v) => fmtPct(v, 2)],
    ['project_npv', 'npv', (v) => fmtFixed(v, 0)],
    ['equity_npv', 'enpv', (v) => fmtFixed(v, 0)],
    ['min_dscr', 'dscr', (v) => fmtFixed(v, 2)],
    ['lcoe', 'lcoe', (v) => fmtFixed(v, 4)],
  ];
  const CHARTED = ['project_irr', 'equity_irr', 'min_dscr'];
  const DISTS = ['normal', 'triangular', 'uniform'];
  const PARAMS = { normal: ['sd'], triangular: ['lo', 'mode', 'hi'], uniform: ['lo', 'hi'] };

  const state = { custom: false, drivers: null, runs: 5000, seed: 1, hurdle: '', result: null, key: null, yield: null, yieldKey: null };

  const tb = (node, key, mode) => bi(node, T[key][0], T[key][1], mode);
  // A text with {name} places filled in, in both interface languages.
  function filled(key, values) {
    const fill = (s) => (s || '').replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));
    const [p, s] = pick(T[key][0], T[key][1]);
    return [fill(p), s ? fill(s) : null];
  }
  function sentence(node, key, values) {
    const [p, s] = filled(key, values);
    node.appendChild(el('span', { class: 'p' }, p));
    if (s) node.appendChild(el('span', { class: 's' }, s));
    return node;
  }
  // A refusal reads "中文 · English": the part in the interface language.
  function errorText(text) {
    const t = window.TarvoCore.parts.checks.readable(String(text || '—'));
    const cut = t.indexOf(' · ');
    if (cut < 0) return t;
    return S.lang === 'zh' || S.lang === 'zh-TW' ? t.slice(0, cut) : t.slice(cut + 3);
  }
  const inputsKey = () => JSON.stringify(Form.collectValues());

  function numericFields() {
    const out = [];
    for (const [key, f] of S.fields) if (['float', 'pct', 'int'].includes(f.def.kind)) out.push([key, f.def.label, f.def.label_en]);
    return out;
  }
  function formNumber(key) {
    const v = parseFloat(String(Form.getValue(key) || '').replace(/,/g, ''));
    return Number.isFinite(v) ? v : 0;
  }
  // The O&M input the project's O&M basis reads, as the risk call picks it: the share
  // of the investment, else the itemised other costs (storage O&M for storage only).
  // The choices come in the order of their codes.
  function omCostDriver() {
    const choices = (key) => (S.schema && S.schema.choices && S.schema.choices[key]) || [];
    if (Form.getValue('om_cost_mode') === choices('om_cost_mode')[1]) return 'om_cost_pct';
    if (Form.getValue('cost_method') === choices('cost_method')[2]) return 'storage_opex';
    return 'other_cost_rate';
  }
  // The drivers the call uses when it is sent none, as the page shows them; one whose
  // value is 0 would move nothing and is left out.
  function defaultDrivers() {
    const iav = formNumber('gen_sigma_iav');
    const unc = formNumber('gen_sigma_unc');
    const s1 = Math.round(Math.sqrt(iav * iav + unc * unc) * 1000) / 1000;
    return [
      { key: 'actual_gen_hours', dist: 'normal', sd: s1, lo: -10, mode: 0, hi: 10 },
      { key: 'epc_price_station', dist: 'normal', sd: 5, lo: -10, mode: 0, hi: 10 },
      { key: omCostDriver(), dist: 'normal', sd: 10, lo: -10, mode: 0, hi: 10 },
    ].filter((d) => formNumber(d.key) !== 0);
  }

  // ---------------------------------------------------------------- the view

  const render = () => redraw('risk');
  function draw() {
    const view = document.getElementById('view-risk');
    if (!view || !S.fields.size) return;
    view.textContent = '';
    if (!state.custom) state.drivers = defaultDrivers();
    const bar = el('div', { class: 'run-bar' });
    const btn = tb(el('button', { type: 'button', class: 'btn primary run-btn', id: 'runRisk' }), state.running ? 'running' : 'run', 'opt');
    btn.disabled = !!state.running;
    btn.setAttribute('aria-busy', String(!!state.running));
    btn.addEventListener('click', runRisk);
    bar.append(btn, tb(el('span', { class: 'run-hint' }), 'hint'));
    view.appendChild(bar);
    view.appendChild(controls());
    view.appendChild(driversPanel());
    const r = state.result;
    if (r && r.error) view.appendChild(el('p', { class: 'inline-error', role: 'alert', id: 'riskError' }, errorText(r.error)));
    if (!r || !r.ok) return;
    if (state.key && state.key !== inputsKey()) view.appendChild(flowBi(el('p', { class: 'stale-run' }), 'staleRun'));
    view.appendChild(results(r));
  }

  function controls() {
    const box = el('div', { class: 'risk-controls' });
    const field = (key, id, value, attrs, onchange) => {
      const input = el('input', Object.assign({ id, value: String(value) }, attrs));
      input.addEventListener('change', () => onchange(input.value));
      box.appendChild(el('label', { for: id }, tb(el('span'), key), input));
      return input;
    };
    field('runs', 'riskRuns', state.runs, { type: 'number', min: 100, max: 100000, step: 100, inputmode: 'numeric' }, (v) => { state.runs = v; });
    field('seed', 'riskSeed', state.seed, { type: 'number', min: 0, step: 1, inputmode: 'numeric' }, (v) => { state.seed = v; });
    const h = field('hurdle', 'riskHurdle', state.hurdle, { type: 'text', inputmode: 'decimal' }, (v) => { state.hurdle = v.trim(); });
    h.placeholder = pick(T.hurdleWacc[0], T.hurdleWacc[1])[0];
    return box;
  }

  function driversPanel() {
    const table = el('table', { class: 'grid compact risk-drivers', id: 'riskDrivers' });
    const hr = el('tr');
    for (const k of ['input', 'dist', 'sd', 'lo', 'mode', 'hi']) hr.appendChild(tb(el('th', { scope: 'col' }), k));
    hr.appendChild(tb(el('th', { scope: 'col', class: 'sr-head' }), 'remove'));
    table.appendChild(el('thead', {}, hr));
    const body = el('tbody');
    const fields = numericFields();
    const edited = () => {
      state.custom = true;
    };
    state.drivers.forEach((d, i) => {
      const tr = el('tr', { 'data-key': d.key });
      const keySel = el('select', { 'aria-label': pick(T.input[0], T.input[1])[0], class: 'risk-key' });
      for (const [key, zh, en] of fields) keySel.appendChild(el('option', { value: key, selected: key === d.key }, pick(zh, en)[0]));
      keySel.addEventListener('change', () => { d.key = keySel.value; edited(); });
      tr.appendChild(el('td', { class: 'key' }, keySel));
      const distSel = el('select', { 'aria-label': pick(T.dist[0], T.dist[1])[0], class: 'risk-dist' });
      for (const name of DISTS) distSel.appendChild(el('option', { value: name, selected: name === d.dist }, pick(T[name][0], T[name][1])[0]));
      distSel.addEventListener('change', () => { d.dist = distSel.value; edited(); render(); });
      tr.appendChild(el('td', {}, distSel));
      for (const p of ['sd', 'lo', 'mode', 'hi']) {
        const td = el('td', { class: 'num' });
        if (PARAMS[d.dist].includes(p)) {
          const input = el('input', { type: 'number', step: 'any', value: String(d[p]), class: 'risk-' + p, 'aria-label': pick(T[p][0], T[p][1])[0] });
          input.addEventListener('change', () => { d[p] = input.value === '' ? null : Number(input.value); edited(); });
          td.appendChild(input);
        }
        tr.appendChild(td);
      }
      const rm = tb(el('button', { type: 'button', class: 'btn small ghost' }), 'remove', 'opt');
      rm.disabled = state.drivers.length <= 1;
      rm.addEventListener('click', () => { state.drivers.splice(i, 1); edited(); render(); });
      tr.appendChild(el('td', {}, rm));
      body.appendChild(tr);
    });
    table.appendChild(body);
    const tools = el('div', { class: 'tools-row' });
    const add = tb(el('button', { type: 'button', class: 'btn small', id: 'riskAdd' }), 'add', 'opt');
    add.disabled = state.drivers.length >= 20;
    add.addEventListener('click', () => {
      const used = new Set(state.drivers.map((d) => d.key));
      const free = fields.find(([key]) => !used.has(key));
      if (!free) return;
      state.drivers.push({ key: free[0], dist: 'normal', sd: 5, lo: -10, mode: 0, hi: 10 });
      edited();
      render();
    });
    const reset = tb(el('button', { type: 'button', class: 'btn small ghost', id: 'riskReset' }), 'reset', 'opt');
    reset.addEventListener('click', () => { state.custom = false; render(); });
    tools.append(add, reset);
    const box = panel(T.drivers, el('div', { class: 'table-scroll auto' }, table), tools);
    box.appendChild(tb(el('p', { class: 'report-footer' }), 'changeNote'));
    return box;
  }

  function args() {
    const a = { raw: Form.collectValues(), runs: Number(state.runs), seed: Number(state.seed) };
    if (state.hurdle !== '') {
      const h = parseFloat(state.hurdle.replace('%', ''));
      a.hurdle = Number.isFinite(h) ? h / 100 : state.hurdle;
    }
    if (state.custom) {
      a.drivers = state.drivers.map((d) => {
        const out = { key: d.key, dist: d.dist };
        for (const p of PARAMS[d.dist]) out[p] = d[p];
        return out;
      });
    }
    return a;
  }

  async function runRisk() {
    if (state.running) return;
    state.running = true;
    render();
    state.key = inputsKey();
    try {
      const r = await call('risk', args());
      state.result = r && r.ok ? r : { error: (r && r.error) || '—', field: r && r.field };
    } catch (e) {
      state.result = { error: e.message };
    }
    state.running = false;
    render();
    const b = document.getElementById('runRisk');
    if (b) b.focus();
  }

  function results(r) {
    const out = el('div', { class: 'risk-results', id: 'riskResults' });
    const head = sentence(el('p', { class: 'run-hint', id: 'riskSummary' }), 'summary', { runs: fmtFixed(r.runs, 0), seed: String(r.seed) });
    out.appendChild(head);
    const carried = r.cannot_carry || 0;
    if (carried > 0) out.appendChild(sentence(el('p', { class: 'stale-run', id: 'riskCannotCarry' }), 'cannotCarry', { n: fmtFixed(carried, 0) }));
    if (r.failed > carried) out.appendChild(sentence(el('p', { class: 'stale-run', id: 'riskFailed' }), 'failed', { n: fmtFixed(r.failed - carried, 0) }));

    const probs = el('div', { id: 'riskProbs' });
    const pct = (x) => (x === null || x === undefined ? '—' : `${fmtFixed(x * 100, 1)} %`);
    const line = (key, p, values, id) => probs.appendChild(sentence(el('p', { class: 'risk-prob', id }), key, Object.assign({ p: pct(p) }, values || {})));
    line('probDscr', r.prob.min_dscr_below_1, {}, 'probDscr');
    if ('min_dscr_below_lockup' in r.prob) line('probLockup', r.prob.min_dscr_below_lockup, { v: fmtFixed(r.lockup, 2) }, 'probLockup');
    if ('min_dscr_below_default' in r.prob) line('probDefault', r.prob.min_dscr_below_default, { v: fmtFixed(r.default_dscr, 2) }, 'probDefault');
    line('probHurdle', r.prob.equity_irr_below_hurdle, { v: fmtPct(r.hurdle, 2) }, 'probHurdle');
    line('probNpv', r.prob.project_npv_below_0, {}, 'probNpv');
    out.appendChild(panel(T.probs, probs));

    const charts = el('div', { class: 'chart-row two' });
    for (const key of CHARTED) {
      const [, label, fmt] = METRICS.find((m) => m[0] === key);
      const s = r.stats[key];
      const h = r.hist[key];
      const [p] = pick(T[label][0], T[label][1]);
      const chart = Charts.distribution({
        edges: h.edges, counts: h.counts, fmt, label: p, width: 420, height: 200,
        marks: [{ name: 'P90', value: s.p10 }, { name: 'P50', value: s.p50 }, { name: 'P10', value: s.p90 }],
      });
      chart.setAttribute('data-metric', key);
      const box = el('section', { class: 'panel chart-panel' });
      box.appendChild(tb(el('h3', { class: 'chart-title' }), label));
      box.appendChild(chart);
      charts.appendChild(box);
    }
    out.appendChild(charts);

    const table = el('table', { class: 'grid risk-stats', id: 'riskStats' });
    const hr = el('tr');
    hr.appendChild(tb(el('th', { scope: 'col', class: 'c1' }), 'metric'));
    for (const k of ['mean', 'sdCol']) hr.appendChild(tb(el('th', { scope: 'col', class: 'num' }), k));
    for (const k of ['P90 (p10)', 'P50', 'P10 (p90)']) hr.appendChild(el('th', { scope: 'col', class: 'num' }, k));
    for (const k of ['min', 'max']) hr.appendChild(tb(el('th', { scope: 'col', class: 'num' }), k));
    table.appendChild(el('thead', {}, hr));
    const body = el('tbody');
    for (const [key, label, fmt] of METRICS) {
      const s = r.stats[key];
      const tr = el('tr', { 'data-metric': key });
      tr.appendChild(headOf(el('th', { scope: 'row', class: 'c1' }), label, r.ccy));
      for (const v of [s.mean, s.sd, s.p10, s.p50, s.p90, s.min, s.max]) tr.appendChild(el('td', { class: 'num' }, fmt(v)));
      body.appendChild(tr);
    }
    table.appendChild(body);
    const stats = panel(T.stats, el('div', { class: 'table-scroll auto' }, table));
    stats.appendChild(tb(el('p', { class: 'report-footer', id: 'riskExceedance' }), 'exceedance'));
    out.appendChild(stats);
    return out;
  }

  // ---------------------------------------------------------------- yield cases

  // Run with the scenario comparison, on the same inputs.
  async function runYield(raw) {
    state.yieldKey = JSON.stringify(raw);
    try {
      const r = await call('yield_cases', { raw });
      state.yield = r && r.ok ? r : { error: (r && r.error) || '—' };
    } catch (e) {
      state.yield = { error: e.message };
    }
  }

  function yieldPanel() {
    const r = state.yield;
    if (!r) return null;
    if (r.error) return el('p', { class: 'inline-error', role: 'alert' }, errorText(r.error));
    const cols = [['pirr', 'pirr'], ['eirr', 'eirr'], ['npv', 'npv'], ['enpv', 'enpv'], ['lcoe', 'lcoe'], ['dscr', 'dscr']];
    const table = el('table', { class: 'grid scen-table', id: 'yieldTable' });
    const hr = el('tr');
    hr.appendChild(tb(el('th', { scope: 'col', class: 'c1' }), 'yieldCase'));
    hr.appendChild(tb(el('th', { scope: 'col', class: 'num' }), 'hours'));
    for (const [, label] of cols) hr.appendChild(headOf(el('th', { scope: 'col', class: 'num' }), label, r.ccy));
    table.appendChild(el('thead', {}, hr));
    const body = el('tbody');
    for (const row of r.rows) {
      const tr = el('tr', { 'data-case': row.name_en });
      tr.appendChild(bi(el('th', { scope: 'row', class: 'c1' }), row.name, row.name_en));
      tr.appendChild(el('td', { class: 'num' }, fmtFixed(row.hours, 1)));
      for (const [key] of cols) tr.appendChild(el('td', { class: 'num' + (String(row[key]).startsWith('-') ? ' neg' : '') }, localFigure(row[key])));
      body.appendChild(tr);
    }
    table.appendChild(body);
    const box = panel(T.yieldTitle, el('div', { class: 'table-scroll auto' }, table));
    box.id = 'yieldPanel';
    box.appendChild(sentence(el('p', { class: 'report-footer' }), 'yieldNote', { s1: fmtPct(r.sigma1, 2), s10: fmtPct(r.sigma10, 2) }));
    return box;
  }

  // The default drivers and the stale note follow the form.
  function init() {
    viewDrawer('risk', draw, inputsSeen);
  }

  Object.assign(Risk, { init, render, runYield, yieldPanel, state });
})();
