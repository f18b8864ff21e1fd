// Runs around a single compute: the scenario comparison, the sensitivity of twelve
// drivers and the loan-tenor runs.
(function () {
  'use strict';

  const {
    call, madeAhead, S, Charts, el, fmtFixed, fmtPct, localFigure, pick, bi, panel, FLOW, flowBi, moneyFooter, flowPrimary, flowFull,
    flowButton, spinnerOn, mixedText, pressMark, paintedMark, viewDrawer, redraw, inputsSeen, viewsWidth,
  } = window.TarvoCore;
  const { app: App, checks: Checks, comparisons: Comparisons, form: Form, notices: Notices, risk: Risk } = window.TarvoCore.parts;

  // custom: the user's own drivers and steps, or null for the built-in twelve at ±10 %.
  const runs = { scen: null, sens: null, term: null, metric: 'irr', custom: null };

  function numOf(text) {
    const v = parseFloat(String(text || '').replace(/[,%]/g, '').replace('−', '-'));
    return Number.isFinite(v) ? v : null;
  }

  function runHeader(view, btnKey, hintKey, onRun) {
    const bar = el('div', { class: 'run-bar' });
    const b = flowButton(btnKey, 'primary run-btn', onRun);
    bar.append(b, flowBi(el('span', { class: 'run-hint' }), hintKey));
    view.appendChild(bar);
    return b;
  }

  const renderScenarios = () => redraw('scenarios');
  function drawScenarios() {
    const view = document.getElementById('view-scenarios');
    view.textContent = '';
    const btn = runHeader(view, 'runScenarios', 'scenHint', runScenarios);
    btn.id = 'runScenarios';
    const r = runs.scen;
    if (r && r.error && !r.field) view.appendChild(el('p', { class: 'inline-error', role: 'alert' }, window.TarvoCore.parts.checks.readable(r.error)));
    if (!r || !r.rows) return;
    staleNote(view, runs.scenKey);
    const cols = [['pirr', 'pirr', 1], ['eirr', 'eirr', 1], ['npv', 'npv', 1], ['enpv', 'enpv', 1], ['lcoe', 'lcoe', -1], ['dscr', 'dscr', 1], ['payback', 'payback', -1]];
    const best = {};
    for (const [key, , dir] of cols) {
      let bestV = null;
      for (const row of r.rows) {
        const v = numOf(row[key]);
        if (v !== null && (bestV === null || (dir > 0 ? v > bestV : v < bestV))) bestV = v;
      }
      best[key] = bestV;
    }
    const table = el('table', { class: 'grid scen-table', id: 'scenarioTable' });
    const hr = el('tr');
    hr.appendChild(flowBi(el('th', { scope: 'col', class: 'c1' }), 'scenario'));
    for (const [key, label] of cols) hr.appendChild(flowBi(el('th', { scope: 'col', class: 'num', 'data-col': key }), label));
    table.appendChild(el('thead', {}, hr));
    const body = el('tbody');
    for (const row of r.rows) {
      const tr = el('tr', { 'data-scenario': row.name });
      tr.appendChild(bi(el('th', { scope: 'row', class: 'c1' }), row.name, row.name_en));
      for (const [key] of cols) {
        const v = numOf(row[key]);
        const isBest = v !== null && v === best[key];
        const td = el('td', { class: 'num' + (isBest ? ' best' : '') + (v !== null && v < 0 ? ' neg' : '') }, localFigure(row[key]));
        if (isBest) {
          td.appendChild(el('span', { class: 'star', 'aria-hidden': 'true' }, ' ★'));
          td.setAttribute('aria-label', `${localFigure(row[key])} (${flowPrimary('best')})`);
        }
        tr.appendChild(td);
      }
      body.appendChild(tr);
    }
    table.appendChild(body);
    const box = panel(['情景对比', 'Scenario comparison'], el('div', { class: 'table-scroll auto', tabindex: '0' }, table));
    box.appendChild(moneyFooter(el('p', { class: 'report-footer' }), r.ccy));
    view.appendChild(box);
    const energy = Risk.yieldPanel && Risk.yieldPanel();
    if (energy) view.appendChild(energy);
  }

  // Comparison results belong to the inputs they were run on.
  function inputsKey() {
    return JSON.stringify(Form.collectValues());
  }
  function staleNote(view, key) {
    if (key && key !== inputsKey()) view.appendChild(flowBi(el('p', { class: 'stale-run' }), 'staleRun'));
  }

  // Bad fields are shown all at once in the error box, as before a compute; a run
  // starts only on values the server will take.
  function refusedBeforeRun() {
    const refused = Checks.check(Form.collectValues());
    if (refused.length) Notices.showProblems(refused);
    else Notices.clearError();
    return refused.length > 0;
  }

  // A failure as the views keep it: a refusal of a field is shown in the error box
  // (with the field marked), anything else inline in the view; never both.
  function failure(r, message) {
    const field = r && r.field ? r.field : null;
    return { error: (r && r.error) || message || '—', field };
  }

  async function runScenarios() {
    const btn = document.getElementById('runScenarios');
    if (btn && btn.disabled) return;
    if (refusedBeforeRun()) return;
    if (btn) spinnerOn(btn, true, 'running', 'runScenarios');
    runs.scenKey = inputsKey();
    const raw = Form.collectValues();
    // The yield's P-cases stand beside the scenarios, run on the same inputs.
    const energy = Risk.runYield ? Risk.runYield(raw) : null;
    try {
      const r = await call('scenarios', { raw });
      runs.scen = r && r.ok ? r : failure(r);
    } catch (e) {
      runs.scen = failure(null, e.message);
    }
    await energy;
    renderScenarios();
    markField(runs.scen);
  }

  // A run refused for a form value points at that field, as App.compute does.
  function markField(f) {
    if (f && f.error && f.field) Notices.showError(f.error, f.field);
  }

  // ---------------------------------------------------------------- sensitivity

  const METRICS = [['irr', 'mIrr', 'pct'], ['mirr', 'pmirr', 'pct'], ['eq_irr', 'mEqIrr', 'pct'], ['npv', 'mNpv', 'num'], ['dscr', 'dscr', 'num2']];
  const fmtMetric = (kind) => (v) => (kind === 'pct' ? fmtPct(v, 2) : fmtFixed(v, kind === 'num2' ? 2 : 0));

  // The built-in drivers (as the call lists them) and the steps people ask for most.
  const SENS_KEYS = ['benchmark_tariff', 'epc_price_station', 'actual_gen_hours', 'storage_ratio', 'storage_unit_price',
    'predev_price_per_w', 'debt_ratio', 'debt_rate', 'vat_rate', 'avg_salary', 'other_cost_rate', 'land_rent_usd'];
  const STEP_TEXT = '−20, −10, −5, 5, 10, 20';

  function parseSteps(text) {
    const out = [0];
    for (const piece of String(text || '').split(/[,，;；\s]+/)) {
      const t = piece.replace('−', '-').replace('%', '').trim();
      if (t === '') continue;
      const v = Number(t);
      if (!Number.isFinite(v)) return null;
      if (!out.includes(v)) out.push(v);
    }
    return out.sort((a, b) => a - b);
  }

  function customBar() {
    const S = window.TarvoCore.S;
    const c = runs.custom;
    const bar = el('div', { class: 'sens-custom', id: 'sensCustom' });
    const on = el('input', { type: 'checkbox', id: 'sensOwn', checked: !!c });
    bar.appendChild(el('label', { class: 'chk' }, on, bi(el('span'), '自定义因素与幅度', 'Choose drivers and steps', 'opt')));
    on.addEventListener('change', () => {
      runs.custom = on.checked ? { steps: STEP_TEXT, drivers: SENS_KEYS.filter((k) => S.fields.has(k)) } : null;
      renderSensitivity();
    });
    if (!c) return bar;
    const steps = el('input', { type: 'text', id: 'sensSteps', value: c.steps, class: 'wi-values' });
    steps.addEventListener('input', () => { c.steps = steps.value; });
    bar.appendChild(el('label', { class: 'wi-field' }, bi(el('span', { class: 'wi-label' }), '变动幅度（%）', 'Steps (%)', 'opt'), steps));
    const list = el('div', { class: 'sens-drivers', id: 'sensDrivers' });
    const keys = SENS_KEYS.concat(c.drivers.filter((k) => !SENS_KEYS.includes(k)));
    for (const key of keys) {
      const f = S.fields.get(key);
      if (!f) continue;
      const box = el('input', { type: 'checkbox', value: key, checked: c.drivers.includes(key) });
      box.addEventListener('change', () => {
        c.drivers = box.checked ? c.drivers.concat([key]) : c.drivers.filter((k) => k !== key);
      });
      list.appendChild(el('label', { class: 'chk' }, box, el('span', {}, pick(f.def.label, f.def.label_en)[0])));
    }
    const add = el('select', { id: 'sensAdd' });
    add.appendChild(bi(el('option', { value: '' }), '添加其他输入…', 'Add another input…', 'opt'));
    for (const [key, f] of S.fields)
      if ((f.def.kind === 'pct' || f.def.kind === 'float') && !keys.includes(key)) add.appendChild(el('option', { value: key }, pick(f.def.label, f.def.label_en)[0]));
    add.addEventListener('change', () => {
      if (add.value) c.drivers = c.drivers.concat([add.value]);
      renderSensitivity();
    });
    list.appendChild(add);
    bar.appendChild(list);
    return bar;
  }

  // One line per driver: the metric against the % change.
  function spiderPanel(r) {
    const [mKey, , kind] = METRICS.find((m) => m[0] === runs.metric) || METRICS[0];
    const scale = kind === 'pct' ? 100 : 1;
    const width = Math.max(420, viewsWidth() - 44);
    const series = r.rows.map((row, i) => ({
      name: pick(row.label, row.label_en)[0],
      values: row.cells.map((c) => (Number.isFinite(c[mKey]) ? c[mKey] * scale : null)),
      cls: 's-d' + (i % 12),
    }));
    const chart = Charts.lineChart({ x: r.levels, xName: '', width, height: 260, pad: { l: 60 }, label: flowFull('tornado'), series, percent: kind === 'pct' });
    chart.classList.add('spider');
    const legend = el('div', { class: 'legend' });
    series.forEach((s) => legend.appendChild(el('span', { class: 'lg ' + s.cls }, el('i'), s.name)));
    const head = el('div', { class: 'chart-head' }, bi(el('h3', { class: 'chart-title' }), '蛛网图', 'Spider chart', 'opt'), legend);
    const box = panel(null, head, chart);
    box.classList.add('chart-panel', 'spider-panel');
    box.id = 'spiderPanel';
    return box;
  }

  const renderSensitivity = () => redraw('sensitivity');
  function drawSensitivity() {
    const view = document.getElementById('view-sensitivity');
    view.textContent = '';
    const btn = runHeader(view, 'runSensitivity', 'sensHint', runSensitivity);
    btn.id = 'runSensitivity';
    view.appendChild(customBar());
    const r = runs.sens;
    const t = runs.term;
    // The two calls fail alike on the same inputs: one message, not two.
    const errors = [r, t].filter((x) => x && x.error && !x.field).map((x) => x.error);
    for (const error of new Set(errors)) view.appendChild(el('p', { class: 'inline-error', role: 'alert' }, window.TarvoCore.parts.checks.readable(error)));
    if (r && r.rows) staleNote(view, runs.sensKey);
    if (r && r.rows) view.appendChild(tornadoPanel(r));
    if (r && r.rows && r.steps) view.appendChild(spiderPanel(r));
    if (t && t.rows) view.appendChild(tenorPanel(t));
    if (r && r.rows) view.appendChild(cellsPanel(r));
  }

  function tornadoPanel(r) {
    const [mKey, mLabel, kind] = METRICS.find((m) => m[0] === runs.metric) || METRICS[0];
    const head = el('div', { class: 'chart-head' });
    head.appendChild(flowBi(el('h3', { class: 'chart-title' }), 'tornado', 'opt'));
    const sw = el('div', { class: 'seg-switch', role: 'radiogroup', id: 'metricSwitch' });
    sw.setAttribute('aria-label', flowFull('metric'));
    for (const [key, label] of METRICS) {
      const b = el('button', { type: 'button', role: 'radio', class: 'btn small seg' + (key === mKey ? ' on' : ''), 'aria-checked': String(key === mKey), 'data-metric': key });
      flowBi(b, label, 'opt');
      b.addEventListener('click', () => {
        runs.metric = key;
        renderSensitivity();
        const again = document.querySelector(`#metricSwitch [data-metric="${key}"]`);
        if (again) again.focus();
      });
      sw.appendChild(b);
    }
    head.appendChild(sw);
    // The outermost steps give the bar; the step of 0 % is the base.
    const last = r.rows.length ? r.rows[0].cells.length - 1 : 2;
    const baseAt = r.steps ? Math.max(0, r.steps.indexOf(0)) : 1;
    const rows = r.rows.map((row) => {
      const lo = row.cells[0] ? row.cells[0][mKey] : null;
      const hi = row.cells[last] ? row.cells[last][mKey] : null;
      const swing = Number.isFinite(lo) && Number.isFinite(hi) ? Math.abs(hi - lo) : -1;
      return { label: pick(row.label, row.label_en)[0], lo, hi, swing };
    }).sort((a, b) => b.swing - a.swing);
    const baseRow = r.rows.find((row) => row.cells[baseAt] && Number.isFinite(row.cells[baseAt][mKey]));
    const base = baseRow ? baseRow.cells[baseAt][mKey] : 0;
    const levels = r.levels || ['−10%', '基准 Base', '+10%'];
    const loLevel = levels[0], hiLevel = levels[levels.length - 1];
    const width = Math.max(520, viewsWidth() - 44);
    const svg = Charts.tornado({
      rows, base, width, label: flowFull('tornado'), baseName: flowPrimary('base'), loName: loLevel, hiName: hiLevel,
      format: fmtMetric(kind), labelWidth: labelWidth(rows.map((row) => row.label), width),
    });
    const legend = el('div', { class: 'legend' },
      el('span', { class: 'lg s-neg' }, el('i'), loLevel),
      el('span', { class: 'lg s-pos' }, el('i'), hiLevel));
    head.appendChild(legend);
    const box = panel(null, head, svg);
    box.classList.add('chart-panel', 'tornado-panel');
    return box;
  }

  // Room for the longest driver name at the chart's label size, within a third of
  // the chart: Russian names run twice as long as the Chinese ones.
  const measure = document.createElement('canvas').getContext('2d');
  let bodyFont = null;
  function labelWidth(labels, width) {
    // The page's font never changes; asking for it after the view was emptied would
    // work the styles out again.
    if (bodyFont === null) bodyFont = getComputedStyle(document.body).fontFamily;
    measure.font = `11px ${bodyFont}`;
    const longest = Math.max(0, ...labels.map((l) => measure.measureText(l || '').width));
    return Math.round(Math.min(Math.max(190, longest + 18), width / 3));
  }

  function cellsPanel(r) {
    const levels = r.levels || [];
    const table = el('table', { class: 'grid sens-table', id: 'sensTable' });
    const h1 = el('tr');
    h1.appendChild(flowBi(el('th', { scope: 'col', rowspan: '2', class: 'c1' }), 'driver'));
    h1.appendChild(flowBi(el('th', { scope: 'col', rowspan: '2', class: 'num' }), 'baseValue'));
    for (const l of levels) h1.appendChild(el('th', { scope: 'colgroup', colspan: '5', class: 'lvl' }, mixedText(l)));
    const h2 = el('tr');
    const sub = [['irr', 'irr'], ['mirr', 'mirr'], ['eq_irr', 'eqIrr'], ['npv', 'npv'], ['dscr', 'dscr']];
    for (let i = 0; i < levels.length; i++) for (const [, key] of sub) h2.appendChild(flowBi(el('th', { scope: 'col', class: 'num sub' }), key));
    table.appendChild(el('thead', {}, h1, h2));
    const body = el('tbody');
    for (const row of r.rows) {
      const tr = el('tr');
      tr.appendChild(bi(el('th', { scope: 'row', class: 'c1' }), row.label, row.label_en));
      tr.appendChild(el('td', { class: 'num' }, Math.abs(row.base) < 1 ? fmtFixed(row.base, 4) : fmtFixed(row.base, 2)));
      for (const c of row.cells) {
        for (const [key] of sub) {
          const v = c[key];
          const text = key === 'npv' ? fmtFixed(v, 0) : key === 'dscr' ? fmtFixed(v, 2) : fmtPct(v, 2);
          tr.appendChild(el('td', { class: 'num' + (Number.isFinite(v) && v < 0 ? ' neg' : '') + (v === null ? ' dash' : '') }, text));
        }
      }
      body.appendChild(tr);
    }
    table.appendChild(body);
    const box = panel(FLOW.allCells, el('div', { class: 'table-scroll auto', tabindex: '0' }, table));
    box.appendChild(moneyFooter(el('p', { class: 'report-footer' }), r.ccy));
    box.classList.add('sens-cells');
    return box;
  }

  function tenorPanel(t) {
    const table = el('table', { class: 'grid compact tenor-table', id: 'tenorTable' });
    const cols = [['pirr', 'pirr'], ['pmirr', 'pmirr'], ['eirr', 'eirr'], ['emirr', 'emirr'], ['dscr', 'dscr']];
    const hr = el('tr');
    hr.appendChild(flowBi(el('th', { scope: 'col', class: 'num' }), 'term'));
    for (const [, key] of cols) hr.appendChild(flowBi(el('th', { scope: 'col', class: 'num' }), key));
    table.appendChild(el('thead', {}, hr));
    const body = el('tbody');
    const tenor = Form.getValue('debt_tenor');
    for (const row of t.rows) {
      const tr = el('tr', { class: String(row.term) === String(tenor).trim() ? 'current' : '' });
      tr.appendChild(el('th', { scope: 'row', class: 'num' }, String(row.term)));
      for (const [key] of cols) tr.appendChild(el('td', { class: 'num' }, key === 'dscr' ? fmtFixed(row[key], 2) : fmtPct(row[key], 2)));
      body.appendChild(tr);
    }
    table.appendChild(body);
    const width = Math.max(360, Math.floor((viewsWidth() - 60) / 2));
    const chart = Charts.lineChart({
      x: t.rows.map((r) => r.term), xName: flowPrimary('term'), width, height: 210, pad: { l: 52 },
      label: flowFull('tenor'),
      series: [
        { name: flowPrimary('pirr'), values: t.rows.map((r) => (Number.isFinite(r.pirr) ? r.pirr * 100 : null)), cls: 's-project' },
        { name: flowPrimary('eirr'), values: t.rows.map((r) => (Number.isFinite(r.eirr) ? r.eirr * 100 : null)), cls: 's-equity' },
      ],
      percent: true,
    });
    const legend = el('div', { class: 'legend' },
      el('span', { class: 'lg s-project' }, el('i'), flowPrimary('pirr') + ' %'),
      el('span', { class: 'lg s-equity' }, el('i'), flowPrimary('eirr') + ' %'));
    const chartBox = el('div', { class: 'tenor-chart' }, legend, chart);
    const box = panel(FLOW.tenor, el('div', { class: 'tenor-row' }, el('div', { class: 'table-scroll auto', tabindex: '0' }, table), chartBox));
    box.classList.add('tenor-panel');
    return box;
  }

  function sensArgsOf(raw) {
    const args = { raw };
    if (runs.custom) {
      const steps = parseSteps(runs.custom.steps);
      args.steps = steps === null ? runs.custom.steps : steps;
      args.drivers = runs.custom.drivers;
    }
    return args;
  }

  // The sensitivity and the loan-tenor runs made ahead (madeAhead), as the compute's:
  // both calls keep nothing, so pressing Run draws their replies in the click's own
  // task when they were made from the very arguments pressed.
  const ahead = madeAhead({
    made() {
      const raw = Form.collectValues();
      if (Checks.check(raw).length) return null;
      const args = sensArgsOf(raw);
      return { key: JSON.stringify(args), args };
    },
    run: (args) => Promise.all([call('sensitivity', args), call('term_sensitivity', { raw: args.raw })]),
    good: (rs) => rs.every((r) => r && r.ok),
  });
  const sensitivityAhead = ahead.soon;

  async function runSensitivity() {
    const btn = document.getElementById('runSensitivity');
    if (btn && btn.disabled) return;
    if (refusedBeforeRun()) return;
    pressMark('sensitivity');
    if (btn) spinnerOn(btn, true, 'running', 'runSensitivity');
    const raw = Form.collectValues();
    runs.sensKey = inputsKey();
    const wrap = async (name, args) => {
      try {
        const r = await call(name, args || { raw });
        return r && r.ok ? r : failure(r);
      } catch (e) {
        return failure(null, e.message);
      }
    };
    const sensArgs = sensArgsOf(raw);
    const [sens, term] = (await ahead.replyFor(JSON.stringify(sensArgs))) ||
      await Promise.all([wrap('sensitivity', sensArgs), wrap('term_sensitivity')]);
    runs.sens = sens;
    runs.term = term;
    renderSensitivity();
    markField(sens.field ? sens : term);
    paintedMark('sensitivity');
  }

  function init() {
    // Both show a stale note while the form differs from their run's inputs; the charts
    // of the sensitivity are drawn at the views' width.
    viewDrawer('scenarios', drawScenarios, inputsSeen);
    viewDrawer('sensitivity', drawSensitivity, () => `${viewsWidth()} ${inputsSeen()}`);
  }

  Object.assign(Comparisons, { init, runs, sensitivityAhead });
})();
