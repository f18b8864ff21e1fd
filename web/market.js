// The market-data and exchange-rate refresh beside the WACC inputs.
(function () {
  'use strict';

  const { call, el, S, viewHooks, status, flowPrimary, flowButton, spinnerOn } = window.TarvoCore;
  const { form: Form, market: Market, notices: Notices } = window.TarvoCore.parts;
  const Results = window.TarvoResults;

  const market = { fx: null };

  function marketTools() {
    const row = el('div', { class: 'tools-row' });
    const refresh = flowButton('marketRefresh', 'small', async () => {
      spinnerOn(refresh, true, 'refreshing', 'marketRefresh');
      try {
        const m = await call('wacc_data', { force: true });
        S.market = m;
        status(m && m.error ? `${flowPrimary('refreshed')} · ${m.source} · ${m.error}` : `${flowPrimary('refreshed')} · ${m ? m.source : ''}`);
        await Form.refreshOptions(Form.getValue('wacc_country'));
      } catch (e) {
        Notices.showError(e.message);
      }
      Results.renderWacc();
    });
    refresh.id = 'marketRefresh';
    const fx = el('span', { class: 'fx-note', id: 'fxNote' }, market.fx ? fxNote(market.fx) : '');
    const fxBtn = flowButton('fxRefresh', 'small ghost', async () => {
      spinnerOn(fxBtn, true, 'refreshing', 'fxRefresh');
      await loadFx(true);
      Results.renderWacc();
    });
    fxBtn.id = 'fxRefresh';
    row.append(refresh, fx, fxBtn);
    if (!market.fx && !market.loading) loadFx(false).then(() => { if (market.fx) Results.renderWacc(); });
    return row;
  }

  // The reply words the rate in Chinese ("1 美元 = 7.0000 元"); other languages
  // name both currencies by their codes.
  function fxNote(fx) {
    if (S.lang === 'zh') return `${flowPrimary('fxNote')}：${fx.note} · ${fx.source}`;
    const rate = window.TarvoCharts.numberFormat(4).format(Number(fx.usd_cny));
    return `${flowPrimary('fxNote')}: 1 USD = ${rate} CNY · ${fx.source}`;
  }

  async function loadFx(force) {
    market.loading = true;
    try {
      const r = await call('fx_rate', { force });
      if (r && r.ok) market.fx = r;
    } catch (e) {
      Notices.showError(e.message);
    } finally {
      market.loading = false;
    }
  }

  function init() {
    viewHooks.marketTools = marketTools;
    Results.renderWacc();
  }

  Object.assign(Market, { init });
})();
