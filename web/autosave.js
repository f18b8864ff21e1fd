// The inputs saved as the analyst types, and once more when the page closes.
(function () {
  'use strict';

  const { call, $, S, uiPrimary, withLabel } = window.TarvoCore;
  const { autosave: Autosave, form: Form } = window.TarvoCore.parts;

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
    const values = Form.collectValues();
    try {
      const r = await call('autosave', window.TarvoCore.parts.whatif.savedWith({ values }), { keepalive: closing });
      const box = $('saveState');
      if (r && r.ok) {
        box.classList.remove('bad');
        box.textContent = `${uiPrimary('autosaved')} ${new Date().toLocaleTimeString('en-GB')}`;
      } else {
        box.classList.add('bad');
        box.textContent = withLabel(uiPrimary('autosaveFailed'), (r && r.error) || '');
        savePending = true;
      }
    } catch (e) {
      $('saveState').classList.add('bad');
      $('saveState').textContent = withLabel(uiPrimary('autosaveFailed'), e.message);
      savePending = true;
    }
  }
  function autosaveNow() {
    return flushAutosave(true);
  }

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

  Object.assign(Autosave, { scheduleAutosave, autosaveNow });
})();
