// Settings: one wide dialog with four tabs. Every change goes to the server at once, and the page
// keeps the preferences the server answers (ST.prefs).

import { store } from './store.js';
import { $, $$, appShown, esc, ROOT } from './state.js';
import { applyLang, dayCount, enText, LANGS, locale } from './i18n.js';
import { bindEyes, closeModal, icon, modal, toast } from './ui.js';
import { api, autoLockMin, kbd, refreshStatus, reloadSynced, render } from './shell.js';
import { meter } from './strength.js';
import { doBackup, fieldError, pwField, setErr, showKit, startRestore, useOtherVault } from './lock.js';
import { exportFlow, openImport } from './import.js';
import { setCursorOn, syncPicker } from './appearance.js';
import { setUiPref } from './list_draw.js';
import { refreshHealthBadge, syncIcons } from './home.js';
import { loadTfaHints } from './health.js';

// Addresses the build names; the page only opens them in the user's normal browser.
const LINKS = {
  help: 'https://zarn.app/help',
  privacy: 'https://zarn.app/privacy',
  store: 'https://chromewebstore.google.com/search/Zarn',
};
const SETTINGS_TABS = [
  ['appearance', 'Appearance', 'palette'],
  ['security', 'Security', 'shield'],
  ['windows', 'Windows', 'windows'],
  ['backup', 'Backup & import', 'restore'],
];
const AUTOLOCK_OPTS = [1, 2, 5, 10, 15, 30, 60];
const CLIP_OPTS = [10, 20, 30, 60, 90];
let settingsTab = 'appearance';

const settingsShown = () => !!document.querySelector('#mbox .set') && !$('#modal').hidden && !$('#modal').classList.contains('closing');
const prefs = () => store.ST.prefs || {};

export async function openSettings(tab, opts = {}) {
  try {
    await refreshStatus();
  } catch (e) {
    toast(e.message);
    return;
  }
  if (SETTINGS_TABS.some(([id]) => id === tab)) settingsTab = tab;
  const tabs = SETTINGS_TABS.map(([id, label, ic]) => `<button type="button" role="tab" id="stab-${id}" class="s-tab" data-tab="${id}"
      aria-controls="spanel" aria-selected="false" tabindex="-1">${icon(ic)}<span>${esc(label)}</span></button>`).join('');
  modal(`<div class="set">
      <div class="set-head"><h2>Settings</h2>
        <button type="button" class="ibtn" data-close aria-label="Close settings" title="Close settings">${icon('x')}</button></div>
      <div class="set-side">
        <div class="set-tabs" role="tablist" aria-orientation="vertical" aria-label="Settings">${tabs}</div>
        <div class="set-about"><span class="sa-ver" translate="no">Zarn ${esc(store.ST.version || prefs().version || '')}</span>
          <span class="sa-links"><button type="button" class="link" data-site="${LINKS.help}">Help</button>
          <button type="button" class="link" data-site="${LINKS.privacy}">Privacy</button></span></div>
      </div>
      <div class="set-body" id="spanel" role="tabpanel" tabindex="-1"></div>
    </div>`, (box) => {
    box.classList.add('settings');
    const list = box.querySelector('.set-tabs');
    list.addEventListener('click', (e) => {
      const t = e.target.closest('[data-tab]');
      if (t) renderTab(t.dataset.tab);
    });
    list.addEventListener('keydown', (e) => {
      const ids = SETTINGS_TABS.map(([id]) => id);
      const i = ids.indexOf(settingsTab);
      const to = { ArrowUp: i - 1, ArrowLeft: i - 1, ArrowDown: i + 1, ArrowRight: i + 1, Home: 0, End: ids.length - 1 }[e.key];
      if (to === undefined) return;
      e.preventDefault();
      renderTab(ids[(to + ids.length) % ids.length]);
      box.querySelector(`#stab-${settingsTab}`).focus();
    });
  }, { wide: true, nofocus: true });
  renderTab(settingsTab);
  if (opts.newKit) openForm('kit');
  else $(`#stab-${settingsTab}`)?.focus();
}

function renderTab(tab) {
  const body = $('#spanel');
  if (!body) return;
  settingsTab = tab;
  for (const t of $$('.s-tab')) {
    const on = t.dataset.tab === tab;
    t.setAttribute('aria-selected', String(on));
    t.tabIndex = on ? 0 : -1;
    // In a narrow window the tabs are one scrolling row.
    if (on) t.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  body.setAttribute('aria-labelledby', `stab-${tab}`);
  const label = SETTINGS_TABS.find(([id]) => id === tab)[1];
  body.innerHTML = `<h3 class="set-title">${esc(label)}</h3>` + ({ appearance: appearanceTab, security: securityTab, windows: windowsTab, backup: backupTab }[tab])();
  body.classList.remove('tab-in');
  void body.offsetWidth;
  body.classList.add('tab-in');
  body.scrollTop = 0;
  ({ appearance: wireAppearance, security: wireSecurity, windows: wireWindows, backup: wireBackup }[tab])(body);
  bindEyes(body);
}

// ---- building blocks
let rowSeq = 0;
function srow({ label, desc = '', ctl = '', id = '', cls = '', extra = '' }) {
  const n = ++rowSeq;
  return `<div class="srow ${cls}"${id ? ` data-row="${id}"` : ''}><div class="s-text"><div class="s-label" id="sl${n}">${label}</div>${desc ? `<div class="s-desc" id="sd${n}">${desc}</div>` : ''}${extra}</div>
    ${ctl ? `<div class="s-ctl">${ctl.replaceAll('@L', `sl${n}`).replaceAll('@D', desc ? `sd${n}` : '')}</div>` : ''}</div>`;
}
// A switch; "@L" and "@D" become the ids of its row's label and description.
function sswitch(key, on, { disabled = false } = {}) {
  return `<button type="button" role="switch" class="switch" data-switch="${key}" aria-checked="${!!on}" aria-labelledby="@L" aria-describedby="@D"${disabled ? ' disabled' : ''}><i></i></button>`;
}
function sselect(key, label, opts, cur) {
  return `<select data-pref="${key}" aria-label="${esc(label)}">${opts.map(([v, t]) => `<option value="${esc(v)}"${String(v) === String(cur) ? ' selected' : ''}>${esc(t)}</option>`).join('')}</select>`;
}
const group = (html, cls = '') => `<div class="sgroup ${cls}">${html}</div>`;
function setSwitch(el, on) { el?.setAttribute('aria-checked', String(!!on)); }
function onSwitch(root, key, fn) {
  const el = root.querySelector(`[data-switch="${key}"]`);
  el?.addEventListener('click', () => {
    if (el.disabled) return;
    const on = el.getAttribute('aria-checked') !== 'true';
    setSwitch(el, on);
    fn(on, el);
  });
}
function footNote() {
  $('#locknote').textContent = `Auto-locks after ${autoLockMin()} min`;
}

// One setting through set-prefs; a refusal redraws the tab from the kept settings.
async function savePrefs(change) {
  try {
    const r = await api('set-prefs', change);
    if (r.prefs) store.ST.prefs = r.prefs;
  } catch (e) {
    toast(e.message);
    if (settingsShown()) renderTab(settingsTab);
    return false;
  }
  footNote();
  toast('Saved');
  if ('hotkey' in change) {
    setTimeout(async () => {
      try { await refreshStatus(); } catch { /* the tab shows what was known */ }
      if (settingsShown() && settingsTab === 'windows') renderTab('windows');
    }, 400);
  }
  return true;
}

// ---- Appearance
function appearanceTab() {
  const p = prefs();
  const ui = p.ui || {};
  const langs = [['', 'Same as Windows'], ...Object.entries(LANGS)];
  const lang = `<select id="slang" aria-labelledby="@L" aria-describedby="@D">${langs.map(([v, t]) => `<option value="${v}"${v === (p.language ?? store.langChoice) ? ' selected' : ''}${v ? ' translate="no"' : ''}>${esc(t)}</option>`).join('')}</select>`;
  return `<div id="aptheme"></div>` + group(
    srow({ label: 'Language', desc: 'Menus, buttons and messages. What you save is never translated.', ctl: lang })
    + srow({ label: 'Website icons', desc: 'Show each site’s logo instead of a letter. Zarn asks each site directly; off means it never goes online for this.',
      ctl: sswitch('siteIcons', p.siteIcons), extra: p.siteIcons ? '<button type="button" class="link s-more" id="srefresh">Refresh icons</button>' : '' })
    + srow({ label: 'Group accounts of the same site', desc: 'Show “Google · 4 accounts” as one row you can open, instead of 4 rows.', ctl: sswitch('ui:group', ui.group !== false) })
    + srow({ label: 'Letter headers', desc: 'A, B, C… dividers that stay at the top of the list as you scroll.', ctl: sswitch('ui:headers', ui.headers !== false) })
    + srow({ label: 'Compact list', desc: 'Smaller rows, so more fit on the screen.', ctl: sswitch('ui:compact', !!ui.compact) })
    + srow({ label: 'Themed pointer', desc: 'A mouse pointer in your theme’s color.', ctl: sswitch('themedCursor', store.cursorOn) }));
}

function wireAppearance(body) {
  const host = body.querySelector('#aptheme');
  host.dataset.look = '';
  syncPicker();
  body.querySelector('#slang').addEventListener('change', (e) => chooseLang(e.target.value, e.target));
  onSwitch(body, 'siteIcons', async (on, el) => {
    try {
      const r = await api('set-prefs', { siteIcons: on });
      if (r.prefs) store.ST.prefs = r.prefs;
    } catch (e) {
      setSwitch(el, !on);
      toast(e.message);
      return;
    }
    if (on) {
      syncIcons(false);
    } else {
      store.iconCache = new Map();
      if (appShown()) render();
      toast('Website icons are off, and the saved icons were deleted');
    }
    if (settingsShown()) renderTab('appearance');
  });
  body.querySelector('#srefresh')?.addEventListener('click', () => syncIcons(false));
  for (const key of ['group', 'headers', 'compact']) onSwitch(body, `ui:${key}`, (on) => setUiPref(key, on));
  onSwitch(body, 'themedCursor', async (on, el) => {
    setCursorOn(on);
    try {
      const r = await api('set-prefs', { themedCursor: on });
      if (r.prefs) store.ST.prefs = r.prefs;
    } catch (e) {
      setCursorOn(!on);
      setSwitch(el, !on);
      toast(e.message);
    }
  });
}

async function chooseLang(lang, select) {
  const before = store.langChoice;
  try {
    const r = await api('set-prefs', { language: lang });
    if (r.prefs) store.ST.prefs = r.prefs;
  } catch (e) {
    if (select) select.value = before;
    toast(e.message);
    return;
  }
  store.langChoice = lang;
  ROOT.dataset.lang = lang;
  applyLang();
  footNote();
}

// ---- Security
function securityTab() {
  const p = prefs();
  const hello = !!store.ST.helloAvailable;
  const kit = !!store.ST.hasRecovery;
  const mins = AUTOLOCK_OPTS.map((n) => [n, n === 60 ? '1 hour' : `${n} min`]);
  const secs = CLIP_OPTS.map((n) => [n, `${n} sec`]);
  return group(
    srow({ label: 'Auto-lock', desc: 'Lock Zarn after this long without activity.', ctl: sselect('autoLockMinutes', 'Auto-lock time', mins, p.autoLockMinutes || 5) })
    + srow({ label: 'Clear copied passwords', desc: 'Wipe a copied password from the clipboard after:', ctl: sselect('clipboardSeconds', 'Clipboard clear time', secs, p.clipboardSeconds || 20) })
    + srow({ label: 'Lock with Windows', desc: 'Also lock when you lock your PC, switch users, or it goes to sleep.', ctl: sswitch('lockWithWindows', p.lockWithWindows !== false) }))
    + group(srow({ label: 'Unlock with Windows Hello', cls: hello ? '' : 'off',
      desc: hello ? 'Use your PIN, fingerprint or face. The master password is still needed after a restart and weekly.' : 'Needs a PIN, fingerprint or face set up in Windows Settings → Accounts.',
      ctl: sswitch('helloUnlock', hello && p.helloUnlock, { disabled: !hello }) })
    + srow({ label: '2FA suggestions', desc: 'Point out logins whose site supports 2FA codes, using the public 2FA Directory list. Off means Zarn never goes online for this.', ctl: sswitch('twoFAHints', p.twoFAHints) }))
    + group(formRow('kit', {
      label: 'Recovery kit',
      desc: kit ? '<span class="s-ok">✓ Set up. It unlocks Zarn if you forget your master password.</span>'
        : '<span class="s-warn">Not set up. Forgetting your master password would mean losing everything.</span>',
      button: kit ? 'Make a new one…' : 'Set up…', primary: !kit,
      form: `<p class="s-note">${kit ? 'Your old recovery code will stop working. Enter your master password to continue.' : 'Enter your master password to continue.'}</p>
        ${pwField('kitpw', 'Master password')}`,
      submit: 'Create recovery kit',
    }) + formRow('master', {
      label: 'Master password', desc: 'Change the password that unlocks Zarn.', button: 'Change…',
      form: `${pwField('mcur', 'Current master password')}${pwField('mnew', 'New master password', { meter: true })}${pwField('mnew2', 'Confirm new master password')}`,
      submit: 'Change password',
    }));
}

function formRow(id, { label, desc, button, primary = false, form, submit }) {
  return `<div class="srow s-formrow" data-row="${id}"><div class="s-text"><div class="s-label">${label}</div><div class="s-desc">${desc}</div></div>
    <div class="s-ctl"><button type="button" class="btn small${primary ? ' primary' : ''}" id="sopen-${id}">${button}</button></div>
    <form class="s-form" id="sform-${id}" novalidate hidden>${form}
      <div class="err" id="serr-${id}" role="alert"></div>
      <div class="m-actions"><button type="button" class="btn" data-cancel>Cancel</button><button type="submit" class="btn primary">${submit}</button></div>
    </form></div>`;
}

// A row's form takes the whole tab, so that the tab never needs scrolling.
function openForm(id) {
  const body = $('#spanel');
  const row = body?.querySelector(`[data-row="${id}"]`);
  if (!row) return;
  for (const el of body.querySelectorAll('.sgroup, .srow')) el.classList.toggle('s-gone', !(el === row || el.contains(row)));
  row.classList.add('open');
  row.querySelector(`#sopen-${id}`).hidden = true;
  row.querySelector('form').hidden = false;
  row.querySelector('form input')?.focus();
}
function closeForm(id) {
  const body = $('#spanel');
  const row = body?.querySelector(`[data-row="${id}"]`);
  if (!row) return;
  const form = row.querySelector('form');
  form.reset();
  for (const b of form.querySelectorAll('input')) b.type = 'password';
  setErr(form.querySelector('.err'), '');
  form.querySelector('.meter')?.setAttribute('hidden', '');
  form.hidden = true;
  row.classList.remove('open');
  for (const el of body.querySelectorAll('.s-gone')) el.classList.remove('s-gone');
  const b = row.querySelector(`#sopen-${id}`);
  b.hidden = false;
  b.focus();
}
// Submits a row's form: a thrown error goes into its error line, naming the box to mark.
function wireForm(body, id, busy, run) {
  const form = body.querySelector(`#sform-${id}`);
  body.querySelector(`#sopen-${id}`).addEventListener('click', () => openForm(id));
  form.querySelector('[data-cancel]').addEventListener('click', () => closeForm(id));
  form.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeForm(id); } });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const btn = form.querySelector('button[type=submit]');
    if (btn.disabled) return;
    const err = form.querySelector('.err');
    setErr(err, '');
    const label = enText(btn);
    try {
      await run(form, () => { btn.disabled = true; btn.textContent = busy; btn.classList.add('busy'); });
    } catch (ex) {
      const field = ex.field && form.querySelector(ex.field);
      setErr(err, ex.message, field);
      if (field) { field.focus(); field.select?.(); }
    } finally {
      if (btn.isConnected) { btn.disabled = false; btn.textContent = label; btn.classList.remove('busy'); }
    }
  });
}

function wireSecurity(body) {
  for (const sel of body.querySelectorAll('select[data-pref]')) {
    sel.addEventListener('change', () => savePrefs({ [sel.dataset.pref]: Number(sel.value) }));
  }
  onSwitch(body, 'lockWithWindows', (on) => savePrefs({ lockWithWindows: on }));
  onSwitch(body, 'helloUnlock', async (on, el) => {
    el.disabled = true;
    try {
      const r = await api('hello-enable', { on });
      if (r.prefs) store.ST.prefs = r.prefs;
      toast(on ? 'Windows Hello is on' : 'Windows Hello is off');
    } catch (e) {
      setSwitch(el, !on);
      toast(e.message, 'err');
    } finally {
      el.disabled = !store.ST.helloAvailable;
    }
  });
  onSwitch(body, 'twoFAHints', async (on, el) => {
    try {
      const r = await api('set-prefs', { twoFAHints: on });
      if (r.prefs) store.ST.prefs = r.prefs;
    } catch (e) {
      setSwitch(el, !on);
      toast(e.message);
      return;
    }
    if (!on) {
      store.tfaCache = null;
      refreshHealthBadge();
      toast('2FA suggestions are off');
      return;
    }
    toast('Getting the 2FA list…');
    try {
      await api('2fa-update', { on: true });
      store.tfaCache = await api('2fa-hints');
      loadTfaHints();
      const n = Array.isArray(store.tfaCache.hints) ? store.tfaCache.hints.length : 0;
      toast(`2FA suggestions are on · ${n} to look at in Password health`);
    } catch (e) { toast(e.message, 'err'); }
  });
  wireForm(body, 'kit', 'Creating…', async (form, busy) => {
    const pw = form.querySelector('#kitpw').value;
    if (!pw) throw fieldError('Password is required', '#kitpw');
    busy();
    let r;
    try {
      r = await api('new-recovery', { password: pw });
    } catch (e) { throw fieldError(e.message, '#kitpw'); }
    form.reset();
    showKit(r.recoveryCode, () => toast('Recovery kit created'));
  });
  const nb = body.querySelector('#mnew');
  nb.addEventListener('input', () => meter(body.querySelector('#mnewm'), nb.value));
  wireForm(body, 'master', 'Re-encrypting…', async (form, busy) => {
    const cur = form.querySelector('#mcur').value;
    const pw = nb.value;
    if (!cur) throw fieldError('Password is required', '#mcur');
    if ([...pw].length < 8) throw fieldError('Use at least 8 characters.', '#mnew');
    if (pw !== form.querySelector('#mnew2').value) throw fieldError('The new passwords don’t match.', '#mnew2');
    busy();
    try {
      await api('change-master', { current: cur, new: pw });
    } catch (e) {
      throw fieldError(e.message, /current/i.test(e.message) || /isn.t your master/i.test(e.message) ? '#mcur' : '#mnew');
    }
    form.reset();
    closeModal(true);
    toast('Master password changed');
  });
}

// ---- Windows
function windowsTab() {
  const p = prefs();
  const tray = !!store.ST.tray;
  let start;
  if (p.packaged || store.ST.packaged) {
    start = srow({ label: 'Start with Windows', desc: 'Turn Zarn on under Windows Settings → Apps → Startup. It starts in the tray, locked.',
      ctl: '<button type="button" class="btn small" id="sstartup">Open Startup settings</button>' });
  } else if (p.portable || store.ST.portable) {
    start = srow({ label: 'Portable mode', id: 'portable', cls: 's-info',
      desc: 'Your vault, backups and settings stay in the “Zarn Data” folder next to Zarn.exe. Start with Windows is off, so this copy never takes over a PC’s startup.' });
  } else {
    start = srow({ label: 'Start with Windows', desc: 'Open Zarn in the tray (locked) when you sign in, so the shortcut always works.', ctl: sswitch('startWithWindows', p.startWithWindows) });
  }
  const state = !tray ? 'Not available on this PC.'
    : store.ST.hotkeyOK ? 'Opens Zarn from anywhere, even when it’s minimized to the tray.'
      : p.hotkey !== false ? 'Another app is already using this shortcut.' : 'Off';
  const conflict = tray && !store.ST.hotkeyOK && p.hotkey !== false;
  const keys = `<span class="s-keys">${kbd('Ctrl')}+${kbd('Shift')}+<span translate="no">${kbd('K')}</span></span>`;
  const shortcut = srow({ label: `<span>Shortcut</span> ${keys}`, id: 'hotkey',
    desc: `<span class="${conflict ? 's-warn' : ''}" id="shotstate">${state}</span>`, ctl: sswitch('hotkey', tray && p.hotkey !== false, { disabled: !tray }) });
  const fill = srow({ label: 'Browser autofill', id: 'fill',
    desc: 'Fill logins in Edge or Chrome with the Zarn extension: only when you click it, only on the login’s own site, only while Zarn is unlocked.',
    ctl: sswitch('browserFill', p.browserFill) });
  return group(start + shortcut) + group(fill + (p.browserFill ? extensionSteps() : ''))
    + (tray ? `<p class="s-foot">${icon('info')}<span><span>Closing the window keeps Zarn in the system tray, locked. To quit completely, right-click the tray icon and choose</span> <b>Quit Zarn</b>.</span></p>` : '');
}

function extensionSteps() {
  const p = prefs();
  let state;
  if (p.extensionUsed) {
    const d = new Date(p.extensionUsed);
    const when = isNaN(d) ? p.extensionUsed : d.toLocaleString(locale());
    state = `<span class="s-ok"><span>✓ Connected</span>${p.extensionVersion ? `<span> (extension</span> <span translate="no">${esc(p.extensionVersion)}</span>)` : ''}<span>. Last used</span> <span translate="no">${esc(when)}</span></span>`;
  } else state = '<span>Not used yet.</span>';
  return `<div class="s-steps" id="extsteps">
    <ol>
      <li><span>Add the Zarn extension from the</span> <button type="button" class="link" data-site="${LINKS.store}" translate="no">Chrome Web Store</button><span>. It works in Edge too.</span></li>
      <li><span>Pin it to the toolbar, then on a login page click it or press</span> ${kbd('Ctrl')}+${kbd('Shift')}+<span translate="no">${kbd('L')}</span>.</li>
    </ol>
    <p class="s-alt"><span>Or add it by hand: turn on</span> <b>Developer mode</b> <span>on the browser’s extensions page, click</span> <b>Load unpacked</b> <span>and pick this folder.</span></p>
    <div class="s-path path" translate="no">${esc(p.extensionDir || '')}</div>
    <div class="s-btns"><button type="button" class="btn small" id="sextopen">${icon('folder')}<span>Open folder</span></button>
      <button type="button" class="btn small" id="sextcopy">${icon('copy')}<span>Copy its path</span></button></div>
    <p class="s-state" id="sextstate">${state}</p>
  </div>`;
}

function wireWindows(body) {
  body.querySelector('#sstartup')?.addEventListener('click', async () => {
    try { await api('open-startup-settings'); } catch (e) { toast(e.message); }
  });
  onSwitch(body, 'startWithWindows', (on) => savePrefs({ startWithWindows: on }));
  onSwitch(body, 'hotkey', (on) => savePrefs({ hotkey: on }));
  onSwitch(body, 'browserFill', async (on, el) => {
    try {
      const r = await api('set-prefs', { browserFill: on });
      if (r.prefs) store.ST.prefs = r.prefs;
    } catch (e) {
      setSwitch(el, !on);
      toast(e.message);
      return;
    }
    toast(on ? 'Browser autofill is on. Load the extension once (steps below).' : 'Browser autofill is off');
    if (settingsShown()) renderTab('windows');
  });
  body.querySelector('#sextopen')?.addEventListener('click', async () => {
    try { await api('open-extension'); } catch (e) { toast(e.message); }
  });
  body.querySelector('#sextcopy')?.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(prefs().extensionDir || '');
      toast('Folder path copied');
    } catch { toast('Couldn’t copy'); }
  });
}

// ---- Backup & import
function backupLine() {
  if (!store.ST.lastBackup) return '<span class="s-warn">You haven’t saved a backup yet.</span>';
  const d = new Date(store.ST.lastBackup);
  const days = isNaN(d) ? 0 : Math.max(0, dayCount(d));
  if (days === 0) return '<span class="s-ok">✓ Last backup: today.</span>';
  const text = `Last backup: ${days} ${days === 1 ? 'day' : 'days'} ago.`;
  return days <= 30 ? `<span class="s-ok">✓ ${text}</span>` : `<span class="s-warn">${text}</span>`;
}

function backupTab() {
  const portable = !!(store.ST.portable || prefs().portable);
  const backups = srow({ label: 'Backups', id: 'backups',
    desc: `<span class="s-line">${backupLine()}</span> <span>Save one to a USB drive. It stays encrypted. Zarn also keeps 14 daily copies (${Number(store.ST.autoBackups) || 0} so far,</span>
      <button type="button" class="link" id="sbfolder">open folder</button><span>).</span>`,
    extra: `<div class="s-btns"><button type="button" class="btn small primary" id="sbackup">${icon('shield')}<span>Back up now…</span></button>
      <button type="button" class="btn small" id="srestore">${icon('restore')}<span>Restore…</span></button></div>` });
  const merge = srow({ label: 'Merge copies', id: 'merge', desc: 'Take in a conflict copy, an unreadable copy or an old backup of this vault.',
    extra: `<div class="s-btns"><button type="button" class="btn small" id="smerge">${icon('file')}<span>Merge a vault file…</span></button></div>` });
  const location = portable ? '' : srow({ label: 'Vault location', id: 'location',
    desc: `<span>Put it in OneDrive or Dropbox to share it between PCs.</span><span class="s-path path" translate="no">${esc(store.ST.path || '')}</span>`,
    extra: `<div class="s-btns"><button type="button" class="btn small" id="smove">${icon('folder')}<span>Move…</span></button>
      <button type="button" class="btn small" id="suse">${icon('arrow')}<span>Use another…</span></button></div>` });
  const exp = srow({ label: 'Export', id: 'export', desc: 'An encrypted copy, or a spreadsheet for another app.',
    extra: `<div class="s-btns"><button type="button" class="btn small" id="sexpenc">${icon('lock')}<span>Encrypted…</span></button>
      <button type="button" class="btn small" id="sexpcsv">${icon('file')}<span>Spreadsheet…</span></button></div>` });
  const imp = srow({ label: 'Import passwords', id: 'import',
    desc: 'From Chrome, Edge, Firefox or LastPass (.csv), Bitwarden (.json or .csv), 1Password (.1pux), or a shared .zarnshare file.',
    extra: `<div class="s-btns"><button type="button" class="btn small" id="simport">${icon('upload')}<span>Choose file…</span></button></div>
      <div id="importresult" class="s-result"></div>
      <details class="s-how"><summary>How to export from another app</summary><ol>
        <li><b translate="no">Chrome:</b> <span>go to</span> <code>chrome://password-manager/settings</code> <span>and choose</span> <b>Export passwords</b>.</li>
        <li><b translate="no">Edge:</b> <span>go to</span> <code>edge://wallet/passwords</code><span>, open</span> <b translate="no">⋯</b> <span>(More options) and choose</span> <b>Export passwords</b>.</li>
        <li><b translate="no">Bitwarden:</b> <span>use</span> <b>Export vault</b> <span>and pick</span> <b translate="no">.json</b> <span>(not the encrypted one).</span></li>
        <li><b translate="no">1Password:</b> <span>use</span> <b>Export</b> <span>and pick</span> <b translate="no">1PUX</b>.</li>
        <li><b translate="no">LastPass:</b> <span>use</span> <b>Export</b> <span>to get a CSV file.</span></li>
        <li><span>Come back here and choose the file. Then delete the exported file, because it isn’t encrypted.</span></li>
      </ol></details>` });
  return group(backups + merge + location) + (exp || imp ? group(exp + imp) : '');
}

function wireBackup(body) {
  body.querySelector('#sbfolder').addEventListener('click', async () => {
    try { await api('open-backups'); } catch (e) { toast(e.message); }
  });
  body.querySelector('#sbackup').addEventListener('click', () => doBackup());
  body.querySelector('#srestore').addEventListener('click', () => startRestore(true));
  body.querySelector('#smerge').addEventListener('click', () => mergeVaultFile());
  body.querySelector('#smove')?.addEventListener('click', async () => {
    let r;
    try {
      r = await api('vault-move');
    } catch (e) { toast(e.message); return; }
    if (r.cancelled) return;
    try { await refreshStatus(); } catch { /* the path below is the new one either way */ }
    if (r.path) store.ST.path = r.path;
    if (settingsShown()) renderTab('backup');
    toast('Vault moved. Do the same on your other PCs with “Use another…”.');
  });
  body.querySelector('#suse')?.addEventListener('click', () => useOtherVault());
  body.querySelector('#sexpenc')?.addEventListener('click', () => exportFlow('encrypted'));
  body.querySelector('#sexpcsv')?.addEventListener('click', () => exportFlow('csv'));
  body.querySelector('#simport')?.addEventListener('click', () => openImport());
}

// Another copy of this vault, chosen in the system's dialog, merged in; its notice as a toast.
let merging = false;
async function mergeVaultFile() {
  if (merging) return;
  merging = true;
  let r;
  try {
    r = await api('merge-file');
  } catch (e) {
    if (e.message !== 'Locked') toast(e.message, 'err');
    return;
  } finally { merging = false; }
  if (r.cancelled) return;
  if (r.changed) {
    try { await reloadSynced(); } catch { /* the next ping redraws */ }
  }
  if (r.notice) toast(r.notice, 'ok');
}

// A backup saved from anywhere redraws the tab's status line.
export function backupSaved() {
  if (settingsShown() && settingsTab === 'backup') renderTab('backup');
}
