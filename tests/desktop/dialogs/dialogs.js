// Opens the file dialogs through the program's own calls, one after the other, while
// the test answers them from outside; the replies come back through autosave.
(async function () {
  const native = window.tarvoNative;
  const found = {};
  async function step(key, name, args) {
    try {
      found[key] = JSON.stringify(await native.call(name, args));
    } catch (e) {
      found[key] = 'rejected: ' + e.message;
    }
    document.getElementById('out').textContent = JSON.stringify(found);
  }
  await step('saved', 'save_to_file', { values: { cap_dc_mw: '120' } });
  await step('opened', 'open_file', {});
  await step('dismissed', 'open_file', {});
  await step('closed', 'open_file', {});
  await native.call('autosave', { values: found });
  await native.call('quit', {});
})();
