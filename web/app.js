// The analyst's page: the compute loop, the switching between result views and the
// start. Every call goes through window.tarvo.call (bridge.js).
(function () {
  'use strict';

  const {
    withLabel, westernSigns, bi, call, el, $, fmtFixed, S, viewHooks, langCode, uiText, uiPrimary, biUI, attrUI, relabel, loadPack,
    madeAhead, renderUnits, status, arrowTabs, menuKeys, pressMark, paintedMark, drawIfDue, redrawViews, idleDraw,
  } = window.TarvoCore;
  const {
    app: App, checks: Checks, comparisons: Comparisons, files: Files, form: Form, hourly: Hourly, market: Market, notices: Notices,
    risk: Risk, toolbar: Toolbar, whatif: WhatIf,
  } = window.TarvoCore.parts;
  const Results = window.TarvoResults;

  // The reply for the form as it stands, made ahead (madeAhead) so that pressing
  // Compute draws it in the click's own task instead of waiting for the server. The
  // program keeps no run made ahead; the press sends its own compute as ever, and the
  // export waits for it (pressedKept).
  const ahead = madeAhead({
    made() {
      const raw = Form.collectValues();
      const key = JSON.stringify(raw);
      return key === S.resultKey || Checks.check(raw).length ? null : { key, args: raw };
    },
    run: (raw) => call('compute', { raw, ahead: true }),
    good: (r) => r.ok,
  });
  const computeAhead = ahead.soon;
  // The press's own compute calls still on their way, chained in press order.
  let keeping = null;
  // Resolves once the program keeps the run last pressed.
  async function pressedKept() {
    while (keeping) await keeping;
  }

  // A second request while one runs is dropped; only a change of currency or language
  // (which needs fresh units) waits for the running one and then computes again.
  async function compute(opts) {
    if (!S.ready) return;
    if (S.busy) {
      if (opts && opts.queue) S.queued = true;
      return;
    }
    pressMark('compute');
    Notices.clearError();
    const raw = Form.collectValues();
    const refused = Checks.check(raw);
    if (refused.length) {
      Notices.showProblems(refused);
      return;
    }
    Notices.setBusy(true);
    try {
      const key = JSON.stringify(raw);
      let r = await ahead.replyFor(key);
      // The program keeps runs in the order they were pressed.
      if (r) {
        const kept = (keeping || Promise.resolve()).then(() => call('compute', { raw })).catch(() => null).finally(() => {
          if (keeping === kept) keeping = null;
        });
        keeping = kept;
      } else {
        await pressedKept();
        r = await call('compute', { raw });
      }
      if (!r || !r.ok) {
        Notices.showError((r && r.error) || uiText('failed'), r && r.field);
        return;
      }
      Notices.clearInvalid();
      S.result = r;
      S.resultKey = key;
      S.market = r.waccLive || S.market;
      S.stale = false;
      $('staleNote').hidden = true;
      Toolbar.showCcyNote(r.ccy);
      renderResult();
      renderUnits();
      Form.fillDerived();
      const at = new Date().toLocaleTimeString('en-GB');
      status(() => `${uiPrimary('computedIn')} · ${fmtFixed(r.elapsed, 3)} ${uiPrimary('seconds')} · ${at}`);
      paintedMark('compute');
    } catch (e) {
      Notices.showError(e.message);
    } finally {
      Notices.setBusy(false);
      if (S.queued) {
        S.queued = false;
        setTimeout(() => compute(), 0);
      }
    }
  }

  // ---------------------------------------------------------------- result views

  const VIEWS = [
    ['overview', 'overview'], ['tables', 'tables'], ['derived', 'derived'], ['wacc', 'wacc'],
    ['scenarios', 'scenariosView'], ['sensitivity', 'sensitivityView'], ['risk', 'riskView'], ['whatif', 'whatifView'],
    ['dispatch', 'dispatchView'],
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
    buildMoreViews();
    showView('overview');
    // Refitted when the strip's width changes and when its labels do (a language).
    new ResizeObserver(() => fitViewTabs()).observe(bar.parentElement);
    new MutationObserver(() => fitViewTabs()).observe(bar, { childList: true, characterData: true, subtree: true });
  }

  // The tabs that do not fit the strip, in whatever font and language: first their
  // second-language labels go, then the last tabs move to the menu at the strip's end,
  // the selected one always staying in the strip. Every view is then one press away
  // without scrolling the strip sideways.
  function fitViewTabs() {
    const bar = $('viewTabs');
    const tabs = VIEWS.map(([v]) => $('tab-' + v));
    const over = () => bar.scrollWidth > bar.clientWidth + 1;
    for (const t of tabs) t.hidden = false;
    $('viewMore').hidden = true;
    bar.classList.remove('compact');
    if (over()) bar.classList.add('compact');
    const moved = [];
    if (over()) {
      $('viewMore').hidden = false;
      for (let i = VIEWS.length - 1; i >= 0 && over(); i--) {
        if (VIEWS[i][0] === S.view) continue;
        tabs[i].hidden = true;
        moved.unshift(VIEWS[i]);
      }
    }
    const menu = $('viewMoreMenu');
    menu.textContent = '';
    for (const [id, key] of moved) {
      const mi = el('button', { type: 'button', role: 'menuitem', class: 'menu-item', 'data-view-item': id, tabindex: '-1' });
      biUI(mi, key, 'opt');
      mi.addEventListener('click', () => {
        closeMoreViews();
        showView(id);
        $('tab-' + id).focus();
      });
      menu.appendChild(mi);
    }
  }

  function closeMoreViews() {
    $('viewMoreMenu').hidden = true;
    $('viewMoreBtn').setAttribute('aria-expanded', 'false');
  }
  function buildMoreViews() {
    const trigger = $('viewMoreBtn');
    const menu = $('viewMoreMenu');
    biUI(trigger, 'moreViews', 'alone');
    trigger.addEventListener('click', () => {
      const open = menu.hidden;
      menu.hidden = !open;
      trigger.setAttribute('aria-expanded', String(open));
      if (open && menu.firstChild) menu.firstChild.focus();
    });
    menuKeys($('viewMore'), trigger, menu, closeMoreViews);
  }

  function showView(id) {
    pressMark('view');
    S.view = id;
    for (const [v] of VIEWS) {
      const on = v === id;
      $('view-' + v).hidden = !on;
      const tab = $('tab-' + v);
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
      tab.classList.toggle('on', on);
    }
    fitViewTabs();
    drawIfDue(id);
    if (viewHooks[id]) viewHooks[id]();
    paintedMark('view');
  }

  function renderResult() {
    redrawViews();
    Form.fillDerived();
  }

  // ---------------------------------------------------------------- start

  async function start() {
    let sc;
    try {
      sc = await call('schema');
    } catch (e) {
      $('errorText').textContent = withLabel(uiText('startFailed'), e.message);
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
    bi($('appName'), sc.appName || '', westernSigns(sc.appName || ''), 'alone');
    $('buildStamp').textContent = sc.buildStamp ? `build ${sc.buildStamp}` : '';
    Form.buildForm();
    Toolbar.buildToolbar();
    buildViewTabs();

    let values = sc.defaults || {};
    let restored = false;
    let damaged = null;
    try {
      const last = await call('last_session');
      if (last && last.damaged) damaged = last.error;
      if (last && last.ok && last.values && Object.keys(last.values).length) {
        values = Object.assign({}, sc.defaults || {}, last.values);
        S.ownScenarios = last.scenarios;
        restored = true;
      }
    } catch (e) {
      restored = false;
    }
    Form.applyValues(values);
    const defCountry = (sc.defaults || {}).wacc_country;
    if (Form.getValue('wacc_country') && Form.getValue('wacc_country') !== defCountry) await Form.refreshOptions(Form.getValue('wacc_country'));
    S.lang = langCode(Form.getValue('ui_lang'), false);
    S.lang2 = langCode(Form.getValue('ui_lang2'), true);
    await Promise.all([loadPack(S.lang), loadPack(S.lang2)]);
    relabel();
    // The toolbar's pickers are copies of the form's: made again in the interface language.
    Toolbar.syncToolbar();
    renderResult();
    S.ready = true;
    status(() => uiText(restored ? 'restored' : 'defaultsLoaded'));
    // The defaults stand in for a damaged session: the user is told, not left to wonder.
    if (damaged) Notices.showError(damaged);
    document.body.classList.add('ready');
    Files.init();
    Comparisons.init();
    WhatIf.init();
    Market.init();
    Risk.init();
    Hourly.init();
    idleDraw();
    computeAhead();
  }

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => { if (S.result) Results.renderOverview(); }, 150);
  });

  Object.assign(App, { compute, renderResult, computeAhead, pressedKept });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
