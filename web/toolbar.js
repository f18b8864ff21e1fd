// The toolbar above the form: currency and language selects, scenario presets,
// restoring the defaults, and the page's keyboard shortcuts.
(function () {
  'use strict';

  const { call, el, $, S, pick, uiText, uiPrimary, bi, biUI, attrUI, toast } = window.TarvoCore;
  const { app: App, form: Form, notices: Notices, toolbar: Toolbar } = window.TarvoCore.parts;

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

  const UI_KEYS = ['display_ccy', 'ui_lang', 'ui_lang2'];
  async function loadPreset(name, fromSelect) {
    const before = Form.collectValues();
    // The select has already moved; undo goes back to the scenario shown before.
    if (fromSelect && S.prevScenario !== undefined) before.scenario = S.prevScenario;
    try {
      const r = await call('preset', { name });
      if (!r || !r.ok) {
        Notices.showError((r && r.error) || uiText('failed'));
        if (fromSelect) Form.applyValues(before);
        return;
      }
      Form.applyValues(r.values || {}, UI_KEYS);
      if (!('scenario' in (r.values || {}))) Form.setSelectValue(S.fields.get('scenario').input, name);
      updatePresetBar();
      afterBulkChange(before);
      const [p] = pick(name, (S.schema.scenariosEn || [])[(S.schema.scenarios || []).indexOf(name)] || '');
      toast(`${uiPrimary('presetLoaded')}：${p}`, () => { Form.applyValues(before); afterBulkChange(null); });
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

  function afterBulkChange(before) {
    const country = Form.getValue('wacc_country');
    if (!before || before.wacc_country !== country) Form.refreshOptions(country);
    Form.changed();
  }

  Object.assign(Toolbar, { buildToolbar, syncToolbar, updatePresetBar, loadPreset, afterBulkChange });
})();
