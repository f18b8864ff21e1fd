// What-if tools: goal seek, a two-way data table, the user's own scenarios beside
// the built-in ones, and projects side by side. Every answer comes from the Api's
// plain runs; the page only asks and shows.
(function () {
  'use strict';

  const { call, el, $, fmtFixed, fmtPct, S, bi, pick, panel, toast, viewHooks, viewDrawer, redraw, inputsSeen, withLabel } = window.TarvoCore;
  const { form: Form, toolbar: Toolbar, whatif: WhatIf } = window.TarvoCore.parts;

  const T = {
    seekTitle: ['目标求解', 'Goal seek'],
    seekHint: ['为一个指标设定目标值，选一个要调整的输入，求出恰好达到目标的取值；答案都经过一次完整计算复核。', 'Set a target for a metric and pick an input to vary: the answer reaches the target exactly, checked by a full run.'],
    target: ['目标指标', 'Target metric'],
    value: ['目标值', 'Target value'],
    vary: ['调整的输入', 'Input to vary'],
    lo: ['搜索下限（可选）', 'Search from (optional)'],
    hi: ['搜索上限（可选）', 'Search to (optional)'],
    solve: ['求解', 'Solve'],
    solving: ['求解中…', 'Solving…'],
    apply: ['填入表单', 'Apply to the form'],
    applied: ['已填入表单', 'Applied to the form'],
    runsUsed: ['次计算', 'model runs'],
    commonFields: ['常用输入', 'Common inputs'],
    otherFields: ['其他数值输入', 'Other numeric inputs'],
    beNpv: ['NPV = 0 的电价', 'Tariff for NPV = 0'],
    beEquity: ['达到目标资本金 IRR 的电价', 'Tariff for the target equity IRR'],
    beWacc: ['IRR = WACC 的 EPC 单价', 'EPC price for IRR = WACC'],
    needWacc: ['先计算一次以得到 WACC', 'Compute once to know the WACC'],
    tableTitle: ['双因素数据表', 'Two-way data table'],
    tableHint: ['行与列各取一个输入，取值以逗号分隔（各最多 15 个）；■ 为当前参数。', 'One input down the rows and one across the columns, values separated by commas (at most 15 each); ■ marks the current inputs.'],
    rowField: ['行：输入', 'Rows: input'],
    colField: ['列：输入', 'Columns: input'],
    values: ['取值', 'Values'],
    metric: ['指标', 'Metric'],
    runTable: ['计算数据表', 'Run the table'],
    ownTitle: ['我的情景', 'My scenarios'],
    ownHint: ['每个情景是当前参数上的一组修改：填入新值，或以 % 结尾表示相对变化（如 +5%、−10%）。情景随项目文件和参数方案一起保存。', 'Each scenario is a set of changes to the current inputs: a new value, or a relative change ending in % (such as +5%, −10%). Scenarios are saved with project files and profiles.'],
    addScenario: ['添加情景', 'Add a scenario'],
    addChange: ['添加修改', 'Add a change'],
    remove: ['删除', 'Remove'],
    scenName: ['情景名称', 'Scenario name'],
    newScenario: ['新情景', 'New scenario'],
    runOwn: ['与内置情景一起运行', 'Run with the built-in scenarios'],
    compareTitle: ['项目对比', 'Projects side by side'],
    compareHint: ['勾选要比较的已保存参数方案和当前参数（最多 8 个），关键指标并列显示，★ 为每列最优。', 'Tick saved profiles and the current inputs (at most 8) to see their key metrics side by side; ★ marks the best of each column.'],
    current: ['当前参数', 'Current inputs'],
    runCompare: ['对比', 'Compare'],
    differs: ['不同的输入', 'Inputs that differ'],
    noDiff: ['输入完全相同', 'The inputs are the same'],
    field: ['输入', 'Input'],
    tooMany: ['最多比较 8 个项目', 'At most 8 projects side by side'],
  };
  const tBi = (node, key, mode) => bi(node, T[key][0], T[key][1], mode);
  const tFull = (key) => {
    const [p, s] = pick(T[key][0], T[key][1]);
    return s ? `${p} · ${s}` : p;
  };
  const tPrimary = (key) => pick(T[key][0], T[key][1])[0];

  // The metrics of the solve and data_table calls, with the unit their values are typed in.
  const METRICS = [
    { key: 'project_irr', zh: '全投资 IRR', en: 'Project IRR', unit: '%', unitEn: '%', pct: true, dir: 1 },
    { key: 'equity_irr', zh: '资本金 IRR', en: 'Equity IRR', unit: '%', unitEn: '%', pct: true, dir: 1 },
    { key: 'project_npv', zh: '全投资 NPV', en: 'Project NPV', unit: '万元', unitEn: '10K CNY', nd: 0, dir: 1 },
    { key: 'equity_npv', zh: '资本金 NPV', en: 'Equity NPV', unit: '万元', unitEn: '10K CNY', nd: 0, dir: 1 },
    { key: 'min_dscr', zh: '最小 DSCR', en: 'Min DSCR', unit: '×', unitEn: '×', nd: 2, dir: 1 },
    { key: 'avg_dscr', zh: '平均 DSCR', en: 'Avg DSCR', unit: '×', unitEn: '×', nd: 2, dir: 1 },
    { key: 'lcoe', zh: 'LCOE', en: 'LCOE', unit: '元/kWh', unitEn: 'CNY/kWh', nd: 4, dir: -1 },
    { key: 'project_payback', zh: '全投资回收期', en: 'Project payback', unit: '年', unitEn: 'yr', nd: 1, dir: -1 },
  ];
  const metricOf = (key) => METRICS.find((m) => m.key === key) || METRICS[0];
  const fmtMetric = (m, v) => (m.pct ? fmtPct(v, 2) : fmtFixed(v, m.nd));

  // The inputs people vary most, offered first.
  const COMMON = ['benchmark_tariff', 'epc_price_station', 'actual_gen_hours', 'debt_ratio', 'storage_unit_price', 'other_cost_rate'];

  // picked: the values of the compare panel's ticked boxes ('' the current inputs).
  const state = { seek: null, table: null, own: null, compare: null, profiles: null, picked: new Set(['']) };

  function fieldDef(key) {
    const f = S.fields.get(key);
    return f ? f.def : null;
  }
  function fieldName(key) {
    const d = fieldDef(key);
    return d ? pick(d.label, d.label_en)[0] : key;
  }
  function fieldUnit(key) {
    const d = fieldDef(key);
    return d ? pick(d.unit || '', d.unit_en || '')[0] : '';
  }
  function numericKeys() {
    const out = [];
    for (const [key, f] of S.fields) if (['pct', 'float', 'int'].includes(f.def.kind)) out.push(key);
    return out;
  }

  function fieldSelect(id, selected, withInts) {
    const sel = el('select', { id });
    const common = el('optgroup', { label: tPrimary('commonFields') });
    const other = el('optgroup', { label: tPrimary('otherFields') });
    for (const key of COMMON) if (S.fields.has(key)) common.appendChild(el('option', { value: key }, fieldName(key)));
    for (const key of numericKeys()) {
      if (COMMON.includes(key) || (!withInts && fieldDef(key).kind === 'int')) continue;
      other.appendChild(el('option', { value: key }, fieldName(key)));
    }
    sel.append(common, other);
    sel.value = selected;
    return sel;
  }
  function metricSelect(id, selected) {
    const sel = el('select', { id });
    for (const m of METRICS) sel.appendChild(el('option', { value: m.key }, pick(m.zh, m.en)[0]));
    sel.value = selected;
    return sel;
  }
  function labelled(key, control, unitText) {
    const lab = el('label', { class: 'wi-field' });
    lab.appendChild(tBi(el('span', { class: 'wi-label' }), key, 'opt'));
    lab.appendChild(control);
    if (unitText !== undefined) lab.appendChild(el('span', { class: 'wi-unit' }, unitText));
    return lab;
  }
  function runButton(key, id, onclick) {
    const b = el('button', { type: 'button', class: 'btn primary', id });
    tBi(b, key, 'opt');
    b.addEventListener('click', onclick);
    return b;
  }
  function busy(btn, on, key, idleKey) {
    btn.disabled = on;
    btn.setAttribute('aria-busy', String(on));
    tBi(btn, on ? key : idleKey, 'opt');
  }
  function errorLine(text) {
    return el('p', { class: 'inline-error', role: 'alert' }, window.TarvoCore.parts.checks.readable(text));
  }
  function replyOf(promise) {
    return promise.then((r) => (r && r.ok ? r : { error: (r && r.error) || '—' }), (e) => ({ error: e.message }));
  }

  // ---------------------------------------------------------------- goal seek

  const seekInputs = { target: 'project_irr', value: '10', vary: 'benchmark_tariff', lo: '', hi: '' };

  function seekPanel() {
    const m = metricOf(seekInputs.target);
    const target = metricSelect('seekTarget', seekInputs.target);
    const value = el('input', { id: 'seekValue', type: 'text', inputmode: 'decimal', value: seekInputs.value, class: 'num' });
    const vary = fieldSelect('seekVary', seekInputs.vary, false);
    const lo = el('input', { id: 'seekLo', type: 'text', inputmode: 'decimal', value: seekInputs.lo, class: 'num' });
    const hi = el('input', { id: 'seekHi', type: 'text', inputmode: 'decimal', value: seekInputs.hi, class: 'num' });
    const keep = () => Object.assign(seekInputs, { target: target.value, value: value.value, vary: vary.value, lo: lo.value, hi: hi.value });
    target.addEventListener('change', () => { keep(); render(); });
    vary.addEventListener('change', () => { keep(); render(); });
    for (const i of [value, lo, hi]) i.addEventListener('input', keep);
    const unit = pick(m.unit, m.unitEn)[0];
    const grid = el('div', { class: 'wi-grid' },
      labelled('target', target), labelled('value', value, unit), labelled('vary', vary),
      labelled('lo', lo, fieldUnit(seekInputs.vary)), labelled('hi', hi, fieldUnit(seekInputs.vary)));
    const solveBtn = runButton('solve', 'seekSolve', () => { keep(); solve(); });
    const shortcuts = el('div', { class: 'wi-shortcuts' });
    const shortcut = (key, id, fn) => {
      const b = el('button', { type: 'button', class: 'btn small', id });
      tBi(b, key, 'opt');
      b.addEventListener('click', fn);
      shortcuts.appendChild(b);
    };
    shortcut('beNpv', 'seekNpv0', () => quick('project_npv', '0', 'benchmark_tariff'));
    shortcut('beEquity', 'seekEquity', () => quick('equity_irr', seekInputs.target === 'equity_irr' ? seekInputs.value : '10', 'benchmark_tariff'));
    shortcut('beWacc', 'seekWacc', () => {
      const wacc = S.result && S.result.summary ? S.result.summary.wacc : null;
      if (!Number.isFinite(wacc)) {
        state.seek = { error: tFull('needWacc') };
        return render();
      }
      quick('project_irr', String(+(wacc * 100).toPrecision(12)), 'epc_price_station');
    });
    const box = panel(T.seekTitle, tBi(el('p', { class: 'run-hint' }), 'seekHint'), grid,
      el('div', { class: 'run-bar' }, solveBtn, shortcuts));
    box.id = 'seekPanel';
    const r = state.seek;
    if (r && r.error) box.appendChild(errorLine(r.error));
    if (r && r.ok) box.appendChild(seekAnswer(r));
    return box;
  }

  function seekAnswer(r) {
    const m = metricOf(r.target);
    const line = el('div', { class: 'wi-answer', id: 'seekAnswer' });
    line.appendChild(el('span', { class: 'wi-solved' }, `${fieldName(r.vary)} = `, el('b', { id: 'seekText' }, r.text), ` ${fieldUnit(r.vary)}`));
    line.appendChild(el('span', { class: 'wi-achieved' }, `→ ${pick(m.zh, m.en)[0]} ${fmtMetric(m, r.achieved)}${m.pct ? '' : ' ' + pick(m.unit, m.unitEn)[0]}`));
    line.appendChild(el('span', { class: 'wi-runs' }, `(${r.runs} ${tPrimary('runsUsed')})`));
    // The answer is in CNY while the page shows another currency: the reply says so.
    if (r.ccy && r.ccy.note) {
      const cut = r.ccy.note.indexOf(' · ');
      const [zh, en] = cut < 0 ? [r.ccy.note, r.ccy.note] : [r.ccy.note.slice(0, cut), r.ccy.note.slice(cut + 3)];
      line.appendChild(el('span', { class: 'wi-ccy note' }, pick(zh, en)[0]));
    }
    const apply = el('button', { type: 'button', class: 'btn small', id: 'seekApply' });
    tBi(apply, 'apply', 'opt');
    apply.addEventListener('click', () => applyToForm(r.vary, r.text));
    line.appendChild(apply);
    return line;
  }

  function applyToForm(key, text) {
    const f = S.fields.get(key);
    if (!f) return;
    const before = Form.collectValues();
    f.input.value = text;
    Toolbar.afterBulkChange(before);
    toast(withLabel(tPrimary('applied'), `${fieldName(key)} = ${text}`), () => { Form.applyValues(before); Toolbar.afterBulkChange(null); });
  }

  function quick(target, value, vary) {
    Object.assign(seekInputs, { target, value, vary, lo: '', hi: '' });
    solve();
  }

  async function solve() {
    const m = metricOf(seekInputs.target);
    // The target reads as every form number does: a decimal comma is refused, not guessed at.
    const [refused, typed, why] = window.TarvoCore.parts.checks.numberOf(seekInputs.value, '目标值', 'Target value');
    if (refused) {
      state.seek = { error: why };
      render();
      return;
    }
    const args = { raw: Form.collectValues(), target: m.key, vary: seekInputs.vary };
    // IRRs are typed in percent; the call takes fractions.
    args.value = m.pct ? typed / 100 : typed;
    if (String(seekInputs.lo).trim() !== '') args.lo = seekInputs.lo;
    if (String(seekInputs.hi).trim() !== '') args.hi = seekInputs.hi;
    render();
    const btn = $('seekSolve');
    if (btn) busy(btn, true, 'solving', 'solve');
    const r = await replyOf(call('solve', args));
    state.seek = r.ok ? Object.assign(r, { target: m.key }) : r;
    render();
  }

  // ---------------------------------------------------------------- data table

  function around(key) {
    const text = Form.getValue(key);
    const v = parseFloat(text);
    if (!Number.isFinite(v) || v === 0) return text;
    // A whole-number field (a period, a tenor) takes whole steps: 22.5 years is refused.
    const field = S.fields.get(key);
    const whole = field && field.def.kind === 'int';
    const out = [];
    for (const f of [0.8, 0.9, 1, 1.1, 1.2]) out.push(f === 1 ? text : String(whole ? Math.round(v * f) : +(v * f).toPrecision(4)));
    return [...new Set(out)].join(', ');
  }
  const tableInputs = { metric: 'project_irr', rowKey: 'benchmark_tariff', colKey: 'epc_price_station', rowValues: null, colValues: null };

  function tablePanel() {
    if (tableInputs.rowValues === null) tableInputs.rowValues = around(tableInputs.rowKey);
    if (tableInputs.colValues === null) tableInputs.colValues = around(tableInputs.colKey);
    const metric = metricSelect('dtMetric', tableInputs.metric);
    const rowKey = fieldSelect('dtRowKey', tableInputs.rowKey, true);
    const colKey = fieldSelect('dtColKey', tableInputs.colKey, true);
    const rowValues = el('input', { id: 'dtRowValues', type: 'text', value: tableInputs.rowValues, class: 'wi-values' });
    const colValues = el('input', { id: 'dtColValues', type: 'text', value: tableInputs.colValues, class: 'wi-values' });
    const keep = () => Object.assign(tableInputs, { metric: metric.value, rowValues: rowValues.value, colValues: colValues.value });
    for (const i of [metric, rowValues, colValues]) i.addEventListener('input', keep);
    metric.addEventListener('change', keep);
    rowKey.addEventListener('change', () => { keep(); tableInputs.rowKey = rowKey.value; tableInputs.rowValues = around(rowKey.value); render(); });
    colKey.addEventListener('change', () => { keep(); tableInputs.colKey = colKey.value; tableInputs.colValues = around(colKey.value); render(); });
    const grid = el('div', { class: 'wi-grid' },
      labelled('metric', metric), labelled('rowField', rowKey), labelled('values', rowValues, fieldUnit(tableInputs.rowKey)),
      labelled('colField', colKey), labelled('values', colValues, fieldUnit(tableInputs.colKey)));
    const box = panel(T.tableTitle, tBi(el('p', { class: 'run-hint' }), 'tableHint'), grid,
      el('div', { class: 'run-bar' }, runButton('runTable', 'dtRun', () => { keep(); runTable(); })));
    box.id = 'dataTablePanel';
    const r = state.table;
    if (r && r.error) box.appendChild(errorLine(r.error));
    if (r && r.ok) box.appendChild(el('div', { class: 'table-scroll auto' }, tableGrid(r)));
    return box;
  }

  // Values are separated by commas, semicolons or spaces. Where spaces separate values
  // that hold a comma between digits ("0,3 0,4"), the commas are decimal commas: the
  // values are refused with the form's message rather than read as four numbers.
  function split(text) {
    const words = String(text || '').split(/[;；，\s]+/).map((s) => s.trim()).filter((s) => s !== '');
    if (words.length > 1) {
      const comma = words.find((w) => /\d,\d/.test(w));
      if (comma) return { decimalComma: comma };
    }
    return { values: words.flatMap((w) => w.split(',')).map((s) => s.trim()).filter((s) => s !== '') };
  }
  function tableError(key, read) {
    const f = S.fields.get(key);
    const def = f ? f.def : { label: key, label_en: key };
    const [, , why] = window.TarvoCore.parts.checks.numberOf(read.decimalComma, def.label, def.label_en);
    return why;
  }

  async function runTable() {
    const btn = $('dtRun');
    if (btn) busy(btn, true, 'solving', 'runTable');
    const rows = split(tableInputs.rowValues);
    const cols = split(tableInputs.colValues);
    const refused = rows.decimalComma ? tableError(tableInputs.rowKey, rows) : cols.decimalComma ? tableError(tableInputs.colKey, cols) : null;
    if (refused) {
      if (btn) busy(btn, false, 'solving', 'runTable');
      state.table = { error: refused };
      render();
      return;
    }
    const args = {
      raw: Form.collectValues(), metric: tableInputs.metric,
      rows: { key: tableInputs.rowKey, values: rows.values },
      cols: { key: tableInputs.colKey, values: cols.values },
    };
    const r = await replyOf(call('data_table', args));
    state.table = r.ok ? Object.assign(r, { base: { row: Form.getValue(r.rows.key), col: Form.getValue(r.cols.key) } }) : r;
    render();
  }

  // A colour from red (worst) through amber to green (best) by the metric's direction.
  function shade(m, v, lo, hi) {
    if (!Number.isFinite(v) || !(hi > lo)) return '';
    let t = (v - lo) / (hi - lo);
    if (m.dir < 0) t = 1 - t;
    return `hsl(${Math.round(t * 120)}, 62%, 86%)`;
  }

  function tableGrid(r) {
    const m = metricOf(r.metric);
    const all = r.cells.flat().filter(Number.isFinite);
    const lo = Math.min(...all), hi = Math.max(...all);
    const table = el('table', { class: 'grid data-table', id: 'dataTable' });
    const head = el('tr', {}, el('th', { scope: 'col', class: 'c1 corner' }, `${fieldName(r.rows.key)} ╲ ${fieldName(r.cols.key)}`));
    for (const c of r.cols.values) head.appendChild(el('th', { scope: 'col', class: 'num' + (c === r.base.col ? ' base-col' : '') }, c));
    table.appendChild(el('thead', {}, head));
    const body = el('tbody');
    r.cells.forEach((line, i) => {
      const rowText = r.rows.values[i];
      const tr = el('tr', {}, el('th', { scope: 'row', class: 'num' + (rowText === r.base.row ? ' base-row' : '') }, rowText));
      line.forEach((v, j) => {
        const isBase = rowText === r.base.row && r.cols.values[j] === r.base.col;
        const td = el('td', { class: 'num' + (isBase ? ' base' : '') + (v === null ? ' dash' : '') }, fmtMetric(m, v));
        const bg = shade(m, v, lo, hi);
        if (bg) td.style.backgroundColor = bg;
        if (isBase) td.appendChild(el('span', { class: 'base-mark', 'aria-hidden': 'true' }, ' ■'));
        tr.appendChild(td);
      });
      body.appendChild(tr);
    });
    table.appendChild(body);
    // A money metric's cells are in the reply's own currency and amount scale.
    const ccy = r.ccy;
    if (ccy && (m.unit === '万元' || m.unit === '元/kWh')) {
      const zh = m.unit === '万元' ? ccy.unit : `${ccy.prefix}/kWh`;
      const en = m.unit === '万元' ? ccy.unit_en : `${ccy.code}/kWh`;
      table.appendChild(el('caption', { class: 'table-caption', 'data-ccy': ccy.code }, `${pick(m.zh, m.en)[0]} (${pick(zh, en)[0]})`));
    }
    return table;
  }

  // ---------------------------------------------------------------- own scenarios

  function ownList() {
    if (!Array.isArray(S.ownScenarios)) S.ownScenarios = [];
    return S.ownScenarios;
  }
  function ownChanged() {
    Form.changed();
    render();
  }

  function ownPanel() {
    const list = ownList();
    const box = panel(T.ownTitle, tBi(el('p', { class: 'run-hint' }), 'ownHint'));
    box.id = 'ownPanel';
    list.forEach((sc, si) => {
      const card = el('div', { class: 'own-scenario', 'data-index': String(si) });
      const name = el('input', { type: 'text', class: 'own-name', value: sc.name || '', 'aria-label': tFull('scenName') });
      name.addEventListener('change', () => { sc.name = name.value.trim(); Form.changed(); });
      const del = el('button', { type: 'button', class: 'btn small ghost own-remove' });
      tBi(del, 'remove', 'opt');
      del.addEventListener('click', () => { list.splice(si, 1); ownChanged(); });
      card.appendChild(el('div', { class: 'own-head' }, name, del));
      const changes = sc.changes || (sc.changes = {});
      for (const key of Object.keys(changes)) {
        const sel = fieldSelect('', key, true);
        for (const [k, f] of S.fields)
          if (f.def.kind === 'choice' && !sel.querySelector(`option[value="${k}"]`)) sel.lastChild.appendChild(el('option', { value: k }, fieldName(k)));
        sel.value = key;
        sel.removeAttribute('id');
        const text = el('input', { type: 'text', class: 'own-text', value: changes[key], 'aria-label': fieldName(key) });
        sel.addEventListener('change', () => {
          const v = changes[key];
          delete changes[key];
          changes[sel.value] = v;
          ownChanged();
        });
        text.addEventListener('change', () => { changes[key] = text.value; Form.changed(); });
        const x = el('button', { type: 'button', class: 'btn small ghost' }, '✕');
        x.setAttribute('aria-label', tFull('remove'));
        x.addEventListener('click', () => { delete changes[key]; ownChanged(); });
        card.appendChild(el('div', { class: 'own-change' }, sel, text, x));
      }
      const add = el('button', { type: 'button', class: 'btn small own-add-change' });
      tBi(add, 'addChange', 'opt');
      add.addEventListener('click', () => {
        const key = COMMON.find((k) => !(k in changes)) || numericKeys().find((k) => !(k in changes));
        if (key) changes[key] = '+5%';
        ownChanged();
      });
      card.appendChild(add);
      box.appendChild(card);
    });
    const addSc = el('button', { type: 'button', class: 'btn small', id: 'ownAdd' });
    tBi(addSc, 'addScenario', 'opt');
    addSc.addEventListener('click', () => {
      list.push({ name: `${tPrimary('newScenario')} ${list.length + 1}`, changes: { benchmark_tariff: '+5%' } });
      ownChanged();
    });
    box.appendChild(el('div', { class: 'run-bar' }, addSc, runButton('runOwn', 'ownRun', runOwn)));
    const r = state.own;
    if (r && r.error) box.appendChild(errorLine(r.error));
    if (r && r.rows) box.appendChild(el('div', { class: 'table-scroll auto' }, rowsTable(r.rows, 'ownScenarioTable', r.builtIn)));
    return box;
  }

  async function runOwn() {
    const btn = $('ownRun');
    if (btn) busy(btn, true, 'solving', 'runOwn');
    const raw = Form.collectValues();
    const [builtIn, own] = await Promise.all([
      replyOf(call('scenarios', { raw })), replyOf(call('scenario_runs', { raw, scenarios: ownList() }))]);
    if (builtIn.error || own.error) state.own = { error: builtIn.error || own.error };
    else state.own = { rows: builtIn.rows.concat(own.rows), builtIn: builtIn.rows.length };
    render();
  }

  // Scenario-style rows with the best value of each column starred.
  const ROW_COLS = [['pirr', '全投资 IRR', 'Project IRR', 1], ['eirr', '资本金 IRR', 'Equity IRR', 1], ['npv', '全投资 NPV', 'Project NPV', 1],
    ['enpv', '资本金 NPV', 'Equity NPV', 1], ['lcoe', 'LCOE', 'LCOE', -1], ['dscr', '最小 DSCR', 'Min DSCR', 1], ['payback', '回收期', 'Payback', -1]];
  const numOf = (text) => {
    const v = parseFloat(String(text || '').replace(/[,%]/g, '').replace('−', '-'));
    return Number.isFinite(v) ? v : null;
  };
  function rowsTable(rows, id, builtIn) {
    const best = {};
    for (const [key, , , dir] of ROW_COLS) {
      for (const row of rows) {
        const v = numOf(row[key]);
        if (v !== null && (best[key] === undefined || (dir > 0 ? v > best[key] : v < best[key]))) best[key] = v;
      }
    }
    const table = el('table', { class: 'grid scen-table', id });
    const hr = el('tr', {}, el('th', { scope: 'col', class: 'c1' }));
    for (const [, zh, en] of ROW_COLS) hr.appendChild(bi(el('th', { scope: 'col', class: 'num' }), zh, en));
    table.appendChild(el('thead', {}, hr));
    const body = el('tbody');
    rows.forEach((row, i) => {
      const tr = el('tr', { class: builtIn !== undefined && i >= builtIn ? 'own' : '' });
      tr.appendChild(bi(el('th', { scope: 'row', class: 'c1' }), row.name, row.name_en));
      for (const [key] of ROW_COLS) {
        const v = numOf(row[key]);
        const isBest = v !== null && v === best[key];
        const td = el('td', { class: 'num' + (isBest ? ' best' : '') + (v !== null && v < 0 ? ' neg' : '') }, row[key]);
        if (isBest) td.appendChild(el('span', { class: 'star', 'aria-hidden': 'true' }, ' ★'));
        tr.appendChild(td);
      }
      body.appendChild(tr);
    });
    table.appendChild(body);
    return table;
  }

  // ---------------------------------------------------------------- compare

  function comparePanel() {
    const box = panel(T.compareTitle, tBi(el('p', { class: 'run-hint' }), 'compareHint'));
    box.id = 'comparePanel';
    const picks = el('div', { class: 'compare-picks', id: 'comparePicks' });
    const current = el('input', { type: 'checkbox', value: '', 'data-current': '1' });
    picks.appendChild(el('label', { class: 'chk' }, current, tBi(el('span'), 'current', 'opt')));
    for (const it of state.profiles || []) {
      picks.appendChild(el('label', { class: 'chk' }, el('input', { type: 'checkbox', value: it.id }), el('span', {}, it.name)));
    }
    // The ticks outlive the drawing: a run elsewhere in the view draws it again.
    for (const b of picks.querySelectorAll('input')) b.checked = state.picked.has(b.value);
    picks.addEventListener('change', (e) => {
      if (e.target.checked) state.picked.add(e.target.value);
      else state.picked.delete(e.target.value);
    });
    box.appendChild(picks);
    box.appendChild(el('div', { class: 'run-bar' }, runButton('runCompare', 'compareRun', runCompare)));
    const r = state.compare;
    if (r && r.error) box.appendChild(errorLine(r.error));
    if (r && r.rows) {
      box.appendChild(el('div', { class: 'table-scroll auto' }, rowsTable(r.rows, 'compareTable')));
      box.appendChild(differsTable(r));
    }
    return box;
  }

  function differsTable(r) {
    if (!r.differs.length) return tBi(el('p', { class: 'run-hint', id: 'compareSame' }), 'noDiff');
    const table = el('table', { class: 'grid compact', id: 'differsTable' });
    const hr = el('tr', {}, tBi(el('th', { scope: 'col', class: 'c1' }), 'field'));
    for (const row of r.rows) hr.appendChild(el('th', { scope: 'col' }, row.name));
    table.appendChild(el('thead', {}, hr));
    const body = el('tbody');
    for (const d of r.differs) {
      const tr = el('tr', {}, bi(el('th', { scope: 'row', class: 'c1' }), d.label, d.label_en));
      for (const v of d.values) tr.appendChild(el('td', {}, v));
      body.appendChild(tr);
    }
    table.appendChild(body);
    return panel(T.differs, table);
  }

  // The list arrives while the user may be typing or pressing elsewhere in the view:
  // only the compare panel is replaced, so that no press or edit in the other panels
  // lands on a control that has just been drawn anew.
  function relisted() {
    const old = $('comparePanel');
    if (S.view !== 'whatif' || !old) return render();
    const active = document.activeElement;
    const focused = active && old.contains(active) && active.id;
    old.replaceWith(comparePanel());
    if (focused && $(focused)) $(focused).focus();
  }

  async function loadProfiles() {
    const r = await replyOf(call('profiles'));
    state.profiles = r.ok ? r.items : [];
  }

  async function runCompare() {
    const boxes = Array.from(document.querySelectorAll('#comparePicks input:checked'));
    if (boxes.length > 8) {
      state.compare = { error: tFull('tooMany') };
      return render();
    }
    const btn = $('compareRun');
    if (btn) busy(btn, true, 'solving', 'runCompare');
    const items = [];
    for (const b of boxes) {
      if (b.dataset.current) {
        items.push({ name: tPrimary('current'), raw: Form.collectValues() });
        continue;
      }
      const p = await replyOf(call('load_profile', { pid: b.value }));
      if (p.error) {
        state.compare = { error: p.error };
        return render();
      }
      items.push({ name: p.name, raw: p.values });
    }
    state.compare = await replyOf(call('compare', { items }));
    render();
  }

  // ---------------------------------------------------------------- the view

  const render = () => redraw('whatif');
  function draw() {
    const view = document.getElementById('view-whatif');
    if (!view || !S.schema) return;
    // The control being used keeps the focus across the drawing.
    const active = document.activeElement;
    const focused = active && view.contains(active) && active.id;
    view.textContent = '';
    view.append(seekPanel(), tablePanel(), ownPanel(), comparePanel());
    if (focused && $(focused)) $(focused).focus();
  }

  // Stored scenarios arrive with a project file, a profile or the last session.
  function setScenarios(list) {
    S.ownScenarios = Array.isArray(list) ? list.filter((s) => s && typeof s.name === 'string') : [];
    state.own = null;
    render();
  }
  // What a save sends beside the values: nothing while there are none, so that a
  // project without scenarios is written as before.
  function savedWith(args) {
    const list = ownList().filter((s) => s.name && s.name.trim());
    if (list.length) args.scenarios = list;
    return args;
  }

  function init() {
    // The seek's presets and the data table's values around the current ones follow the form.
    viewDrawer('whatif', draw, inputsSeen);
    // Profiles may have been saved or deleted since the view was last shown: the
    // compare panel is drawn again once the list is in, if it differs.
    // (No list yet and an empty one are drawn alike.)
    const listed = () => JSON.stringify(state.profiles || []);
    viewHooks.whatif = () => {
      const before = listed();
      loadProfiles().then(() => { if (listed() !== before) relisted(); });
    };
  }

  Object.assign(WhatIf, { init, setScenarios, savedWith, render });
})();
