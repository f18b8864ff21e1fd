// Renderers of the report tables of a compute result: the annual series tables,
// the glossary, the decision template, the LCOE table and the WACC pack. Each takes
// the table payload as the program sends it and returns a DOM node.
(function () {
  'use strict';

  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  const NUMERIC = /^[-−+]?[\d,]*\.?\d+%?$/;

  // Texts of report cells may be bilingual: the Chinese line, a line break, the English.
  // In another interface language the reply's text map gives the lines to show.
  function multiline(node, text, ctx) {
    const pair = ctx && ctx.report ? ctx.report(text) : null;
    const plain = String(text === null || text === undefined ? '' : text);
    const lines = pair ? [pair[0], pair[1]].filter(Boolean).join('\n') : ctx && ctx.figure ? ctx.figure(plain) : plain;
    const parts = lines.split('\n');
    node.appendChild(document.createTextNode(parts[0]));
    for (let i = 1; i < parts.length; i++) {
      node.appendChild(el('span', 'sub-line', parts[i]));
    }
    return node;
  }

  // A head or title: the reply's text map where it has the text, else the page's
  // own rendering of the Chinese with its English.
  function label(ctx, node, zh, en) {
    const pair = ctx.report ? ctx.report(zh) : null;
    if (!pair) return ctx.bi(node, zh, en);
    node.textContent = '';
    node.appendChild(el('span', 'p', pair[0]));
    if (pair[1]) node.appendChild(el('span', 's', pair[1]));
    return node;
  }

  function cellClass(text) {
    const s = String(text === null || text === undefined ? '' : text).trim();
    if (s === '—') return 'num dash';
    if (NUMERIC.test(s)) return s.startsWith('-') || s.startsWith('−') ? 'num neg' : 'num';
    return '';
  }

  function wrap(table, caption) {
    const box = el('div', 'table-scroll');
    box.tabIndex = 0;
    if (caption) box.setAttribute('aria-label', caption);
    box.appendChild(table);
    return box;
  }

  function head(ctx, cols, colsEn, extra) {
    const thead = el('thead');
    const tr = el('tr');
    cols.forEach((c, i) => {
      const th = el('th', extra ? extra(i) : '');
      th.scope = 'col';
      label(ctx, th, c, (colsEn || [])[i] || '');
      tr.appendChild(th);
    });
    thead.appendChild(tr);
    return thead;
  }

  function series(t, ctx, name) {
    const table = el('table', 'grid series');
    const sticky = (i) => (i === 0 ? 'c1' : i === 1 ? 'c2' : 'num');
    table.appendChild(head(ctx, t.cols, t.cols_en, sticky));
    const body = el('tbody');
    for (const row of t.rows || []) {
      const tr = el('tr', row.k === 0 ? 'constr' : '');
      row.cells.forEach((c, i) => {
        const td = el(i < 2 ? 'th' : 'td', i < 2 ? sticky(i) + ' num' : cellClass(c), i < 2 || !ctx.figure ? c : ctx.figure(c));
        if (i < 2) td.scope = 'row';
        tr.appendChild(td);
      });
      body.appendChild(tr);
    }
    table.appendChild(body);
    return wrap(table, name);
  }

  function glossary(t, ctx, name) {
    const table = el('table', 'grid glossary');
    table.appendChild(head(ctx, t.cols, t.cols_en, (i) => (i === 0 ? 'c1' : '')));
    const body = el('tbody');
    for (const row of t.rows || []) {
      const tr = el('tr');
      row.forEach((c, i) => {
        const td = el(i === 0 ? 'th' : 'td', i === 0 ? 'c1 term' : '');
        multiline(td, c, ctx);
        if (i === 0) td.scope = 'row';
        tr.appendChild(td);
      });
      body.appendChild(tr);
    }
    table.appendChild(body);
    return wrap(table, name);
  }

  function titled(ctx, title, titleEn, node) {
    const box = el('div', 'report');
    const h = el('h3', 'report-title');
    label(ctx, h, title || '', titleEn || '');
    box.appendChild(h);
    box.appendChild(node);
    return box;
  }

  function decision(t, ctx, name) {
    const table = el('table', 'grid decision');
    const colgroup = el('colgroup');
    for (let i = 0; i < 8; i++) colgroup.appendChild(el('col', 'dcol' + i));
    table.appendChild(colgroup);
    const body = el('tbody');
    (t.blocks || []).forEach((block, bi) => {
      for (const row of block) {
        const tr = el('tr', 'r-' + (row.cls || 'row') + (bi > 0 && row === block[0] ? ' block-start' : ''));
        for (const c of row.cells || []) {
          const td = el('td', [
            c.align ? 'al-' + c.align : cellClass(c.t),
            c.strong ? 'strong' : '',
            c.input ? 'input-cell' : '',
          ].filter(Boolean).join(' '));
          if (c.span && c.span > 1) td.colSpan = c.span;
          multiline(td, c.t, ctx);
          tr.appendChild(td);
        }
        body.appendChild(tr);
      }
    });
    table.appendChild(body);
    const box = titled(ctx, t.title, t.title_en, wrap(table, name));
    return box;
  }

  function defTable(sec, ctx, name) {
    const table = el('table', 'grid def' + (sec.type === 'matrix' ? ' matrix' : ''));
    const base = typeof sec.base === 'number' ? sec.base : -1;
    table.appendChild(head(ctx, sec.cols || [], sec.cols_en || [], (i) => [
      i === 0 ? 'c1' : 'num', i === base ? 'basecol' : '',
    ].filter(Boolean).join(' ')));
    const body = el('tbody');
    for (const row of sec.rows || []) {
      const tr = el('tr', row.cls === 'total' ? 'total' : '');
      (row.cells || []).forEach((c, i) => {
        const td = el(i === 0 ? 'th' : 'td', [
          i === 0 ? 'c1 label' : cellClass(c), i === base ? 'basecol' : '',
        ].filter(Boolean).join(' '));
        if (i === 0) td.scope = 'row';
        multiline(td, c, ctx);
        tr.appendChild(td);
      });
      body.appendChild(tr);
    }
    table.appendChild(body);
    const box = titled(ctx, sec.title, sec.title_en, wrap(table, name));
    if (sec.footer) box.appendChild(multiline(el('p', 'report-footer'), sec.footer, ctx));
    return box;
  }

  function combo(t, ctx, name) {
    const box = el('div', 'combo');
    for (const sec of t.sections || []) box.appendChild(defTable(sec, ctx, name));
    return box;
  }

  // `caption` names the table to a screen reader, in the interface language.
  function render(t, ctx, name, caption) {
    if (!t) return el('p', 'empty', '—');
    const shown = caption || name;
    switch (t.type) {
      case 'series': return series(t, ctx, shown);
      case 'glossary': return glossary(t, ctx, shown);
      case 'decision': return decision(t, ctx, shown);
      case 'def': return defTable(t, ctx, shown);
      case 'combo': return combo(t, ctx, shown);
      default: return el('p', 'empty', '—');
    }
  }

  window.TarvoReports = { render, multiline, cellClass };
})();
