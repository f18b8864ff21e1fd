// The analyst's page: the parameter form built from the schema, the compute loop and
// the switching between result views. Every call goes through window.tarvo.call (bridge.js).
(function () {
  'use strict';

  const Core = window.TarvoCore;
  const {
    call, Charts, el, $, fmtFixed, fmtPct, UI, S, WACC_SELECTS, LANG_KEYS, viewHooks, langCode, pick, ui,
    uiText, uiPrimary, bi, biUI, attrUI, relabel, loadPack, registry, unitPair, unitNode, renderUnits,
    toast, status, arrowTabs, panel, emptyNote, kvTable,
  } = Core;
  const Results = window.TarvoResults;
  const { renderOverview, renderWacc, tableNames } = Results;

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
    Results.renderAll();
    fillDerived();
    if (viewHooks.relabel) viewHooks.relabel();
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
