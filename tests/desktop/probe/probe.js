// Drives the bridge from inside the window and leaves its findings where the test can
// read them: through the program's own autosave call, and as the page's colour.
(async function () {
  const port = '@PORT@';  // filled in by the test
  // The test clicks the link once it has read the findings below: the page must stay
  // and the address go to the system browser.
  const clicked = new Promise((resolve) => {
    document.getElementById('link').addEventListener('click', resolve, { once: true });
  });
  const found = { remoteScriptRan: window.remoteScriptRan === true ? 'yes' : 'no' };
  const native = window.tarvoNative;
  found.bridge = native && typeof native.call === 'function' ? 'yes' : 'no';
  let ok = found.bridge === 'yes' && found.remoteScriptRan === 'no';
  if (found.bridge === 'yes') {
    try {
      const r = await native.call('defaults', {});
      found.defaults = r && r.ok === true && r.values && typeof r.values === 'object' ? 'ok' : 'bad reply';
    } catch (e) {
      found.defaults = 'rejected: ' + e.message;
    }
    ok = ok && found.defaults === 'ok';
    try {
      await native.call('no_such_call', {});
      found.unknown = 'resolved';
    } catch (e) {
      found.unknown = (e instanceof Error ? 'Error: ' : 'non-Error: ') + e.message;
    }
    ok = ok && found.unknown.startsWith('Error: ') && found.unknown.includes('no_such_call');
    // A scripted move to a foreign address must leave this page where it is.
    location.href = 'http://127.0.0.1:' + port + '/away.html';
    await new Promise((resolve) => setTimeout(resolve, 300));
    found.stayed = location.href.startsWith('file:') ? 'yes' : 'no';
    ok = ok && found.stayed === 'yes';
    // So must a move to a local file beside the program's folder (same name prefix).
    const here = location.href;
    location.href = here.replace(/\/assets\/[^/]*$/, '/assets-beside/away.html');
    await new Promise((resolve) => setTimeout(resolve, 300));
    found.stayedLocal = location.href === here ? 'yes' : 'no';
    ok = ok && found.stayedLocal === 'yes';
  }
  found.verdict = ok ? 'pass' : 'fail';
  document.body.className = ok ? 'pass' : 'fail';
  document.getElementById('out').textContent = JSON.stringify(found);
  if (found.bridge !== 'yes') return;
  await native.call('autosave', { values: found });
  await clicked;
  await new Promise((resolve) => setTimeout(resolve, 300));
  found.stayedAfterClick = location.href.startsWith('file:') ? 'yes' : 'no';
  const q = await native.call('quit', {});
  found.quitReply = JSON.stringify(q);
  await native.call('autosave', { values: found });
})();
