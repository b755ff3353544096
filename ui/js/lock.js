// The lock screen: first-run setup, unlocking, recovery, restore, another vault, the recovery kit,
// and the way into the app.

import { store } from './store.js';
import { $, $$, appShown, esc, nowStamp, sleep } from './state.js';
import { sameFolded } from './fold.js';
import { enText, fmtDay, fmtTime, translate } from './i18n.js';
import { bindEyes, closeModal, drawIcons, hideCtx, icon, LOGO, modal, toast } from './ui.js';
import {
  api, autoLockMin, closeTypeMenu, discardOk, refreshStatus, renderListFirst, startTour,
} from './shell.js';
import { meter } from './strength.js';
import { stopTotp } from './detail.js';
import { dropForm } from './editor.js';
import { backupSaved, openSettings } from './settings.js';
import { forgetHome, refreshHealthBadge, syncIcons } from './home.js';
import { forgetGenHistory } from './generator.js';
import { loadTfaHints } from './health.js';

let helloReady = false;
let creating = false;
let trashCount = 0;
let backupLater = false;

export function drawClock() {
  const now = new Date();
  const t = $('#lkTime'), d = $('#lkDate');
  if (!t) return;
  t.textContent = fmtTime(now);
  d.textContent = fmtDay(now);
}

// An error line, and the field it is about: marked red and described by the line.
export function setErr(el, msg, field) {
  el.textContent = msg || '';
  el.classList.toggle('on', !!msg);
  const card = el.closest('form, #mbox') || document;
  for (const f of card.querySelectorAll('[aria-invalid]')) {
    f.removeAttribute('aria-invalid');
    f.removeAttribute('aria-describedby');
  }
  if (msg && field) {
    field.setAttribute('aria-invalid', 'true');
    field.setAttribute('aria-describedby', el.id);
  }
}
// A page check that failed, naming the box to mark.
export function fieldError(msg, field) {
  return Object.assign(new Error(msg), { field });
}
function shake(card) {
  card.classList.remove('shake');
  void card.offsetWidth;
  card.classList.add('shake');
}
function animateIn(card) {
  card.classList.remove('card-in');
  void card.offsetWidth;
  card.classList.add('card-in');
}

export async function showLock(message = '') {
  forgetGenHistory();
  // What the screens hold of the vault goes with it.
  stopTotp();
  dropForm();
  store.tfaCache = null;
  forgetHome();
  store.multiSel.clear();
  store.view = 'empty';
  store.selected = '';
  store.curItem = null;
  closeTypeMenu();
  hideCtx();
  $('#main').innerHTML = '';
  $('#clipbar').hidden = true;
  $('#app').hidden = true;
  $('#app').classList.remove('app-in');
  const lock = $('#lock');
  lock.hidden = false;
  lock.classList.remove('leaving');
  closeModal(true);
  $('#altform').hidden = true;
  $('#altform').innerHTML = '';
  const form = $('#lockform');
  form.hidden = false;
  // Until the status is in, the card would show the texts of its last use.
  form.style.visibility = 'hidden';
  const err = $('#lockerr');
  // The reason shows at once; the card's texts follow when the status is in.
  setErr(err, message);
  try {
    await refreshStatus();
  } catch (e) {
    setErr(err, e.message);
    form.style.visibility = '';
    setTimeout(focusPassword, 30);
    return;
  }
  creating = !store.ST.exists;
  helloReady = !!store.ST.helloReady;
  const mp = $('#mp'), mp2 = $('#mp2');
  $('#locktitle').textContent = creating ? 'Create your vault' : 'Unlock Zarn';
  const sub = $('#locksub');
  if (store.ST.missingVault) {
    sub.innerHTML = '<span>Zarn couldn’t find your vault at</span> <span class="path"></span><span>. If it’s in OneDrive or Dropbox, check that it’s running and has finished syncing, then reopen Zarn. Or choose it below.</span>';
    sub.querySelector('.path').textContent = store.ST.missingVault;
  } else {
    sub.textContent = creating
      ? 'Choose a master password. It’s the key to all your passwords, so make it long and memorable. You’ll also get a recovery kit, in case you ever forget it.'
      : 'Enter your master password.';
  }
  $('#mp2wrap').hidden = !creating;
  form.classList.toggle('setup', creating);
  $('#lockbtn').textContent = creating ? 'Create vault' : 'Unlock';
  mp.setAttribute('autocomplete', creating ? 'new-password' : 'current-password');
  mp2.setAttribute('autocomplete', 'new-password');
  $('#lockfine').textContent = creating
    ? 'Tip: four or five random words make a strong master password that’s easy to remember.'
    : 'Your vault is encrypted with AES-256. Nothing leaves this computer.';
  for (const box of [mp, mp2]) { box.value = ''; box.type = 'password'; }
  $$('#lockform [data-eye]').forEach((b) => { b.innerHTML = icon('eye'); b.setAttribute('aria-label', 'Show password'); b.title = 'Show password'; });
  $('#mpmeter').hidden = true;
  $('#caps').hidden = true;
  setErr(err, message);
  $('#forgotlink').hidden = creating;
  $('#restorelink').hidden = !creating;
  $('#uselink').hidden = !!store.ST.portable || !(creating || store.ST.missingVault);
  $('#hellowrap').hidden = creating || !helloReady;
  form.style.visibility = '';
  animateIn(form);
  setTimeout(focusPassword, 30);
}

// The password box takes the focus, with whatever was typed before it could.
function focusPassword() {
  const mp = $('#mp');
  mp.focus();
  if (!typedAhead) return;
  mp.value += typedAhead;
  typedAhead = '';
  mp.dispatchEvent(new Event('input'));
}

// Keys typed before the password box can take them (the status not in yet, the focus elsewhere)
// go into the box rather than nowhere.
let typedAhead = '';
function typeAhead(e) {
  if ($('#lock').hidden || $('#lockform').hidden || !$('#modal').hidden) return;
  if (e.ctrlKey || e.altKey || e.metaKey || (e.key.length !== 1 && e.key !== 'Backspace')) return;
  if (document.activeElement?.closest('input, textarea, select, button, [contenteditable="true"]')) return;
  // Focused now, the box receives this very key.
  if ($('#lockform').style.visibility !== 'hidden') { $('#mp').focus(); return; }
  e.preventDefault();
  typedAhead = e.key === 'Backspace' ? typedAhead.slice(0, -1) : typedAhead + e.key;
}

// Marks a scroll box with what lies beyond its edges ("above", "below") for the style sheet's cues.
function scrollCue(el) {
  const update = () => {
    const more = [];
    if (el.scrollTop > 1) more.push('above');
    if (el.scrollTop + el.clientHeight < el.scrollHeight - 1) more.push('below');
    const v = more.join(' ');
    if (el.dataset.more !== v) el.dataset.more = v;
  };
  let queued = false;
  const soon = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => { queued = false; update(); });
  };
  el.addEventListener('scroll', soon, { passive: true });
  el.addEventListener('animationend', soon);
  addEventListener('resize', soon);
  new ResizeObserver(soon).observe(el);
  new MutationObserver(soon).observe(el, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['hidden', 'style', 'class'] });
}

async function submitLock(e) {
  e.preventDefault();
  const err = $('#lockerr');
  const mp = $('#mp'), mp2 = $('#mp2');
  const btn = $('#lockbtn');
  if (btn.disabled) return;
  setErr(err, '');
  const pw = mp.value;
  if (creating) {
    if ([...pw].length < 8) return setErr(err, 'Use at least 8 characters (12 or more is better).', mp);
    if (pw !== mp2.value) return setErr(err, 'The two passwords don’t match.', mp2);
  } else if (!pw) return;
  const label = enText(btn);
  btn.disabled = true;
  btn.textContent = creating ? 'Creating…' : 'Unlocking…';
  btn.classList.add('busy');
  try {
    const r = await api(creating ? 'create' : 'unlock', { password: pw });
    mp.value = '';
    mp2.value = '';
    if (r.recoveryCode) {
      showKit(r.recoveryCode, () => { enterApp(); startTour(); }, 'Your vault is ready. Save your recovery kit');
    } else enterApp();
  } catch (ex) {
    setErr(err, ex.message, mp);
    mp.select();
    shake($('#lockform'));
  } finally {
    btn.disabled = false;
    btn.classList.remove('busy');
    btn.textContent = label;
  }
}

async function helloUnlock() {
  const b = $('#hellobtn');
  const err = $('#lockerr');
  setErr(err, '');
  b.disabled = true;
  try {
    await api('hello-unlock');
    enterApp();
  } catch (e) {
    setErr(err, e.message);
    try { await refreshStatus(); helloReady = !!store.ST.helloReady; } catch { /* keep what we knew */ }
    $('#hellowrap').hidden = !helloReady;
  } finally {
    b.disabled = false;
  }
}

function onCapsKey(e) {
  if (typeof e.getModifierState !== 'function' || !e.key) return;
  $('#caps').hidden = !e.getModifierState('CapsLock');
}

// ---- the alternate card
function altCard(html, onSubmit) {
  const main = $('#lockform');
  const alt = $('#altform');
  main.hidden = true;
  alt.innerHTML = `<div class="brand"><span class="logo">${LOGO}</span><span class="brand-name" translate="no">Zarn</span></div>${html}
    <div id="alterr" class="err alterr" role="alert" aria-live="assertive"></div>
    <div class="lk-links"><button type="button" class="link altback">${icon('back')}<span>Back</span></button></div>`;
  drawIcons(alt);
  bindEyes(alt);
  // The error line sits just above the card's button, as on the main card.
  const primary = alt.querySelector('button.primary');
  if (primary) primary.before(alt.querySelector('.alterr'));
  alt.hidden = false;
  animateIn(alt);
  alt.querySelector('.altback').addEventListener('click', () => showLock());
  alt.onsubmit = async (e) => {
    e.preventDefault();
    const err = alt.querySelector('.alterr');
    const btn = alt.querySelector('button.primary');
    if (btn?.disabled) return;
    setErr(err, '');
    const label = btn && enText(btn);
    if (btn) btn.disabled = true;
    try {
      await onSubmit(alt, btn);
    } catch (ex) {
      const field = ex.field && alt.querySelector(ex.field);
      setErr(err, ex.message, field);
      if (field) { field.focus(); field.select?.(); }
      shake(alt);
    } finally {
      if (btn && btn.isConnected) { btn.disabled = false; btn.textContent = label; btn.classList.remove('busy'); }
    }
  };
  setTimeout(() => alt.querySelector('input')?.focus(), 30);
  return alt;
}

export function pwField(id, label, opts = {}) {
  return `<label class="fl" for="${id}">${label}</label><div class="pw"><input id="${id}" type="password"${opts.meter ? ` data-meter="${id}m"` : ''}>
    <button type="button" class="eye" data-eye="${id}" aria-label="Show password" title="Show password"></button></div>
    ${opts.meter ? `<div id="${id}m" class="meter" hidden></div>` : ''}`;
}

function startRecovery() {
  const alt = altCard(`<h1>Use your recovery kit</h1>
    <p class="lk-sub">Enter the recovery code from your kit and choose a new master password. You’ll get a new recovery kit afterwards, and the old code will stop working.</p>
    <label class="fl" for="rcode">Recovery code</label>
    <input id="rcode" class="mono codebox" placeholder="XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX" autocapitalize="characters">
    ${pwField('rnew', 'New master password', { meter: true })}
    ${pwField('rnew2', 'Confirm new master password')}
    <button type="submit" class="btn primary big">Unlock and set new password</button>`, async (card, btn) => {
    const code = card.querySelector('#rcode').value;
    const pw = card.querySelector('#rnew').value;
    if (code.replace(/[\s-]/g, '').length < 20) throw fieldError('Enter the full recovery code (30 characters).', '#rcode');
    if ([...pw].length < 8) throw fieldError('Use at least 8 characters for the new master password.', '#rnew');
    if (pw !== card.querySelector('#rnew2').value) throw fieldError('The two passwords don’t match.', '#rnew2');
    btn.textContent = 'Checking…';
    btn.classList.add('busy');
    let r;
    try {
      r = await api('recover', { code, new: pw });
    } catch (e) {
      // A wrong code is typed over in its own box; the new password can stay.
      throw fieldError(e.message, /recovery code/i.test(e.message) ? '#rcode' : /new master password/i.test(e.message) ? '#rnew' : '');
    }
    showKit(r.recoveryCode, () => enterApp(), 'You’re back in. Here’s your new recovery kit');
  });
  const nb = alt.querySelector('#rnew');
  nb.addEventListener('input', () => meter(alt.querySelector('#rnewm'), nb.value));
}

export async function startRestore(fromSettings) {
  let pick;
  try {
    pick = await api('restore-pick');
  } catch (e) { toast(e.message); return; }
  if (pick.cancelled) return;
  const body = `<p class="lk-sub"><span>Enter the master password this backup was made with.</span>${fromSettings ? '<span> Your current vault will be replaced. A copy of it is kept in the backups folder first.</span>' : ''}</p>
    ${pwField('rpw', 'Backup’s master password')}`;
  const run = async (root, btn) => {
    btn.textContent = 'Restoring…';
    let r;
    try {
      r = await api('restore', { password: root.querySelector('#rpw').value });
    } catch (e) {
      btn.textContent = 'Restore';
      throw fieldError(e.message, '#rpw');
    }
    closeModal(true);
    await enterApp();
    toast(r.count === 1 ? `Restored ${r.count} login` : `Restored ${r.count} logins`);
  };
  if (!fromSettings) {
    altCard(`<h1 class="restore-title"></h1>${body}<button type="submit" class="btn primary big">Restore</button>`, (card, btn) => run(card, btn));
    $('#altform .restore-title').innerHTML = restoreTitle(pick.name);
    return;
  }
  modal(`<form class="dlg" novalidate><h3 class="restore-title"></h3>${body}<div id="restoreerr" class="err" role="alert"></div>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="submit" class="btn primary">Restore</button></div></form>`, (box) => {
    box.querySelector('.restore-title').innerHTML = restoreTitle(pick.name);
    const f = box.querySelector('form');
    f.addEventListener('submit', async (e) => {
      e.preventDefault();
      const btn = f.querySelector('button.primary');
      const err = f.querySelector('.err');
      setErr(err, '');
      btn.disabled = true;
      try {
        await run(f, btn);
      } catch (ex) {
        const field = ex.field && f.querySelector(ex.field);
        setErr(err, ex.message, field);
        field?.select();
      } finally { if (btn.isConnected) btn.disabled = false; }
    });
  });
}
// One text, so that each language puts the file name inside its own quotes and word order.
const restoreTitle = (name) => esc(`Restore “${name || ''}”`);

export async function useOtherVault() {
  let r;
  try {
    r = await api('vault-use', { on: false });
  } catch (e) { toast(e.message); return; }
  if (r.cancelled) return;
  closeModal(true);
  await showLock();
  const folder = String(r.path || '').replace(/[\\/][^\\/]*$/, '');
  toast('Unlock the vault in ' + folder);
}

// ---- the recovery kit
export function showKit(code, then, title = 'Save your recovery kit') {
  const groups = String(code).split('-');
  const line1 = groups.slice(0, 3).join('-') + (groups.length > 3 ? '-' : '');
  const line2 = groups.slice(3).join('-');
  modal(`<div class="kit">
    <div class="kit-ic">${icon('shield')}</div>
    <h2>${esc(title)}</h2>
    <p>If you ever forget your master password, this code is the only way back into your vault. Print the kit (it also says where your vault and backups are, and how to get back in on a new PC), and keep it somewhere safe that isn’t this computer.</p>
    <div class="rcode" role="img" aria-label="${esc(translate('Recovery code'))} ${esc(code)}" translate="no"><span>${esc(line1)}</span><span>${esc(line2)}</span></div>
    <div class="kit-btns">
      <button type="button" class="btn" id="kitcopy">${icon('copy')}<span>Copy</span></button>
      <button type="button" class="btn" id="kitsave">${icon('file')}<span>Save as file</span></button>
      <button type="button" class="btn" id="kitprint">${icon('print')}<span>Print</span></button>
    </div>
    <label class="check"><input type="checkbox" id="kitok"><span>I’ve saved my emergency kit somewhere safe</span></label>
    <p class="fine">Anyone with this code and your vault file can open your passwords, so guard it like your master password.</p>
    <div class="m-actions"><button type="button" class="btn primary" id="kitgo" disabled>Continue</button></div>
  </div>`, (box) => {
    box.querySelector('#kitcopy').addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(code);
        toast('Recovery code copied');
        setTimeout(() => navigator.clipboard.writeText('').catch(() => {}), 60000);
      } catch { toast('Couldn’t copy. Write the code down instead.'); }
    });
    box.querySelector('#kitsave').addEventListener('click', async () => {
      try {
        const r = await api('save-text', { text: kitText(code) });
        if (!r.cancelled) toast('Emergency kit saved. Move it off this PC, e.g. to a USB stick.');
      } catch (e) { toast(e.message); }
    });
    box.querySelector('#kitprint').addEventListener('click', () => {
      $('#printarea').innerHTML = kitHTML(code);
      print();
    });
    const ok = box.querySelector('#kitok');
    const go = box.querySelector('#kitgo');
    ok.addEventListener('change', () => { go.disabled = !ok.checked; });
    go.addEventListener('click', () => {
      $('#printarea').innerHTML = '';
      closeModal(true);
      store.ST.hasRecovery = true;
      then?.();
      updateBanner();
    });
  }, { sticky: true });
}

function kitText(code) {
  const vault = store.ST.path || '(see Settings in Zarn)';
  const backups = store.ST.backupsDir || '(see Settings in Zarn)';
  return [
    'ZARN EMERGENCY KIT', '',
    'Created: ' + new Date().toLocaleString(),
    'Recovery code: ' + code, '',
    'WHERE YOUR PASSWORDS ARE',
    'Vault file: ' + vault,
    'Backups folder: ' + backups,
    'Copies you keep elsewhere (USB stick, cloud): ' + '_'.repeat(20), '',
    'IF YOU FORGET YOUR MASTER PASSWORD',
    '1. Open Zarn and click "Forgot master password?".',
    '2. Enter the recovery code above and choose a new master password.',
    '3. You get a new recovery code with it: print a new kit, because this one stops working.', '',
    'IF THIS PC BREAKS OR YOU GET A NEW ONE',
    '1. Install Zarn on the new PC.',
    '2. Get a copy of your vault file or a backup from the places written above.',
    '3. Open Zarn, click "Restore from a backup", pick the file and enter the master password it was made with.',
    '4. If you forgot that password too, put the file at the vault file path above, open Zarn and use "Forgot master password?" with the code above.', '',
    'Keep this kit somewhere safe and offline. Anyone who has this code and your vault file can open your passwords. Never write your master password on this page.',
    '',
  ].join('\n');
}

function kitHTML(code) {
  const cell = (v) => (v ? esc(v) : 'See Settings in Zarn');
  return `<div class="kit-print">
    <h1>Zarn emergency kit</h1>
    <p>Created ${esc(new Date().toLocaleString())}</p>
    <h2>Recovery code</h2><div class="kp-code">${esc(code)}</div>
    <h2>Where your passwords are</h2>
    <table><tr><th>Vault file</th><td>${cell(store.ST.path)}</td></tr><tr><th>Backups folder</th><td>${cell(store.ST.backupsDir)}</td></tr><tr><th>Copies you keep elsewhere</th><td class="blank"></td></tr></table>
    <h2>If you forget your master password</h2>
    <ol><li>Open Zarn and click “Forgot master password?”.</li><li>Enter the recovery code above and choose a new master password.</li><li>You get a new recovery code with it: print a new kit, because this one stops working.</li></ol>
    <h2>If this PC breaks or you get a new one</h2>
    <ol><li>Install Zarn on the new PC.</li><li>Get a copy of your vault file or a backup from the places written above.</li><li>Open Zarn, click “Restore from a backup”, pick the file and enter the master password it was made with.</li><li>If you forgot that password too, put the file at the vault file path above, open Zarn and use “Forgot master password?” with the code above.</li></ol>
    <p class="kp-warn">Keep this kit somewhere safe and offline. Anyone who has this code and your vault file can open your passwords. Never write your master password on this page.</p>
  </div>`;
}

// ---- into the app
async function enterApp() {
  const lock = $('#lock');
  if (!lock.hidden) {
    lock.classList.add('leaving');
    await sleep(230);
  }
  const app = $('#app');
  app.classList.add('app-in', 'stagger');
  setTimeout(() => app.classList.remove('app-in', 'stagger'), 700);
  lock.hidden = true;
  lock.classList.remove('leaving');
  $('#altform').hidden = true;
  app.hidden = false;
  store.selected = '';
  store.view = 'empty';
  store.query = '';
  $('#q').value = '';
  try { await refreshStatus(); } catch (e) { toast(e.message); }
  app.classList.toggle('compact', !!store.ST.prefs?.ui?.compact);
  store.sortMode = store.ST.prefs?.sort || 'name';
  $('#fsort').value = store.sortMode;
  store.iconCache = new Map();
  try { await load(); } catch (e) { toast(e.message); }
  renderListFirst();
  // Straight to searching, unless a dialog (the first-run tour) has the focus.
  if (appShown() && $('#modal').hidden) $('#q').focus();
  updateBanner();
  $('#locknote').textContent = `Auto-locks after ${autoLockMin()} min`;
  refreshHealthBadge();
  if (store.ST.prefs?.twoFAHints) loadTfaHints();
}

export async function load() {
  const r = await api('entries');
  store.entries = Array.isArray(r.entries) ? r.entries : [];
  store.entryByName = namesOf(store.entries);
  if (store.ST.prefs?.siteIcons) syncIcons(false);
  trashCount = r.trashCount || 0;
  $('#trashcnt').textContent = trashCount ? String(trashCount) : '';
  store.remCount = Array.isArray(r.reminders) ? r.reminders.length : (r.reminders || 0);
  const rc = $('#remcnt');
  rc.hidden = !store.remCount;
  rc.innerHTML = store.remCount ? icon('clock') + `<span>${store.remCount}</span>` : '';
  rc.title = `${store.remCount} ${store.remCount === 1 ? 'reminder' : 'reminders'} coming up`;
  if (store.activeTag && !store.entries.some((e) => (e.tags || []).some((t) => sameFolded(t, store.activeTag)))) store.activeTag = '';
  return store.entries;
}

// The items by name, made on first use: the first draw after unlock needs none of it.
function namesOf(list) {
  let map = null;
  const names = () => {
    if (!map) { map = new Map(); for (const e of list) map.set(e.name, e); }  // no pair array per item
    return map;
  };
  return { get: (name) => names().get(name), has: (name) => names().has(name) };
}

export function updateBanner() {
  const b = $('#banner');
  b.innerHTML = '';
  b.className = '';
  if (!appShown() && !store.ST.unlocked) return;
  if (store.ST.hasRecovery === false) {
    b.className = 'on warn';
    b.innerHTML = `<div class="bn-ic">${icon('warn')}</div><div class="bn-body"><b>No recovery kit yet</b><span>If you forget your master password, you’d lose everything.</span>
      <div class="bn-acts"><button type="button" class="btn small primary" id="bnsetup">Set up</button></div></div>`;
    b.querySelector('#bnsetup').addEventListener('click', () => openSettings('security', { newKit: true }));
    return;
  }
  if (!store.entries.length || backupLater) return;
  const last = store.ST.lastBackup ? new Date(store.ST.lastBackup.replace(' ', 'T')) : null;
  const days = last && !isNaN(last) ? Math.floor((Date.now() - last) / 86400000) : null;
  if (days !== null && days <= 30) return;
  b.className = 'on';
  b.innerHTML = `<div class="bn-ic">${icon('restore')}</div><div class="bn-body"><b>Back up your vault</b>
    <span>${days === null ? 'You haven’t saved a backup yet.' : `Last backup was ${days} days ago.`}</span>
    <div class="bn-acts"><button type="button" class="btn small primary" id="bnback">Back up now</button><button type="button" class="btn small ghost" id="bnlater">Later</button></div></div>`;
  b.querySelector('#bnback').addEventListener('click', doBackup);
  b.querySelector('#bnlater').addEventListener('click', () => { backupLater = true; updateBanner(); });
}

export async function doBackup() {
  let r;
  try {
    r = await api('backup-save');
  } catch (e) { toast(e.message); return; }
  if (r.cancelled) return;
  store.ST.lastBackup = r.lastBackup || nowStamp();
  toast('Backup saved');
  updateBanner();
  backupSaved();
}

async function lockNow() {
  if (!(await discardOk())) return;
  // The screen goes first, so the lock event this call causes finds the app already hidden.
  const shown = showLock();
  try { await api('lock'); } catch { /* the lock screen is up either way */ }
  await shown;
}

export function initLock() {
  $('#lockform').addEventListener('submit', submitLock);
  $('#mp').addEventListener('input', () => { if (creating) meter($('#mpmeter'), $('#mp').value); });
  $('#lock').addEventListener('keydown', onCapsKey);
  $('#lock').addEventListener('keyup', onCapsKey);
  $('#hellobtn').addEventListener('click', helloUnlock);
  $('#forgotlink').addEventListener('click', startRecovery);
  $('#restorelink').addEventListener('click', () => startRestore(false));
  $('#uselink').addEventListener('click', useOtherVault);
  $('#lockbtn2').addEventListener('click', lockNow);
  document.addEventListener('keydown', typeAhead);
  scrollCue($('#lock'));
  scrollCue($('#mbox'));
}
