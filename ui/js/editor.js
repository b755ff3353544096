// The edit form ("edit" and "new"): per-type fields from the same description as the detail, the
// password block with its generator, tags, custom fields, the reminder, saving and the discard guard.

import { store } from './store.js';
import { $, $$, esc, typeLabel } from './state.js';
import { bindEyes, closeModal, drawIcons, icon, modal, toast } from './ui.js';
import { api, clipBar, clipSeconds, copyField, discardOk, render, safeUrl, transition } from './shell.js';
import { meter } from './strength.js';
import { load } from './lock.js';
import { decodeEffect, MD_HINT } from './notes.js';
import { genPassphrase } from './passphrase.js';
import { backBtn, kindOf, plainValue, SCHEMAS } from './detail.js';
import { wireQR } from './qr.js';
import { allTags } from './list_model.js';
import { refreshHealthBadge } from './home.js';

let snapshot = null;     // the form's values when it was drawn or last saved; null: no form to guard
let editNode = null;     // the drawn form, kept so a redraw of the same form keeps what was typed
let editKey = '';
let editRun = 0;
export const GEN_KEY = 'movo-gen';
export const genMode = () => (localStorage.getItem(GEN_KEY) === 'words' ? 'words' : 'chars');

// Every tag in the vault once, in the first form met, sorted by name.
// ---- the discard guard
function formValues() {
  if (!editNode?.isConnected) return null;
  // A password still decoding into its box is already the form's value.
  genEffect?.stop();
  return JSON.stringify($$('input, textarea, select', editNode).filter((el) => !el.dataset.noguard)
    .map((el) => (el.type === 'checkbox' || el.type === 'radio' ? el.checked : el.value)));
}
function dirty() {
  return snapshot !== null && !!editNode?.isConnected && (store.view === 'edit' || store.view === 'new') && formValues() !== snapshot;
}
export function dropForm() {
  snapshot = null;
  editNode = null;
  editKey = '';
  store.fixMode = false;
}
// The question; either answer keeps the navigation that asked from happening.
function confirm2() {
  modal(`<h2>Discard changes?</h2><p>You have unsaved changes.</p>
    <div class="m-actions"><button type="button" class="btn" id="dcdiscard">Discard</button><button type="button" class="btn primary" id="dckeep">Keep editing</button></div>`, (box) => {
    box.querySelector('#dckeep').addEventListener('click', () => closeModal());
    box.querySelector('#dcdiscard').addEventListener('click', () => {
      closeModal(true);
      dropForm();
      store.view = 'empty';
      store.selected = '';
      store.curItem = null;
      transition(render);
    });
  }, { nofocus: true });
  $('#dckeep').focus();
}
// False keeps an unsaved edit on screen, asking first.
export async function discardGuard() {
  if (!dirty()) return true;
  confirm2();
  return false;
}

// ---- opening the form
export async function newEntry(type) {
  if (!(await discardOk())) return;
  dropForm();
  store.newType = kindOf(type);
  store.selected = '';
  store.curItem = null;
  store.view = 'new';
  transition(render);
}

export async function editItem(name) {
  if (!(await discardOk())) return;
  dropForm();
  store.selected = name;
  store.view = 'edit';
  transition(render);
}

export async function renderEdit(main = $('#main')) {
  const key = store.view === 'new' ? 'new:' + store.newType : 'edit:' + store.selected;
  // A redraw of the same form (a sync, a language change) puts the same form back.
  if (editNode && editKey === key) { main.replaceChildren(editNode); return; }
  const run = ++editRun;
  let item = { type: store.newType, name: '', username: '', url: '', notes: '', extra: {}, fields: [], tags: store.activeTag ? [store.activeTag] : [], expires: '' };
  const secrets = {};
  if (store.view === 'edit') {
    const name = store.selected;
    try {
      item = await api('item', { name });
      for (const k of item.secrets || []) secrets[k] = (await api('reveal', { name, field: k })).value ?? '';
      for (const [i, f] of (item.fields || []).entries()) if (f.hidden && f.hasValue) f.value = (await api('reveal', { name, field: 'f:' + i })).value ?? '';
    } catch (e) {
      if (run === editRun) toast(e.message);
      return;
    }
    if (run !== editRun || store.view !== 'edit' || store.selected !== name || !main.isConnected) return;
  }
  const t = kindOf(item.type);
  const val = (k) => secrets[k] ?? plainValue(item, k);
  const isNew = store.view === 'new';
  main.innerHTML = `<div class="ed" data-type="${t}">${backBtn()}
    ${store.fixMode ? fixBox() : ''}
    <h1 class="ed-title">${isNew ? `New ${esc(lowerLabel(typeLabel(t)))}` : `<span>Edit</span> <span class="name">${esc(item.name)}</span>`}</h1>
    ${typeFields(t, item, val, isNew)}
    ${t !== 'note' ? `<label class="fl" for="enotes">Notes</label><textarea id="enotes" rows="4">${esc(item.notes)}</textarea><p class="hint mdhint">${esc(MD_HINT)}</p>` : ''}
    <div class="two">
      <div><span class="fl" id="etagsl">Tags <span class="muted">(optional)</span></span>
        <div class="tagbox" id="etagbox"><input id="etagin" maxlength="30" list="etaglist" aria-labelledby="etagsl"><datalist id="etaglist">${allTags().map((g) => `<option value="${esc(g)}"></option>`).join('')}</datalist></div>
        <input type="hidden" id="etags"><p class="hint">Press Enter or comma after each tag.</p></div>
      <div><label class="fl" for="eexpires">Remind me on <span class="muted">(optional)</span></label>
        <input type="date" id="eexpires" min="2000-01-01" max="2100-12-31" value="${esc(item.expires || '')}">
        <p class="hint">${t === 'card' ? 'For a password to change, a subscription or an ID that expires. Card expiry dates are reminded automatically.' : 'For a password to change, a subscription or an ID that expires.'}</p></div>
    </div>
    <span class="fl">Custom fields</span>
    <p class="hint"><span>Add anything else, like a PIN, account number or security question. Tick</span> <b>Hide</b><span> to keep it hidden like a password.</span></p>
    <div id="efields"></div>
    <button type="button" class="link" id="eaddf">+ Add a field</button>
    <div id="eerr" class="err" role="alert"></div>
    <div class="ed-acts"><button type="button" class="btn" id="ecancel">Cancel</button><button type="button" class="btn primary" id="esave">Save</button></div>
  </div>`;
  const form = main.querySelector('.ed');
  editNode = form;
  editKey = key;
  drawIcons(form);
  bindEyes(form);
  wireTags(form, item.tags || []);
  for (const f of item.fields || []) addFieldRow(form, f);
  form.querySelector('#eaddf').addEventListener('click', () => addFieldRow(form, { label: '', value: '', hidden: false }, true));
  form.querySelector('#esave').addEventListener('click', () => saveForm(form, item));
  form.querySelector('#ecancel').addEventListener('click', () => cancelForm(item));
  wirePwBlock(form);
  wireFix(form, item);
  wireQR(form, t);
  const nameBox = form.querySelector('#ename');
  nameBox.focus();
  snapshot = store.fixMode ? '' : formValues();
  const pw = form.querySelector('#epw');
  if (pw && (store.pendingPw || (isNew && t === 'login') || store.fixMode)) {
    const given = store.pendingPw;
    store.pendingPw = '';
    form.resnap = !store.fixMode;
    if (given) setGenerated(form, given); else makePassword(form);
  }
  if (store.pendingFocus) {
    const want = store.pendingFocus === 'totp' ? '#etotp' : '#' + store.pendingFocus;
    store.pendingFocus = '';
    setTimeout(() => {
      const el = form.querySelector(want);
      if (!el || !el.isConnected) return;
      el.scrollIntoView({ block: 'center' });
      el.focus();
      el.classList.add('flash');
    }, 350);
  }
}

// A label in lower case, keeping words such as "Wi-Fi", "SSH" or "2FA" as they are written.
const lowerLabel = (l) => l.split(' ').map((w) => (/[A-Z].*[A-Z]/.test(w) ? w : w.toLowerCase())).join(' ');

// ---- fields by type
const fieldId = (key) => 'ef-' + key.replace(/[^a-z0-9]/gi, '-');
function box(id, label, value, o = {}) {
  const opt = o.optional ? ' <span class="muted">(optional)</span>' : '';
  const dataLike = o.placeholder && /@|:\/\//.test(o.placeholder);
  const attrs = `id="${id}"${dataLike ? ' translate="no"' : ''}${o.placeholder ? ` placeholder="${esc(o.placeholder)}"` : ''}${o.max ? ` maxlength="${o.max}"` : ''}${o.numeric ? ' inputmode="numeric"' : ''}`;
  let input;
  if (o.area) input = `<textarea ${attrs} rows="${o.rows || 4}" class="${o.mono ? 'mono' : ''}">${esc(value)}</textarea>`;
  else if (o.secret) input = `<div class="pw"><input type="password" ${attrs} value="${esc(value)}" class="${o.mono ? 'mono' : ''}"><button type="button" class="eye" data-eye="${id}" aria-label="Show password" title="Show password"></button></div>`;
  else if (o.date) input = `<input type="date" ${attrs} min="1900-01-01" max="2200-12-31" value="${esc(value)}">`;
  else if (o.choices) {
    const list = o.choices.includes(value) || !value ? o.choices : [...o.choices, value];
    input = `<select ${attrs}>${list.map((c) => `<option value="${esc(c)}"${c === value ? ' selected' : ''}${o.keep?.includes(c) || !o.choices.includes(c) ? ' translate="no"' : ''}>${esc(c)}</option>`).join('')}</select>`;
  } else input = `<input ${attrs} value="${esc(value)}" class="${o.mono ? 'mono' : ''}">`;
  return `<div class="fld"><label class="fl" for="${id}">${esc(label)}${opt}</label>${input}${o.hint ? `<p class="hint">${esc(o.hint)}</p>` : ''}</div>`;
}
const nameBox = (label, ph, value) => box('ename', label, value, { placeholder: ph, max: 100 });

function pwBlock(label, value, isNew) {
  const words = genMode() === 'words';
  return `<div class="pwblock">
    <label class="fl" for="epw">${esc(label)}</label>
    <div class="pwrow"><div class="pw"><input type="${isNew ? 'text' : 'password'}" id="epw" class="mono" value="${esc(value)}"><button type="button" class="eye" data-eye="epw" aria-label="Show password" title="Show password"></button></div>
      <button type="button" class="btn" id="egen">${icon('dice')}<span>Generate</span></button></div>
    <div id="epwmeter" class="meter" hidden></div>
    <div class="gen">
      <div class="seg" role="group" aria-label="Generator type"><button type="button" data-mode="chars" aria-pressed="${!words}">Characters</button><button type="button" data-mode="words" aria-pressed="${words}">Words</button></div>
      <div class="gen-opts" data-for="chars"${words ? ' hidden' : ''}>
        <label class="rng"><span>Length</span> <input type="range" id="glen" min="8" max="64" value="20" data-noguard="1"><b id="glenv">20</b></label>
        <label class="check small"><input type="checkbox" id="gsym" checked data-noguard="1"><span>Symbols</span></label>
      </div>
      <div class="gen-opts" data-for="words"${words ? '' : ' hidden'}>
        <label class="rng"><span>Number of words</span> <input type="range" id="gwords" min="3" max="10" value="5" data-noguard="1"><b id="gwordsv">5</b></label>
        <select id="gsep" aria-label="Separator" data-noguard="1"><option value="-">dash -</option><option value=".">dot .</option><option value="_">underscore _</option><option value=" ">space</option></select>
        <label class="check small"><input type="checkbox" id="gcap" data-noguard="1"><span>Capitals</span></label>
        <label class="check small"><input type="checkbox" id="gnum" data-noguard="1"><span>Number</span></label>
        <p class="hint credit">Words from the EFF long word list (CC BY 3.0).</p>
      </div>
    </div></div>`;
}

function typeFields(t, item, val, isNew) {
  const ex = item.extra || {};
  if (t === 'login') {
    return `<div class="two">${nameBox('Name', 'e.g. GitHub', item.name)}${box('euser', 'Username or email', item.username)}</div>
      ${pwBlock('Password', val('password'), isNew)}
      ${box('eurl', 'Website', item.url, { placeholder: 'https://' })}
      <div class="fld"><label class="fl" for="etotp">2FA secret <span class="muted">(optional)</span></label>
        <div class="pw"><input type="password" id="etotp" class="mono" translate="no" placeholder="JBSW Y3DP EHPK 3PXP · otpauth://…" value="${esc(val('x:totp'))}"><button type="button" class="eye" data-eye="etotp" aria-label="Show password" title="Show password"></button></div>
        <p class="hint"><span>When a site shows a QR code for an authenticator app, scan it here while it’s on your screen. Or choose</span> <b>“Can’t scan it?”</b> <span>on the site and paste the secret key. Zarn then shows the 6-digit code.</span></p>
        <p class="warnline"><b>Think before using this for important accounts.</b> <span>2FA is meant to be a second, separate lock. If your 2FA codes live in the same vault as the password, anyone who gets into Zarn gets both. For your email, bank and Microsoft/Apple/Google account, keep 2FA in an app on your phone instead.</span></p></div>`;
  }
  if (t === 'wifi') {
    const sec = ex.security || 'WPA2';
    return `<div class="two">${nameBox('Name', 'e.g. Home Wi-Fi', item.name)}${box('essid', 'Network name (SSID)', ex.ssid || '')}</div>
      ${pwBlock('Wi-Fi password', val('password'), isNew)}
      ${box('esec', 'Security', sec, { choices: ['WPA3', 'WPA2', 'WPA', 'WEP', 'None'], keep: ['WPA3', 'WPA2', 'WPA', 'WEP'] })}`;
  }
  if (t === 'card') {
    return `<div class="two">${nameBox('Name', 'e.g. Visa (travel)', item.name)}${box('ecardholder', 'Cardholder name', ex.cardholder || '')}</div>
      ${box('enumber', 'Card number', val('x:number'), { secret: true, numeric: true, mono: true })}
      <div class="two">${box('eexpiry', 'Expiry (MM/YY)', ex.expiry || '', { placeholder: '08/29', max: 7 })}${box('ecvv', 'Security code (CVV)', val('x:cvv'), { secret: true, numeric: true, max: 4 })}</div>
      ${box('epin', 'PIN (optional)', val('x:pin'), { secret: true, numeric: true, max: 12 })}`;
  }
  if (t === 'codes') {
    return `<div class="two">${nameBox('Name', 'e.g. Google 2FA codes', item.name)}${box('euser', 'Account', item.username)}</div>
      ${box('ecodes', 'Backup codes (one per line)', val('x:codes'), { area: true, mono: true, rows: 8 })}`;
  }
  if (t === 'note') {
    return `${nameBox('Title', 'e.g. Passport details', item.name)}
      ${box('enote', 'Note', item.notes, { area: true, rows: 12 })}<p class="hint mdhint">${esc(MD_HINT)}</p>`;
  }
  const s = SCHEMAS[t];
  return `${nameBox('Name', s.example, item.name)}
    ${s.fields.map((f) => box(fieldId(f.key), f.label, val(f.key), f)).join('')}`;
}

// ---- the password block and its generator
let genEffect = null;
function wirePwBlock(form) {
  const pw = form.querySelector('#epw');
  if (!pw) return;
  const m = form.querySelector('#epwmeter');
  meter(m, pw.value);
  pw.addEventListener('input', (e) => {
    if (e.isTrusted) genEffect?.cancel();  // what the user typed stays
    meter(m, pw.value);
  });
  form.querySelector('#egen').addEventListener('click', () => makePassword(form));
  form.querySelectorAll('.seg [data-mode]').forEach((b) => b.addEventListener('click', () => {
    localStorage.setItem(GEN_KEY, b.dataset.mode);
    form.querySelectorAll('.seg [data-mode]').forEach((x) => x.setAttribute('aria-pressed', String(x === b)));
    form.querySelectorAll('.gen-opts').forEach((o) => { o.hidden = o.dataset.for !== b.dataset.mode; });
    makePassword(form);
  }));
  for (const [id, out] of [['glen', 'glenv'], ['gwords', 'gwordsv']]) {
    const r = form.querySelector('#' + id);
    r.addEventListener('input', () => { form.querySelector('#' + out).textContent = r.value; });
    r.addEventListener('change', () => makePassword(form));
  }
  for (const id of ['gsym', 'gsep', 'gcap', 'gnum']) form.querySelector('#' + id).addEventListener('change', () => makePassword(form));
}

// A save waits for a password still being made, so it never sends an empty one.
function makePassword(form) {
  const made = makePasswordNow(form);
  form.pendingPassword = made;
  made.finally(() => { if (form.pendingPassword === made) form.pendingPassword = null; });
  return made;
}

async function makePasswordNow(form) {
  const pw = form.querySelector('#epw');
  const before = pw.value;
  let made;
  if (genMode() === 'words') {
    made = genPassphrase(+form.querySelector('#gwords').value, form.querySelector('#gsep').value, form.querySelector('#gcap').checked, form.querySelector('#gnum').checked);
  } else {
    try {
      made = (await api('generate', { length: +form.querySelector('#glen').value, symbols: form.querySelector('#gsym').checked })).password;
    } catch (e) { toast(e.message); return; }
    // The user typed meanwhile: their text stays.
    if (pw.value !== before || !pw.isConnected) return;
  }
  setGenerated(form, made);
}

function setGenerated(form, text) {
  const pw = form.querySelector('#epw');
  const m = form.querySelector('#epwmeter');
  genEffect?.stop();
  pw.type = 'text';
  const eye = form.querySelector('[data-eye="epw"]');
  if (eye) { eye.innerHTML = icon('eyeoff'); eye.setAttribute('aria-label', 'Hide password'); eye.title = 'Hide password'; }
  meter(m, text);
  genEffect = decodeEffect(text, 280, (s) => {
    pw.value = s;
    if (s === text && form.resnap) { form.resnap = false; snapshot = formValues(); }
  });
}

// ---- tags
function wireTags(form, tags) {
  const boxEl = form.querySelector('#etagbox');
  const input = form.querySelector('#etagin');
  const hidden = form.querySelector('#etags');
  let chips = [...tags];
  const draw = () => {
    boxEl.querySelectorAll('.tagchip').forEach((c) => c.remove());
    for (const g of chips) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'tagchip';
      b.title = `Remove #${g}`;
      b.setAttribute('aria-label', `Remove #${g}`);
      b.innerHTML = `<span class="chip">#${esc(g)}</span><span aria-hidden="true">×</span>`;
      b.addEventListener('click', () => { chips = chips.filter((x) => x !== g); draw(); input.focus(); });
      boxEl.insertBefore(b, input);
    }
    input.placeholder = chips.length ? '' : 'e.g. work, bank';
    hidden.value = JSON.stringify(chips);
  };
  const commit = () => {
    const known = allTags();
    for (let part of input.value.split(',')) {
      part = part.trim().replace(/^#/, '').slice(0, 30).trim();
      if (!part || chips.some((c) => c.toLowerCase() === part.toLowerCase())) continue;
      chips.push(known.find((k) => k.toLowerCase() === part.toLowerCase()) || part);
    }
    input.value = '';
    draw();
  };
  input.addEventListener('keydown', (e) => {
    if ((e.key === 'Enter' || e.key === ',' || e.key === 'Tab') && input.value.trim()) {
      if (e.key !== 'Tab') e.preventDefault();
      commit();
    } else if (e.key === ',') e.preventDefault();
    else if (e.key === 'Backspace' && !input.value && chips.length) { chips.pop(); draw(); }
  });
  input.addEventListener('input', (e) => {
    const picked = !e.inputType || e.inputType === 'insertReplacementText';
    if (input.value.includes(',') || (picked && allTags().some((g) => g === input.value))) commit();
  });
  input.addEventListener('blur', () => { if (input.value.trim()) commit(); });
  form.commitTags = commit;
  form.tags = () => chips;
  draw();
}

// ---- custom fields
function addFieldRow(form, f, focus) {
  const list = form.querySelector('#efields');
  const n = list.children.length;
  const row = document.createElement('div');
  row.className = 'cfrow';
  row.innerHTML = `<input class="cf-label" placeholder="Label, e.g. PIN" aria-label="Label, e.g. PIN" maxlength="100" value="${esc(f.label)}">
    <input class="cf-value" type="${f.hidden ? 'password' : 'text'}" placeholder="Value" aria-label="Value" value="${esc(f.value || '')}">
    <label class="check small"><input type="checkbox" class="cf-hide"${f.hidden ? ' checked' : ''}><span>Hide</span></label>
    <button type="button" class="ibtn cf-del" aria-label="Remove" title="Remove">${icon('trash')}</button>`;
  row.dataset.n = String(n);
  row.querySelector('.cf-hide').addEventListener('change', (e) => { row.querySelector('.cf-value').type = e.target.checked ? 'password' : 'text'; });
  row.querySelector('.cf-del').addEventListener('click', () => {
    row.classList.add('slide-out');
    setTimeout(() => row.remove(), 180);
  });
  list.append(row);
  if (focus) row.querySelector('.cf-label').focus();
}

// ---- fix mode: change the password on the website, then save it here
function fixBox() {
  return `<div class="fixbox"><h2>Change it on the website, then save it here</h2>
    <ol><li>Open the website and sign in. Copy the current password below if you need it.</li>
      <li>Find its password settings and paste the new password Zarn made below.</li>
      <li>Come back and press Save. The old password is kept under “Previous passwords”.</li></ol>
    <div class="fix-btns" id="fixbtns"></div>
    <div class="fix-btns"><button type="button" class="btn small" id="fixcur">Copy current password</button><button type="button" class="btn small" id="fixnew">Copy new password</button></div></div>`;
}
function wireFix(form, item) {
  if (!store.fixMode) return;
  const url = form.querySelector('#eurl');
  const draw = () => {
    const u = safeUrl(url?.value);
    let host = '';
    try { host = u ? new URL(u).hostname.replace(/^www\./, '') : ''; } catch { host = ''; }
    form.querySelector('#fixbtns').innerHTML = host
      ? `<button type="button" class="btn small primary" data-site="${esc(u)}">Open ${esc(host)}</button>
         <button type="button" class="btn small" data-site="${esc(new URL(u).origin + '/.well-known/change-password')}" title="Many sites send this straight to their change-password page">Try its password page</button>`
      : '<p class="hint">Add the website below and Zarn can take you there.</p>';
  };
  url?.addEventListener('input', draw);
  draw();
  form.querySelector('#fixcur').addEventListener('click', (e) => copyField(item.name, 'password', 'Current password', e.currentTarget));
  form.querySelector('#fixnew').addEventListener('click', async (e) => {
    const b = e.currentTarget;
    try {
      genEffect?.stop();
      await api('copy-text', { text: form.querySelector('#epw').value, on: true });
    } catch (err) { toast(`Could not copy: ${err.message}`); return; }
    toast(`New password copied · clears in ${clipSeconds()} seconds`);
    clipBar('New password');
    const old = Array.from(b.childNodes);
    b.innerHTML = icon('check') + '<span> Copied</span>';
    setTimeout(() => b.replaceChildren(...old), 1400);
  });
}

// ---- saving
function saveRequest(form, item) {
  genEffect?.stop();  // the real password, not a frame of its decode effect
  const t = form.dataset.type;
  const v = (sel) => form.querySelector(sel)?.value ?? '';
  const req = {
    originalName: store.view === 'edit' ? item.name : '', type: t, name: v('#ename').trim(),
    username: '', password: '', url: '', notes: t === 'note' ? v('#enote') : v('#enotes'),
    extra: { ssid: '', security: '', cardholder: '', number: '', expiry: '', cvv: '', pin: '', codes: '', totp: '' },
    tags: form.tags(), expires: v('#eexpires'),
    fields: $$('.cfrow', form).map((r) => ({ label: r.querySelector('.cf-label').value, value: r.querySelector('.cf-value').value, hidden: r.querySelector('.cf-hide').checked })),
  };
  const x = req.extra;
  if (t === 'login') {
    Object.assign(req, { username: v('#euser').trim(), password: v('#epw'), url: v('#eurl').trim() });
    x.totp = v('#etotp').trim();
  } else if (t === 'wifi') {
    req.password = v('#epw');
    Object.assign(x, { ssid: v('#essid').trim(), security: v('#esec') });
  } else if (t === 'card') {
    Object.assign(x, { cardholder: v('#ecardholder').trim(), number: v('#enumber').trim(), expiry: v('#eexpiry').trim(), cvv: v('#ecvv').trim(), pin: v('#epin').trim() });
  } else if (t === 'codes') {
    req.username = v('#euser').trim();
    x.codes = v('#ecodes').trim();
  }
  else if (SCHEMAS[t]) {
    for (const f of SCHEMAS[t].fields) {
      let val = v('#' + fieldId(f.key));
      if (!f.secret && !f.area) val = val.trim();
      if (f.key.startsWith('x:')) x[f.key.slice(2)] = val;
      else req[f.key] = val;
    }
  }
  return req;
}

async function saveForm(form, item) {
  const err = form.querySelector('#eerr');
  const btn = form.querySelector('#esave');
  if (btn.disabled) return;
  if (form.pendingPassword) {
    btn.disabled = true;
    await form.pendingPassword;
    btn.disabled = false;
    if (!form.isConnected) return;
  }
  form.commitTags();
  const req = saveRequest(form, item);
  const fail = (msg) => { err.textContent = msg; err.classList.add('on'); };
  err.textContent = '';
  if (!req.name) return fail('Give this item a name.');
  if (req.type === 'login' && !req.password) return fail('Enter or generate a password.');
  btn.disabled = true;
  let r;
  try {
    r = await api('save', req);
  } catch (e) {
    btn.disabled = false;
    if (form.isConnected) fail(e.message);
    return;
  }
  btn.disabled = false;
  dropForm();
  store.selected = r.name || req.name;
  store.view = 'view';
  try { await load(); } catch { /* the detail still shows the saved item */ }
  render();
  refreshHealthBadge();
  toast('Saved');
}

async function cancelForm(item) {
  if (!(await discardOk())) return;
  const wasEdit = store.view === 'edit';
  dropForm();
  store.view = wasEdit ? 'view' : 'empty';
  store.selected = wasEdit ? item.name : '';
  transition(render);
}
