// The busy state, the error box and the field an error names.
(function () {
  'use strict';

  const { $, S, pick, uiText, uiPrimary, biUI } = window.TarvoCore;
  const { form: Form, notices: Notices } = window.TarvoCore.parts;

  function setBusy(on) {
    S.busy = on;
    document.body.classList.toggle('busy', on);
    const btn = $('computeBtn');
    btn.disabled = on;
    btn.setAttribute('aria-busy', String(on));
    $('views').setAttribute('aria-busy', String(on));
    const lbl = btn.querySelector('.lbl');
    biUI(lbl, on ? 'computing' : 'compute');
  }

  function showError(text) {
    const box = $('errorBox');
    $('errorText').textContent = String(text || uiText('failed'));
    box.hidden = false;
    const key = fieldOfError(String(text || ''));
    clearInvalid();
    const jump = $('errorJump');
    if (key) {
      markInvalid(key);
      const [p] = pick(S.fields.get(key).def.label, S.fields.get(key).def.label_en);
      jump.hidden = false;
      jump.textContent = `${uiPrimary('jumpTo')}：${p}`;
      focusField(key);
    } else {
      jump.hidden = true;
    }
  }
  function clearError() {
    $('errorBox').hidden = true;
    $('errorText').textContent = '';
  }

  // Decoding failures name the field's label between 「」.
  function fieldOfError(text) {
    const m = /「([^」]+)」/.exec(text);
    if (m) {
      for (const [label, key] of S.labelIndex) if (label === m[1]) return key;
    }
    return null;
  }
  function markInvalid(key) {
    const f = S.fields.get(key);
    if (!f) return;
    S.invalidKey = key;
    f.row.classList.add('invalid');
    f.input.setAttribute('aria-invalid', 'true');
    f.input.setAttribute('aria-errormessage', 'errorBox');
  }
  function clearInvalid() {
    if (!S.invalidKey) return;
    const f = S.fields.get(S.invalidKey);
    if (f) {
      f.row.classList.remove('invalid');
      f.input.removeAttribute('aria-invalid');
      f.input.removeAttribute('aria-errormessage');
    }
    S.invalidKey = null;
    $('errorJump').hidden = true;
  }
  function focusField(key) {
    const f = S.fields.get(key);
    if (!f) return;
    if (f.row.classList.contains('filtered-out')) {
      $('fieldFilter').value = '';
      Form.applyFilter('');
    }
    if (document.body.classList.contains('form-hidden')) $('toggleForm').click();
    f.group.details.open = true;
    f.row.hidden = false;
    f.row.scrollIntoView({ block: 'center', behavior: 'auto' });
    f.input.focus({ preventScroll: true });
  }

  Object.assign(Notices, { setBusy, showError, clearError, clearInvalid, focusField });
})();
