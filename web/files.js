// The file menu and its dialogs: project files, named profiles, the workbook export
// and quit.
(function () {
  'use strict';

  const {
    withLabel, call, el, S, langCode, ownName, bi, toast, status, FLOW, flowBi, flowPrimary, flowFull, flowButton,
    spinnerOn, menuKeys,
  } = window.TarvoCore;
  const { app: App, autosave: Autosave, files: Files, form: Form, notices: Notices, toolbar: Toolbar } = window.TarvoCore.parts;
  const Results = window.TarvoResults;

  const files = { name: '', path: null };

  function showFileName() {
    const label = files.name || '';
    document.getElementById('fileName').textContent = label;
    const app = (S.schema && S.schema.appName) || 'Tarvo Financial Model';
    document.title = label ? `${label} — ${app}` : app;
  }

  function quietReply(r, okKey) {
    if (r && r.ok) {
      Notices.clearError();
      status(withLabel(flowPrimary(okKey), r.path || r.name || ''));
      return true;
    }
    if (r && r.cancelled) {
      status(flowPrimary('cancelled'));
      return false;
    }
    Notices.showError((r && r.error) || '—');
    return false;
  }

  // The served page has no native dialogs: files travel as downloads and uploads.
  function proposedStem() {
    return (files.name || '').replace(/\.tarvomodel$/i, '');
  }

  async function saveAs() {
    try {
      const door = window.tarvo.browserFiles();
      const r = door
        ? await door.download('project', window.TarvoCore.parts.whatif.savedWith({ values: Form.collectValues(), name: proposedStem() }))
        : await call('save_to_file', window.TarvoCore.parts.whatif.savedWith({ values: Form.collectValues() }));
      if (quietReply(r, 'saved')) {
        files.name = r.name || '';
        files.path = r.path || null;
        showFileName();
      }
    } catch (e) {
      Notices.showError(e.message);
    }
  }

  async function save() {
    if (!files.path || window.tarvo.browserFiles()) return saveAs();
    try {
      const r = await call('save_current', window.TarvoCore.parts.whatif.savedWith({ values: Form.collectValues() }));
      if (quietReply(r, 'saved')) {
        files.name = r.name || files.name;
        showFileName();
      }
    } catch (e) {
      Notices.showError(e.message);
    }
  }

  // Resolves to the picked file, or null when the picker is dismissed.
  function pickFile() {
    return new Promise((resolve) => {
      const input = el('input', { type: 'file', accept: '.tarvomodel,.json,application/json', hidden: true });
      const done = (file) => {
        resolve(file);
        input.remove();
      };
      input.addEventListener('change', () => done(input.files && input.files[0] ? input.files[0] : null));
      input.addEventListener('cancel', () => done(null));
      // Inside an open modal dialog everything else is inert, a picker input included.
      (document.querySelector('dialog[open]') || document.body).append(input);
      input.click();
    });
  }

  async function openFile() {
    try {
      const before = Form.collectValues();
      const door = window.tarvo.browserFiles();
      let r;
      if (door) {
        const file = await pickFile();
        r = file ? await door.upload(file) : { ok: false, cancelled: true };
      } else {
        r = await call('open_file', { values: Form.collectValues() });
      }
      if (quietReply(r, 'opened')) {
        Form.applyValues(Object.assign({}, S.schema.defaults || {}, r.values || {}));
        window.TarvoCore.parts.whatif.setScenarios(r.scenarios);
        Toolbar.afterBulkChange(before);
        files.name = r.name || '';
        files.path = r.path || null;
        showFileName();
        await Autosave.autosaveNow();
      }
    } catch (e) {
      Notices.showError(e.message);
    }
  }

  async function quit() {
    status(flowPrimary('quitting'));
    await Autosave.autosaveNow();
    try {
      await call('quit');
    } catch (e) {
      Notices.showError(e.message);
    }
  }

  function buildFileMenu() {
    const host = document.getElementById('fileTools');
    const wrap = el('div', { class: 'menu-wrap' });
    const trigger = el('button', { type: 'button', class: 'btn menu-btn', id: 'fileMenuBtn', 'aria-haspopup': 'menu', 'aria-expanded': 'false', 'aria-controls': 'fileMenu' });
    flowBi(trigger, 'fileMenu');
    const menu = el('div', { class: 'menu', id: 'fileMenu', role: 'menu', hidden: true });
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
        menu.appendChild(el('div', { class: 'menu-sep', role: 'separator' }));
        continue;
      }
      const [key, fn, kbd] = it;
      const mi = el('button', { type: 'button', role: 'menuitem', class: 'menu-item', 'data-action': key, tabindex: '-1' });
      const label = flowBi(el('span', { class: 'mi-label' }), key, 'opt');
      mi.append(label, el('kbd', {}, kbd));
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
    menuKeys(wrap, trigger, menu, close);
    wrap.append(trigger, menu);
    host.appendChild(wrap);
    const exp = el('button', { type: 'button', class: 'btn export-btn', id: 'exportBtn', 'aria-keyshortcuts': 'Control+E' });
    flowBi(exp, 'exportShort');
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
    const d = el('dialog', { class: 'dlg', 'aria-labelledby': 'dlgTitle' });
    const head = flowBi(el('div', { class: 'dlg-head', id: 'dlgTitle' }), titleKey);
    const body = el('div', { class: 'dlg-body' });
    const foot = el('div', { class: 'dlg-foot' });
    d.append(head, body, foot);
    d.addEventListener('close', () => d.remove());
    document.getElementById('dialogHost').appendChild(d);
    return { d, body, foot };
  }

  async function openProfiles() {
    const { d, body, foot } = dialog('profileTitle');
    d.classList.add('profiles-dlg');
    const nameInput = el('input', { type: 'text', id: 'profileName', class: 'ctl', maxlength: '120', autocomplete: 'off' });
    const nameLabel = flowBi(el('label', { for: 'profileName', class: 'dlg-label' }), 'profileName');
    const saveBtn = flowButton('saveProfile', 'primary', null);
    saveBtn.id = 'profileSave';
    const msg = el('p', { class: 'dlg-msg', role: 'status' });
    const list = el('ul', { class: 'profile-list', id: 'profileList' });
    body.append(el('div', { class: 'dlg-row' }, nameLabel, nameInput, saveBtn), msg, list);
    const closeBtn = flowButton('close', '', () => d.close());
    foot.appendChild(closeBtn);

    const refresh = async () => {
      list.textContent = '';
      try {
        const r = await call('profiles');
        const items = (r && r.items) || [];
        if (!items.length) list.appendChild(flowBi(el('li', { class: 'empty' }), 'noProfiles'));
        for (const it of items) list.appendChild(profileItem(it));
      } catch (e) {
        msg.textContent = e.message;
      }
    };
    const profileItem = (it) => {
      const li = el('li', { class: 'profile', 'data-id': it.id });
      // The buttons say what they do; the profile they act on is their description.
      const nameId = 'pname-' + String(it.id).replace(/[^A-Za-z0-9_-]/g, (c) => '_' + c.codePointAt(0).toString(16));
      const info = el('div', { class: 'pinfo' }, el('span', { class: 'pname', id: nameId }, it.name), el('span', { class: 'pdate' }, it.savedAt || ''));
      // A damaged profile is listed so that it can be deleted; it says what is wrong and does not load.
      if (it.damaged) {
        li.classList.add('damaged');
        info.appendChild(flowBi(el('span', { class: 'pdamaged' }), 'damaged'));
        info.appendChild(el('span', { class: 'pwhy' }, it.error || ''));
      }
      const load = flowButton('load', 'small', async () => {
        try {
          const before = Form.collectValues();
          const r = await call('load_profile', { pid: it.id });
          if (!r || !r.ok) {
            msg.textContent = (r && r.error) || '—';
            return;
          }
          const scenariosBefore = S.ownScenarios;
          Form.applyValues(Object.assign({}, S.schema.defaults || {}, r.values || {}));
          window.TarvoCore.parts.whatif.setScenarios(r.scenarios);
          Toolbar.afterBulkChange(before);
          toast(withLabel(flowPrimary('loadedProfile'), r.name), () => {
            Form.applyValues(before);
            window.TarvoCore.parts.whatif.setScenarios(scenariosBefore);
            Toolbar.afterBulkChange(null);
          });
          d.close();
        } catch (e) {
          msg.textContent = e.message;
        }
      });
      load.setAttribute('aria-describedby', nameId);
      const del = flowButton('del', 'small ghost danger', () => {
        actions.hidden = true;
        confirm.hidden = false;
        yes.focus();
      });
      del.setAttribute('aria-describedby', nameId);
      const actions = it.damaged ? el('div', { class: 'pactions' }, del) : el('div', { class: 'pactions' }, load, del);
      const yes = flowButton('del', 'small danger confirm-yes', async () => {
        try {
          const r = await call('delete_profile', { pid: it.id });
          if (r && r.ok) msg.textContent = withLabel(flowPrimary('deletedProfile'), it.name);
        } catch (e) {
          msg.textContent = e.message;
        }
        refresh();
      });
      const no = flowButton('cancel', 'small', () => {
        confirm.hidden = true;
        actions.hidden = false;
        del.focus();
      });
      const confirm = el('div', { class: 'pactions confirm', hidden: true }, flowBi(el('span', { class: 'confirm-q' }), 'confirmDel'), yes, no);
      li.append(info, actions, confirm);
      return li;
    };
    // Saving over a profile of the same name asks first; the answer saves or leaves it.
    const replaceRow = el('div', { class: 'pactions confirm', id: 'profileReplace', hidden: true });
    body.insertBefore(replaceRow, list);
    const askReplace = (text) => {
      replaceRow.textContent = '';
      const yes = flowButton('replace', 'small danger confirm-yes', () => {
        replaceRow.hidden = true;
        doSave(true);
      });
      const no = flowButton('cancel', 'small', () => {
        replaceRow.hidden = true;
        msg.textContent = '';
        nameInput.focus();
      });
      msg.textContent = text;
      replaceRow.append(yes, no);
      replaceRow.hidden = false;
      yes.focus();
    };
    const doSave = async (overwrite) => {
      try {
        const args = { name: nameInput.value, values: Form.collectValues() };
        if (overwrite === true) args.overwrite = true;
        const r = await call('save_profile', window.TarvoCore.parts.whatif.savedWith(args));
        if (r && r.exists) return askReplace(r.error);
        replaceRow.hidden = true;
        if (!r || !r.ok) {
          msg.textContent = (r && r.error) || '—';
          nameInput.focus();
          return;
        }
        msg.textContent = withLabel(flowPrimary('savedProfile'), r.item ? r.item.name : r.id);
        nameInput.value = '';
        refresh();
      } catch (e) {
        msg.textContent = e.message;
      }
    };
    saveBtn.addEventListener('click', () => doSave());
    nameInput.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        doSave();
      }
    });
    // The project's name in the interface's language: the English one outside Chinese.
    const chinese = S.lang === 'zh' || S.lang === 'zh-TW';
    nameInput.value = (chinese ? '' : Form.getValue('project_name_en')) || Form.getValue('project_name') || '';
    d.showModal();
    nameInput.focus();
    nameInput.select();
    await refresh();
  }

  function sheetList() {
    const names = Results.tableNames();
    return [['参数', FLOW.sheetParams[1]], ['核心指标', FLOW.sheetMetrics[1]], ['资金来源与运用', FLOW.sheetSources[1]], ...names];
  }

  function langOptions(secondary) {
    const labels = (S.schema.choices && S.schema.choices[secondary ? 'ui_lang2' : 'ui_lang']) || [];
    return labels.map((l) => [langCode(l, secondary), l]);
  }

  function openExport() {
    const { d, body, foot } = dialog('exportTitle');
    d.classList.add('export-dlg');
    const modes = [['bi', 'modeBi'], ['en', 'modeEn'], ['zh-CN', 'modeZhCN'], ['zh-TW', 'modeZhTW'], ['pair', 'modePair']];
    // A language pack's language is offered alone too, by its own name; the dialog
    // starts in the interface's language.
    const packLang = !['zh', 'zh-TW', 'en'].includes(S.lang) && langOptions(false).find(([code]) => code === S.lang);
    if (packLang) modes.splice(4, 0, ['mono', null]);
    const start = packLang ? 'mono' : S.lang === 'en' ? 'en' : S.lang === 'zh-TW' ? 'zh-TW' : 'bi';
    const modeBox = el('fieldset', { class: 'dlg-fieldset modes' });
    modeBox.appendChild(flowBi(el('legend'), 'langMode'));
    for (const [v, key] of modes) {
      const id = 'xm-' + v;
      const input = el('input', { type: 'radio', name: 'xmode', id, value: v, checked: v === start });
      const label = key ? flowBi(el('span'), key, 'opt') : el('span', { lang: S.lang }, ownName(packLang[1]));
      modeBox.appendChild(el('label', { for: id, class: 'radio' }, input, label));
    }
    const pairBox = el('div', { class: 'dlg-row pair', hidden: true });
    const first = el('select', { id: 'xpair1', class: 'ctl' });
    const second = el('select', { id: 'xpair2', class: 'ctl' });
    for (const [code, label] of langOptions(false)) first.appendChild(el('option', { value: code }, ownName(label)));
    for (const [code, label] of langOptions(true)) {
      const none = ((S.schema.choicesEn || {}).ui_lang2 || [])[0] || '';
      second.appendChild(code === 'none' ? bi(el('option', { value: code }), label, none, 'alone') : el('option', { value: code }, ownName(label)));
    }
    first.value = S.lang;
    second.value = S.lang2 || 'none';
    pairBox.append(flowBi(el('label', { for: 'xpair1', class: 'dlg-label' }), 'pairFirst'), first,
      flowBi(el('label', { for: 'xpair2', class: 'dlg-label' }), 'pairSecond'), second);
    modeBox.addEventListener('change', () => {
      pairBox.hidden = modeBox.querySelector('input:checked').value !== 'pair';
    });

    const sheetBox = el('fieldset', { class: 'dlg-fieldset sheets' });
    sheetBox.appendChild(flowBi(el('legend'), 'sheets'));
    const allBox = el('input', { type: 'checkbox', id: 'xs-all', checked: true });
    sheetBox.appendChild(el('label', { for: 'xs-all', class: 'check all' }, allBox, flowBi(el('span'), 'allSheets', 'opt')));
    const grid = el('div', { class: 'sheet-grid', id: 'sheetGrid' });
    sheetList().forEach(([name, en], i) => {
      const id = 'xs-' + i;
      const cb = el('input', { type: 'checkbox', id, value: name, checked: true, class: 'sheet-cb' });
      grid.appendChild(el('label', { for: id, class: 'check' }, cb, bi(el('span'), name, en || '', 'opt')));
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
    const checksBox = el('input', { type: 'checkbox', id: 'xchecks' });
    const checksRow = el('label', { for: 'xchecks', class: 'check checks' }, checksBox, flowBi(el('span'), 'checksSheet', 'opt'));

    const msg = el('div', { class: 'dlg-msg', id: 'exportMsg', role: 'status', 'aria-live': 'polite' });
    // The Risk sheet is offered once a risk run has been made.
    const riskBox = el('input', { type: 'checkbox', id: 'xrisk' });
    const riskRow = el('label', { for: 'xrisk', class: 'check checks' }, riskBox, flowBi(el('span'), 'riskSheet', 'opt'));
    const Risk = window.TarvoCore.parts.risk;
    riskRow.hidden = !(Risk.state && Risk.state.result && Risk.state.result.ok);
    body.append(modeBox, pairBox, sheetBox, checksRow, riskRow, msg);
    const go = flowButton('doExport', 'primary', null);
    go.id = 'exportGo';
    const cancel = flowButton('close', '', () => d.close());
    foot.append(go, cancel);

    const needCompute = () => {
      msg.textContent = '';
      msg.className = 'dlg-msg';
      if (!S.result) {
        msg.classList.add('warn');
        msg.appendChild(flowBi(el('span'), 'needCompute'));
        const c = flowButton('computeFirst', 'small', async () => {
          d.close();
          await App.compute();
        });
        msg.appendChild(c);
        return true;
      }
      if (S.stale) {
        msg.classList.add('warn');
        msg.appendChild(flowBi(el('span'), 'staleExport'));
      }
      return false;
    };
    needCompute();

    go.addEventListener('click', async () => {
      const mode = modeBox.querySelector('input:checked').value;
      const chosen = [...grid.querySelectorAll('input:checked')].map((c) => c.value);
      if (!chosen.length) {
        msg.className = 'dlg-msg bad';
        msg.textContent = flowFull('noSheets');
        return;
      }
      const all = chosen.length === grid.querySelectorAll('input').length;
      spinnerOn(go, true, 'exporting', 'doExport');
      try {
        const args = {
          lang: mode, tables: all ? null : chosen,
          langs: mode === 'pair' ? [first.value, second.value] : mode === 'mono' ? [S.lang] : null,
          checks: checksBox.checked,
          risk: riskBox.checked,
        };
        await App.pressedKept();
        const door = window.tarvo.browserFiles();
        const r = door ? await door.download('export', args) : await call('export', args);
        msg.className = 'dlg-msg';
        msg.textContent = '';
        if (r && r.ok) {
          msg.classList.add('good');
          msg.append(flowBi(el('span'), 'exported', 'opt'), el('code', { class: 'path' }, r.path || r.name || ''));
          status(withLabel(flowPrimary('exported'), r.path || r.name || ''));
        } else if (r && r.cancelled) {
          msg.textContent = flowPrimary('cancelled');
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

  async function init() {
    buildFileMenu();
    try {
      const r = await call('current_file');
      if (r && r.ok) {
        files.name = r.name || '';
        files.path = r.path || null;
      }
    } catch (e) {
      files.name = '';
    }
    showFileName();
  }

  Object.assign(Files, { init });
})();
