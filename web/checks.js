// Every form value checked against its kind and its bounds before a run, so that all
// bad fields are shown at once, in the interface language; the server's refusal of
// the first bad value stays behind it as the last line of defence.
(function () {
  'use strict';

  const { S, pick } = window.TarvoCore;
  const { checks: Checks } = window.TarvoCore.parts;

  // Refusal texts with {label}, {text}, {min} and {max}: Chinese source, English beside
  // it; other languages come from the packs, keyed by the Chinese text.
  const TEXTS = {
    notNumber: ['「{label}」不是有效数字：{text}', '{label} is not a number: {text}'],
    decimalComma: ['「{label}」请用小数点（.）而不是逗号：{text}', '{label}: use a decimal point (.), not a comma: {text}'],
    grouping: ['「{label}」请不要用千位分隔符：{text}', '{label}: write the number without thousands separators: {text}'],
    notWhole: ['「{label}」必须是整数：{text}', '{label} must be a whole number: {text}'],
    share: ['「{label}」必须在 {min} 到 {max}% 之间：{text}', '{label} must be between {min} and {max}%: {text}'],
    hours: ['「{label}」必须在 {min} 到 {max} 小时之间：{text}', '{label} must be between {min} and {max} h: {text}'],
    days: ['「{label}」必须在 {min} 到 {max} 天之间：{text}', '{label} must be between {min} and {max} days: {text}'],
    positive: ['「{label}」必须大于 0：{text}', '{label} must be greater than 0: {text}'],
    nonNegative: ['「{label}」不能为负数：{text}', '{label} must not be negative: {text}'],
    wholeYears: ['「{label}」必须是 {min} 到 {max} 之间的整数年：{text}', '{label} must be a whole number of years from {min} to {max}: {text}'],
    coverRatio: ['「{label}」必须在 {min} 到 {max} 倍之间：{text}', '{label} must be between {min} and {max}×: {text}'],
    range: ['「{label}」必须在 {min} 到 {max} {unit} 之间：{text}', '{label} must be between {min} and {max} {unit}: {text}'],
    atMost: ['「{label}」不能超过 {max} {unit}：{text}', '{label} must be at most {max} {unit}: {text}'],
    longerThan: ['「{label}」不能超过「{other}」：{text}', '{label} must not exceed {other}: {text}'],
    required: ['「{label}」不能为空', '{label} must not be empty'],
    badOption: ['「{label}」取值无效：{text}', '{label} is not one of its options: {text}'],
    summary: ['{n} 项参数需要修改：', '{n} inputs need fixing:'],
  };

  // The number syntax the server reads: a sign, digits with one point, an exponent.
  const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
  const GROUPED = /^[+-]?\d{1,3}(,\d{3})+(\.\d+)?$/;

  function fill(template, vars) {
    return template.replace(/\{(\w+)\}/g, (m, k) => (k in vars ? String(vars[k]) : m));
  }

  // [primary, secondary] of a text, each with its own language's label.
  function say(key, vars, def) {
    const [zh, en] = TEXTS[key];
    const [p, s] = pick(zh, en);
    const [lp, ls] = def ? pick(def.label, def.label_en) : ['', ''];
    // The secondary line names the unit and the other field in its own language.
    const second = Object.assign({}, vars, { label: ls || lp });
    if (vars.unitEn !== undefined && vars.unitEn !== null) second.unit = vars.unitEn;
    if (vars.otherEn !== undefined && vars.otherEn !== null) second.other = vars.otherEn;
    return [fill(p, Object.assign({}, vars, { label: lp })), s ? fill(s, second) : null];
  }

  function limit(x) {
    return Number.isFinite(x) ? String(Math.round(x * 1e6) / 1e6) : '';
  }

  // What a text is as a number in the form's syntax: [null, value], or [kind] of its refusal.
  function readNumber(raw) {
    const text = String(raw === undefined || raw === null ? '' : raw).trim().replace(/^\u2212/, '-');
    if (!NUMBER.test(text)) {
      if (GROUPED.test(text)) return ['grouping'];
      if (text.includes(',') && NUMBER.test(text.replace(',', '.'))) return ['decimalComma'];
      return ['notNumber'];
    }
    const x = Number(text);
    return Number.isFinite(x) ? [null, x] : ['notNumber'];
  }

  // A count of months reads "24 个月"; other units as the field writes them.
  function unitOf(def, b) {
    const unit = def.unit || '';
    if (unit === '月') return pick('个月', 'months');
    return pick(unit, def.unit_en || unit);
  }

  // The refusal of one field's text, or null when the server would take it.
  function problem(def, raw) {
    const text = String(raw === undefined || raw === null ? '' : raw).trim();
    const numeric = def.kind === 'pct' || def.kind === 'float' || def.kind === 'int';
    if (!numeric) return null;
    // Empty means the default only where the defaults themselves leave the field empty.
    if (text === '') return S.schema && S.schema.defaults && S.schema.defaults[def.key] !== '' ? ['required', {}] : null;
    const [bad, x] = readNumber(text);
    if (bad) return [bad, {}];
    if (def.kind === 'int' && !Number.isInteger(x)) return ['notWhole', {}];
    const b = S.schema && S.schema.bounds ? S.schema.bounds[def.key] : null;
    if (!b) return null;
    const v = b.kind === 'wholeYears' ? Math.trunc(x) : x;
    const below = b.min !== null && b.min !== undefined && (b.minOpen ? !(v > b.min) : !(v >= b.min));
    const above = b.max !== null && b.max !== undefined && (b.maxOpen ? !(v < b.max) : !(v <= b.max));
    if (!below && !above) return null;
    const [unit, unitEn] = unitOf(def, b);
    const vars = { min: limit(b.min), max: limit(b.max), unit, unitEn };
    // A share or a rate reads the same: a percentage between two ends.
    if (b.kind === 'rate') return ['share', vars];
    if (b.kind === 'positive' && above) return ['atMost', vars];
    return [b.kind, vars];
  }

  // A field that may not exceed another (a tenor within the operating period), when
  // both read as numbers of their own rules.
  function pairProblem(def, values) {
    const b = S.schema && S.schema.bounds ? S.schema.bounds[def.key] : null;
    if (!b || !b.atMost) return null;
    const [bad, x] = readNumber(values[def.key]);
    const [badOther, most] = readNumber(values[b.atMost]);
    if (bad || badOther) return null;
    const whole = b.kind === 'wholeYears';
    if (!((whole ? Math.trunc(x) : x) > (whole ? Math.trunc(most) : most))) return null;
    const other = S.fields.get(b.atMost);
    const [o, oEn] = other ? pick(other.def.label, other.def.label_en) : [b.atMost, b.atMost];
    return ['longerThan', { other: o, otherEn: oEn || o }];
  }

  // Every refused field of a set of form values, in form order: {key, text: [p, s]}.
  function check(values) {
    const out = [];
    for (const [key, f] of S.fields) {
      const found = problem(f.def, values[key]) || pairProblem(f.def, values);
      if (!found) continue;
      const [kind, vars] = found;
      out.push({ key, kind, text: say(kind, Object.assign({ text: String(values[key]).trim() }, vars), f.def) });
    }
    return out;
  }

  // A server refusal of one field in the interface language, when its kind is known:
  // the text before the kind name (a scenario's name) is kept.
  function fromServer(error, key) {
    const f = S.fields.get(key);
    if (!f) return null;
    const text = String(error || '');
    const at = text.search(/(ValueError|InvalidInput): /);
    if (at < 0) return null;
    const head = text.slice(0, at);
    const body = text.slice(at);
    const chinese = body.split(' · ')[0];
    const rejected = chinese.includes('：') ? chinese.slice(chinese.lastIndexOf('：') + 1) : '';
    let found = null;
    if (/取值无效：/.test(body)) found = ['badOption', {}];
    else if (/不是有效数字：/.test(body)) found = problem(f.def, rejected) || ['notNumber', {}];
    else if (/不能为空/.test(body)) found = ['required', {}];
    else if (/必须是整数：/.test(body)) found = ['notWhole', {}];
    else if (body.startsWith('InvalidInput: ')) found = problem(f.def, rejected);
    if (!found) return null;
    const [kind, vars] = found;
    const [p, s] = say(kind, Object.assign({ text: rejected }, vars), f.def);
    return { key, kind, text: [head + p, s ? head + s : null] };
  }

  function summary(n) {
    return say('summary', { n });
  }

  // A number typed outside the form (a goal-seek target, a data table's values), read by
  // the form's rules: [null, value], or [null, null, text] naming the refusal in the
  // interface language with `label` as the thing typed.
  function numberOf(raw, label, labelEn) {
    const text = String(raw === undefined || raw === null ? '' : raw).trim();
    const [bad, x] = readNumber(text);
    if (!bad) return [null, x];
    const [p, s] = say(bad, { text }, { label, label_en: labelEn });
    return [bad, null, s ? `${p} · ${s}` : p];
  }

  // A failure text as a person reads it: without the kind names the program speaks in.
  function readable(text) {
    return String(text || '').replace(/(^|[\s：:·])(?:ValueError|InvalidInput|NumberError): /g, '$1');
  }

  Object.assign(Checks, { check, problem, fromServer, summary, numberOf, readable, TEXTS });
})();
