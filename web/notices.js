// The busy state, the error box and the fields an error names.
(function () {
  'use strict';

  const { el, $, S, pick, uiText, uiPrimary, biUI, withLabel } = window.TarvoCore;
  const { checks: Checks, form: Form, notices: Notices } = window.TarvoCore.parts;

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

  // A failure text, and the field it refuses: `field` of the reply, else the label a
  // decoding failure names between 「」. A known refusal of a field is worded in the
  // interface language; any other text is shown as the server wrote it.
  function showError(text, field) {
    const raw = String(text || uiText('failed'));
    const key = field && S.fields.has(field) ? field : fieldOfError(raw);
    const local = key ? Checks.fromServer(raw, key) : null;
    if (local) return showProblems([local]);
    clearInvalid();
    $('errorText').textContent = Checks.readable(raw);
    $('errorBox').hidden = false;
    const jump = $('errorJump');
    if (key) {
      markInvalid(key);
      const [p] = pick(S.fields.get(key).def.label, S.fields.get(key).def.label_en);
      jump.hidden = false;
      jump.textContent = withLabel(uiPrimary('jumpTo'), p);
      focusField(key);
    } else {
      jump.hidden = true;
    }
  }

  // Every refused field at once: each marked, each listed with a way to it, the first focused.
  function showProblems(list) {
    clearInvalid();
    const box = $('errorText');
    box.textContent = '';
    const line = ([p, s]) => (s ? `${p} · ${s}` : p);
    if (list.length === 1) {
      box.textContent = line(list[0].text);
    } else {
      box.appendChild(el('p', { class: 'alert-head' }, line(Checks.summary(list.length))));
      const ul = el('ul', { class: 'alert-list', id: 'problemList' });
      for (const it of list) {
        const b = el('button', { type: 'button', class: 'link', 'data-key': it.key }, line(it.text));
        b.addEventListener('click', () => focusField(it.key));
        ul.appendChild(el('li', {}, b));
      }
      box.appendChild(ul);
    }
    $('errorBox').hidden = false;
    for (const it of list) markInvalid(it.key);
    const first = list[0].key;
    const [p] = pick(S.fields.get(first).def.label, S.fields.get(first).def.label_en);
    const jump = $('errorJump');
    jump.hidden = false;
    jump.textContent = withLabel(uiPrimary('jumpTo'), p);
    S.invalidKey = first;
    focusField(first);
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
    S.invalidKeys.add(key);
    S.invalidKey = S.invalidKey || key;
    f.row.classList.add('invalid');
    f.input.setAttribute('aria-invalid', 'true');
    f.input.setAttribute('aria-errormessage', 'errorBox');
  }
  // One field, once its text changes; or every field, before a new run.
  function clearInvalid(only) {
    for (const key of [...S.invalidKeys]) {
      if (only && key !== only) continue;
      const f = S.fields.get(key);
      if (f) {
        f.row.classList.remove('invalid');
        f.input.removeAttribute('aria-invalid');
        f.input.removeAttribute('aria-errormessage');
      }
      S.invalidKeys.delete(key);
    }
    if (!only || S.invalidKey === only) S.invalidKey = S.invalidKeys.size ? [...S.invalidKeys][0] : null;
    if (!S.invalidKey) $('errorJump').hidden = true;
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

  Object.assign(Notices, { setBusy, showError, showProblems, clearError, clearInvalid, focusField });
})();
