// The workflows around a single run: scenario comparison, sensitivity and tenor runs,
// project files, named profiles, the workbook export, market-data refresh and quit.
// Built on the page core (app.js), which calls init() once the form stands.
(function () {
  'use strict';

  const T = {
    fileMenu: ['文件', 'File'],
    open: ['打开项目…', 'Open project…'],
    save: ['保存', 'Save'],
    saveAs: ['另存为…', 'Save as…'],
    profiles: ['参数方案…', 'Profiles…'],
    exportX: ['导出 Excel…', 'Export to Excel…'],
    exportShort: ['导出', 'Export'],
    quit: ['退出', 'Quit'],
    cancelled: ['已取消', 'Cancelled'],
    saved: ['已保存', 'Saved'],
    opened: ['已打开', 'Opened'],
    untitled: ['未命名', 'Untitled'],
    run: ['运行', 'Run'],
    running: ['运行中…', 'Running…'],
    runScenarios: ['运行情景对比', 'Compare scenarios'],
    runSensitivity: ['运行敏感性分析', 'Run sensitivity'],
    scenHint: ['基准、保守、乐观三个情景在当前参数上并列计算；每列最优值以 ★ 标出。', 'Base, Conservative and Optimistic on the current inputs, side by side; the best value of each column is starred.'],
    staleRun: ['参数在本次运行后已修改；再次运行以更新。', 'Inputs changed since this run; run again to update.'],
    sensHint: ['十二个价值驱动因素各 ±10 %，以及七种借款期限。', 'Twelve value drivers at ±10 %, and seven loan tenors.'],
    scenario: ['情景', 'Scenario'],
    pirr: ['全投资 IRR', 'Project IRR'],
    eirr: ['资本金 IRR', 'Equity IRR'],
    npv: ['全投资 NPV', 'Project NPV'],
    enpv: ['资本金 NPV', 'Equity NPV'],
    lcoe: ['LCOE', 'LCOE'],
    dscr: ['最小 DSCR', 'Min DSCR'],
    payback: ['回收期', 'Payback'],
    best: ['最优', 'best'],
    tornado: ['龙卷风图', 'Tornado'],
    metric: ['指标', 'Metric'],
    mIrr: ['全投资 IRR', 'Project IRR'],
    mEqIrr: ['资本金 IRR', 'Equity IRR'],
    mNpv: ['全投资 NPV', 'Project NPV'],
    base: ['基准', 'Base'],
    driver: ['驱动因素', 'Driver'],
    baseValue: ['基准值', 'Base value'],
    mirr: ['MIRR', 'MIRR'],
    eqIrr: ['资本金 IRR', 'Equity IRR'],
    irr: ['IRR', 'IRR'],
    allCells: ['全部敏感性结果', 'All sensitivity cells'],
    tenor: ['借款期限敏感性', 'Loan tenor sensitivity'],
    term: ['借款期限（年）', 'Tenor (yr)'],
    pmirr: ['全投资 MIRR', 'Project MIRR'],
    emirr: ['资本金 MIRR', 'Equity MIRR'],
    npvUnit: ['NPV 单位：万元（人民币）；LCOE：元/kWh', 'NPV in 10K CNY; LCOE in CNY/kWh'],
    profileTitle: ['参数方案', 'Profiles'],
    profileName: ['方案名称', 'Profile name'],
    saveProfile: ['保存当前参数', 'Save current inputs'],
    load: ['载入', 'Load'],
    del: ['删除', 'Delete'],
    confirmDel: ['确认删除？', 'Delete for good?'],
    noProfiles: ['还没有保存的方案', 'No saved profiles yet'],
    loadedProfile: ['已载入方案', 'Profile loaded'],
    savedProfile: ['已保存方案', 'Profile saved'],
    deletedProfile: ['已删除方案', 'Profile deleted'],
    close: ['关闭', 'Close'],
    cancel: ['取消', 'Cancel'],
    exportTitle: ['导出 Excel 工作簿', 'Export an Excel workbook'],
    langMode: ['语言模式', 'Language mode'],
    modeBi: ['中英双语', 'Bilingual'],
    modeEn: ['英文', 'English'],
    modeZhCN: ['简体中文', 'Simplified Chinese'],
    modeZhTW: ['繁體中文', 'Traditional Chinese'],
    modePair: ['语言对（界面语言）', 'Language pair (interface languages)'],
    pairFirst: ['第一语言', 'First language'],
    pairSecond: ['第二语言', 'Second language'],
    sheets: ['工作表', 'Sheets'],
    allSheets: ['全部', 'All'],
    checksSheet: ['附加校验表（以实时公式核对关键指标）', 'Add a Checks sheet (key metrics as live formulas)'],
    doExport: ['导出', 'Export'],
    exporting: ['正在导出…', 'Exporting…'],
    exported: ['已导出到', 'Written to'],
    needCompute: ['导出使用最近一次计算的结果：请先按「计算」（Ctrl+Enter）。', 'The export writes the last computed result: press Compute (Ctrl+Enter) first.'],
    computeFirst: ['先计算', 'Compute first'],
    staleExport: ['参数在上次计算后已修改；导出的是上次计算的结果。', 'Inputs changed since the last compute; the export writes that last result.'],
    noSheets: ['请至少选择一个工作表', 'Choose at least one sheet'],
    quitting: ['正在退出…', 'Quitting…'],
    fxNote: ['汇率', 'Exchange rate'],
    fxRefresh: ['刷新汇率', 'Refresh rate'],
    marketRefresh: ['刷新市场数据', 'Refresh market data'],
    refreshing: ['正在刷新…', 'Refreshing…'],
    refreshed: ['市场数据已更新', 'Market data updated'],
    sheetParams: ['参数', 'Parameters'],
    sheetMetrics: ['核心指标', 'Key Metrics'],
  };

  let A = null;

  function bt(node, key, mode) {
    const [zh, en] = T[key];
    return A.bi(node, zh, en, mode);
  }
  function tp(key) {
    const [p] = A.pick(T[key][0], T[key][1]);
    return p;
  }
  function tfull(key) {
    const [p, s] = A.pick(T[key][0], T[key][1]);
    return s ? `${p} · ${s}` : p;
  }
  function button(key, cls, onclick) {
    const b = A.el('button', { type: 'button', class: 'btn ' + (cls || '') });
    bt(b, key, 'opt');
    if (onclick) b.addEventListener('click', onclick);
    return b;
  }
  function spinnerOn(btn, on, key, idleKey) {
    btn.disabled = on;
    btn.setAttribute('aria-busy', String(on));
    bt(btn, on ? key : idleKey, 'opt');
    btn.classList.toggle('running', on);
  }

  // ---------------------------------------------------------------- file menu

  const files = { name: '', path: null };

  function showFileName() {
    const label = files.name || '';
    document.getElementById('fileName').textContent = label;
    const app = (A.S.schema && A.S.schema.appName) || 'Tarvo Financial Model';
    document.title = label ? `${label} — ${app}` : app;
  }

  function quietReply(r, okKey) {
    if (r && r.ok) {
      A.status(`${tp(okKey)}：${r.path || ''}`);
      return true;
    }
    if (r && r.cancelled) {
      A.status(tp('cancelled'));
      return false;
    }
    A.showError((r && r.error) || '—');
    return false;
  }

  async function saveAs() {
    try {
      const r = await A.call('save_to_file', { values: A.collectValues() });
      if (quietReply(r, 'saved')) {
        files.name = r.name || '';
        files.path = r.path || null;
        showFileName();
      }
    } catch (e) {
      A.showError(e.message);
    }
  }

  async function save() {
    if (!files.path) return saveAs();
    try {
      const r = await A.call('save_current', { values: A.collectValues() });
      if (quietReply(r, 'saved')) {
        files.name = r.name || files.name;
        showFileName();
      }
    } catch (e) {
      A.showError(e.message);
    }
  }

  async function openFile() {
    try {
      const before = A.collectValues();
      const r = await A.call('open_file');
      if (quietReply(r, 'opened')) {
        A.applyValues(Object.assign({}, A.S.schema.defaults || {}, r.values || {}));
        A.afterBulkChange(before);
        files.name = r.name || '';
        files.path = r.path || null;
        showFileName();
        await A.autosaveNow();
      }
    } catch (e) {
      A.showError(e.message);
    }
  }

  async function quit() {
    A.status(tp('quitting'));
    await A.autosaveNow();
    try {
      await A.call('quit');
    } catch (e) {
      A.showError(e.message);
    }
  }

  function buildFileMenu() {
    const host = document.getElementById('fileTools');
    const wrap = A.el('div', { class: 'menu-wrap' });
    const trigger = A.el('button', { type: 'button', class: 'btn menu-btn', id: 'fileMenuBtn', 'aria-haspopup': 'menu', 'aria-expanded': 'false', 'aria-controls': 'fileMenu' });
    bt(trigger, 'fileMenu');
    const menu = A.el('div', { class: 'menu', id: 'fileMenu', role: 'menu', hidden: true });
    const items = [
      ['open', openFile, 'Ctrl+O'], ['save', save, 'Ctrl+S'], ['saveAs', saveAs, 'Ctrl+Shift+S'], null,
      ['profiles', openProfiles, ''], ['exportX', openExport, 'Ctrl+E'], null, ['quit', quit, ''],
    ];
    const close = () => {
      menu.hidden = true;
      trigger.setAttribute('aria-expanded', 'false');
    };
    for (const it of items) {
      if (!it) {
        menu.appendChild(A.el('div', { class: 'menu-sep', role: 'separator' }));
        continue;
      }
      const [key, fn, kbd] = it;
      const mi = A.el('button', { type: 'button', role: 'menuitem', class: 'menu-item', 'data-action': key, tabindex: '-1' });
      const label = bt(A.el('span', { class: 'mi-label' }), key, 'opt');
      mi.append(label, A.el('kbd', {}, kbd));
      mi.addEventListener('click', () => {
        close();
        trigger.focus();
        fn();
      });
      menu.appendChild(mi);
    }
    trigger.addEventListener('click', () => {
      const open = menu.hidden;
      menu.hidden = !open;
      trigger.setAttribute('aria-expanded', String(open));
      if (open) menu.querySelector('.menu-item').focus();
    });
    menu.addEventListener('keydown', (e) => {
      const list = [...menu.querySelectorAll('.menu-item')];
      const i = list.indexOf(document.activeElement);
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        list[(i + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length].focus();
      } else if (e.key === 'Escape') {
        close();
        trigger.focus();
      }
    });
    document.addEventListener('click', (e) => {
      if (!wrap.contains(e.target)) close();
    });
    wrap.append(trigger, menu);
    host.appendChild(wrap);
    const exp = A.el('button', { type: 'button', class: 'btn export-btn', id: 'exportBtn', 'aria-keyshortcuts': 'Control+E' });
    bt(exp, 'exportShort');
    exp.addEventListener('click', openExport);
    host.appendChild(exp);

    document.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const k = e.key.toLowerCase();
      if (k === 's') {
        e.preventDefault();
        if (e.shiftKey) saveAs();
        else save();
      } else if (k === 'o') {
        e.preventDefault();
        openFile();
      } else if (k === 'e') {
        e.preventDefault();
        openExport();
      }
    });
  }

  // ---------------------------------------------------------------- dialogs

  function dialog(titleKey) {
    const d = A.el('dialog', { class: 'dlg', 'aria-labelledby': 'dlgTitle' });
    const head = bt(A.el('div', { class: 'dlg-head', id: 'dlgTitle' }), titleKey);
    const body = A.el('div', { class: 'dlg-body' });
    const foot = A.el('div', { class: 'dlg-foot' });
    d.append(head, body, foot);
    d.addEventListener('close', () => d.remove());
    document.getElementById('dialogHost').appendChild(d);
    return { d, body, foot };
  }

  async function openProfiles() {
    const { d, body, foot } = dialog('profileTitle');
    d.classList.add('profiles-dlg');
    const nameInput = A.el('input', { type: 'text', id: 'profileName', class: 'ctl', maxlength: '120', autocomplete: 'off' });
    const nameLabel = bt(A.el('label', { for: 'profileName', class: 'dlg-label' }), 'profileName');
    const saveBtn = button('saveProfile', 'primary', null);
    saveBtn.id = 'profileSave';
    const msg = A.el('p', { class: 'dlg-msg', role: 'status' });
    const list = A.el('ul', { class: 'profile-list', id: 'profileList' });
    body.append(A.el('div', { class: 'dlg-row' }, nameLabel, nameInput, saveBtn), msg, list);
    const closeBtn = button('close', '', () => d.close());
    foot.appendChild(closeBtn);

    const refresh = async () => {
      list.textContent = '';
      try {
        const r = await A.call('profiles');
        const items = (r && r.items) || [];
        if (!items.length) list.appendChild(bt(A.el('li', { class: 'empty' }), 'noProfiles'));
        for (const it of items) list.appendChild(profileItem(it));
      } catch (e) {
        msg.textContent = e.message;
      }
    };
    const profileItem = (it) => {
      const li = A.el('li', { class: 'profile', 'data-id': it.id });
      const info = A.el('div', { class: 'pinfo' }, A.el('span', { class: 'pname' }, it.name), A.el('span', { class: 'pdate' }, it.savedAt || ''));
      const load = button('load', 'small', async () => {
        try {
          const before = A.collectValues();
          const r = await A.call('load_profile', { pid: it.id });
          if (!r || !r.ok) {
            msg.textContent = (r && r.error) || '—';
            return;
          }
          A.applyValues(Object.assign({}, A.S.schema.defaults || {}, r.values || {}));
          A.afterBulkChange(before);
          A.toast(`${tp('loadedProfile')}：${r.name}`, () => {
            A.applyValues(before);
            A.afterBulkChange(null);
          });
          d.close();
        } catch (e) {
          msg.textContent = e.message;
        }
      });
      load.setAttribute('aria-label', `${tp('load')} ${it.name}`);
      const del = button('del', 'small ghost danger', () => {
        actions.hidden = true;
        confirm.hidden = false;
        yes.focus();
      });
      del.setAttribute('aria-label', `${tp('del')} ${it.name}`);
      const actions = A.el('div', { class: 'pactions' }, load, del);
      const yes = button('del', 'small danger confirm-yes', async () => {
        try {
          const r = await A.call('delete_profile', { pid: it.id });
          if (r && r.ok) msg.textContent = `${tp('deletedProfile')}：${it.name}`;
        } catch (e) {
          msg.textContent = e.message;
        }
        refresh();
      });
      const no = button('cancel', 'small', () => {
        confirm.hidden = true;
        actions.hidden = false;
        del.focus();
      });
      const confirm = A.el('div', { class: 'pactions confirm', hidden: true }, bt(A.el('span', { class: 'confirm-q' }), 'confirmDel'), yes, no);
      li.append(info, actions, confirm);
      return li;
    };
    const doSave = async () => {
      try {
        const r = await A.call('save_profile', { name: nameInput.value, values: A.collectValues() });
        if (!r || !r.ok) {
          msg.textContent = (r && r.error) || '—';
          nameInput.focus();
          return;
        }
        msg.textContent = `${tp('savedProfile')}：${r.item ? r.item.name : r.id}`;
        nameInput.value = '';
        refresh();
      } catch (e) {
        msg.textContent = e.message;
      }
    };
    saveBtn.addEventListener('click', doSave);
    nameInput.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        doSave();
      }
    });
    nameInput.value = A.getValue('project_name') || '';
    d.showModal();
    nameInput.focus();
    nameInput.select();
    await refresh();
  }

  function sheetList() {
    const names = A.tableNames();
    return [['参数', T.sheetParams[1]], ['核心指标', T.sheetMetrics[1]], ...names];
  }

  function langOptions(secondary) {
    const labels = (A.S.schema.choices && A.S.schema.choices[secondary ? 'ui_lang2' : 'ui_lang']) || [];
    return labels.map((l) => [A.langCode(l, secondary), l]);
  }

  function openExport() {
    const { d, body, foot } = dialog('exportTitle');
    d.classList.add('export-dlg');
    const S = A.S;
    const modes = [['bi', 'modeBi'], ['en', 'modeEn'], ['zh-CN', 'modeZhCN'], ['zh-TW', 'modeZhTW'], ['pair', 'modePair']];
    const modeBox = A.el('fieldset', { class: 'dlg-fieldset modes' });
    modeBox.appendChild(bt(A.el('legend'), 'langMode'));
    modes.forEach(([v, key], i) => {
      const id = 'xm-' + v;
      const input = A.el('input', { type: 'radio', name: 'xmode', id, value: v, checked: i === 0 });
      modeBox.appendChild(A.el('label', { for: id, class: 'radio' }, input, bt(A.el('span'), key, 'opt')));
    });
    const pairBox = A.el('div', { class: 'dlg-row pair', hidden: true });
    const first = A.el('select', { id: 'xpair1', class: 'ctl' });
    const second = A.el('select', { id: 'xpair2', class: 'ctl' });
    for (const [code, label] of langOptions(false)) first.appendChild(A.el('option', { value: code }, label));
    for (const [code, label] of langOptions(true)) second.appendChild(A.el('option', { value: code }, label));
    first.value = A.S.lang;
    second.value = A.S.lang2 || 'none';
    pairBox.append(bt(A.el('label', { for: 'xpair1', class: 'dlg-label' }), 'pairFirst'), first,
      bt(A.el('label', { for: 'xpair2', class: 'dlg-label' }), 'pairSecond'), second);
    modeBox.addEventListener('change', () => {
      pairBox.hidden = modeBox.querySelector('input:checked').value !== 'pair';
    });

    const sheetBox = A.el('fieldset', { class: 'dlg-fieldset sheets' });
    sheetBox.appendChild(bt(A.el('legend'), 'sheets'));
    const allBox = A.el('input', { type: 'checkbox', id: 'xs-all', checked: true });
    sheetBox.appendChild(A.el('label', { for: 'xs-all', class: 'check all' }, allBox, bt(A.el('span'), 'allSheets', 'opt')));
    const grid = A.el('div', { class: 'sheet-grid', id: 'sheetGrid' });
    sheetList().forEach(([name, en], i) => {
      const id = 'xs-' + i;
      const cb = A.el('input', { type: 'checkbox', id, value: name, checked: true, class: 'sheet-cb' });
      grid.appendChild(A.el('label', { for: id, class: 'check' }, cb, A.bi(A.el('span'), name, en || '', 'opt')));
    });
    sheetBox.appendChild(grid);
    allBox.addEventListener('change', () => {
      for (const cb of grid.querySelectorAll('input')) cb.checked = allBox.checked;
    });
    grid.addEventListener('change', () => {
      const cbs = [...grid.querySelectorAll('input')];
      allBox.checked = cbs.every((c) => c.checked);
      allBox.indeterminate = !allBox.checked && cbs.some((c) => c.checked);
    });

    // Off by default: the workbook then holds values only, as a bank receives it.
    const checksBox = A.el('input', { type: 'checkbox', id: 'xchecks' });
    const checksRow = A.el('label', { for: 'xchecks', class: 'check checks' }, checksBox, bt(A.el('span'), 'checksSheet', 'opt'));

    const msg = A.el('div', { class: 'dlg-msg', id: 'exportMsg', role: 'status', 'aria-live': 'polite' });
    body.append(modeBox, pairBox, sheetBox, checksRow, msg);
    const go = button('doExport', 'primary', null);
    go.id = 'exportGo';
    const cancel = button('close', '', () => d.close());
    foot.append(go, cancel);

    const needCompute = () => {
      msg.textContent = '';
      msg.className = 'dlg-msg';
      if (!S.result) {
        msg.classList.add('warn');
        msg.appendChild(bt(A.el('span'), 'needCompute'));
        const c = button('computeFirst', 'small', async () => {
          d.close();
          await A.compute();
        });
        msg.appendChild(c);
        return true;
      }
      if (S.stale) {
        msg.classList.add('warn');
        msg.appendChild(bt(A.el('span'), 'staleExport'));
      }
      return false;
    };
    needCompute();

    go.addEventListener('click', async () => {
      const mode = modeBox.querySelector('input:checked').value;
      const chosen = [...grid.querySelectorAll('input:checked')].map((c) => c.value);
      if (!chosen.length) {
        msg.className = 'dlg-msg bad';
        msg.textContent = tfull('noSheets');
        return;
      }
      const all = chosen.length === grid.querySelectorAll('input').length;
      spinnerOn(go, true, 'exporting', 'doExport');
      try {
        const r = await A.call('export', {
          lang: mode, tables: all ? null : chosen, langs: mode === 'pair' ? [first.value, second.value] : null,
          checks: checksBox.checked,
        });
        msg.className = 'dlg-msg';
        msg.textContent = '';
        if (r && r.ok) {
          msg.classList.add('good');
          msg.append(bt(A.el('span'), 'exported', 'opt'), A.el('code', { class: 'path' }, r.path || ''));
          A.status(`${tp('exported')}：${r.path || ''}`);
        } else if (r && r.cancelled) {
          msg.textContent = tp('cancelled');
        } else {
          msg.classList.add('bad');
          msg.textContent = (r && r.error) || '—';
        }
      } catch (e) {
        msg.className = 'dlg-msg bad';
        msg.textContent = e.message;
      } finally {
        spinnerOn(go, false, 'exporting', 'doExport');
      }
    });
    d.showModal();
    (modeBox.querySelector('input:checked') || go).focus();
  }

  // ---------------------------------------------------------------- scenarios

  const runs = { scen: null, sens: null, term: null, metric: 'irr' };

  function numOf(text) {
    const v = parseFloat(String(text || '').replace(/[,%]/g, '').replace('−', '-'));
    return Number.isFinite(v) ? v : null;
  }

  function runHeader(view, btnKey, hintKey, onRun) {
    const bar = A.el('div', { class: 'run-bar' });
    const b = button(btnKey, 'primary run-btn', onRun);
    bar.append(b, bt(A.el('span', { class: 'run-hint' }), hintKey));
    view.appendChild(bar);
    return b;
  }

  function renderScenarios() {
    const view = document.getElementById('view-scenarios');
    view.textContent = '';
    const btn = runHeader(view, 'runScenarios', 'scenHint', runScenarios);
    btn.id = 'runScenarios';
    const r = runs.scen;
    if (r && r.error) view.appendChild(A.el('p', { class: 'inline-error', role: 'alert' }, r.error));
    if (!r || !r.rows) return;
    staleNote(view, runs.scenKey);
    const cols = [['pirr', 'pirr', 1], ['eirr', 'eirr', 1], ['npv', 'npv', 1], ['enpv', 'enpv', 1], ['lcoe', 'lcoe', -1], ['dscr', 'dscr', 1], ['payback', 'payback', -1]];
    const best = {};
    for (const [key, , dir] of cols) {
      let bestV = null;
      for (const row of r.rows) {
        const v = numOf(row[key]);
        if (v !== null && (bestV === null || (dir > 0 ? v > bestV : v < bestV))) bestV = v;
      }
      best[key] = bestV;
    }
    const table = A.el('table', { class: 'grid scen-table', id: 'scenarioTable' });
    const hr = A.el('tr');
    hr.appendChild(bt(A.el('th', { scope: 'col', class: 'c1' }), 'scenario'));
    for (const [key, label] of cols) hr.appendChild(bt(A.el('th', { scope: 'col', class: 'num', 'data-col': key }), label));
    table.appendChild(A.el('thead', {}, hr));
    const body = A.el('tbody');
    for (const row of r.rows) {
      const tr = A.el('tr', { 'data-scenario': row.name });
      tr.appendChild(A.bi(A.el('th', { scope: 'row', class: 'c1' }), row.name, row.name_en));
      for (const [key] of cols) {
        const v = numOf(row[key]);
        const isBest = v !== null && v === best[key];
        const td = A.el('td', { class: 'num' + (isBest ? ' best' : '') + (v !== null && v < 0 ? ' neg' : '') }, row[key]);
        if (isBest) {
          td.appendChild(A.el('span', { class: 'star', 'aria-hidden': 'true' }, ' ★'));
          td.setAttribute('aria-label', `${row[key]} (${tp('best')})`);
        }
        tr.appendChild(td);
      }
      body.appendChild(tr);
    }
    table.appendChild(body);
    const box = A.panel(['情景对比', 'Scenario comparison'], A.el('div', { class: 'table-scroll auto' }, table));
    box.appendChild(bt(A.el('p', { class: 'report-footer' }), 'npvUnit'));
    view.appendChild(box);
  }

  // Comparison results belong to the inputs they were run on.
  function inputsKey() {
    return JSON.stringify(A.collectValues());
  }
  function staleNote(view, key) {
    if (key && key !== inputsKey()) view.appendChild(bt(A.el('p', { class: 'stale-run' }), 'staleRun'));
  }

  async function runScenarios() {
    const btn = document.getElementById('runScenarios');
    if (btn && btn.disabled) return;
    if (btn) spinnerOn(btn, true, 'running', 'runScenarios');
    runs.scenKey = inputsKey();
    try {
      const r = await A.call('scenarios', { raw: A.collectValues() });
      runs.scen = r && r.ok ? r : { error: (r && r.error) || '—' };
    } catch (e) {
      runs.scen = { error: e.message };
    }
    renderScenarios();
    markField(runs.scen.error);
  }

  // A run refused for a form value points at that field, as compute does.
  function markField(error) {
    if (error && /「[^」]+」/.test(error)) A.showError(error);
  }

  // ---------------------------------------------------------------- sensitivity

  const METRICS = [['irr', 'mIrr', 'pct'], ['eq_irr', 'mEqIrr', 'pct'], ['npv', 'mNpv', 'num']];
  const fmtMetric = (kind) => (v) => (kind === 'pct' ? A.fmtPct(v, 2) : A.fmtFixed(v, 0));

  function renderSensitivity() {
    const view = document.getElementById('view-sensitivity');
    view.textContent = '';
    const btn = runHeader(view, 'runSensitivity', 'sensHint', runSensitivity);
    btn.id = 'runSensitivity';
    const r = runs.sens;
    if (r && r.error) view.appendChild(A.el('p', { class: 'inline-error', role: 'alert' }, r.error));
    if (r && r.rows) staleNote(view, runs.sensKey);
    if (r && r.rows) view.appendChild(tornadoPanel(r));
    const t = runs.term;
    if (t && t.error) view.appendChild(A.el('p', { class: 'inline-error', role: 'alert' }, t.error));
    if (t && t.rows) view.appendChild(tenorPanel(t));
    if (r && r.rows) view.appendChild(cellsPanel(r));
  }

  function tornadoPanel(r) {
    const [mKey, mLabel, kind] = METRICS.find((m) => m[0] === runs.metric) || METRICS[0];
    const head = A.el('div', { class: 'chart-head' });
    head.appendChild(bt(A.el('h3', { class: 'chart-title' }), 'tornado', 'opt'));
    const sw = A.el('div', { class: 'seg-switch', role: 'radiogroup', id: 'metricSwitch' });
    sw.setAttribute('aria-label', tfull('metric'));
    for (const [key, label] of METRICS) {
      const b = A.el('button', { type: 'button', role: 'radio', class: 'btn small seg' + (key === mKey ? ' on' : ''), 'aria-checked': String(key === mKey), 'data-metric': key });
      bt(b, label, 'opt');
      b.addEventListener('click', () => {
        runs.metric = key;
        renderSensitivity();
        const again = document.querySelector(`#metricSwitch [data-metric="${key}"]`);
        if (again) again.focus();
      });
      sw.appendChild(b);
    }
    head.appendChild(sw);
    const rows = r.rows.map((row) => {
      const lo = row.cells[0] ? row.cells[0][mKey] : null;
      const hi = row.cells[2] ? row.cells[2][mKey] : null;
      const swing = Number.isFinite(lo) && Number.isFinite(hi) ? Math.abs(hi - lo) : -1;
      return { label: A.pick(row.label, row.label_en)[0], lo, hi, swing };
    }).sort((a, b) => b.swing - a.swing);
    const baseRow = r.rows.find((row) => row.cells[1] && Number.isFinite(row.cells[1][mKey]));
    const base = baseRow ? baseRow.cells[1][mKey] : 0;
    const levels = r.levels || ['−10%', '基准 Base', '+10%'];
    const width = Math.max(520, (document.getElementById('views').clientWidth || 900) - 44);
    const svg = A.Charts.tornado({
      rows, base, width, label: tfull('tornado'), baseName: tp('base'), loName: levels[0], hiName: levels[2],
      format: fmtMetric(kind), labelWidth: 190,
    });
    const legend = A.el('div', { class: 'legend' },
      A.el('span', { class: 'lg s-neg' }, A.el('i'), levels[0]),
      A.el('span', { class: 'lg s-pos' }, A.el('i'), levels[2]));
    head.appendChild(legend);
    const box = A.panel(null, head, svg);
    box.classList.add('chart-panel', 'tornado-panel');
    return box;
  }

  function cellsPanel(r) {
    const levels = r.levels || [];
    const table = A.el('table', { class: 'grid sens-table', id: 'sensTable' });
    const h1 = A.el('tr');
    h1.appendChild(bt(A.el('th', { scope: 'col', rowspan: '2', class: 'c1' }), 'driver'));
    h1.appendChild(bt(A.el('th', { scope: 'col', rowspan: '2', class: 'num' }), 'baseValue'));
    for (const l of levels) h1.appendChild(A.el('th', { scope: 'colgroup', colspan: '5', class: 'lvl' }, l));
    const h2 = A.el('tr');
    const sub = [['irr', 'irr'], ['mirr', 'mirr'], ['eq_irr', 'eqIrr'], ['npv', 'npv'], ['dscr', 'dscr']];
    for (let i = 0; i < levels.length; i++) for (const [, key] of sub) h2.appendChild(bt(A.el('th', { scope: 'col', class: 'num sub' }), key));
    table.appendChild(A.el('thead', {}, h1, h2));
    const body = A.el('tbody');
    for (const row of r.rows) {
      const tr = A.el('tr');
      tr.appendChild(A.bi(A.el('th', { scope: 'row', class: 'c1' }), row.label, row.label_en));
      tr.appendChild(A.el('td', { class: 'num' }, Math.abs(row.base) < 1 ? A.fmtFixed(row.base, 4) : A.fmtFixed(row.base, 2)));
      for (const c of row.cells) {
        for (const [key] of sub) {
          const v = c[key];
          const text = key === 'npv' ? A.fmtFixed(v, 0) : key === 'dscr' ? A.fmtFixed(v, 2) : A.fmtPct(v, 2);
          tr.appendChild(A.el('td', { class: 'num' + (Number.isFinite(v) && v < 0 ? ' neg' : '') + (v === null ? ' dash' : '') }, text));
        }
      }
      body.appendChild(tr);
    }
    table.appendChild(body);
    const box = A.panel(T.allCells, A.el('div', { class: 'table-scroll auto' }, table));
    box.appendChild(bt(A.el('p', { class: 'report-footer' }), 'npvUnit'));
    box.classList.add('sens-cells');
    return box;
  }

  function tenorPanel(t) {
    const table = A.el('table', { class: 'grid compact tenor-table', id: 'tenorTable' });
    const cols = [['pirr', 'pirr'], ['pmirr', 'pmirr'], ['eirr', 'eirr'], ['emirr', 'emirr'], ['dscr', 'dscr']];
    const hr = A.el('tr');
    hr.appendChild(bt(A.el('th', { scope: 'col', class: 'num' }), 'term'));
    for (const [, key] of cols) hr.appendChild(bt(A.el('th', { scope: 'col', class: 'num' }), key));
    table.appendChild(A.el('thead', {}, hr));
    const body = A.el('tbody');
    const tenor = A.getValue('debt_tenor');
    for (const row of t.rows) {
      const tr = A.el('tr', { class: String(row.term) === String(tenor).trim() ? 'current' : '' });
      tr.appendChild(A.el('th', { scope: 'row', class: 'num' }, String(row.term)));
      for (const [key] of cols) tr.appendChild(A.el('td', { class: 'num' }, key === 'dscr' ? A.fmtFixed(row[key], 2) : A.fmtPct(row[key], 2)));
      body.appendChild(tr);
    }
    table.appendChild(body);
    const width = Math.max(360, Math.floor(((document.getElementById('views').clientWidth || 900) - 60) / 2));
    const chart = A.Charts.lineChart({
      x: t.rows.map((r) => r.term), xName: tp('term'), width, height: 210, pad: { l: 52 },
      label: tfull('tenor'),
      series: [
        { name: tp('pirr'), values: t.rows.map((r) => (Number.isFinite(r.pirr) ? r.pirr * 100 : null)), cls: 's-project' },
        { name: tp('eirr'), values: t.rows.map((r) => (Number.isFinite(r.eirr) ? r.eirr * 100 : null)), cls: 's-equity' },
      ],
      percent: true,
    });
    const legend = A.el('div', { class: 'legend' },
      A.el('span', { class: 'lg s-project' }, A.el('i'), tp('pirr') + ' %'),
      A.el('span', { class: 'lg s-equity' }, A.el('i'), tp('eirr') + ' %'));
    const chartBox = A.el('div', { class: 'tenor-chart' }, legend, chart);
    const box = A.panel(T.tenor, A.el('div', { class: 'tenor-row' }, A.el('div', { class: 'table-scroll auto' }, table), chartBox));
    box.classList.add('tenor-panel');
    return box;
  }

  async function runSensitivity() {
    const btn = document.getElementById('runSensitivity');
    if (btn && btn.disabled) return;
    if (btn) spinnerOn(btn, true, 'running', 'runSensitivity');
    const raw = A.collectValues();
    runs.sensKey = inputsKey();
    const wrap = async (name) => {
      try {
        const r = await A.call(name, { raw });
        return r && r.ok ? r : { error: (r && r.error) || '—' };
      } catch (e) {
        return { error: e.message };
      }
    };
    const [sens, term] = await Promise.all([wrap('sensitivity'), wrap('term_sensitivity')]);
    runs.sens = sens;
    runs.term = term;
    renderSensitivity();
    markField(sens.error || term.error);
  }

  // ---------------------------------------------------------------- market data

  const market = { fx: null };

  function marketTools() {
    const row = A.el('div', { class: 'tools-row' });
    const refresh = button('marketRefresh', 'small', async () => {
      spinnerOn(refresh, true, 'refreshing', 'marketRefresh');
      try {
        const m = await A.call('wacc_data', { force: true });
        A.S.market = m;
        A.status(m && m.error ? `${tp('refreshed')} · ${m.source} · ${m.error}` : `${tp('refreshed')} · ${m ? m.source : ''}`);
        await A.refreshOptions(A.getValue('wacc_country'));
      } catch (e) {
        A.showError(e.message);
      }
      A.renderWacc();
    });
    refresh.id = 'marketRefresh';
    const fx = A.el('span', { class: 'fx-note', id: 'fxNote' }, market.fx ? `${tp('fxNote')}：${market.fx.note} · ${market.fx.source}` : '');
    const fxBtn = button('fxRefresh', 'small ghost', async () => {
      spinnerOn(fxBtn, true, 'refreshing', 'fxRefresh');
      await loadFx(true);
      A.renderWacc();
    });
    fxBtn.id = 'fxRefresh';
    row.append(refresh, fx, fxBtn);
    if (!market.fx && !market.loading) loadFx(false).then(() => { if (A.S.view === 'wacc') A.renderWacc(); });
    return row;
  }

  async function loadFx(force) {
    market.loading = true;
    try {
      const r = await A.call('fx_rate', { force });
      if (r && r.ok) market.fx = r;
    } catch (e) {
      A.showError(e.message);
    } finally {
      market.loading = false;
    }
  }

  // ---------------------------------------------------------------- start

  async function init(app) {
    A = app;
    buildFileMenu();
    A.viewHooks.scenarios = renderScenarios;
    A.viewHooks.sensitivity = renderSensitivity;
    A.viewHooks.marketTools = marketTools;
    A.viewHooks.relabel = () => {
      renderScenarios();
      renderSensitivity();
    };
    renderScenarios();
    renderSensitivity();
    A.renderWacc();
    try {
      const r = await A.call('current_file');
      if (r && r.ok) {
        files.name = r.name || '';
        files.path = r.path || null;
      }
    } catch (e) {
      files.name = '';
    }
    showFileName();
  }

  window.TarvoExtras = { init, runs };
})();
