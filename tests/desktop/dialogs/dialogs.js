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
  // Calls run side by side: one waiting on its dialog holds up no other.
  let saveAnswered = false;
  const saving = step('saved', 'save_to_file', { values: { cap_dc_mw: '120' } }).then(() => {
    saveAnswered = true;
  });
  const during = await native.call('defaults', {});
  found.duringDialog = JSON.stringify(during && during.ok === true && !saveAnswered ? 'answered' : 'held up');
  await saving;
  await step('opened', 'open_file', {});
  await step('dismissed', 'open_file', {});
  await step('closed', 'open_file', {});
  const defaults = await native.call('defaults', {});
  await native.call('compute', { raw: defaults.values });
  await step('exported', 'export', { tables: '损益表' });
  await native.call('autosave', { values: found });
  await native.call('quit', {});
})();
