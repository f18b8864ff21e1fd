// The page's common ground: element helpers, number texts, the page's own texts in
// Chinese and English, the shared state, the language rules (primary, secondary,
// packs, fall-back to Chinese with English) and the unit wording.
(function () {
  'use strict';

  // Calls that leave alone what a compute answers; any other may change the market
  // data a run is made on, and counts as a move when sent and when answered (a reply
  // made ahead of it is not drawn).
  const STILL_CALLS = new Set(['compute', 'autosave', 'i18n', 'sensitivity', 'term_sensitivity', 'scenarios', 'import_profile', 'dispatch']);
  const moves = { count: 0 };
  const call = (name, args, opts) => {
    const reply = window.tarvo.call(name, args || {}, opts);
    if (!STILL_CALLS.has(name)) {
      const moved = () => { moves.count++; };
      moved();
      reply.then(moved, moved);
    }
    return reply;
  };

  // A run made ahead of a press: asked for once the form has settled 150 ms after an
  // edit (soon), one at a time (the newest form runs once the one on its way is in).
  // `made()` names what to run as {key, args}, or null when nothing is to be run; a
  // press takes the reply (replyFor) only for the very key it was made for, only if no
  // call since it was asked for may have moved the market data (moves), and only if
  // `good` accepts it: else it calls as it always did.
  function madeAhead({ made, run, good }) {
    const a = { key: null, moves: -1, reply: null, pending: null, again: false, timer: null };
    function start() {
      if (a.pending) {
        a.again = true;
        return;
      }
      if (!S.ready) return;
      const next = made();
      if (!next || (next.key === a.key && moves.count === a.moves)) return;
      const { key } = next;
      a.key = key;
      a.moves = moves.count;
      a.reply = null;
      a.pending = run(next.args).then((r) => {
        if (a.key === key) a.reply = r;
      }, () => {
        if (a.key === key) a.key = null;
      }).finally(() => {
        a.pending = null;
        if (a.again) {
          a.again = false;
          start();
        }
      });
    }
    function soon() {
      clearTimeout(a.timer);
      a.timer = setTimeout(start, 150);
    }
    // The good reply made for this key, awaited while on its way; else null.
    async function replyFor(key) {
      const fresh = () => a.key === key && moves.count === a.moves;
      if (!fresh()) return null;
      if (!a.reply && a.pending) await a.pending;
      return a.reply && good(a.reply) && fresh() ? a.reply : null;
    }
    return { soon, replyFor };
  }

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
    return Charts.numberFormat(d).format(Number(x));
  }
  function fmtPct(x, d) {
    if (x === null || x === undefined || !Number.isFinite(Number(x))) return '—';
    return fmtFixed(Number(x) * 100, d === undefined ? 2 : d) + '%';
  }
  // A figure the host wrote in its own number text ("5,349", "13.25%", "-0.50"), in the
  // interface language's with the same decimals; any other text as it stands. The host
  // groups every amount from 1,000, so bare digits are a year or a count ("2027").
  function localFigure(text) {
    const m = /^(-?)(\d{1,3}(?:,\d{3})*|\d+)(?:\.(\d+))?(%?)$/.exec(String(text || '').trim());
    if (!m || !/[.,%]/.test(m[0])) return text;
    const x = Number(m[1] + m[2].replace(/,/g, '') + (m[3] ? '.' + m[3] : ''));
    return fmtFixed(x, m[3] ? m[3].length : 0) + m[4];
  }

  // Counts in the language's plural forms (Intl.PluralRules): "1 год, 2 года, 25 лет".
  // A language without its own forms here, or without plural forms at all, takes the
  // one word of its pack.
  const PLURALS = {
    years: {
      en: { one: 'year', other: 'years' },
      ru: { one: 'год', few: 'года', many: 'лет', other: 'года' },
      es: { one: 'año', other: 'años' },
      ar: { zero: 'سنة', one: 'سنة', two: 'سنتان', few: 'سنوات', many: 'سنة', other: 'سنة' },
    },
  };
  const pluralRules = new Map();
  // The word for `n` shown with `d` decimals: "1 year", but "1.0 years"; in the
  // interface language, or in `lang` (null where that language has no forms here).
  function pluralWord(key, n, d, lang) {
    const code = lang || S.lang;
    const forms = PLURALS[key] && PLURALS[key][code];
    if (!forms) return lang ? null : uiPrimary(key);
    const digits = d || 0;
    const at = `${code}|${digits}`;
    if (!pluralRules.has(at)) pluralRules.set(at, new Intl.PluralRules(code, { minimumFractionDigits: digits, maximumFractionDigits: digits }));
    return forms[pluralRules.get(at).select(n)] || forms.other;
  }
  // A count with its word, shown with `d` decimals.
  function countText(key, n, d) {
    if (n === null || n === undefined || !Number.isFinite(Number(n))) return '—';
    return `${fmtFixed(n, d || 0)} ${pluralWord(key, Number(n), d)}`;
  }

  // ---------------------------------------------------------------- page texts

  // Makes `node`'s children the same as `fresh`'s, keeping every node that stays the
  // same kind in the same place: a new run of the same views changes texts and
  // attributes, and what is not replaced need not be styled, laid out and painted
  // anew. Only for content without listeners of its own (theirs would be the old
  // run's); the language bindings move over with the texts.
  function morphChildren(node, fresh) {
    const had = node.childNodes;
    const wants = fresh.childNodes;
    let same = had.length === wants.length;
    for (let i = 0; same && i < had.length; i++) same = had[i].nodeName === wants[i].nodeName;
    if (!same) {
      node.replaceChildren(...wants);
      return;
    }
    for (let i = 0; i < had.length; i++) morphNode(had[i], wants[i]);
  }
  function morphNode(node, fresh) {
    if (node.nodeType !== 1) {
      if (node.nodeValue !== fresh.nodeValue) node.nodeValue = fresh.nodeValue;
      return;
    }
    for (const a of [...node.attributes]) if (!fresh.hasAttribute(a.name)) node.removeAttribute(a.name);
    for (const a of fresh.attributes) if (node.getAttribute(a.name) !== a.value) node.setAttribute(a.name, a.value);
    for (const key of ['__bi', '__attrs', '__unit', '__unitShown']) {
      if (key in fresh) node[key] = fresh[key];
      else delete node[key];
    }
    for (const set of [registry, attrRegistry, unitRegistry]) {
      if (set.delete(fresh)) set.add(node);
      else set.delete(node);
    }
    morphChildren(node, fresh);
  }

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
    riskView: ['风险', 'Risk'],
    whatifView: ['假设分析', 'What-if'],
    resultViews: ['结果视图', 'Result views'],
    moreViews: ['更多', 'More'],
    tableTabs: ['报表列表', 'Table list'],
    mainToolbar: ['主工具栏', 'Main toolbar'],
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
    chartDscr: ['DSCR 与契约线', 'DSCR and covenant levels'],
    dscrYear: ['年度 DSCR', 'Yearly DSCR'],
    dscrTarget: ['目标 DSCR', 'Target DSCR'],
    dscrLockup: ['分红锁定 DSCR', 'Lock-up DSCR'],
    dscrDefault: ['违约 DSCR', 'Default DSCR'],
    chartDebtBal: ['长期借款余额', 'Long-term loan balance'],
    sourcesUses: ['资金来源与运用', 'Sources and uses of funds'],
    checksPass: ['全部校验通过', 'all checks pass'],
    checksFail: ['校验未通过', 'Checks failing'],
    uses: ['资金运用', 'Uses of funds'],
    sources: ['资金来源', 'Sources of funds'],
    suStation: ['电站 EPC', 'Station EPC'],
    suStorage: ['储能 EPC', 'Storage EPC'],
    suPredev: ['前期开发费', 'Pre-development costs'],
    suIdc: ['建设期利息', 'Interest during construction'],
    suFees: ['建设管理费', "Owner's management fees"],
    suWc: ['流动资金', 'Working capital'],
    suOther: ['无形及递延资产', 'Intangible & deferred assets'],
    usesTotal: ['资金运用合计', 'Total uses'],
    suEquity: ['资本金', 'Equity'],
    suSenior: ['优先级贷款', 'Senior debt'],
    suWcLoan: ['流动资金借款', 'Working-capital loan'],
    sourcesTotal: ['资金来源合计', 'Total sources'],
    share: ['占比', 'Share'],
    capBinds: ['债务比例上限生效：现金流可承载更多债务，DSCR 高于目标。', 'The debt-ratio cap binds: the cash flow would carry more debt, so the DSCR is above the target.'],
    noDebt: ['现金流不足以承载任何债务：借款为 0，全部由资本金出资。', 'The cash flow carries no debt: the loan is 0 and equity funds everything.'],
    sculptDscr: ['雕塑 DSCR', 'Sculpting DSCR'],
    hpTitle: ['逐时发电曲线', 'Hourly profile'],
    hpLoad: ['载入 CSV…', 'Load CSV…'],
    hpClear: ['清除曲线', 'Clear profile'],
    hpNone: ['未载入：发电量按年发电小时数计算。', 'None loaded: energy follows the annual hours.'],
    hpYears: ['年数', 'Years'],
    hpFirstHours: ['首年小时数', 'First-year hours'],
    hpPeak: ['峰值', 'Peak'],
    hpChart: ['首年各月发电小时数', 'First-year hours by month'],
    hpMonth: ['月', 'Month'],
    hpBadLine: ['文件第 {line} 行无法读取', 'Line {line} of the file cannot be read'],
    hpBad: ['文件无法作为逐时发电曲线读取', 'The file cannot be read as an hourly profile'],
    hpFromProfile: ['由逐时发电曲线得出（首年合计）', 'From the hourly profile (first-year sum)'],
    dispatchView: ['调度', 'Dispatch'],
    dpNeed: ['调度需要逐时发电曲线：请在「装机与发电」分组中载入 CSV。', 'Dispatch needs an hourly profile: load a CSV in the Capacity & Generation group.'],
    dpYear: ['运营年', 'Operating year'],
    dpWeek: ['周', 'Week'],
    dpYearFigures: ['全年调度', 'The year’s dispatch'],
    dpRevenue: ['售电收入', 'Revenue'],
    dpCycles: ['储能循环次数', 'Storage cycles'],
    dpCurtailed: ['弃电比例', 'Curtailed share'],
    dpEnergy: ['本周电量（MWh）', 'Energy this week (MWh)'],
    dpPrice: ['本周电价（元/kWh）', 'Price this week (CNY/kWh)'],
    dpGen: ['发电', 'Generation'],
    dpExport: ['上网', 'Export'],
    dpCharge: ['充电', 'Charge'],
    dpDischarge: ['放电', 'Discharge'],
    dpSoc: ['荷电状态', 'State of charge'],
    dpPriceLine: ['电价', 'Price'],
    dpHour: ['小时', 'Hour'],
    dpLoading: ['正在计算调度…', 'Computing the dispatch…'],
  };

  // ---------------------------------------------------------------- state

  const S = {
    schema: null,
    fields: new Map(), // key -> {def, group, row, input, note, derived: []}
    groups: [], // {def, details, navBtn, count}
    rulesByKey: new Map(),
    disableByKey: new Map(),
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
    invalidKeys: new Set(),
    labelIndex: [],
  };
  const WACC_SELECTS = ['wacc_country', 'wacc_sector', 'wacc_ccy', 'rd_method'];
  // Hooks by which later scripts add to the result views.
  const viewHooks = {};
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

  // The primary and (optional) secondary text of a source text. A text a pack lacks
  // falls back to English; Traditional Chinese, and a text without English, to the
  // Chinese with the English beside it.
  function pick(zh, en) {
    zh = zh || '';
    en = en || '';
    let p = tr(zh, en, S.lang);
    let s = null;
    const l2 = S.lang2;
    if (l2 && l2 !== 'none' && l2 !== S.lang) s = tr(zh, en, l2);
    if (p === null) {
      // Outside Chinese a text the pack lacks is shown in English, never in Chinese.
      if (en && S.lang !== 'zh' && S.lang !== 'zh-TW') {
        p = en;
      } else {
        p = zh || en;
        if (s === null && en && en !== p && S.lang !== 'zh') s = en;
      }
    }
    if (s === p) s = null;
    return [p, s];
  }
  // Chinese signs read as typos between words of other scripts: the host's texts that
  // reach a non-Chinese interface as they stand (names with a rating, a table's corner)
  // take the Western ones.
  const CHINESE_SIGNS = /[\u3000（）：，；。＼]/;
  function westernSigns(text) {
    return String(text)
      .replace(/\s*（/g, ' (').replace(/）/g, ')').replace(/：/g, ': ').replace(/，/g, ', ').replace(/；/g, '; ')
      .replace(/。/g, '. ').replace(/＼/g, '\\').replace(/\u3000/g, ' ')
      .replace(/ {2,}/g, ' ').replace(/^ (?=\()/, '').trim();
  }
  // A label and what it names, with the colon of the interface's script: full width
  // in Chinese, ASCII with a space elsewhere.
  function withLabel(label, text) {
    return S.lang === 'zh' || S.lang === 'zh-TW' ? `${label}：${text}` : `${label}: ${text}`;
  }
  // A language by its own name, glossed in Chinese for a Chinese reader only:
  // "Русский 俄语 (ru)" is "Русский (ru)" in every other interface.
  function ownName(label) {
    if (S.lang === 'zh' || S.lang === 'zh-TW') return label;
    return label.replace(/^(.*\S)\s+[\u3400-\u9fff]+\s+(\([^()]*\))$/, '$1 $2');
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

  // A report text of the last compute in the interface languages, [primary,
  // secondary], from the reply's text map; null where the text is shown as written
  // (a Chinese interface, or a text the map does not hold).
  function reportPair(text) {
    const map = S.result && S.result.textMap;
    if (!map || S.lang === 'zh') return null;
    const e = map[text];
    if (e) return [e.main, e.sub || null];
    // A text without Chinese words ("Rd ＼ CRP") may still hold Chinese signs.
    if (S.lang !== 'zh-TW' && typeof text === 'string' && CHINESE_SIGNS.test(text)) return [westernSigns(text), null];
    return null;
  }

  const registry = new Set();
  function renderBi(node) {
    const [zh, en, mode] = node.__bi;
    const [p, s] = pick(zh, en);
    if (mode === 'opt') {
      node.textContent = s ? `${p} · ${s}` : p;
      return;
    }
    if (mode === 'alone') {
      node.textContent = p;
      return;
    }
    if (mode === 'own') {
      node.textContent = ownName(zh);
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
    if (statusWording) $('statusText').textContent = statusWording();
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
    let [p, s] = kind === 'result' ? resultUnitPair(unit, unitEn) : unitPair(unit, unitEn);
    // Years beside a count of them are worded by it: "25 лет", "1 year".
    const count = node.__count ? node.__count() : null;
    if (count && unit === '年') {
      const [n, d] = count;
      if (S.lang !== 'zh' && S.lang !== 'zh-TW') p = pluralWord('years', n, d);
      if (s && S.lang2 === 'en') s = pluralWord('years', n, d, 'en');
    }
    // Every compute words the units again; most read as before, and are left alone.
    const shown = `${p}\u0000${s}`;
    if (node.__unitShown === shown) return;
    node.__unitShown = shown;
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

  // A status given as a function is worded again when the languages change.
  let statusWording = null;
  function status(text) {
    statusWording = typeof text === 'function' ? text : null;
    $('statusText').textContent = statusWording ? statusWording() : text;
  }
  // A report or reply text that puts the Chinese words before their English
  // ("基准 Base"): the pack's text, else the English words, outside Chinese.
  function mixedText(text) {
    if (S.lang === 'zh' || !/[\u3400-\u9fff]/.test(text || '')) return text;
    const pack = S.packs[S.lang] || {};
    if (pack[text]) return pack[text];
    const english = text.replace(/[\u3400-\u9fff（）：，]+/g, ' ').replace(/\s+/g, ' ').trim();
    return english || text;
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
    // Selected first: a tab kept in a menu for want of room is in the strip once chosen.
    tabs[j].click();
    tabs[j].focus();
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

  // ---------------------------------------------------------------- workflow texts

  // The texts of the workflows around a run (files, profiles, export, comparisons,
  // market data), in the same Chinese-English pairs as UI.
  const FLOW = {
    fileMenu: ['文件', 'File'],
    open: ['打开项目…', 'Open project…'],
    save: ['保存', 'Save'],
    saveAs: ['另存为…', 'Save as…'],
    profiles: ['参数方案…', 'Profiles…'],
    exportX: ['导出 Excel…', 'Export to Excel…'],
    exportShort: ['导出', 'Export'],
    quit: ['退出', 'Quit'],
    cancelled: ['已取消', 'Cancelled'],
    saved: ['已保存', 'Saved'],
    opened: ['已打开', 'Opened'],
    untitled: ['未命名', 'Untitled'],
    run: ['运行', 'Run'],
    running: ['运行中…', 'Running…'],
    runScenarios: ['运行情景对比', 'Compare scenarios'],
    runSensitivity: ['运行敏感性分析', 'Run sensitivity'],
    scenHint: ['基准、保守、乐观三个情景在当前参数上并列计算；每列最优值以 ★ 标出。', 'Base, Conservative and Optimistic on the current inputs, side by side; the best value of each column is starred.'],
    staleRun: ['参数在本次运行后已修改；再次运行以更新。', 'Inputs changed since this run; run again to update.'],
    sensHint: ['十二个价值驱动因素各 ±10 %，以及七种借款期限。', 'Twelve value drivers at ±10 %, and seven loan tenors.'],
    scenario: ['情景', 'Scenario'],
    pirr: ['全投资 IRR', 'Project IRR'],
    eirr: ['资本金 IRR', 'Equity IRR'],
    npv: ['全投资 NPV', 'Project NPV'],
    enpv: ['资本金 NPV', 'Equity NPV'],
    lcoe: ['LCOE', 'LCOE'],
    dscr: ['最小 DSCR', 'Min DSCR'],
    payback: ['回收期', 'Payback'],
    best: ['最优', 'best'],
    tornado: ['龙卷风图', 'Tornado'],
    metric: ['指标', 'Metric'],
    mIrr: ['全投资 IRR', 'Project IRR'],
    mEqIrr: ['资本金 IRR', 'Equity IRR'],
    mNpv: ['全投资 NPV', 'Project NPV'],
    base: ['基准', 'Base'],
    driver: ['驱动因素', 'Driver'],
    baseValue: ['基准值', 'Base value'],
    mirr: ['MIRR', 'MIRR'],
    eqIrr: ['资本金 IRR', 'Equity IRR'],
    irr: ['IRR', 'IRR'],
    allCells: ['全部敏感性结果', 'All sensitivity cells'],
    tenor: ['借款期限敏感性', 'Loan tenor sensitivity'],
    term: ['借款期限（年）', 'Tenor (yr)'],
    pmirr: ['全投资 MIRR', 'Project MIRR'],
    emirr: ['资本金 MIRR', 'Equity MIRR'],
    npvUnit: ['NPV 单位：万元（人民币）；LCOE：元/kWh', 'NPV in 10K CNY; LCOE in CNY/kWh'],
    npvUnitIn: ['NPV 单位：{unit}；LCOE：{price}', 'NPV in {unit}; LCOE in {price}'],
    profileTitle: ['参数方案', 'Profiles'],
    profileName: ['方案名称', 'Profile name'],
    saveProfile: ['保存当前参数', 'Save current inputs'],
    load: ['载入', 'Load'],
    del: ['删除', 'Delete'],
    confirmDel: ['确认删除？', 'Delete for good?'],
    replace: ['覆盖', 'Replace'],
    damaged: ['已损坏', 'Damaged'],
    noProfiles: ['还没有保存的方案', 'No saved profiles yet'],
    loadedProfile: ['已载入方案', 'Profile loaded'],
    savedProfile: ['已保存方案', 'Profile saved'],
    deletedProfile: ['已删除方案', 'Profile deleted'],
    close: ['关闭', 'Close'],
    cancel: ['取消', 'Cancel'],
    exportTitle: ['导出 Excel 工作簿', 'Export an Excel workbook'],
    langMode: ['语言模式', 'Language mode'],
    modeBi: ['中英双语', 'Bilingual'],
    modeEn: ['英文', 'English'],
    modeZhCN: ['简体中文', 'Simplified Chinese'],
    modeZhTW: ['繁體中文', 'Traditional Chinese'],
    modePair: ['语言对（界面语言）', 'Language pair (interface languages)'],
    pairFirst: ['第一语言', 'First language'],
    pairSecond: ['第二语言', 'Second language'],
    sheets: ['工作表', 'Sheets'],
    allSheets: ['全部', 'All'],
    checksSheet: ['附加校验表（以实时公式核对关键指标）', 'Add a Checks sheet (key metrics as live formulas)'],
    riskSheet: ['附加风险表（最近一次风险模拟的统计与直方图）', 'Add a Risk sheet (the last risk run’s statistics and histograms)'],
    doExport: ['导出', 'Export'],
    exporting: ['正在导出…', 'Exporting…'],
    exported: ['已导出到', 'Written to'],
    needCompute: ['导出使用最近一次计算的结果：请先按「计算」（Ctrl+Enter）。', 'The export writes the last computed result: press Compute (Ctrl+Enter) first.'],
    computeFirst: ['先计算', 'Compute first'],
    staleExport: ['参数在上次计算后已修改；导出的是上次计算的结果。', 'Inputs changed since the last compute; the export writes that last result.'],
    noSheets: ['请至少选择一个工作表', 'Choose at least one sheet'],
    quitting: ['正在退出…', 'Quitting…'],
    fxNote: ['汇率', 'Exchange rate'],
    fxRefresh: ['刷新汇率', 'Refresh rate'],
    marketRefresh: ['刷新市场数据', 'Refresh market data'],
    refreshing: ['正在刷新…', 'Refreshing…'],
    refreshed: ['市场数据已更新', 'Market data updated'],
    sheetParams: ['参数', 'Parameters'],
    sheetMetrics: ['核心指标', 'Key Metrics'],
    sheetSources: ['资金来源与运用', 'Sources and Uses'],
  };

  function flowBi(node, key, mode) {
    const [zh, en] = FLOW[key];
    return bi(node, zh, en, mode);
  }
  // The unit line under a reply's table, in the reply's own currency and amount scale:
  // a Chinese side names the Chinese unit (万美元), any other side the code (10K USD).
  function moneyFooter(node, ccy) {
    if (!ccy || ((!ccy.code || ccy.code === 'CNY') && (ccy.scale || 1) === 1)) return flowBi(node, 'npvUnit');
    const [p, s] = pick(FLOW.npvUnitIn[0], FLOW.npvUnitIn[1]);
    const zhSide = (lang) => lang === 'zh' || lang === 'zh-TW';
    const fill = (t, lang) => t.replace('{unit}', zhSide(lang) ? ccy.unit : ccy.unit_en)
      .replace('{price}', zhSide(lang) ? `${ccy.prefix}/kWh` : `${ccy.code}/kWh`);
    node.textContent = '';
    node.appendChild(el('span', { class: 'p' }, fill(p, S.lang)));
    if (s) node.appendChild(el('span', { class: 's' }, fill(s, S.lang2)));
    node.dataset.ccy = ccy.code;
    return node;
  }
  function flowPrimary(key) {
    const [p] = pick(FLOW[key][0], FLOW[key][1]);
    return p;
  }
  function flowFull(key) {
    const [p, s] = pick(FLOW[key][0], FLOW[key][1]);
    return s ? `${p} · ${s}` : p;
  }
  function flowButton(key, cls, onclick) {
    const b = el('button', { type: 'button', class: 'btn ' + (cls || '') });
    flowBi(b, key, 'opt');
    if (onclick) b.addEventListener('click', onclick);
    return b;
  }
  function spinnerOn(btn, on, key, idleKey) {
    btn.disabled = on;
    btn.setAttribute('aria-busy', String(on));
    flowBi(btn, on ? key : idleKey, 'opt');
    btn.classList.toggle('running', on);
  }

  // The page's parts (form, toolbar, files…) reach each other through these objects:
  // each file fills its own as it loads, and the others read it only when they run,
  // so the parts may call each other whatever their order in index.html.
  const parts = {
    form: {}, toolbar: {}, autosave: {}, notices: {}, app: {}, files: {}, comparisons: {}, market: {}, risk: {}, whatif: {},
    checks: {}, hourly: {},
  };

  // A drop-down menu's keys and dismissal: the arrows move between its items, Escape
  // closes it back onto its trigger, a click elsewhere closes it.
  function menuKeys(wrap, trigger, menu, close) {
    menu.addEventListener('keydown', (e) => {
      const list = [...menu.querySelectorAll('.menu-item')];
      const i = list.indexOf(document.activeElement);
      if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && list.length) {
        e.preventDefault();
        list[(i + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length].focus();
      } else if (e.key === 'Escape') {
        close();
        trigger.focus();
      }
    });
    document.addEventListener('click', (e) => {
      if (!wrap.contains(e.target)) close();
    });
  }

  // Timing marks of what the user waits for (read by bench/page_bench.mjs): NAME:press
  // where an action starts, NAME:painted once the frame showing its result has been
  // drawn (the next animation frame, then a task after it). Only the latest pair of
  // each name is kept.
  function pressMark(name) {
    performance.clearMarks(name + ':press');
    performance.clearMarks(name + ':painted');
    performance.mark(name + ':press');
  }
  function paintedMark(name) {
    requestAnimationFrame(() => setTimeout(() => performance.mark(name + ':painted'), 0));
  }

  // ---------------------------------------------------------------- drawing the views

  // A result view is drawn while it is shown. One hidden is only marked due, and drawn
  // when it is opened or when the page is next idle, whichever comes first: a run
  // paints what the user looks at first, and no view is ever shown from an older run.
  // A view whose drawing reads the form (a stale note, the risk drivers) names what it
  // reads in `seen`, and is drawn again on opening when that has changed since.
  const drawers = new Map(); // view id -> {draw, seen, due, drewOn}
  function viewDrawer(id, draw, seen) {
    drawers.set(id, { draw, seen: seen || null, due: true, drewOn: null });
    idleDraw();
  }
  function drawView(id) {
    const d = drawers.get(id);
    d.due = false;
    d.drewOn = d.seen ? d.seen() : null;
    d.draw();
  }
  // Before a view is shown: drawn if anything it shows has changed.
  function drawIfDue(id) {
    const d = drawers.get(id);
    if (d && (d.due || (d.seen && d.seen() !== d.drewOn))) drawView(id);
  }
  // What a view shows has changed: drawn now while shown, else soon.
  function redraw(id) {
    const d = drawers.get(id);
    if (!d) return;
    d.due = true;
    if (S.view === id) drawView(id);
    else idleDraw();
  }
  function redrawViews() {
    for (const id of drawers.keys()) redraw(id);
  }
  const whenIdle = window.requestIdleCallback
    ? (fn) => window.requestIdleCallback(fn, { timeout: 1000 })
    : (fn) => setTimeout(() => fn({ didTimeout: true, timeRemaining: () => 50 }), 40);
  let idleAsked = false;
  function idleDraw() {
    if (idleAsked) return;
    idleAsked = true;
    whenIdle((deadline) => {
      idleAsked = false;
      if (!S.ready) return;
      for (const [id, d] of drawers) {
        if (!d.due || S.view === id) continue;
        // One view at a time while frames are due: the rest at the next idle moment.
        if (!deadline.didTimeout && deadline.timeRemaining() < 4) return idleDraw();
        drawView(id);
      }
    });
  }
  // The form as the views read it: a change of any value changes this text.
  const inputsSeen = () => JSON.stringify(parts.form.collectValues());

  // The width the views are drawn at, as the last layout left it: charts are drawn at
  // the size they are shown, and asking the layout while a view is being built would
  // lay the page out again for each chart. 900 while there is no layout to ask.
  let viewsWidthSeen = null;
  function viewsWidth() {
    const views = $('views');
    if (!views) return 900;
    if (viewsWidthSeen === null && window.ResizeObserver) {
      new ResizeObserver((entries) => { viewsWidthSeen = entries[0].target.clientWidth; }).observe(views);
      viewsWidthSeen = views.clientWidth;
    }
    return (viewsWidthSeen === null ? views.clientWidth : viewsWidthSeen) || 900;
  }

  window.TarvoCore = {
    westernSigns,
    renderUnitNode,
    withLabel,
    localFigure, pluralWord, countText,
    ownName,
    call, moves, madeAhead, Charts, Reports, el, $, fmtFixed, fmtPct, UI, S, WACC_SELECTS, LANG_KEYS, viewHooks,
    langCode, pick, ui, uiText, uiPrimary, bi, biUI, attrUI, relabel, loadPack, registry, reportPair,
    unitPair, unitNode, renderUnits, toast, status, mixedText, arrowTabs, panel, emptyNote, kvTable,
    FLOW, flowBi, moneyFooter, flowPrimary, flowFull, flowButton, spinnerOn, menuKeys, parts, pressMark, paintedMark,
    viewDrawer, drawIfDue, redraw, redrawViews, idleDraw, inputsSeen, viewsWidth, morphChildren,
  };
})();
