// The result views of a compute: summary, metric cards, charts, the report tables,
// the derived values and the WACC inputs with their market data.
(function () {
  'use strict';

  const {
    withLabel, Charts, Reports, el, $, fmtFixed, fmtPct, localFigure, pluralWord, S, viewHooks, pick, uiText, uiPrimary, bi, biUI, attrUI,
    unitNode, toast, arrowTabs, panel, emptyNote, kvTable, viewDrawer, redraw, viewsWidth, morphChildren,
  } = window.TarvoCore;

  // Built aside and laid over the shown one: a new run mostly changes numbers.
  function renderOverview() {
    const fresh = document.createElement('section');
    buildOverview(fresh);
    morphChildren($('view-overview'), fresh);
  }

  function buildOverview(view) {
    const r = S.result;
    if (!r) {
      view.appendChild(emptyNote());
      return;
    }
    view.appendChild(summaryStrip(r));
    if (r.checks) view.appendChild(checksBadge(r.checks));
    view.appendChild(cardsPanel(r));
    const charts = el('div', { class: 'chart-row' + (chartLayout().two ? ' two' : '') });
    charts.appendChild(cumChart(r));
    charts.appendChild(revChart(r));
    view.appendChild(charts);
    if (r.lender && r.chart && r.chart.dscr) {
      const lender = el('div', { class: 'chart-row' + (chartLayout().two ? ' two' : '') });
      lender.appendChild(dscrChart(r));
      lender.appendChild(debtChart(r));
      view.appendChild(lender);
    }
    view.appendChild(firstYearPanel(r));
    if (r.sourcesUses) view.appendChild(sourcesUsesPanel(r));
  }

  // The run's master check: one line when every test holds, else the tests that fail.
  function checksBadge(checks) {
    const failing = checks.filter((c) => !c.ok);
    const box = el('div', { class: 'checks-badge ' + (failing.length ? 'fail' : 'pass'), role: 'status',
      'data-checks': failing.length ? 'fail' : 'pass' });
    if (!failing.length) {
      box.appendChild(biUI(el('span', { class: 'checks-head' }), 'checksPass'));
      return box;
    }
    box.appendChild(biUI(el('span', { class: 'checks-head' }), 'checksFail'));
    const list = el('ul', { class: 'checks-list' });
    for (const c of failing) list.appendChild(bi(el('li', { 'data-check': c.key }), c.label, c.label_en));
    box.appendChild(list);
    return box;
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
    const years = (n) => (Number.isFinite(n) ? [fmtFixed(n, 0), pluralWord('years', n)] : ['—', null]);
    item('construct', ...years(s.construct));
    item('operate', ...years(s.operate));
    item('investment', fmtFixed(s.investment, 1), moneyUnit[0]);
    item('equity', fmtFixed(s.equity, 1), moneyUnit[0]);
    item('debt', fmtFixed(s.debt, 1), moneyUnit[0]);
    item('discount', fmtPct(s.wacc, 2));
    item('genType', uiPrimary(s.genType === 'wind' ? 'genWind' : 'genPv'));
    // The rate every converted figure of the view was taken at, and its origin.
    const line = window.TarvoCore.parts.toolbar.rateLine && window.TarvoCore.parts.toolbar.rateLine(ccy);
    if (line) strip.appendChild(el('span', { class: 'sum-rate', 'data-source': ccy.source }, line[1] ? `${line[0]} · ${line[1]}` : line[0]));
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
        val.appendChild(el('span', { class: 'card-text' }, localFigure(c.text)));
        let unit = c.unit || '';
        let unit2 = '';
        if (S.lang2 === 'en' && S.lang !== 'en' && c.unit_en && c.unit_en !== unit) unit2 = c.unit_en;
        // A count of years is worded by the figure: "7,86 года · 7.86 years", "0 лет".
        const figure = Number(String(c.text || '').replace(/,/g, ''));
        if ((unit === '年' || unit === 'yr') && Number.isFinite(figure)) {
          const d = (String(c.text).split('.')[1] || '').length;
          if (S.lang !== 'zh' && S.lang !== 'zh-TW') unit = pluralWord('years', figure, d);
          if (unit2) unit2 = pluralWord('years', figure, d, 'en');
        }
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

  function chartHead(titleKey, items, unit) {
    const head = el('div', { class: 'chart-head' });
    head.appendChild(biUI(el('h3', { class: 'chart-title' }), titleKey, 'opt'));
    head.appendChild(legend(items));
    if (unit !== null) head.appendChild(el('span', { class: 'chart-unit' }, unit));
    return head;
  }

  // One currency per view: the reply keeps its charts and first year in CNY, and the
  // page shows them at the reply's own rate, in the unit the cards use.
  // `rate` takes an amount in 万 of CNY into the shown currency and amount scale.
  function money(r) {
    const ccy = r.ccy || {};
    const rate = Number.isFinite(ccy.rate) && ccy.rate > 0 ? ccy.rate : 1;
    const scale = Number.isFinite(ccy.scale) && ccy.scale > 0 ? ccy.scale : 1;
    if ((!ccy.code || ccy.code === 'CNY') && scale === 1) return { rate: 1, unit: uiText('unitWanCny') };
    const e = r.unitMap && r.unitMap['万元'];
    const unit = e ? [e.main, e.sub].filter(Boolean).join(' · ') : [ccy.unit, ccy.unit_en].filter(Boolean).join(' · ');
    return { rate: rate * scale, unit };
  }
  const scaled = (xs, rate) => (xs || []).map((v) => (v === null || v === undefined ? v : v * rate));

  // Charts are drawn at the size they are shown, so that their texts stay legible.
  function chartLayout() {
    const w = Math.max(400, viewsWidth() - 20);
    const two = w >= 820;
    return { two, width: Math.floor(two ? (w - 10) / 2 - 22 : w - 22) };
  }

  function cumChart(r) {
    const c = r.chart || {};
    const m = money(r);
    const box = panel(null);
    box.classList.add('chart-panel');
    box.appendChild(chartHead('chartCum', [['s-project', 'cumProject'], ['s-equity', 'cumEquity']], m.unit));
    box.appendChild(Charts.lineChart({
      x: c.yr || [], xName: uiPrimary('projectYear'), shade: c.t || 0, width: chartLayout().width, height: 230,
      label: uiText('chartCum'), crossLabel: uiPrimary('turnsPositive'),
      series: [
        { name: uiPrimary('cumProject'), values: scaled(c.cum_p, m.rate), cls: 's-project' },
        { name: uiPrimary('cumEquity'), values: scaled(c.cum_e, m.rate), cls: 's-equity' },
      ],
    }));
    return box;
  }

  function revChart(r) {
    const c = r.chart || {};
    const m = money(r);
    const box = panel(null);
    box.classList.add('chart-panel');
    box.appendChild(chartHead('chartRevOpex', [['s-revenue', 'revenue'], ['s-opex', 'opex']], m.unit));
    box.appendChild(Charts.barChart({
      x: c.yr || [], xName: uiPrimary('projectYear'), label: uiText('chartRevOpex'), width: chartLayout().width, height: 230,
      series: [
        { name: uiPrimary('revenue'), values: scaled(c.revenue, m.rate), cls: 's-revenue' },
        { name: uiPrimary('opex'), values: scaled(c.opex, m.rate), cls: 's-opex' },
      ],
    }));
    return box;
  }

  // The repayment years' DSCR against the lender's target and covenant levels.
  function dscrChart(r) {
    const c = r.chart || {};
    const lv = r.lender || {};
    const box = panel(null);
    box.classList.add('chart-panel', 'dscr-chart');
    const levels = [
      { name: uiPrimary('dscrTarget'), value: lv.targetDscr, cls: 'l-target' },
      { name: uiPrimary('dscrLockup'), value: lv.lockupDscr, cls: 'l-lockup' },
      { name: uiPrimary('dscrDefault'), value: lv.defaultDscr, cls: 'l-default' },
    ];
    box.appendChild(chartHead('chartDscr', [['s-dscr', 'dscrYear'], ['l-target', 'dscrTarget'], ['l-lockup', 'dscrLockup'], ['l-default', 'dscrDefault']], null));
    box.appendChild(Charts.barChart({
      x: c.yr || [], xName: uiPrimary('projectYear'), label: uiText('chartDscr'), width: chartLayout().width, height: 230,
      series: [{ name: uiPrimary('dscrYear'), values: c.dscr || [], cls: 's-dscr' }],
      levels,
    }));
    const notes = [];
    if (lv.capBinds) notes.push('capBinds');
    if (lv.noDebt) notes.push('noDebt');
    for (const key of notes) box.appendChild(biUI(el('p', { class: 'chart-note', 'data-note': key }), key));
    if (Number.isFinite(lv.sculptDscr)) {
      const p = el('p', { class: 'chart-note', 'data-note': 'sculptDscr' });
      p.appendChild(biUI(el('span'), 'sculptDscr', 'opt'));
      p.appendChild(document.createTextNode(' ' + fmtFixed(lv.sculptDscr, 2)));
      box.appendChild(p);
    }
    return box;
  }

  function debtChart(r) {
    const c = r.chart || {};
    const m = money(r);
    const box = panel(null);
    box.classList.add('chart-panel', 'debt-chart');
    box.appendChild(chartHead('chartDebtBal', [['s-debt', 'chartDebtBal']], m.unit));
    box.appendChild(Charts.barChart({
      x: c.yr || [], xName: uiPrimary('projectYear'), label: uiText('chartDebtBal'), width: chartLayout().width, height: 230,
      series: [{ name: uiPrimary('chartDebtBal'), values: scaled(c.debt_bal, m.rate), cls: 's-debt' }],
    }));
    return box;
  }

  // Where the money comes from and where it goes; both sides add up to the investment.
  function sourcesUsesPanel(r) {
    const su = r.sourcesUses;
    const ccy = r.ccy || {};
    const unit = pick(ccy.unit || '万元', ccy.unit_en || '10K CNY')[0];
    const side = (titleKey, lines, totalKey, total) => {
      const table = el('table', { class: 'grid compact kv su-table', 'data-side': titleKey });
      const head = el('tr');
      head.appendChild(biUI(el('th', { scope: 'col' }), titleKey));
      head.appendChild(el('th', { scope: 'col', class: 'num' }, unit));
      head.appendChild(biUI(el('th', { scope: 'col', class: 'num' }), 'share'));
      table.appendChild(el('thead', {}, head));
      const body = el('tbody');
      const row = (key, value, cls) => body.appendChild(el('tr', { class: cls || '', 'data-line': key },
        biUI(el('th', { scope: 'row' }), key),
        el('td', { class: 'num' }, fmtFixed(value, 1)),
        el('td', { class: 'num' }, total ? fmtPct(value / total, 1) : '—')));
      for (const line of lines) row(line.key, line.value);
      row(totalKey, total, 'total');
      table.appendChild(body);
      return table;
    };
    const grid = el('div', { class: 'su-grid' },
      side('uses', su.uses || [], 'usesTotal', su.totalUses),
      side('sources', su.sources || [], 'sourcesTotal', su.totalSources));
    const p = panel('sourcesUses', grid);
    p.classList.add('sources-uses');
    return p;
  }

  function firstYearPanel(r) {
    const rows = r.firstYear || [];
    const m = money(r);
    const table = el('table', { class: 'grid compact kv' });
    const head = el('tr');
    for (const k of ['item', 'value', 'unit']) head.appendChild(biUI(el('th', { scope: 'col', class: k === 'value' ? 'num' : '' }), k));
    table.appendChild(el('thead', {}, head));
    const body = el('tbody');
    for (const row of rows) {
      body.appendChild(el('tr', {},
        bi(el('th', { scope: 'row' }), row.label, row.label_en),
        el('td', { class: 'num' + (row.value < 0 ? ' neg' : '') }, fmtFixed(row.value === null ? null : row.value * m.rate, 1)),
        el('td', { class: 'unit-cell' }, m.unit)));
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
        holder.appendChild(Reports.render(r.tables[n], reportCtx, n, pick(n, en || (r.tables[n] && r.tables[n].name_en) || '')[0]));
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

  const reportCtx = {
    bi: (node, zh, en) => bi(node, zh, en), report: (text) => window.TarvoCore.reportPair(text), figure: localFigure,
  };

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
      if (m.error) box.appendChild(el('p', { class: 'inline-error' }, withLabel(uiPrimary('marketError'), m.error)));
    }
    if (viewHooks.marketTools) box.appendChild(viewHooks.marketTools());
    return box;
  }

  viewDrawer('overview', renderOverview);
  viewDrawer('tables', renderTables);
  viewDrawer('derived', renderDerivedView);
  viewDrawer('wacc', renderWacc);

  window.TarvoResults = { renderOverview: () => redraw('overview'), renderWacc: () => redraw('wacc'), tableNames };
})();
