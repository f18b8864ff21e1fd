// Plain SVG charts: a line chart, a grouped bar chart and a tornado. No library and
// no network: every chart is drawn from the numbers it is given.
(function () {
  'use strict';
  const NS = 'http://www.w3.org/2000/svg';

  function svg(tag, attrs, parent) {
    const node = document.createElementNS(NS, tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v !== undefined && v !== null) node.setAttribute(k, String(v));
    }
    if (parent) parent.appendChild(node);
    return node;
  }

  function title(node, text) {
    const t = svg('title', {}, node);
    t.textContent = text;
    return node;
  }

  // The chart's text alternative: its title, then a short summary of what it shows
  // (role="img" hides the drawing's parts from assistive technology, so the values
  // a reader needs travel in the name and the description).
  function describe(root, label, summary) {
    const name = [label, summary].filter(Boolean).join(' — ');
    root.setAttribute('aria-label', name);
    if (summary) svg('desc', {}, root).textContent = summary;
  }

  // The page's number texts: the interface language's grouping and decimal sign (the
  // page's lang), in Latin digits as typed into the form, with a fixed count of
  // decimals (undefined: the default of up to three). One formatter per language and
  // count, made once: a number's toLocaleString would make a new one for every text.
  const formats = new Map();
  function numberFormat(decimals) {
    const lang = document.documentElement.lang || 'en-US';
    const key = `${lang}|${decimals}`;
    let f = formats.get(key);
    if (!f) {
      let locale;
      try {
        locale = new Intl.Locale(lang, { numberingSystem: 'latn' }).toString();
      } catch (e) {
        locale = 'en-US';
      }
      f = new Intl.NumberFormat(locale, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
      formats.set(key, f);
    }
    return f;
  }

  function fmtNum(x, decimals) {
    if (x === null || x === undefined || !Number.isFinite(x)) return '—';
    return numberFormat(decimals || 0).format(x);
  }

  // The decimals that write a step exactly: 0.5 -> 1, 0.25 -> 2, 2 -> 0; every tick
  // label of the axis then carries them ("0.5, 1.0, 1.5").
  function stepDecimals(step) {
    for (let d = 0; d < 6; d++) {
      const scaled = step * Math.pow(10, d);
      if (Math.abs(scaled - Math.round(scaled)) < 1e-9 * Math.max(1, scaled)) return d;
    }
    return 6;
  }

  // Round steps (1, 2, 2.5, 5 × 10^k) so that axis labels read cleanly.
  function niceTicks(lo, hi, count) {
    if (!Number.isFinite(lo) || !Number.isFinite(hi)) return { lo: 0, hi: 1, step: 0.25, decimals: 2, ticks: [0, 0.25, 0.5, 0.75, 1] };
    if (lo === hi) {
      const pad = Math.abs(lo) > 0 ? Math.abs(lo) * 0.5 : 1;
      lo -= pad;
      hi += pad;
    }
    const raw = (hi - lo) / Math.max(1, count);
    const mag = Math.pow(10, Math.floor(Math.log10(raw)));
    let step = mag;
    for (const m of [1, 2, 2.5, 5, 10]) {
      if (raw <= m * mag) {
        step = m * mag;
        break;
      }
    }
    const first = Math.floor(lo / step) * step;
    const last = Math.ceil(hi / step) * step;
    const ticks = [];
    // Each tick from its index, so no sum of steps drifts off the round value.
    const decimals = stepDecimals(step);
    for (let i = 0; first + i * step <= last + step * 1e-9; i++) {
      const v = Number((first + i * step).toFixed(decimals + 2));
      ticks.push(Math.abs(v) < step * 1e-9 ? 0 : v);
    }
    return { lo: first, hi: last, step, decimals, ticks };
  }

  function frame(opts) {
    const W = opts.width || 640;
    const H = opts.height || 240;
    const pad = Object.assign({ l: 62, r: 12, t: 12, b: 26 }, opts.pad || {});
    const root = svg('svg', {
      viewBox: `0 0 ${W} ${H}`, class: 'chart', role: 'img', 'aria-label': opts.label || '',
      preserveAspectRatio: 'xMidYMid meet',
    });
    if (opts.label) title(root, opts.label);
    return { root, W, H, pad, iw: W - pad.l - pad.r, ih: H - pad.t - pad.b };
  }

  function yAxis(f, scale, ticks, decimals) {
    const g = svg('g', { class: 'axis y' }, f.root);
    for (const v of ticks) {
      const y = scale(v);
      svg('line', { x1: f.pad.l, x2: f.W - f.pad.r, y1: y, y2: y, class: v === 0 ? 'zero' : 'grid' }, g);
      const t = svg('text', { x: f.pad.l - 6, y: y + 3.5, 'text-anchor': 'end' }, g);
      t.textContent = fmtNum(v, decimals);
    }
  }

  function xLabels(f, xs, xpos, every) {
    const g = svg('g', { class: 'axis x' }, f.root);
    xs.forEach((x, i) => {
      const lastIdx = xs.length - 1;
      if (i % every !== 0 && (i !== lastIdx || lastIdx % every < every / 2 + 0.5)) return;
      if (i !== lastIdx && i % every === 0 && lastIdx - i < every / 2 && lastIdx % every !== 0) return;
      const t = svg('text', { x: xpos(i), y: f.H - f.pad.b + 15, 'text-anchor': 'middle' }, g);
      t.textContent = String(x);
    });
  }

  function finite(arr) {
    return (arr || []).filter((v) => v !== null && Number.isFinite(v));
  }

  // series: [{name, values, cls}]; x: labels of the points.
  function lineChart(opts) {
    const f = frame(opts);
    const all = [0];
    for (const s of opts.series) all.push(...finite(s.values));
    const ax = niceTicks(Math.min(...all), Math.max(...all), 5);
    const n = opts.x.length;
    const xpos = (i) => f.pad.l + (n <= 1 ? f.iw / 2 : (i * f.iw) / (n - 1));
    const ypos = (v) => f.pad.t + ((ax.hi - v) / (ax.hi - ax.lo)) * f.ih;
    yAxis(f, ypos, ax.ticks, ax.decimals);
    if (opts.shade) {
      for (let i = 0; i < Math.min(opts.shade, n); i++) {
        const w = n <= 1 ? f.iw : f.iw / (n - 1);
        svg('rect', { x: xpos(i) - w / 2, y: f.pad.t, width: w, height: f.ih, class: 'shade' }, f.root);
      }
    }
    xLabels(f, opts.x, xpos, Math.max(1, Math.ceil(n / 13)));
    const said = [];
    for (const s of opts.series) {
      let d = '';
      s.values.forEach((v, i) => {
        if (v === null || !Number.isFinite(v)) return;
        d += (d ? 'L' : 'M') + xpos(i).toFixed(1) + ' ' + ypos(v).toFixed(1);
      });
      svg('path', { d, class: 'line ' + s.cls }, f.root);
      said.push(trend(s, opts));
      const dots = svg('g', { class: 'dots ' + s.cls }, f.root);
      s.values.forEach((v, i) => {
        if (v === null || !Number.isFinite(v)) return;
        const c = svg('circle', { cx: xpos(i), cy: ypos(v), r: 2.6 }, dots);
        title(c, `${s.name} · ${opts.xName || ''} ${opts.x[i]}: ${fmtNum(v, 1)}`);
      });
      // The year in which the running total turns positive, where it does.
      for (let i = 1; i < s.values.length; i++) {
        const a = s.values[i - 1];
        const b = s.values[i];
        if (Number.isFinite(a) && Number.isFinite(b) && a < 0 && b >= 0) {
          const frac = a / (a - b);
          const x = xpos(i - 1) + frac * (xpos(i) - xpos(i - 1));
          const m = svg('g', { class: 'marker ' + s.cls }, f.root);
          svg('line', { x1: x, x2: x, y1: ypos(0) - 7, y2: ypos(0) + 7 }, m);
          const when = `${s.name}: ${opts.crossLabel || ''} ≈ ${(i - 1 + frac + 1).toFixed(1)}`;
          title(m, when);
          said[said.length - 1] = when;
          break;
        }
      }
    }
    describe(f.root, opts.label, said.join('; '));
    return f.root;
  }

  // One series in words: where it starts and where it ends.
  function trend(s, opts) {
    const idx = s.values.map((v, i) => (v !== null && Number.isFinite(v) ? i : -1)).filter((i) => i >= 0);
    if (!idx.length) return `${s.name}: —`;
    const a = idx[0];
    const b = idx[idx.length - 1];
    const at = (i) => `${opts.xName || ''} ${opts.x[i]}`.trim();
    return `${s.name}: ${at(a)} ${fmtNum(s.values[a], 1)} → ${at(b)} ${fmtNum(s.values[b], 1)}`;
  }

  // Grouped bars per x label; series: [{name, values, cls}]; levels: [{name, value, cls}],
  // horizontal lines across the chart (a lender's covenant levels, say).
  function barChart(opts) {
    const f = frame(opts);
    const all = [0];
    for (const s of opts.series) all.push(...finite(s.values));
    for (const l of opts.levels || []) all.push(...finite([l.value]));
    const ax = niceTicks(Math.min(...all), Math.max(...all), 5);
    const n = opts.x.length;
    const band = f.iw / Math.max(1, n);
    const xpos = (i) => f.pad.l + band * (i + 0.5);
    const ypos = (v) => f.pad.t + ((ax.hi - v) / (ax.hi - ax.lo)) * f.ih;
    yAxis(f, ypos, ax.ticks, ax.decimals);
    xLabels(f, opts.x, xpos, Math.max(1, Math.ceil(n / 13)));
    const k = opts.series.length;
    const bw = Math.max(1.5, (band * 0.78) / k);
    opts.series.forEach((s, si) => {
      const g = svg('g', { class: 'bars ' + s.cls }, f.root);
      s.values.forEach((v, i) => {
        if (v === null || !Number.isFinite(v)) return;
        const x = xpos(i) - (bw * k) / 2 + si * bw;
        const y0 = ypos(0);
        const y1 = ypos(v);
        const r = svg('rect', { x: x.toFixed(1), y: Math.min(y0, y1).toFixed(1), width: (bw - 0.6).toFixed(1), height: Math.max(0.5, Math.abs(y1 - y0)).toFixed(1) }, g);
        title(r, `${s.name} · ${opts.xName || ''} ${opts.x[i]}: ${fmtNum(v, 1)}`);
      });
    });
    if (opts.line) {
      let d = '';
      opts.line.values.forEach((v, i) => {
        if (v === null || !Number.isFinite(v)) return;
        d += (d ? 'L' : 'M') + xpos(i).toFixed(1) + ' ' + ypos(v).toFixed(1);
      });
      svg('path', { d, class: 'line ' + opts.line.cls }, f.root);
    }
    for (const l of opts.levels || []) {
      if (l.value === null || !Number.isFinite(l.value)) continue;
      const y = ypos(l.value).toFixed(1);
      const g = svg('g', { class: 'level ' + l.cls }, f.root);
      svg('line', { x1: f.pad.l, x2: f.pad.l + f.iw, y1: y, y2: y }, g);
      title(g, `${l.name}: ${fmtNum(l.value, 2)}`);
    }
    describe(f.root, opts.label, opts.series.concat(opts.line ? [opts.line] : []).map((s) => trend(s, opts))
      .concat((opts.levels || []).filter((l) => Number.isFinite(l.value)).map((l) => `${l.name}: ${fmtNum(l.value, 2)}`)).join('; '));
    return f.root;
  }

  // Tornado: rows [{label, lo, hi}] around base; sorted by the caller.
  function tornado(opts) {
    const rows = opts.rows;
    const rowH = 22;
    const W = opts.width || 640;
    const padL = opts.labelWidth || 170;
    const padR = opts.valueWidth || 118;
    const H = 30 + rows.length * rowH + 24;
    const root = svg('svg', { viewBox: `0 0 ${W} ${H}`, class: 'chart tornado', role: 'img', 'aria-label': opts.label || '' });
    if (opts.label) title(root, opts.label);
    const vals = [opts.base];
    for (const r of rows) vals.push(...finite([r.lo, r.hi]));
    let lo = Math.min(...vals);
    let hi = Math.max(...vals);
    const span = Math.max(hi - opts.base, opts.base - lo) || Math.abs(opts.base) * 0.1 || 1;
    lo = opts.base - span * 1.08;
    hi = opts.base + span * 1.08;
    const iw = W - padL - padR;
    const xpos = (v) => padL + ((v - lo) / (hi - lo)) * iw;
    const fmt = opts.format || ((v) => fmtNum(v, 2));
    const head = svg('g', { class: 'axis x' }, root);
    const ax = niceTicks(lo, hi, 6);
    for (const v of ax.ticks) {
      if (v < lo || v > hi) continue;
      svg('line', { x1: xpos(v), x2: xpos(v), y1: 22, y2: H - 22, class: 'grid' }, head);
      const t = svg('text', { x: xpos(v), y: H - 8, 'text-anchor': 'middle' }, head);
      t.textContent = fmt(v);
    }
    rows.forEach((r, i) => {
      const y = 26 + i * rowH;
      const g = svg('g', { class: 'tbar' }, root);
      const lab = svg('text', { x: padL - 8, y: y + rowH / 2 + 1, 'text-anchor': 'end', class: 'tlabel' }, g);
      lab.textContent = r.label;
      for (const [v, cls, tag] of [[r.lo, 'neg', opts.loName], [r.hi, 'pos', opts.hiName]]) {
        if (v === null || !Number.isFinite(v)) continue;
        const x0 = xpos(opts.base);
        const x1 = xpos(v);
        const rect = svg('rect', { x: Math.min(x0, x1), y: y + 3, width: Math.max(0.8, Math.abs(x1 - x0)), height: rowH - 7, class: cls }, g);
        title(rect, `${r.label} ${tag}: ${fmt(v)}`);
      }
      const t = svg('text', { x: W - padR + 6, y: y + rowH / 2 + 1, class: 'tval' }, g);
      t.textContent = `${fmt(r.lo)} / ${fmt(r.hi)}`;
    });
    svg('line', { x1: xpos(opts.base), x2: xpos(opts.base), y1: 18, y2: H - 20, class: 'baseline' }, root);
    const bt = svg('text', { x: xpos(opts.base), y: 13, 'text-anchor': 'middle', class: 'basetext' }, root);
    bt.textContent = `${opts.baseName || ''} ${fmt(opts.base)}`;
    describe(root, opts.label, [`${opts.baseName || ''} ${fmt(opts.base)}`.trim()]
      .concat(rows.map((r) => `${r.label}: ${opts.loName || ''} ${fmt(r.lo)}, ${opts.hiName || ''} ${fmt(r.hi)}`)).join('; '));
    return root;
  }

  // A risk run's distribution: the histogram's bars (bins: edges and counts), its
  // cumulative share as an S-curve on a 0–100 % axis of its own at the right, and
  // vertical marks at the given values (marks: [{name, value}]). fmt writes an x value.
  function distribution(opts) {
    const f = frame(Object.assign({}, opts, { pad: { l: 46, r: 40, t: 16, b: 26 } }));
    const edges = opts.edges || [];
    const counts = opts.counts || [];
    if (edges.length < 2) return f.root;
    const lo = edges[0];
    const hi = edges[edges.length - 1];
    const total = counts.reduce((a, b) => a + b, 0) || 1;
    const top = Math.max(1, ...counts);
    const xpos = (v) => f.pad.l + ((v - lo) / (hi - lo || 1)) * f.iw;
    const ycount = (c) => f.pad.t + f.ih - (c / top) * f.ih;
    const yshare = (s) => f.pad.t + f.ih - s * f.ih;
    const g = svg('g', { class: 'axis y' }, f.root);
    for (const s of [0, 0.25, 0.5, 0.75, 1]) {
      const y = yshare(s);
      svg('line', { x1: f.pad.l, x2: f.W - f.pad.r, y1: y, y2: y, class: s === 0 ? 'zero' : 'grid' }, g);
      const t = svg('text', { x: f.W - f.pad.r + 4, y: y + 3.5, 'text-anchor': 'start' }, g);
      t.textContent = `${s * 100}%`;
    }
    const gx = svg('g', { class: 'axis x' }, f.root);
    for (let i = 0; i <= 4; i++) {
      const v = lo + ((hi - lo) * i) / 4;
      const t = svg('text', { x: xpos(v), y: f.H - f.pad.b + 15, 'text-anchor': 'middle' }, gx);
      t.textContent = opts.fmt ? opts.fmt(v) : fmtNum(v, 2);
    }
    const bars = svg('g', { class: 'bars s-hist' }, f.root);
    let cum = 0;
    let d = `M${xpos(lo).toFixed(1)} ${yshare(0).toFixed(1)}`;
    counts.forEach((c, i) => {
      const x0 = xpos(edges[i]);
      const x1 = xpos(edges[i + 1]);
      const r = svg('rect', { x: x0.toFixed(1), y: ycount(c).toFixed(1), width: Math.max(0.5, x1 - x0 - 0.6).toFixed(1), height: Math.max(0, f.pad.t + f.ih - ycount(c)).toFixed(1) }, bars);
      title(r, `${opts.fmt ? opts.fmt(edges[i]) : edges[i]} … ${opts.fmt ? opts.fmt(edges[i + 1]) : edges[i + 1]}: ${c}`);
      cum += c;
      d += `L${x1.toFixed(1)} ${yshare(cum / total).toFixed(1)}`;
    });
    svg('path', { d, class: 'line s-cum' }, f.root);
    for (const m of opts.marks || []) {
      if (!Number.isFinite(m.value)) continue;
      const x = xpos(m.value);
      const mk = svg('g', { class: 'pmark' }, f.root);
      svg('line', { x1: x, x2: x, y1: f.pad.t, y2: f.pad.t + f.ih }, mk);
      const t = svg('text', { x, y: f.pad.t - 4, 'text-anchor': 'middle' }, mk);
      t.textContent = m.name;
      title(mk, `${m.name}: ${opts.fmt ? opts.fmt(m.value) : m.value}`);
    }
    // The marks first (what a reader asks), then every bin's count.
    const f2 = opts.fmt || ((v) => fmtNum(v, 2));
    const said = (opts.marks || []).filter((m) => Number.isFinite(m.value)).map((m) => `${m.name}: ${f2(m.value)}`);
    counts.forEach((c, i) => said.push(`${f2(edges[i])} … ${f2(edges[i + 1])}: ${c}`));
    describe(f.root, opts.label, said.join('; '));
    return f.root;
  }

  window.TarvoCharts = { lineChart, barChart, tornado, distribution, niceTicks, numberFormat };
})();
