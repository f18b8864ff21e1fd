// The hourly profile: the form's box that loads one from a CSV, and the Dispatch view
// that shows a week of the storage schedule the server worked out against it.
(function () {
  'use strict';

  const {
    call, el, $, S, biUI, uiText, uiPrimary, fmtFixed, fmtPct, Charts, viewDrawer, redraw, panel, kvTable,
    viewsWidth, inputsSeen,
  } = window.TarvoCore;
  const { form: Form, hourly: Hourly } = window.TarvoCore.parts;

  const HOURS_PER_DAY = 24;
  const HOURS_PER_WEEK = 7 * HOURS_PER_DAY;
  // The first hour of each month in a year of 365 days.
  const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

  // values: the hourly fractions as the server read them (null without a profile);
  // info: what import_profile said of them; hoursTyped: the annual hours the form held
  // before a profile took their place, given back when it is cleared.
  const state = { values: null, info: null, hoursTyped: null, week: 1, year: 1, reply: null, replyKey: null, asking: null };

  function summaryOf(values) {
    const perYear = values.length % 8784 === 0 && values.length % 8760 !== 0 ? 8784 : 8760;
    let first = 0;
    for (let i = 0; i < Math.min(perYear, values.length); i++) first += values[i];
    return { years: Math.max(1, Math.round(values.length / perYear)), first_year_hours: first, peak: Math.max(...values) };
  }

  // ---------------------------------------------------------------- the form's box

  function profileBox() {
    const box = el('div', { class: 'hourly-box', id: 'profileBox', role: 'group', 'aria-labelledby': 'profileBoxTitle' });
    const head = biUI(el('div', { class: 'hourly-head', id: 'profileBoxTitle' }), 'hpTitle');
    const file = el('input', { type: 'file', id: 'profileFile', accept: '.csv,.txt,text/csv,text/plain', hidden: true });
    const load = el('button', { type: 'button', class: 'btn small', id: 'profileLoad' });
    biUI(load, 'hpLoad', 'alone');
    const clear = el('button', { type: 'button', class: 'btn small ghost', id: 'profileClear', disabled: true });
    biUI(clear, 'hpClear', 'alone');
    load.addEventListener('click', () => file.click());
    file.addEventListener('change', async () => {
      const f = file.files && file.files[0];
      file.value = '';
      if (f) await loadText(await f.text());
    });
    clear.addEventListener('click', () => {
      setProfile(null);
      Form.changed();
    });
    const info = el('div', { class: 'hourly-info', id: 'profileInfo', 'aria-live': 'polite' });
    const error = el('div', { class: 'hourly-error', id: 'profileError', role: 'alert', hidden: true });
    const chart = el('div', { class: 'hourly-chart', id: 'profileChart' });
    box.append(head, el('div', { class: 'tools-row' }, load, clear), info, error, chart, file);
    return box;
  }

  async function loadText(text) {
    const error = $('profileError');
    error.hidden = true;
    const r = await call('import_profile', { text, kind: 'profile' });
    if (!r || !r.ok) {
      const line = r && r.line;
      const own = line ? uiText('hpBadLine').split('{line}').join(String(line)) : uiText('hpBad');
      error.textContent = S.lang === 'zh' && r && r.error ? `${own}：${r.error}` : own;
      error.hidden = false;
      return false;
    }
    setProfile(r.values, r);
    Form.changed();
    return true;
  }

  // The box and the annual-hours field as the profile now stands. `given`: the form's
  // values came with it (a file, a preset, the session), and hold their own annual hours.
  function setProfile(values, info, given) {
    if (typeof values === 'string' && values.trim()) {
      // A project file may hold the CSV's text itself: read as the box reads a file.
      setProfile(null, null, given);
      loadText(values);
      return;
    }
    const had = Boolean(state.values);
    state.values = Array.isArray(values) && values.length ? values.map(Number) : null;
    state.info = state.values ? info || summaryOf(state.values) : null;
    state.reply = null;
    state.replyKey = null;
    const hours = S.fields.get('actual_gen_hours');
    if (hours) {
      const input = hours.input;
      if (state.values) {
        if (!had || !input.readOnly) state.hoursTyped = input.value;
        input.value = String(Number(state.info.first_year_hours.toFixed(3)));
        input.readOnly = true;
        hours.row.classList.add('from-profile');
        let note = $('h-profile-hours');
        if (!note) {
          note = biUI(el('div', { class: 'hint', id: 'h-profile-hours' }), 'hpFromProfile');
          hours.row.appendChild(note);
        }
        input.setAttribute('aria-describedby', ((input.getAttribute('aria-describedby') || '').replace('h-profile-hours', '') + ' h-profile-hours').trim());
      } else if (input.readOnly) {
        input.readOnly = false;
        if (had && !given && state.hoursTyped !== null) input.value = state.hoursTyped;
        hours.row.classList.remove('from-profile');
        const note = $('h-profile-hours');
        if (note) note.remove();
        input.setAttribute('aria-describedby', (input.getAttribute('aria-describedby') || '').replace('h-profile-hours', '').trim());
        if (!input.getAttribute('aria-describedby')) input.removeAttribute('aria-describedby');
      }
    }
    renderBox();
    redraw('dispatch');
  }

  function renderBox() {
    const info = $('profileInfo');
    if (!info) return;
    $('profileClear').disabled = !state.values;
    $('profileError').hidden = true;
    const chart = $('profileChart');
    chart.textContent = '';
    if (!state.values) {
      info.replaceChildren(biUI(el('span', { class: 'muted' }), 'hpNone'));
      return;
    }
    const i = state.info;
    const item = (key, text, id) => el('span', { class: 'hourly-fig' }, biUI(el('span', { class: 'k' }), key), ' ', el('b', { id }, text));
    info.replaceChildren(
      item('hpYears', fmtFixed(i.years, 0), 'profileYears'),
      item('hpFirstHours', fmtFixed(i.first_year_hours, 1), 'profileHours'),
      item('hpPeak', fmtFixed(i.peak, 3), 'profilePeak'));
    const months = [];
    let at = 0;
    for (const days of MONTH_DAYS) {
      let sum = 0;
      for (let h = at; h < at + days * HOURS_PER_DAY && h < state.values.length; h++) sum += state.values[h];
      months.push(sum);
      at += days * HOURS_PER_DAY;
    }
    chart.appendChild(Charts.barChart({
      width: 320, height: 120, pad: { l: 40, r: 6, t: 8, b: 22 }, label: uiPrimary('hpChart'), xName: uiPrimary('hpMonth'),
      x: months.map((_, m) => m + 1), series: [{ name: uiPrimary('hpChart'), values: months, cls: 's-project' }],
    }));
  }

  // ---------------------------------------------------------------- the Dispatch view

  function weeksOf(reply) {
    return Math.max(1, Math.floor(((reply && reply.generation && reply.generation.length) || 8760) / HOURS_PER_WEEK));
  }

  function drawDispatch() {
    const view = $('view-dispatch');
    if (!state.values) {
      view.replaceChildren(biUI(el('p', { class: 'empty-state', id: 'dispatchNeed' }), 'dpNeed'));
      return;
    }
    const raw = Form.collectValues();
    const key = `${JSON.stringify(raw)}|${state.year}`;
    if (state.replyKey === key && state.reply) {
      renderDispatch(view);
      return;
    }
    view.replaceChildren(controls(), biUI(el('p', { class: 'empty-state' }), 'dpLoading'));
    const asked = call('dispatch', { raw, year: state.year }).then((r) => {
      if (state.asking !== asked) return;
      state.asking = null;
      state.reply = r;
      state.replyKey = key;
      renderDispatch(view);
    }, (e) => {
      if (state.asking !== asked) return;
      state.asking = null;
      view.replaceChildren(controls(), el('p', { class: 'empty-state error' }, e.message));
    });
    state.asking = asked;
  }

  function numberField(id, key, value, max, onchange) {
    const input = el('input', { type: 'number', id, min: 1, max, step: 1, value: String(value), inputmode: 'numeric', class: 'ctl num' });
    input.addEventListener('change', () => {
      const v = Math.round(Number(input.value));
      if (!Number.isFinite(v) || v < 1 || v > max) {
        input.value = String(value);
        return;
      }
      onchange(v);
    });
    return el('label', { for: id, class: 'dispatch-pick' }, biUI(el('span'), key), input);
  }

  function controls() {
    const years = Math.max(1, Math.round(Number(Form.getValue('oper_period'))) || 1);
    return el('div', { class: 'tools-row dispatch-tools' },
      numberField('dispatchYear', 'dpYear', state.year, years, (v) => {
        state.year = v;
        redraw('dispatch');
      }),
      numberField('dispatchWeek', 'dpWeek', state.week, weeksOf(state.reply), (v) => {
        state.week = v;
        renderDispatch($('view-dispatch'));
      }));
  }

  function renderDispatch(view) {
    const r = state.reply;
    if (!r || !r.ok) {
      view.replaceChildren(controls(), el('p', { class: 'empty-state error', id: 'dispatchError' }, (r && r.error) || uiText('failed')));
      return;
    }
    state.week = Math.min(state.week, weeksOf(r));
    const from = (state.week - 1) * HOURS_PER_WEEK;
    const slice = (a, scale) => a.slice(from, from + HOURS_PER_WEEK).map((v) => v * scale);
    const x = slice(r.generation, 0).map((_, i) => i + 1);
    const width = Math.min(900, Math.max(320, viewsWidth() - 40));
    const energy = Charts.lineChart({
      width, height: 260, label: uiPrimary('dpEnergy'), xName: uiPrimary('dpHour'), x,
      series: [
        ['dpGen', r.generation, 's-d0'], ['dpExport', r.export, 's-d1'], ['dpCharge', r.charge, 's-d2'],
        ['dpDischarge', r.discharge, 's-d3'], ['dpSoc', r.soc, 's-d4'],
      ].map(([key, values, cls]) => ({ name: uiPrimary(key), values: slice(values, 1e-3), cls })),
    });
    energy.id = 'dispatchEnergy';
    const price = Charts.lineChart({
      width, height: 160, label: uiPrimary('dpPrice'), xName: uiPrimary('dpHour'), x,
      series: [{ name: uiPrimary('dpPriceLine'), values: slice(r.price, 1), cls: 's-d5' }],
    });
    price.id = 'dispatchPrice';
    const legend = el('div', { class: 'legend' }, ...[['dpGen', 's-d0'], ['dpExport', 's-d1'], ['dpCharge', 's-d2'], ['dpDischarge', 's-d3'], ['dpSoc', 's-d4']]
      .map(([key, cls]) => el('span', { class: 'lg ' + cls }, el('i', { 'aria-hidden': 'true' }), biUI(el('span'), key))));
    const figures = kvTable([
      ['dpRevenue', el('span', { id: 'dispatchRevenue' }, fmtFixed(r.revenue / 1e4, 2))],
      ['dpCycles', el('span', { id: 'dispatchCycles' }, fmtFixed(r.cycles, 2))],
      ['dpCurtailed', el('span', { id: 'dispatchCurtailed' }, fmtPct(r.curtailed_share, 2))],
    ]);
    const unit = biUI(el('p', { class: 'unit-line' }), 'unitWanCny');
    view.replaceChildren(
      panel('dispatchView', controls(), legend, energy, price),
      panel('dpYearFigures', figures, unit));
  }

  function init() {
    viewDrawer('dispatch', drawDispatch, inputsSeen);
    renderBox();
  }

  Object.assign(Hourly, {
    profileBox, setProfile, loadText, init,
    profile: () => state.values,
    reply: () => state.reply,
  });
})();
