// The parameter form built from the schema: its fields, the rules that show, hide
// and close them, the derived rows, the filter, and what a change of one field sets off.
(function () {
  'use strict';

  const {
    call, el, $, S, WACC_SELECTS, LANG_KEYS, langCode, pick, bi, biUI, attrUI, relabel, loadPack,
    registry, unitNode, renderUnitNode, renderUnits, westernSigns,
  } = window.TarvoCore;
  const {
    app: App, autosave: Autosave, comparisons: Comparisons, form: Form, hourly: Hourly, notices: Notices, toolbar: Toolbar,
  } = window.TarvoCore.parts;

  function choiceOptions(key) {
    const sc = S.schema;
    if (WACC_SELECTS.includes(key)) {
      // A country is named in Chinese, then in English: "中国 China（A1）"; the Chinese
      // text already holds the English, so an option shows one of the two.
      const english = (t) => westernSigns(t.replace(/[\u3400-\u9fff]+\s*/g, ''));
      return (S.options[key] || []).map((o) => {
        const zh = o.t || String(o.v);
        return { v: String(o.v), zh, en: o.t_en ? westernSigns(o.t_en) : english(zh), mode: 'alone' };
      });
    }
    const labels = (sc.choices && sc.choices[key]) || [];
    const ens = (sc.choicesEn && sc.choicesEn[key]) || [];
    // Languages are offered by their own names; a currency, and the choice of no
    // second language, by their name in the interface language alone.
    const own = LANG_KEYS.includes(key);
    return labels.map((l, i) => {
      const none = key === 'ui_lang2' && i === 0;
      if (own && !none) return { v: l, zh: l, en: '', mode: 'own' };
      return { v: l, zh: l, en: ens[i] || '', mode: key === 'display_ccy' || none ? 'alone' : 'opt' };
    });
  }

  function fillSelect(select, options, value) {
    select.textContent = '';
    for (const o of options) {
      const opt = el('option', { value: o.v });
      if (o.en || o.zh !== o.v || o.mode === 'alone' || o.mode === 'own') bi(opt, o.zh, o.en, o.mode);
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
    for (const r of sc.disableRules || []) {
      if (!S.disableByKey.has(r.key)) S.disableByKey.set(r.key, []);
      S.disableByKey.get(r.key).push(r);
      if (!S.dependents.has(r.driver)) S.dependents.set(r.driver, []);
      S.dependents.get(r.driver).push(r.key);
    }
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
        const unitSpan = el('span', { class: 'unit', 'aria-hidden': 'true' });
        if (!CALENDAR_YEARS.has(f.key)) {
          unitSpan.__count = () => {
            const m = /^\d+(?:\.(\d+))?$/.exec(input.value.trim());
            return m ? [Number(input.value), m[1] ? m[1].length : 0] : null;
          };
          input.addEventListener('input', () => renderUnitNode(unitSpan));
        }
        const unit = unitNode(unitSpan, f.unit, f.unit_en, 'form');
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
        if (f.key === 'actual_gen_hours' && Hourly.profileBox) body.appendChild(Hourly.profileBox());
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
    if (!form.__attrs) attrUI(form, 'aria-label', 'params');
    form.addEventListener('input', onFieldInput);
    form.addEventListener('change', onFieldChange);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      App.compute();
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
    const value = el('output', { class: 'dvalue', 'aria-label': pick(d.label, d.label_en)[0] }, '—');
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
    // Only what differs is written: an unchanged text left alone costs the form no new layout.
    for (const { d, value, row } of derivedNodes) {
      const v = vals[d.key] !== undefined ? vals[d.key] : '—';
      const text = v === null ? '' : String(v);
      if (value.textContent !== text) value.textContent = text;
      const label = pick(d.label, d.label_en)[0];
      if (value.getAttribute('aria-label') !== label) value.setAttribute('aria-label', label);
      if (row.__hint) {
        const title = pick(row.__hint[0], row.__hint[1]).filter(Boolean).join('\n');
        if (row.title !== title) row.title = title;
      }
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
    const profile = Hourly.profile ? Hourly.profile() : null;
    if (profile) out.profile = profile;
    return out;
  }

  // The fields in years that name a calendar year, not a count of years.
  const CALENDAR_YEARS = new Set(['start_year']);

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
    if (Hourly.setProfile) Hourly.setProfile(values.profile, null, true);
    Notices.clearInvalid();
    updateRules();
    updateNotes();
    renderUnits();
    Toolbar.syncToolbar();
    Toolbar.updatePresetBar();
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
      // A disabling rule keeps the field in view but closed while its driver says so.
      const off = (S.disableByKey.get(key) || []).some((r) => !r.values.includes(getValue(r.driver)));
      f.input.disabled = off;
      f.row.classList.toggle('disabled', off);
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
    if (S.invalidKeys.has(row.dataset.key)) Notices.clearInvalid(row.dataset.key);
    if (e.target.tagName !== 'SELECT') changed();
  }

  function onFieldChange(e) {
    const row = e.target.closest('.field');
    if (!row) return;
    const key = row.dataset.key;
    if (S.invalidKeys.has(key)) Notices.clearInvalid(key);
    if (e.target.tagName === 'SELECT') {
      if (S.dependents.has(key)) updateRules();
      updateNotes();
      changed();
      if (key === 'scenario') Toolbar.loadPreset(e.target.value, true);
      if (key === 'wacc_country') refreshOptions(e.target.value);
      if (key === 'display_ccy' || LANG_KEYS.includes(key)) {
        Toolbar.syncToolbar();
        if (LANG_KEYS.includes(key)) languagesChanged();
        else if (S.result) App.compute({ queue: true });
      }
    }
  }

  function changed() {
    if (!S.ready) return;
    Autosave.scheduleAutosave();
    refreshStale();
    App.computeAhead();
    Comparisons.sensitivityAhead();
  }

  // A result is stale while the form differs from the values it was computed on: a
  // change undone, or a project file holding those very values, makes it current again.
  function refreshStale() {
    const stale = Boolean(S.result) && S.resultKey !== JSON.stringify(collectValues());
    if (stale === S.stale) return;
    S.stale = stale;
    const note = $('staleNote');
    note.hidden = !stale;
    if (stale) biUI(note, 'stale');
  }

  async function languagesChanged() {
    S.lang = langCode(getValue('ui_lang'), false);
    S.lang2 = langCode(getValue('ui_lang2'), true);
    await Promise.all([loadPack(S.lang), loadPack(S.lang2)]);
    relabel();
    Toolbar.syncToolbar();
    App.renderResult();
    if (S.result) App.compute({ queue: true });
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
      if (S.ready) Autosave.scheduleAutosave();
    } catch (e) {
      Notices.showError(e.message);
    }
  }

  Object.assign(Form, { buildForm, getValue, collectValues, applyValues, setSelectValue, fillDerived, applyFilter, refreshOptions, changed, refreshStale });
})();
