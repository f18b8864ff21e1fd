// The analyst's page: the parameter form built from the schema, the compute loop and
// the result views. Every call goes through window.tarvo.call (bridge.js).
(function () {
  'use strict';

  const call = (name, args, opts) => window.tarvo.call(name, args || {}, opts);
  const Charts = window.TarvoCharts;
  const Reports = window.TarvoReports;

  // ---------------------------------------------------------------- helpers

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'class') node.className = v;
      else if (k === 'text') node.textContent = v;
      else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
      else if (v === true) node.setAttribute(k, '');
      else node.setAttribute(k, String(v));
    }
    for (const c of children) {
      if (c === null || c === undefined || c === false) continue;
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return node;
  }
  const $ = (id) => document.getElementById(id);

  function fmtFixed(x, d) {
    if (x === null || x === undefined || !Number.isFinite(Number(x))) return '—';
    return Number(x).toLocaleString('en-US', { minimumFractionDigits: d, maximumFractionDigits: d });
  }
  function fmtPct(x, d) {
    if (x === null || x === undefined || !Number.isFinite(Number(x))) return '—';
    return fmtFixed(Number(x) * 100, d === undefined ? 2 : d) + '%';
  }

  // ---------------------------------------------------------------- page texts

  // The page's own texts: Chinese source, English beside it. Other languages come
  // from the language packs, keyed by the Chinese text.
  const UI = {
    compute: ['计算', 'Compute'],
    computing: ['计算中…', 'Computing…'],
    ccy: ['计价货币', 'Currency'],
    lang1: ['界面语言', 'Language'],
    lang2: ['对照语言', 'Secondary'],
    filter: ['筛选参数', 'Filter parameters'],
    filterPh: ['筛选参数（Ctrl+K）', 'Filter parameters (Ctrl+K)'],
    expandAll: ['展开全部分组', 'Expand all groups'],
    collapseAll: ['折叠全部分组', 'Collapse all groups'],
    resetDefaults: ['恢复默认参数', 'Restore default inputs'],
    toggleForm: ['显示/隐藏参数面板', 'Show or hide the parameter panel'],
    close: ['关闭', 'Close'],
    groups: ['参数分组', 'Parameter groups'],
    params: ['参数', 'Parameters'],
    presets: ['情景预设', 'Scenario presets'],
    overview: ['概览', 'Overview'],
    tables: ['报表', 'Tables'],
    derived: ['派生值', 'Derived values'],
    wacc: ['折现率与市场数据', 'WACC & market data'],
    scenariosView: ['情景对比', 'Scenarios'],
    sensitivityView: ['敏感性分析', 'Sensitivity'],
    resultViews: ['结果视图', 'Result views'],
    tableTabs: ['报表列表', 'Table list'],
    noResult: ['尚未计算。检查左侧参数后按「计算」或 Ctrl+Enter。', 'Not computed yet. Check the inputs on the left, then press Compute or Ctrl+Enter.'],
    stale: ['参数已修改，结果尚未更新', 'Inputs changed since this result'],
    autosaved: ['已自动保存', 'Autosaved'],
    autosaveFailed: ['自动保存失败', 'Autosave failed'],
    restored: ['已恢复上次会话', 'Last session restored'],
    defaultsLoaded: ['已载入默认参数', 'Default inputs loaded'],
    presetLoaded: ['已载入情景', 'Scenario loaded'],
    undo: ['撤销', 'Undo'],
    computedIn: ['计算完成', 'Computed'],
    seconds: ['秒', 's'],
    jumpTo: ['定位到字段', 'Go to field'],
    failed: ['调用失败', 'Call failed'],
    startFailed: ['无法载入参数表', 'Cannot load the parameter schema'],
    retry: ['重试', 'Retry'],
    derivedRows: ['派生值（只读）', 'Derived (read-only)'],
    derivedHint: ['由上次计算得出', 'From the last compute'],
    summary: ['项目摘要', 'Project summary'],
    construct: ['建设期', 'Construction'],
    operate: ['运营期', 'Operation'],
    years: ['年', 'yr'],
    investment: ['项目总投资', 'Total Investment'],
    equity: ['资本金', 'Equity'],
    debt: ['债务', 'Debt'],
    discount: ['折现率 WACC', 'Discount Rate (WACC)'],
    genType: ['发电类型', 'Generation Type'],
    genPv: ['光伏', 'Solar PV'],
    genWind: ['风电', 'Wind'],
    keyMetrics: ['核心指标', 'Key Metrics'],
    chartCum: ['累计净现金流量', 'Cumulative net cash flow'],
    cumProject: ['全投资', 'Project'],
    cumEquity: ['资本金', 'Equity'],
    chartRevOpex: ['营业收入与经营成本', 'Revenue vs operating cost'],
    revenue: ['营业收入', 'Revenue'],
    opex: ['经营成本', 'Operating Cost'],
    unitWanCny: ['万元（人民币）', '10K CNY'],
    projectYear: ['项目年', 'Project Year'],
    turnsPositive: ['回正年份', 'turns positive in year'],
    firstYear: ['首个运营年关键数据', 'First operating year'],
    item: ['项目', 'Item'],
    value: ['数值', 'Value'],
    unit: ['单位', 'Unit'],
    waccInputs: ['WACC 输入', 'WACC inputs'],
    country: ['项目所在国', 'Country'],
    sector: ['所属行业', 'Sector'],
    waccCcy: ['WACC 采用币种', 'WACC Currency'],
    betaU: ['无杠杆 β', 'Unlevered beta'],
    erp: ['成熟市场股权风险溢价', 'Mature-market ERP'],
    crp: ['国家风险溢价', 'Country risk premium'],
    rf: ['无风险利率', 'Risk-free rate'],
    cds: ['国家违约利差', 'Country default spread'],
    creditSpread: ['信用利差', 'Credit spread'],
    rd: ['债务成本 Rd', 'Cost of debt Rd'],
    marketData: ['市场数据', 'Market data'],
    source: ['来源', 'Source'],
    asof: ['数据日期', 'As of'],
    fetchedAt: ['获取时间', 'Fetched at'],
    providers: ['数据提供方', 'Providers'],
    srcLive: ['实时', 'live'],
    srcCache: ['本地快照', 'cache'],
    srcFallback: ['内置参考数据', 'fallback'],
    refreshMarket: ['刷新市场数据', 'Refresh market data'],
    refreshing: ['正在刷新…', 'Refreshing…'],
    fxRate: ['汇率', 'Exchange rate'],
    refreshFx: ['刷新汇率', 'Refresh rate'],
    marketError: ['刷新出错', 'Refresh error'],
    usdUnit: ['单位', 'Unit'],
    displayIn: ['结果币种', 'Results in'],
    noDerived: ['计算后显示', 'Shown after a compute'],
    vsWacc: ['较 WACC', 'vs WACC'],
    copyTable: ['复制表格', 'Copy table'],
    copied: ['已复制，可粘贴到 Excel', 'Copied; paste into Excel'],
    copyFailed: ['无法访问剪贴板', 'The clipboard is not available'],
  };

  // ---------------------------------------------------------------- state

  const S = {
    schema: null,
    fields: new Map(), // key -> {def, group, row, input, note, derived: []}
    groups: [], // {def, details, navBtn, count}
    rulesByKey: new Map(),
    dependents: new Map(),
    options: {},
    lang: 'zh',
    lang2: 'en',
    packs: { zh: {}, en: {} },
    packState: {},
    result: null,
    stale: false,
    busy: false,
    ready: false,
    view: 'overview',
    tableSel: null,
    invalidKey: null,
    labelIndex: [],
  };
  const WACC_SELECTS = ['wacc_country', 'wacc_sector', 'wacc_ccy', 'rd_method'];
  const LANG_KEYS = ['ui_lang', 'ui_lang2'];

  // ---------------------------------------------------------------- languages

  function langCode(label, secondary) {
    const s = String(label || '').trim();
    const m = /\(([A-Za-z-]{2,5})\)$/.exec(s);
    if (m) return m[1];
    if (secondary) return s.includes('无') ? 'none' : 'zh';
    if (/^[A-Za-z-]{2,5}$/.test(s)) return s;
    return 'zh';
  }

  function tr(zh, en, lang) {
    if (lang === 'zh') return zh || null;
    if (lang === 'en') return en || null;
    const pack = S.packs[lang];
    const t = pack && zh ? pack[zh] : null;
    return typeof t === 'string' && t !== '' ? t : null;
  }

  // The primary and (optional) secondary text of a source text. A language without a
  // pack or without this text falls back to the Chinese text with the English beside it.
  function pick(zh, en) {
    zh = zh || '';
    en = en || '';
    let p = tr(zh, en, S.lang);
    let s = null;
    const l2 = S.lang2;
    if (l2 && l2 !== 'none' && l2 !== S.lang) s = tr(zh, en, l2);
    if (p === null) {
      p = zh || en;
      if (s === null && en && en !== p && S.lang !== 'zh') s = en;
    }
    if (s === p) s = null;
    return [p, s];
  }
  function ui(key) {
    const [zh, en] = UI[key] || [key, key];
    return pick(zh, en);
  }
  function uiText(key) {
    const [p, s] = ui(key);
    return s ? `${p} · ${s}` : p;
  }
  function uiPrimary(key) {
    return ui(key)[0];
  }

  const registry = new Set();
  function renderBi(node) {
    const [zh, en, mode] = node.__bi;
    const [p, s] = pick(zh, en);
    if (mode === 'opt') {
      node.textContent = s ? `${p} · ${s}` : p;
      return;
    }
    node.textContent = '';
    node.appendChild(el('span', { class: 'p' }, p));
    if (s) node.appendChild(el('span', { class: 's' }, s));
  }
  // Binds a node to a bilingual text, re-rendered whenever the languages change.
  function bi(node, zh, en, mode) {
    node.__bi = [zh, en, mode];
    node.classList.add('bi');
    renderBi(node);
    registry.add(node);
    return node;
  }
  function biUI(node, key, mode) {
    const [zh, en] = UI[key];
    return bi(node, zh, en, mode);
  }
  function renderAttr(node) {
    for (const [attr, key] of node.__attrs) {
      const text = uiText(key);
      node.setAttribute(attr, text);
      if (attr === 'aria-label' && node.hasAttribute('data-tip')) node.title = text;
    }
  }
  const attrRegistry = new Set();
  function attrUI(node, attr, key) {
    node.__attrs = (node.__attrs || []).concat([[attr, key]]);
    renderAttr(node);
    attrRegistry.add(node);
  }
  function relabel() {
    for (const node of registry) {
      if (!node.isConnected && !node.__keep) registry.delete(node);
      else renderBi(node);
    }
    for (const node of attrRegistry) renderAttr(node);
    document.documentElement.lang = S.lang === 'zh' ? 'zh-CN' : S.lang;
    renderUnits();
  }

  async function loadPack(code) {
    if (!code || code === 'zh' || code === 'en' || code === 'none' || S.packState[code]) return;
    S.packState[code] = 'loading';
    try {
      const r = await call('i18n', { lang: code });
      S.packs[code] = r && r.ok && !r.fallback && r.table ? r.table : {};
      S.packState[code] = r && r.fallback ? 'missing' : 'ok';
    } catch (e) {
      S.packs[code] = {};
      S.packState[code] = 'missing';
    }
  }

  // Form units stay in CNY: the form takes its inputs in the engine's units. Only
  // their wording follows the languages.
  function unitPair(unit, unitEn) {
    if (!unit) return [null, null];
    const segment = (lang) => {
      if (lang === 'zh') return unit;
      if (lang === 'en') return unitEn || unit;
      const pack = S.packs[lang] || {};
      if (pack[unit]) return pack[unit];
      return unit.split(/([/·])/).map((piece) => (piece && pack[piece]) || piece).join('');
    };
    const p = segment(S.lang);
    let s = S.lang2 && S.lang2 !== 'none' && S.lang2 !== S.lang ? segment(S.lang2) : null;
    if (s === p) s = null;
    return [p, s];
  }
  // Result units follow the display currency: they come from the compute's unit map.
  function resultUnitPair(unit, unitEn) {
    if (!unit) return [null, null];
    const map = S.result && S.result.unitMap;
    if (map && map[unit]) return [map[unit].main || unit, map[unit].sub || null];
    return unitPair(unit, unitEn);
  }
  function renderUnitNode(node) {
    const [unit, unitEn, kind] = node.__unit;
    const [p, s] = kind === 'result' ? resultUnitPair(unit, unitEn) : unitPair(unit, unitEn);
    node.textContent = '';
    if (!p) return;
    node.appendChild(el('span', { class: 'p' }, p));
    if (s) node.appendChild(el('span', { class: 's' }, s));
  }
  const unitRegistry = new Set();
  function unitNode(node, unit, unitEn, kind) {
    node.__unit = [unit, unitEn, kind];
    renderUnitNode(node);
    unitRegistry.add(node);
    return node;
  }
  function renderUnits() {
    for (const node of unitRegistry) {
      if (!node.isConnected) unitRegistry.delete(node);
      else renderUnitNode(node);
    }
  }

  // ---------------------------------------------------------------- form

  function choiceOptions(key) {
    const sc = S.schema;
    if (WACC_SELECTS.includes(key)) {
      return (S.options[key] || []).map((o) => ({ v: String(o.v), zh: o.t || String(o.v), en: o.t_en || '' }));
    }
    const labels = (sc.choices && sc.choices[key]) || [];
    const ens = (sc.choicesEn && sc.choicesEn[key]) || [];
    const plain = key === 'display_ccy' || LANG_KEYS.includes(key);
    return labels.map((l, i) => ({ v: l, zh: l, en: plain ? '' : ens[i] || '' }));
  }

  function fillSelect(select, options, value) {
    select.textContent = '';
    for (const o of options) {
      const opt = el('option', { value: o.v });
      if (o.en || o.zh !== o.v) bi(opt, o.zh, o.en, 'opt');
      else opt.textContent = o.zh;
      select.appendChild(opt);
    }
    setSelectValue(select, value);
  }

  // A stored value that the list no longer offers is kept as an extra option, so that
  // restoring a session never silently changes an input.
  function setSelectValue(select, value) {
    if (value === undefined || value === null) return;
    const v = String(value);
    if (![...select.options].some((o) => o.value === v)) {
      if (v === '') return;
      select.appendChild(el('option', { value: v, class: 'extra' }, v));
    }
    select.value = v;
  }

  function fieldControl(f) {
    const id = 'f-' + f.key;
    if (f.kind === 'choice') {
      const select = el('select', { id, name: f.key, class: 'ctl', 'aria-labelledby': 'l-' + f.key });
      fillSelect(select, choiceOptions(f.key));
      return select;
    }
    const numeric = f.kind === 'pct' || f.kind === 'float' || f.kind === 'int';
    return el('input', {
      id, name: f.key, type: 'text', class: 'ctl' + (numeric ? ' num' : ''),
      inputmode: numeric ? (f.kind === 'int' ? 'numeric' : 'decimal') : null,
      spellcheck: 'false', 'aria-labelledby': 'l-' + f.key,
    });
  }

  function buildForm() {
    const sc = S.schema;
    const form = $('paramForm');
    const nav = $('groupNav');
    form.textContent = '';
    nav.textContent = '';
    biAttrNav(nav);
    for (const r of sc.rules || []) {
      if (!S.rulesByKey.has(r.key)) S.rulesByKey.set(r.key, []);
      S.rulesByKey.get(r.key).push(r);
      if (!S.dependents.has(r.driver)) S.dependents.set(r.driver, []);
      S.dependents.get(r.driver).push(r.key);
    }
    const derivedByGroup = sc.derivedFields || {};
    sc.groups.forEach((g, gi) => {
      const gid = 'g-' + gi;
      const details = el('details', { class: 'group', id: gid, open: true });
      const summary = el('summary', { class: 'group-head' });
      const title = bi(el('span', { class: 'group-title' }), g.title, g.title_en);
      const count = el('span', { class: 'count', 'aria-hidden': 'true' });
      summary.append(el('span', { class: 'gnum', 'aria-hidden': 'true' }, String(gi + 1)), title, count);
      details.appendChild(summary);
      const body = el('div', { class: 'group-body' });
      details.appendChild(body);
      const navBtn = el('button', { type: 'button', class: 'nav-item', 'data-group': gid },
        el('span', { class: 'gnum' }, String(gi + 1)));
      const navTitle = bi(el('span', { class: 'nav-title' }), g.title, g.title_en);
      const navCount = el('span', { class: 'nav-count' });
      navBtn.append(navTitle, navCount);
      navBtn.addEventListener('click', () => jumpToGroup(gi));
      nav.appendChild(navBtn);
      const group = { def: g, details, navBtn, count, navCount, index: gi };
      S.groups.push(group);

      const derivedRows = derivedByGroup[g.title] || [];
      for (const f of g.fields) {
        const row = el('div', { class: 'field', 'data-key': f.key, 'data-kind': f.kind });
        const label = bi(el('label', { class: 'flabel', id: 'l-' + f.key, for: 'f-' + f.key }), f.label, f.label_en);
        const input = fieldControl(f);
        const unit = unitNode(el('span', { class: 'unit', 'aria-hidden': 'true' }), f.unit, f.unit_en, 'form');
        row.append(label, input, unit);
        let note = null;
        if (f.kind === 'choice' && ((sc.notes && sc.notes[f.key]) || (sc.notesEn && sc.notesEn[f.key]))) {
          note = el('div', { class: 'note', id: 'n-' + f.key });
          row.appendChild(note);
          input.setAttribute('aria-describedby', 'n-' + f.key);
        }
        if (f.hint || f.hint_en) {
          const hint = bi(el('div', { class: 'hint', id: 'h-' + f.key }), f.hint, f.hint_en);
          row.appendChild(hint);
          input.setAttribute('aria-describedby', ((input.getAttribute('aria-describedby') || '') + ' h-' + f.key).trim());
        }
        body.appendChild(row);
        const entry = { def: f, group, row, input, note, derived: [] };
        S.fields.set(f.key, entry);
        S.labelIndex.push([f.label, f.key]);
        if (f.label_en) S.labelIndex.push([f.label_en, f.key]);
        for (const d of derivedRows) {
          if (d.under === f.key) body.appendChild(derivedRow(d, entry));
        }
      }
      const loose = derivedRows.filter((d) => !d.under || !g.fields.some((f) => f.key === d.under));
      if (loose.length) {
        const box = el('div', { class: 'derived-block' });
        box.appendChild(biUI(el('div', { class: 'derived-head' }), 'derivedRows'));
        for (const d of loose) box.appendChild(derivedRow(d, null));
        body.appendChild(box);
      }
      details.addEventListener('toggle', () => navBtn.classList.toggle('collapsed', !details.open));
      form.appendChild(details);
    });
    // Longest labels first, so that a label containing another is found first.
    S.labelIndex.sort((a, b) => b[0].length - a[0].length);
    form.addEventListener('input', onFieldInput);
    form.addEventListener('change', onFieldChange);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      compute();
    });
    observeGroups();
  }

  function biAttrNav(nav) {
    if (!nav.__attrs) attrUI(nav, 'aria-label', 'groups');
  }

  const derivedNodes = [];
  function derivedRow(d, anchor) {
    const row = el('div', { class: 'derived-row', 'data-derived': d.key });
    const label = bi(el('span', { class: 'dlabel' }), d.label, d.label_en);
    const value = el('output', { class: 'dvalue', 'aria-label': d.label }, '—');
    const unit = unitNode(el('span', { class: 'unit' }), d.unit, d.unit_en, 'result');
    row.append(el('span', { class: 'dmark', 'aria-hidden': 'true' }, '='), label, value, unit);
    if (d.hint || d.hint_en) {
      row.title = d.hint_en && S.lang !== 'zh' ? d.hint_en : d.hint;
      row.__hint = [d.hint, d.hint_en];
    }
    derivedNodes.push({ d, value, row });
    if (anchor) anchor.derived.push(row);
    return row;
  }

  function fillDerived() {
    const vals = (S.result && S.result.derived) || {};
    for (const { d, value, row } of derivedNodes) {
      value.textContent = vals[d.key] !== undefined ? vals[d.key] : '—';
      if (row.__hint) row.title = pick(row.__hint[0], row.__hint[1]).filter(Boolean).join('\n');
    }
  }

  function getValue(key) {
    const f = S.fields.get(key);
    return f ? f.input.value : '';
  }

  // Form values in the order of the groups: every field, as its display text.
  function collectValues() {
    const out = {};
    for (const [key, f] of S.fields) out[key] = f.input.value;
    return out;
  }

  function applyValues(values, keepKeys) {
    for (const [key, f] of S.fields) {
      if (keepKeys && keepKeys.includes(key) && !(key in values)) continue;
      let v = values[key];
      if (f.def.kind === 'choice') {
        if (v === undefined || v === null || v === '') v = defaultChoice(key, f);
        setSelectValue(f.input, v);
      } else {
        f.input.value = v === undefined || v === null ? '' : String(v);
      }
    }
    clearInvalid();
    updateRules();
    updateNotes();
    syncToolbar();
    updatePresetBar();
  }

  function defaultChoice(key, f) {
    if (key === 'ui_lang2') {
      const en = [...f.input.options].find((o) => /\(en\)$/.test(o.value));
      if (en) return en.value;
    }
    return f.input.options.length ? f.input.options[0].value : '';
  }

  // A rule shows its field while the driver holds one of the listed values, and the
  // driver is itself shown: a field hanging off a hidden choice is hidden too.
  function isShown(key, memo, depth) {
    if (memo.has(key)) return memo.get(key);
    const rules = S.rulesByKey.get(key);
    let shown = true;
    if (rules && (depth || 0) < 8) {
      for (const r of rules) {
        const v = getValue(r.driver);
        if (!r.values.includes(v) || !isShown(r.driver, memo, (depth || 0) + 1)) shown = false;
      }
    }
    memo.set(key, shown);
    return shown;
  }

  function updateRules() {
    const memo = new Map();
    for (const [key, f] of S.fields) {
      const shown = isShown(key, memo);
      f.row.classList.toggle('ruled-out', !shown);
      f.row.hidden = !shown || f.row.classList.contains('filtered-out');
      for (const d of f.derived) d.hidden = f.row.hidden;
    }
    for (const g of S.groups) {
      let n = 0;
      for (const fd of g.def.fields) if (!S.fields.get(fd.key).row.classList.contains('ruled-out')) n++;
      g.count.textContent = String(n);
      g.navCount.textContent = String(n);
    }
  }

  function updateNotes() {
    const sc = S.schema;
    for (const [key, f] of S.fields) {
      if (!f.note) continue;
      const v = f.input.value;
      const zh = sc.notes && sc.notes[key] ? sc.notes[key][v] || '' : '';
      const en = sc.notesEn && sc.notesEn[key] ? sc.notesEn[key][v] || '' : '';
      if (!zh && !en) {
        f.note.hidden = true;
        f.note.textContent = '';
        registry.delete(f.note);
      } else {
        f.note.hidden = false;
        bi(f.note, zh, en);
      }
    }
  }

  function jumpToGroup(gi) {
    const g = S.groups[gi];
    if (!g) return;
    g.details.open = true;
    g.details.scrollIntoView({ block: 'start', behavior: 'auto' });
    const first = g.details.querySelector('.field:not([hidden]) .ctl');
    if (first) first.focus({ preventScroll: true });
  }

  function observeGroups() {
    if (!('IntersectionObserver' in window)) return;
    const scroller = $('paramForm');
    const visible = new Map();
    const io = new IntersectionObserver((entries) => {
      for (const e of entries) visible.set(e.target.id, e.isIntersecting ? e.intersectionRect.height : 0);
      let best = null;
      let bestH = 0;
      for (const g of S.groups) {
        const h = visible.get(g.details.id) || 0;
        if (h > bestH) {
          best = g;
          bestH = h;
        }
      }
      for (const g of S.groups) g.navBtn.classList.toggle('active', g === best);
    }, { root: scroller, threshold: [0, 0.1, 0.25, 0.5, 0.75, 1] });
    for (const g of S.groups) io.observe(g.details);
  }

  function applyFilter(q) {
    q = q.trim().toLowerCase();
    for (const [key, f] of S.fields) {
      const hit = !q || key.includes(q) || f.def.label.toLowerCase().includes(q) ||
        (f.def.label_en || '').toLowerCase().includes(q) || f.row.querySelector('.flabel').textContent.toLowerCase().includes(q);
      f.row.classList.toggle('filtered-out', !hit);
    }
    updateRules();
    for (const g of S.groups) {
      const any = g.def.fields.some((fd) => !S.fields.get(fd.key).row.hidden);
      g.details.hidden = Boolean(q) && !any;
      g.navBtn.hidden = g.details.hidden;
      if (q && any) g.details.open = true;
    }
    $('paramForm').classList.toggle('filtering', Boolean(q));
  }

  // ---------------------------------------------------------------- change handling

  function onFieldInput(e) {
    const row = e.target.closest('.field');
    if (!row) return;
    if (row.dataset.key === S.invalidKey) clearInvalid();
    if (e.target.tagName !== 'SELECT') changed();
  }

  function onFieldChange(e) {
    const row = e.target.closest('.field');
    if (!row) return;
    const key = row.dataset.key;
    if (key === S.invalidKey) clearInvalid();
    if (e.target.tagName === 'SELECT') {
      if (S.dependents.has(key)) updateRules();
      updateNotes();
      changed();
      if (key === 'scenario') loadPreset(e.target.value, true);
      if (key === 'wacc_country') refreshOptions(e.target.value);
      if (key === 'display_ccy' || LANG_KEYS.includes(key)) {
        syncToolbar();
        if (LANG_KEYS.includes(key)) languagesChanged();
        else if (S.result) compute({ queue: true });
      }
    }
  }

  function changed() {
    if (!S.ready) return;
    scheduleAutosave();
    if (S.result && !S.stale) {
      S.stale = true;
      const note = $('staleNote');
      note.hidden = false;
      biUI(note, 'stale');
    }
  }

  async function languagesChanged() {
    S.lang = langCode(getValue('ui_lang'), false);
    S.lang2 = langCode(getValue('ui_lang2'), true);
    await Promise.all([loadPack(S.lang), loadPack(S.lang2)]);
    relabel();
    renderResult();
    if (S.result) compute({ queue: true });
  }

  async function refreshOptions(country) {
    try {
      const r = await call('field_options', { country });
      if (!r || !r.ok || !r.options) return;
      S.options = r.options;
      for (const key of WACC_SELECTS) {
        if (key === 'wacc_country') continue;
        const f = S.fields.get(key);
        if (!f) continue;
        const keep = f.input.value;
        const opts = choiceOptions(key);
        fillSelect(f.input, opts, opts.some((o) => o.v === keep) ? keep : (opts[0] ? opts[0].v : keep));
      }
      updateRules();
      updateNotes();
      if (S.ready) scheduleAutosave();
    } catch (e) {
      showError(e.message);
    }
  }

  // ---------------------------------------------------------------- toolbar

  function syncToolbar() {
    for (const [id, key] of [['tbCcy', 'display_ccy'], ['tbLang', 'ui_lang'], ['tbLang2', 'ui_lang2']]) {
      const f = S.fields.get(key);
      const tb = $(id);
      if (!f || !tb) continue;
      if (tb.options.length !== f.input.options.length) {
        tb.textContent = '';
        for (const o of f.input.options) tb.appendChild(el('option', { value: o.value }, o.textContent));
      }
      tb.value = f.input.value;
    }
  }

  function buildToolbar() {
    for (const [id, key, tip] of [['tbCcy', 'display_ccy', 'ccy'], ['tbLang', 'ui_lang', 'lang1'], ['tbLang2', 'ui_lang2', 'lang2']]) {
      const tb = $(id);
      attrUI(tb, 'aria-label', tip);
      tb.addEventListener('change', () => {
        const f = S.fields.get(key);
        if (!f) return;
        f.input.value = tb.value;
        f.input.dispatchEvent(new Event('change', { bubbles: true }));
      });
    }
    for (const node of document.querySelectorAll('[data-t]')) biUI(node, node.dataset.t);
    for (const node of document.querySelectorAll('[data-tip]')) attrUI(node, 'aria-label', node.dataset.tip);
    attrUI($('fieldFilter'), 'placeholder', 'filterPh');
    attrUI($('fieldFilter'), 'aria-label', 'filter');
    attrUI($('presetBar'), 'aria-label', 'presets');

    const bar = $('presetBar');
    const sc = S.schema;
    (sc.scenarios || []).forEach((name, i) => {
      const b = el('button', { type: 'button', class: 'btn seg', 'data-preset': name });
      bi(b, name, (sc.scenariosEn || [])[i] || '');
      b.addEventListener('click', () => loadPreset(name, false));
      bar.appendChild(b);
    });

    $('computeBtn').addEventListener('click', () => compute());
    $('fieldFilter').addEventListener('input', (e) => applyFilter(e.target.value));
    $('expandAll').addEventListener('click', () => S.groups.forEach((g) => { g.details.open = true; }));
    $('collapseAll').addEventListener('click', () => S.groups.forEach((g) => { g.details.open = false; }));
    $('resetDefaults').addEventListener('click', resetDefaults);
    $('toggleForm').addEventListener('click', () => {
      const hidden = document.body.classList.toggle('form-hidden');
      $('toggleForm').setAttribute('aria-expanded', String(!hidden));
      $('toggleForm').textContent = hidden ? '⇥' : '⇤';
    });
    $('errorClose').addEventListener('click', clearError);
    $('errorJump').addEventListener('click', () => { if (S.invalidKey) focusField(S.invalidKey); });

    document.addEventListener('keydown', (e) => {
      if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
        e.preventDefault();
        compute();
      } else if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
        e.preventDefault();
        $('fieldFilter').focus();
        $('fieldFilter').select();
      } else if (e.key === 'Escape' && document.activeElement === $('fieldFilter') && $('fieldFilter').value) {
        $('fieldFilter').value = '';
        applyFilter('');
      }
    });
    $('groupNav').addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      const items = [...$('groupNav').querySelectorAll('.nav-item:not([hidden])')];
      const i = items.indexOf(document.activeElement);
      if (i < 0) return;
      e.preventDefault();
      items[(i + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length].focus();
    });
  }

  function updatePresetBar() {
    const v = getValue('scenario');
    S.prevScenario = v;
    for (const b of $('presetBar').querySelectorAll('[data-preset]')) {
      const on = b.dataset.preset === v;
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', String(on));
    }
  }

  const UI_KEYS = ['display_ccy', 'ui_lang', 'ui_lang2'];
  async function loadPreset(name, fromSelect) {
    const before = collectValues();
    // The select has already moved; undo goes back to the scenario shown before.
    if (fromSelect && S.prevScenario !== undefined) before.scenario = S.prevScenario;
    try {
      const r = await call('preset', { name });
      if (!r || !r.ok) {
        showError((r && r.error) || uiText('failed'));
        if (fromSelect) applyValues(before);
        return;
      }
      applyValues(r.values || {}, UI_KEYS);
      if (!('scenario' in (r.values || {}))) setSelectValue(S.fields.get('scenario').input, name);
      updatePresetBar();
      afterBulkChange(before);
      const [p] = pick(name, (S.schema.scenariosEn || [])[(S.schema.scenarios || []).indexOf(name)] || '');
      toast(`${uiPrimary('presetLoaded')}：${p}`, () => { applyValues(before); afterBulkChange(null); });
    } catch (e) {
      showError(e.message);
      if (fromSelect) applyValues(before);
    }
  }

  async function resetDefaults() {
    const before = collectValues();
    try {
      const r = await call('defaults');
      if (!r || !r.ok) return showError((r && r.error) || uiText('failed'));
      applyValues(r.values || {}, UI_KEYS);
      afterBulkChange(before);
      toast(uiPrimary('defaultsLoaded'), () => { applyValues(before); afterBulkChange(null); });
    } catch (e) {
      showError(e.message);
    }
  }

  function afterBulkChange(before) {
    const country = getValue('wacc_country');
    if (!before || before.wacc_country !== country) refreshOptions(country);
    changed();
  }

  // ---------------------------------------------------------------- autosave

  let saveTimer = null;
  let savePending = false;
  function scheduleAutosave() {
    savePending = true;
    clearTimeout(saveTimer);
    saveTimer = setTimeout(() => flushAutosave(false), 700);
  }
  async function flushAutosave(closing) {
    if (!S.ready) return;
    if (!savePending && !closing) return;
    clearTimeout(saveTimer);
    savePending = false;
    const values = collectValues();
    try {
      const r = await call('autosave', { values }, { keepalive: closing });
      const box = $('saveState');
      if (r && r.ok) {
        box.classList.remove('bad');
        box.textContent = `${uiPrimary('autosaved')} ${new Date().toLocaleTimeString('en-GB')}`;
      } else {
        box.classList.add('bad');
        box.textContent = `${uiPrimary('autosaveFailed')}：${(r && r.error) || ''}`;
        savePending = true;
      }
    } catch (e) {
      $('saveState').classList.add('bad');
      $('saveState').textContent = `${uiPrimary('autosaveFailed')}：${e.message}`;
      savePending = true;
    }
  }
  function autosaveNow() {
    return flushAutosave(true);
  }

  // ---------------------------------------------------------------- busy, errors, toast

  function setBusy(on) {
    S.busy = on;
    document.body.classList.toggle('busy', on);
    const btn = $('computeBtn');
    btn.disabled = on;
    btn.setAttribute('aria-busy', String(on));
    $('views').setAttribute('aria-busy', String(on));
    const lbl = btn.querySelector('.lbl');
    biUI(lbl, on ? 'computing' : 'compute');
  }

  function showError(text) {
    const box = $('errorBox');
    $('errorText').textContent = String(text || uiText('failed'));
    box.hidden = false;
    const key = fieldOfError(String(text || ''));
    clearInvalid();
    const jump = $('errorJump');
    if (key) {
      markInvalid(key);
      const [p] = pick(S.fields.get(key).def.label, S.fields.get(key).def.label_en);
      jump.hidden = false;
      jump.textContent = `${uiPrimary('jumpTo')}：${p}`;
      focusField(key);
    } else {
      jump.hidden = true;
    }
  }
  function clearError() {
    $('errorBox').hidden = true;
    $('errorText').textContent = '';
  }

  // Decoding failures name the field's label between 「」.
  function fieldOfError(text) {
    const m = /「([^」]+)」/.exec(text);
    if (m) {
      for (const [label, key] of S.labelIndex) if (label === m[1]) return key;
    }
    return null;
  }
  function markInvalid(key) {
    const f = S.fields.get(key);
    if (!f) return;
    S.invalidKey = key;
    f.row.classList.add('invalid');
    f.input.setAttribute('aria-invalid', 'true');
    f.input.setAttribute('aria-errormessage', 'errorText');
  }
  function clearInvalid() {
    if (!S.invalidKey) return;
    const f = S.fields.get(S.invalidKey);
    if (f) {
      f.row.classList.remove('invalid');
      f.input.removeAttribute('aria-invalid');
      f.input.removeAttribute('aria-errormessage');
    }
    S.invalidKey = null;
    $('errorJump').hidden = true;
  }
  function focusField(key) {
    const f = S.fields.get(key);
    if (!f) return;
    if (f.row.classList.contains('filtered-out')) {
      $('fieldFilter').value = '';
      applyFilter('');
    }
    if (document.body.classList.contains('form-hidden')) $('toggleForm').click();
    f.group.details.open = true;
    f.row.hidden = false;
    f.row.scrollIntoView({ block: 'center', behavior: 'auto' });
    f.input.focus({ preventScroll: true });
  }

  let toastTimer = null;
  function toast(text, undo) {
    const box = $('toast');
    box.textContent = '';
    box.appendChild(el('span', {}, text));
    if (undo) {
      const b = el('button', { type: 'button', class: 'btn small' }, uiPrimary('undo'));
      b.addEventListener('click', () => {
        box.hidden = true;
        undo();
      });
      box.appendChild(b);
    }
    box.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { box.hidden = true; }, undo ? 8000 : 3500);
  }

  function status(text) {
    $('statusText').textContent = text;
  }

  // ---------------------------------------------------------------- compute

  // A second request while one runs is dropped; only a change of currency or language
  // (which needs fresh units) waits for the running one and then computes again.
  async function compute(opts) {
    if (!S.ready) return;
    if (S.busy) {
      if (opts && opts.queue) S.queued = true;
      return;
    }
    setBusy(true);
    clearError();
    const raw = collectValues();
    try {
      const r = await call('compute', { raw });
      if (!r || !r.ok) {
        showError((r && r.error) || uiText('failed'));
        return;
      }
      clearInvalid();
      S.result = r;
      S.market = r.waccLive || S.market;
      S.stale = false;
      $('staleNote').hidden = true;
      renderResult();
      renderUnits();
      fillDerived();
      status(`${uiPrimary('computedIn')} · ${fmtFixed(r.elapsed, 3)} ${uiPrimary('seconds')} · ${new Date().toLocaleTimeString('en-GB')}`);
    } catch (e) {
      showError(e.message);
    } finally {
      setBusy(false);
      if (S.queued) {
        S.queued = false;
        setTimeout(() => compute(), 0);
      }
    }
  }

  // ---------------------------------------------------------------- result views

  const VIEWS = [
    ['overview', 'overview'], ['tables', 'tables'], ['derived', 'derived'], ['wacc', 'wacc'],
    ['scenarios', 'scenariosView'], ['sensitivity', 'sensitivityView'],
  ];
  const viewHooks = {};

  function buildViewTabs() {
    const bar = $('viewTabs');
    attrUI(bar, 'aria-label', 'resultViews');
    VIEWS.forEach(([id, key]) => {
      const b = el('button', { type: 'button', role: 'tab', id: 'tab-' + id, 'aria-controls': 'view-' + id, class: 'vtab', 'data-view': id });
      biUI(b, key);
      b.addEventListener('click', () => showView(id));
      bar.appendChild(b);
      $('view-' + id).setAttribute('aria-labelledby', 'tab-' + id);
    });
    bar.addEventListener('keydown', (e) => arrowTabs(e, bar, '.vtab'));
    showView('overview');
  }

  function arrowTabs(e, bar, sel) {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft' && e.key !== 'Home' && e.key !== 'End') return;
    const tabs = [...bar.querySelectorAll(sel)];
    const i = tabs.indexOf(document.activeElement);
    if (i < 0) return;
    e.preventDefault();
    let j = i;
    if (e.key === 'ArrowRight') j = (i + 1) % tabs.length;
    else if (e.key === 'ArrowLeft') j = (i + tabs.length - 1) % tabs.length;
    else if (e.key === 'Home') j = 0;
    else j = tabs.length - 1;
    tabs[j].focus();
    tabs[j].click();
  }

  function showView(id) {
    S.view = id;
    for (const [v] of VIEWS) {
      const on = v === id;
      $('view-' + v).hidden = !on;
      const tab = $('tab-' + v);
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
      tab.classList.toggle('on', on);
    }
    if (viewHooks[id]) viewHooks[id]();
  }

  function renderResult() {
    renderOverview();
    renderTables();
    renderDerivedView();
    renderWacc();
    fillDerived();
    if (viewHooks.relabel) viewHooks.relabel();
  }

  function panel(titleKey, ...children) {
    const box = el('section', { class: 'panel' });
    if (titleKey) {
      const h = el('h2', { class: 'panel-title' });
      if (Array.isArray(titleKey)) bi(h, titleKey[0], titleKey[1]);
      else biUI(h, titleKey);
      box.appendChild(h);
    }
    for (const c of children) if (c) box.appendChild(c);
    return box;
  }

  function emptyNote() {
    return biUI(el('p', { class: 'empty-state' }), 'noResult');
  }

  function renderOverview() {
    const view = $('view-overview');
    view.textContent = '';
    const r = S.result;
    if (!r) {
      view.appendChild(emptyNote());
      return;
    }
    view.appendChild(summaryStrip(r));
    view.appendChild(cardsPanel(r));
    const charts = el('div', { class: 'chart-row' + (chartLayout().two ? ' two' : '') });
    charts.appendChild(cumChart(r));
    charts.appendChild(revChart(r));
    view.appendChild(charts);
    view.appendChild(firstYearPanel(r));
  }

  function summaryStrip(r) {
    const s = r.summary || {};
    const ccy = r.ccy || {};
    const moneyUnit = pick(ccy.unit || '万元', ccy.unit_en || '10K CNY');
    const strip = el('div', { class: 'summary', role: 'group' });
    attrUI(strip, 'aria-label', 'summary');
    const item = (key, value, unit) => {
      const box = el('div', { class: 'sum-item' });
      box.appendChild(biUI(el('span', { class: 'sum-label' }), key));
      box.appendChild(el('span', { class: 'sum-value' }, value, unit ? el('span', { class: 'sum-unit' }, unit) : null));
      strip.appendChild(box);
    };
    const yr = uiPrimary('years');
    item('construct', String(s.construct ?? '—'), yr);
    item('operate', String(s.operate ?? '—'), yr);
    item('investment', fmtFixed(s.investment, 1), moneyUnit[0]);
    item('equity', fmtFixed(s.equity, 1), moneyUnit[0]);
    item('debt', fmtFixed(s.debt, 1), moneyUnit[0]);
    item('discount', fmtPct(s.wacc, 2));
    item('genType', uiPrimary(s.genType === 'wind' ? 'genWind' : 'genPv'));
    return strip;
  }

  function cardsPanel(r) {
    const cats = [];
    const byCat = new Map();
    for (const c of r.cards || []) {
      if (!byCat.has(c.cat)) {
        byCat.set(c.cat, []);
        cats.push(c);
      }
      byCat.get(c.cat).push(c);
    }
    const wrap = el('div', { class: 'card-groups' });
    for (const head of cats) {
      const g = el('section', { class: 'card-group', 'data-cat': head.cat });
      g.appendChild(bi(el('h3', { class: 'cat-title' }), head.cat, head.cat_en));
      const grid = el('div', { class: 'cards' });
      for (const c of byCat.get(head.cat)) {
        const card = el('div', { class: 'card', 'data-card': c.key });
        card.appendChild(bi(el('div', { class: 'card-label' }), c.label, c.label_en));
        const neg = /^-/.test(c.text || '');
        const val = el('div', { class: 'card-value' + (neg ? ' neg' : '') });
        val.appendChild(el('span', { class: 'card-text' }, c.text));
        let unit = c.unit || '';
        let unit2 = '';
        if (S.lang2 === 'en' && S.lang !== 'en' && c.unit_en && c.unit_en !== unit) unit2 = c.unit_en;
        if (unit) val.appendChild(el('span', { class: 'card-unit' }, unit, unit2 ? el('span', { class: 's' }, unit2) : null));
        card.appendChild(val);
        if (c.key === 'project_irr') {
          const spread = irrSpread(c.text, r.summary && r.summary.wacc);
          if (spread) card.appendChild(spread);
        }
        grid.appendChild(card);
      }
      g.appendChild(grid);
      wrap.appendChild(g);
    }
    return wrap;
  }

  // How far the project IRR clears the discount rate, in percentage points.
  function irrSpread(text, wacc) {
    const irr = parseFloat(String(text || '').replace(/[,%]/g, ''));
    if (!Number.isFinite(irr) || !Number.isFinite(wacc)) return null;
    const pp = irr - wacc * 100;
    const sign = pp > 0 ? '+' : pp < 0 ? '−' : '±';
    return el('div', { class: 'card-note ' + (pp >= 0 ? 'pos' : 'neg') },
      `${uiPrimary('vsWacc')} ${sign}${fmtFixed(Math.abs(pp), 2)} pp`);
  }

  function tableText(holder) {
    const lines = [];
    for (const table of holder.querySelectorAll('table')) {
      const title = table.closest('.report') && table.closest('.report').querySelector('.report-title');
      if (title) lines.push(title.textContent.trim());
      for (const tr of table.querySelectorAll('tr')) {
        const cells = [];
        for (const cell of tr.children) {
          const parts = [...cell.childNodes].map((n) => n.textContent.trim()).filter(Boolean);
          cells.push(parts.join(' ').replace(/\t|\n/g, ' '));
          for (let k = 1; k < (cell.colSpan || 1); k++) cells.push('');
        }
        lines.push(cells.join('\t'));
      }
      lines.push('');
    }
    return lines.join('\n');
  }

  async function copyText(text) {
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) {
        await navigator.clipboard.writeText(text);
        return true;
      }
    } catch (e) {
      // fall back to the selection below
    }
    const area = el('textarea', { class: 'sr-only', 'aria-hidden': 'true' });
    area.value = text;
    document.body.appendChild(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch (e) {
      ok = false;
    }
    area.remove();
    return ok;
  }

  function legend(items) {
    const box = el('div', { class: 'legend' });
    for (const [cls, key] of items) box.appendChild(el('span', { class: 'lg ' + cls }, el('i'), biUI(el('span'), key, 'opt')));
    return box;
  }

  function chartHead(titleKey, items) {
    const head = el('div', { class: 'chart-head' });
    head.appendChild(biUI(el('h3', { class: 'chart-title' }), titleKey, 'opt'));
    head.appendChild(legend(items));
    head.appendChild(el('span', { class: 'chart-unit' }, uiText('unitWanCny')));
    return head;
  }

  // Charts are drawn at the size they are shown, so that their texts stay legible.
  function chartLayout() {
    const w = Math.max(400, ($('views').clientWidth || 900) - 20);
    const two = w >= 820;
    return { two, width: Math.floor(two ? (w - 10) / 2 - 22 : w - 22) };
  }

  function cumChart(r) {
    const c = r.chart || {};
    const box = panel(null);
    box.classList.add('chart-panel');
    box.appendChild(chartHead('chartCum', [['s-project', 'cumProject'], ['s-equity', 'cumEquity']]));
    box.appendChild(Charts.lineChart({
      x: c.yr || [], xName: uiPrimary('projectYear'), shade: c.t || 0, width: chartLayout().width, height: 230,
      label: uiText('chartCum'), crossLabel: uiPrimary('turnsPositive'),
      series: [
        { name: uiPrimary('cumProject'), values: c.cum_p || [], cls: 's-project' },
        { name: uiPrimary('cumEquity'), values: c.cum_e || [], cls: 's-equity' },
      ],
    }));
    return box;
  }

  function revChart(r) {
    const c = r.chart || {};
    const box = panel(null);
    box.classList.add('chart-panel');
    box.appendChild(chartHead('chartRevOpex', [['s-revenue', 'revenue'], ['s-opex', 'opex']]));
    box.appendChild(Charts.barChart({
      x: c.yr || [], xName: uiPrimary('projectYear'), label: uiText('chartRevOpex'), width: chartLayout().width, height: 230,
      series: [
        { name: uiPrimary('revenue'), values: c.revenue || [], cls: 's-revenue' },
        { name: uiPrimary('opex'), values: c.opex || [], cls: 's-opex' },
      ],
    }));
    return box;
  }

  function firstYearPanel(r) {
    const rows = r.firstYear || [];
    const table = el('table', { class: 'grid compact kv' });
    const head = el('tr');
    for (const k of ['item', 'value', 'unit']) head.appendChild(biUI(el('th', { scope: 'col', class: k === 'value' ? 'num' : '' }), k));
    table.appendChild(el('thead', {}, head));
    const body = el('tbody');
    for (const row of rows) {
      body.appendChild(el('tr', {},
        bi(el('th', { scope: 'row' }), row.label, row.label_en),
        el('td', { class: 'num' + (row.value < 0 ? ' neg' : '') }, fmtFixed(row.value, 1)),
        el('td', { class: 'unit-cell' }, uiText('unitWanCny'))));
    }
    table.appendChild(body);
    const p = panel('firstYear', table);
    p.classList.add('first-year');
    return p;
  }

  function tableNames() {
    return (S.schema.tables || []).map((t) => [t.name, t.name_en]);
  }

  function renderTables() {
    const view = $('view-tables');
    view.textContent = '';
    const r = S.result;
    if (!r) {
      view.appendChild(emptyNote());
      return;
    }
    const names = tableNames().filter(([n]) => r.tables && r.tables[n]);
    for (const n of Object.keys(r.tables || {})) if (!names.some(([m]) => m === n)) names.push([n, r.tables[n].name_en || '']);
    if (!S.tableSel || !names.some(([n]) => n === S.tableSel)) S.tableSel = names.length ? names[0][0] : null;
    const bar = el('div', { class: 'table-tabs', role: 'tablist' });
    attrUI(bar, 'aria-label', 'tableTabs');
    const holder = el('div', { class: 'table-holder', role: 'tabpanel', id: 'tablePanel' });
    names.forEach(([n, en], i) => {
      const b = el('button', { type: 'button', role: 'tab', class: 'ttab', id: 'tt-' + i, 'aria-controls': 'tablePanel', 'data-table': n });
      bi(b, n, en || (r.tables[n] && r.tables[n].name_en) || '');
      b.addEventListener('click', () => {
        S.tableSel = n;
        for (const o of bar.children) {
          const on = o.dataset.table === n;
          o.setAttribute('aria-selected', String(on));
          o.tabIndex = on ? 0 : -1;
          o.classList.toggle('on', on);
        }
        holder.textContent = '';
        holder.setAttribute('aria-labelledby', b.id);
        if (r.tables[n].type === 'series') holder.appendChild(seriesCaption(r));
        holder.appendChild(Reports.render(r.tables[n], reportCtx, n));
      });
      bar.appendChild(b);
    });
    bar.addEventListener('keydown', (e) => arrowTabs(e, bar, '.ttab'));
    const copy = el('button', { type: 'button', class: 'btn small copy-table', id: 'copyTable' });
    biUI(copy, 'copyTable', 'opt');
    copy.addEventListener('click', async () => {
      const ok = await copyText(tableText(holder));
      toast(uiPrimary(ok ? 'copied' : 'copyFailed'));
    });
    view.append(el('div', { class: 'table-head' }, bar, copy), holder);
    const sel = [...bar.children].find((b) => b.dataset.table === S.tableSel);
    if (sel) sel.click();
  }

  const reportCtx = { bi: (node, zh, en) => bi(node, zh, en) };

  // The annual tables carry no unit of their own: amounts are in the display currency.
  function seriesCaption(r) {
    const ccy = r.ccy || {};
    const zh = `金额单位：${ccy.unit || '万元'}；电量、小时、比率列除外`;
    const en = `Amounts in ${ccy.unit_en || '10K CNY'}; energy, hour and ratio columns excepted`;
    return bi(el('p', { class: 'table-caption' }), zh, en);
  }

  function renderDerivedView() {
    const view = $('view-derived');
    view.textContent = '';
    const r = S.result;
    if (!r) {
      view.appendChild(emptyNote());
      return;
    }
    const vals = r.derived || {};
    const grid = el('div', { class: 'derived-grid' });
    const groupsByTitle = new Map((S.schema.groups || []).map((g) => [g.title, g.title_en]));
    for (const [title, rows] of Object.entries(S.schema.derivedFields || {})) {
      const table = el('table', { class: 'grid compact kv derived-table' });
      const body = el('tbody');
      for (const d of rows) {
        const tr = el('tr', {},
          bi(el('th', { scope: 'row' }), d.label, d.label_en),
          el('td', { class: 'num' }, vals[d.key] !== undefined ? vals[d.key] : '—'),
          unitNode(el('td', { class: 'unit-cell' }), d.unit, d.unit_en, 'result'));
        if (d.hint || d.hint_en) {
          const [p, s] = pick(d.hint, d.hint_en);
          tr.title = s ? `${p}\n${s}` : p;
        }
        body.appendChild(tr);
      }
      table.appendChild(body);
      grid.appendChild(panel([title, groupsByTitle.get(title) || ''], table));
    }
    view.appendChild(grid);
  }

  function sourceBadge(src) {
    const key = src === 'live' ? 'srcLive' : src === 'cache' ? 'srcCache' : 'srcFallback';
    return el('span', { class: 'badge src-' + (src || 'fallback') }, `${src || 'fallback'} · ${uiPrimary(key)}`);
  }

  function kvTable(rows) {
    const table = el('table', { class: 'grid compact kv' });
    const body = el('tbody');
    for (const [key, value, cls] of rows) {
      const th = Array.isArray(key) ? bi(el('th', { scope: 'row' }), key[0], key[1]) : biUI(el('th', { scope: 'row' }), key);
      const td = el('td', { class: cls || 'num' });
      if (value instanceof Node) td.appendChild(value);
      else td.textContent = value;
      body.appendChild(el('tr', {}, th, td));
    }
    table.appendChild(body);
    return table;
  }

  function renderWacc() {
    const view = $('view-wacc');
    view.textContent = '';
    const r = S.result;
    const grid = el('div', { class: 'wacc-grid' });
    if (r && r.waccInfo) {
      const w = r.waccInfo;
      grid.appendChild(panel('waccInputs', kvTable([
        ['country', w.country || '—', 'txt'],
        ['sector', w.sector || '—', 'txt'],
        ['waccCcy', w.ccy || '—', 'txt'],
        ['betaU', fmtFixed(w.betaU, 4)],
        ['erp', fmtPct(w.erp, 2)],
        ['crp', fmtPct(w.crp, 2)],
        ['rf', fmtPct(w.rf, 3)],
        ['cds', fmtPct(w.cds, 2)],
        ['creditSpread', fmtPct(w.creditSpread, 2)],
        ['rd', fmtPct(w.rd, 3)],
        ['discount', el('strong', {}, fmtPct(w.wacc, 3))],
      ])));
    }
    grid.appendChild(marketPanel(S.market || (r && r.waccLive)));
    view.appendChild(grid);
    if (!r) view.insertBefore(emptyNote(), grid);
  }

  function marketPanel(m) {
    const box = panel('marketData');
    box.classList.add('market');
    if (m) {
      const src = m.sources || {};
      box.appendChild(kvTable([
        ['source', sourceBadge(m.source), 'txt'],
        ['asof', m.asof || '—', 'txt'],
        ['fetchedAt', m.fetched_at || '—', 'txt'],
        [['美国 10 年期国债收益率', 'US 10Y Treasury'], fmtPct(m.rf_usd, 3)],
        [['中国 10 年期国债收益率', 'China 10Y'], fmtPct(m.rf_cny, 3)],
        ['erp', fmtPct(m.erp, 2)],
        ['providers', [src.rf, src.country, src.beta].filter(Boolean).join(' · ') || '—', 'txt'],
      ]));
      if (m.error) box.appendChild(el('p', { class: 'inline-error' }, `${uiPrimary('marketError')}：${m.error}`));
    }
    if (viewHooks.marketTools) box.appendChild(viewHooks.marketTools());
    return box;
  }

  // ---------------------------------------------------------------- start

  async function start() {
    let sc;
    try {
      sc = await call('schema');
    } catch (e) {
      $('errorText').textContent = `${uiText('startFailed')}：${e.message}`;
      $('errorBox').hidden = false;
      const retry = $('errorJump');
      retry.hidden = false;
      retry.textContent = uiText('retry');
      retry.addEventListener('click', () => window.location.reload(), { once: true });
      return;
    }
    S.schema = sc;
    S.options = sc.fieldOptions || {};
    document.title = sc.appName || document.title;
    $('appName').textContent = sc.appName || '';
    $('buildStamp').textContent = sc.buildStamp ? `build ${sc.buildStamp}` : '';
    buildForm();
    buildToolbar();
    buildViewTabs();

    let values = sc.defaults || {};
    let restored = false;
    try {
      const last = await call('last_session');
      if (last && last.ok && last.values && Object.keys(last.values).length) {
        values = Object.assign({}, sc.defaults || {}, last.values);
        restored = true;
      }
    } catch (e) {
      restored = false;
    }
    applyValues(values);
    const defCountry = (sc.defaults || {}).wacc_country;
    if (getValue('wacc_country') && getValue('wacc_country') !== defCountry) await refreshOptions(getValue('wacc_country'));
    S.lang = langCode(getValue('ui_lang'), false);
    S.lang2 = langCode(getValue('ui_lang2'), true);
    await Promise.all([loadPack(S.lang), loadPack(S.lang2)]);
    relabel();
    renderResult();
    S.ready = true;
    status(uiText(restored ? 'restored' : 'defaultsLoaded'));
    document.body.classList.add('ready');
    if (window.TarvoExtras) window.TarvoExtras.init(api);
  }

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => { if (S.result) renderOverview(); }, 150);
  });

  // Closing: the desktop window runs beforeunload before it goes, a browser tab
  // pagehide; whichever comes first sends the inputs, the other is skipped.
  let closingSaved = 0;
  const closingSave = () => {
    if (Date.now() - closingSaved < 1000) return;
    closingSaved = Date.now();
    autosaveNow();
  };
  window.addEventListener('beforeunload', closingSave);
  window.addEventListener('pagehide', closingSave);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') autosaveNow();
  });

  // What the second set of workflows (comparisons, files, export) builds on.
  const api = {
    el, bi, biUI, attrUI, pick, ui, uiText, uiPrimary, UI, S, call, panel, kvTable, emptyNote,
    fmtFixed, fmtPct, collectValues, applyValues, afterBulkChange, showError, clearError, toast, status,
    setBusy, autosaveNow, viewHooks, renderWacc, getValue, arrowTabs, unitPair, tableNames, showView,
    compute, refreshOptions, langCode, Charts, setSelectValue,
  };
  window.TarvoApp = api;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
