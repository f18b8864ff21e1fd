// The toolbar above the form: currency and language selects, the scenarios and the
// presets, restoring the defaults, and the page's keyboard shortcuts.
(function () {
  'use strict';

  const { call, el, $, S, pick, uiText, uiPrimary, bi, biUI, attrUI, toast, menuKeys, withLabel } = window.TarvoCore;
  const { app: App, form: Form, notices: Notices, toolbar: Toolbar } = window.TarvoCore.parts;

  // The toolbar's own texts, with {name} and {code}; other languages from the packs.
  const TEXTS = {
    newFromPreset: ['从预设新建项目…', 'New project from preset…'],
    replaceAsk: ['用预设「{name}」替换当前全部参数？可以撤销。', 'Replace every current input with the preset "{name}"? You can undo this.'],
    replace: ['替换', 'Replace'],
    keep: ['保留当前参数', 'Keep my inputs'],
    fromPreset: ['已从预设新建项目', 'New project from preset'],
    ccyNoRate: ['没有 {name} 的汇率，金额以人民币显示', 'No exchange rate for {code}; amounts in CNY'],
    // A built-in rate is a reference value: it never carries a date.
    rateLive: ['1 {code} = {rate} 元（实时，{asof}）', '1 {code} = {rate} CNY (live, {asof})'],
    rateSnapshot: ['1 {code} = {rate} 元（快照，{asof}）', '1 {code} = {rate} CNY (snapshot, {asof})'],
    rateBuiltIn: ['1 {code} = {rate} 元（内置参考值）', '1 {code} = {rate} CNY (built-in reference value)'],
    rateUser: ['1 {code} = {rate} 元（自定汇率）', '1 {code} = {rate} CNY (your rate)'],
  };
  const RATE_TEXT = { live: 'rateLive', snapshot: 'rateSnapshot', 'built-in': 'rateBuiltIn', user: 'rateUser' };
  function say(key, vars) {
    const [p, s] = pick(TEXTS[key][0], TEXTS[key][1]);
    const fill = (t) => t.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? String(vars[k]) : m));
    return [fill(p), s ? fill(s) : null];
  }
  const joined = ([p, s]) => (s ? `${p} · ${s}` : p);

  function syncToolbar() {
    for (const [id, key] of [['tbCcy', 'display_ccy'], ['tbLang', 'ui_lang'], ['tbLang2', 'ui_lang2']]) {
      const f = S.fields.get(key);
      const tb = $(id);
      if (!f || !tb) continue;
      if (tb.options.length !== f.input.options.length) {
        tb.textContent = '';
        for (const o of f.input.options) tb.appendChild(el('option', { value: o.value }, o.textContent));
      }
      // The form's options follow the interface language; so do these copies.
      [...f.input.options].forEach((o, i) => { if (tb.options[i].textContent !== o.textContent) tb.options[i].textContent = o.textContent; });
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
    attrUI(document.querySelector('.topbar .toolbar'), 'aria-label', 'mainToolbar');

    const bar = $('presetBar');
    const sc = S.schema;
    (sc.scenarios || []).forEach((name, i) => {
      const b = el('button', { type: 'button', class: 'btn seg', 'data-preset': name });
      bi(b, name, (sc.scenariosEn || [])[i] || '');
      b.addEventListener('click', () => loadPreset(name, false));
      bar.appendChild(b);
    });
    bar.appendChild(presetMenu());
    const ccyNote = el('span', { class: 'ccy-note', id: 'ccyNote', role: 'note', hidden: true });
    $('tbCcy').closest('.tb-field').after(ccyNote);

    $('computeBtn').addEventListener('click', () => App.compute());
    $('fieldFilter').addEventListener('input', (e) => Form.applyFilter(e.target.value));
    $('expandAll').addEventListener('click', () => S.groups.forEach((g) => { g.details.open = true; }));
    $('collapseAll').addEventListener('click', () => S.groups.forEach((g) => { g.details.open = false; }));
    $('resetDefaults').addEventListener('click', resetDefaults);
    $('toggleForm').addEventListener('click', () => {
      const hidden = document.body.classList.toggle('form-hidden');
      $('toggleForm').setAttribute('aria-expanded', String(!hidden));
      $('toggleForm').textContent = hidden ? '⇥' : '⇤';
    });
    $('errorClose').addEventListener('click', Notices.clearError);
    $('errorJump').addEventListener('click', () => { if (S.invalidKey) Notices.focusField(S.invalidKey); });

    document.addEventListener('keydown', (e) => {
      if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
        e.preventDefault();
        App.compute();
      } else if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
        e.preventDefault();
        $('fieldFilter').focus();
        $('fieldFilter').select();
      } else if (e.key === 'Escape' && document.activeElement === $('fieldFilter') && $('fieldFilter').value) {
        $('fieldFilter').value = '';
        Form.applyFilter('');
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
    const v = Form.getValue('scenario');
    S.prevScenario = v;
    for (const b of $('presetBar').querySelectorAll('[data-preset]')) {
      const on = b.dataset.preset === v;
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', String(on));
    }
  }

  // The rate a reply's figures were converted at and where it came from, as
  // [primary, secondary]; null for CNY and for a currency without a rate.
  function rateLine(ccy) {
    if (!ccy || !ccy.code || ccy.code === 'CNY' || !(ccy.rate > 0) || !RATE_TEXT[ccy.source]) return null;
    return say(RATE_TEXT[ccy.source], { code: ccy.code, rate: (1 / ccy.rate).toFixed(4), asof: ccy.asof || '' });
  }

  // Beside both pickers: the rate in use, or that a currency the rate table lacks is
  // shown in CNY until a rate is entered.
  function showCcyNote(ccy) {
    const note = ccy && ccy.note ? ccy.note : '';
    const label = Form.getValue('display_ccy') || '';
    const code = label.split(' ').pop();
    const line = rateLine(ccy);
    const text = note ? joined(say('ccyNoRate', { name: label, code })) : line ? joined(line) : '';
    for (const node of [$('ccyNote'), fieldCcyNote()]) {
      if (!node) continue;
      node.textContent = text;
      node.hidden = !text;
      node.dataset.rate = line ? ccy.source : '';
    }
  }
  function fieldCcyNote() {
    const f = S.fields.get('display_ccy');
    if (!f) return null;
    let node = f.row.querySelector('.ccy-note');
    if (!node) {
      node = el('div', { class: 'note ccy-note', id: 'ccyNoteField', role: 'note', hidden: true });
      f.row.appendChild(node);
    }
    return node;
  }

  // Every built-in preset as a new project: asked first, undone from the toast.
  function presetMenu() {
    const wrap = el('div', { class: 'menu-wrap' });
    const trigger = el('button', { type: 'button', class: 'btn seg', id: 'presetMenuBtn', 'aria-haspopup': 'menu', 'aria-expanded': 'false', 'aria-controls': 'presetMenu' });
    const menu = el('div', { class: 'menu', id: 'presetMenu', role: 'menu', hidden: true });
    // Bound like every page text, so that a change of language rewords it.
    bi(trigger, TEXTS.newFromPreset[0], TEXTS.newFromPreset[1], 'opt');
    const render = () => {
      menu.textContent = '';
      for (const p of S.schema.presets || []) {
        const mi = el('button', { type: 'button', role: 'menuitem', class: 'menu-item', 'data-new-preset': p.name, tabindex: '-1' });
        bi(mi, p.name, p.name_en, 'opt');
        // The question replaces the item: the click must not reach the outside-click close.
        mi.addEventListener('click', (e) => {
          e.stopPropagation();
          ask(p);
        });
        menu.appendChild(mi);
      }
    };
    const close = () => {
      menu.hidden = true;
      trigger.setAttribute('aria-expanded', 'false');
    };
    const ask = (p) => {
      const [name] = pick(p.name, p.name_en);
      menu.textContent = '';
      const q = el('p', { class: 'confirm-q', id: 'presetAsk' }, joined(say('replaceAsk', { name })));
      const yes = el('button', { type: 'button', class: 'btn small primary', id: 'presetReplace' }, joined(say('replace')));
      const no = el('button', { type: 'button', class: 'btn small', id: 'presetKeep' }, joined(say('keep')));
      yes.addEventListener('click', () => {
        close();
        newFromPreset(p);
      });
      no.addEventListener('click', () => {
        close();
        trigger.focus();
      });
      menu.append(q, el('div', { class: 'pactions' }, yes, no));
      yes.focus();
    };
    trigger.addEventListener('click', () => {
      const open = menu.hidden;
      render();
      menu.hidden = !open;
      trigger.setAttribute('aria-expanded', String(open));
      if (open) menu.querySelector('.menu-item').focus();
    });
    menuKeys(wrap, trigger, menu, close);
    render();
    wrap.append(trigger, menu);
    return wrap;
  }

  async function newFromPreset(p) {
    const before = Form.collectValues();
    try {
      const r = await call('preset', { name: p.name });
      if (!r || !r.ok) return Notices.showError((r && r.error) || uiText('failed'));
      Form.applyValues(r.values || {}, UI_KEYS);
      updatePresetBar();
      afterBulkChange(before);
      toast(withLabel(say('fromPreset')[0], pick(p.name, p.name_en)[0]), () => { Form.applyValues(before); afterBulkChange(null); });
    } catch (e) {
      Notices.showError(e.message);
    }
  }

  const UI_KEYS = ['display_ccy', 'ui_lang', 'ui_lang2'];
  // 基准, 保守 and 乐观 act on the user's own project: the form goes with the scenario
  // it carried, and only the keys the scenarios touch come back changed.
  async function loadPreset(name, fromSelect) {
    const before = Form.collectValues();
    // The select has already moved; undo goes back to the scenario shown before.
    if (fromSelect && S.prevScenario !== undefined) before.scenario = S.prevScenario;
    try {
      const acts = (S.schema.scenarios || []).includes(name);
      const r = await call('preset', acts ? { name, raw: before } : { name });
      if (!r || !r.ok) {
        Notices.showError((r && r.error) || uiText('failed'), r && r.field);
        if (fromSelect) Form.applyValues(before);
        return;
      }
      Form.applyValues(r.values || {}, UI_KEYS);
      if (!('scenario' in (r.values || {}))) Form.setSelectValue(S.fields.get('scenario').input, name);
      updatePresetBar();
      afterBulkChange(before);
      const [p] = pick(name, (S.schema.scenariosEn || [])[(S.schema.scenarios || []).indexOf(name)] || '');
      toast(withLabel(uiPrimary('presetLoaded'), p), () => { Form.applyValues(before); afterBulkChange(null); });
    } catch (e) {
      Notices.showError(e.message);
      if (fromSelect) Form.applyValues(before);
    }
  }

  async function resetDefaults() {
    const before = Form.collectValues();
    try {
      const r = await call('defaults');
      if (!r || !r.ok) return Notices.showError((r && r.error) || uiText('failed'));
      Form.applyValues(r.values || {}, UI_KEYS);
      afterBulkChange(before);
      toast(uiPrimary('defaultsLoaded'), () => { Form.applyValues(before); afterBulkChange(null); });
    } catch (e) {
      Notices.showError(e.message);
    }
  }

  // A project replaced as a whole (a preset, a profile, a file, an undo) has succeeded:
  // a failure shown before it no longer stands.
  function afterBulkChange(before) {
    Notices.clearError();
    const country = Form.getValue('wacc_country');
    if (!before || before.wacc_country !== country) Form.refreshOptions(country);
    Form.changed();
  }

  Object.assign(Toolbar, { buildToolbar, syncToolbar, updatePresetBar, loadPreset, afterBulkChange, showCcyNote, rateLine });
})();
