// The frame every screen runs in: the API client, the event stream, the ping, copying, the view
// dispatcher, the new-item menu, keyboard shortcuts and the first-run tour.

import { store } from './store.js';
import {
  $, afterPaint, appShown, dialogOpen, esc, isEditable, lockShown, nowStamp, ROOT, TYPES,
} from './state.js';
import { bindEyes, closeModal, drawIcons, icon, menuKeys, modal, toast, typeIcon } from './ui.js';
import { load, showLock } from './lock.js';
import { copyShortcut, stopTotp } from './detail.js';
import { discardGuard, newEntry } from './editor.js';
import { syncCursor } from './appearance.js';
import { drawPlaceholder, VIEWS } from './views.js';
import { renderList } from './list_draw.js';
import { refreshHealthBadge } from './home.js';
import { stopCodes } from './codes.js';

export async function api(path, body) {
  let res;
  try {
    res = await fetch('/api/' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zarn': '1' },
      body: JSON.stringify(body ?? {}),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch {
    throw new Error('Zarn has closed. Reopen Zarn.exe.');
  }
  let data;
  try { data = await res.json(); } catch { data = null; }
  if (res.status === 423) {
    lockedOut(lockMsg('idle'));
    throw new Error('Locked');
  }
  if (res.status < 200 || res.status > 299) throw new Error((data && data.error) || (data === null ? 'Unexpected response' : res.statusText));
  // A success that is not JSON is not a success the caller could use.
  if (data === null) throw new Error('Unexpected response');
  return data;
}

export async function refreshStatus() {
  store.ST = await api('status');
  store.ST.prefs = store.ST.prefs || {};
  return store.ST;
}
export const autoLockMin = () => store.ST.prefs?.autoLockMinutes || store.ST.autoLockMinutes || 5;
export const clipSeconds = () => store.ST.prefs?.clipboardSeconds || 20;

export function lockMsg(reason) {
  switch (reason) {
    case 'idle': { const m = autoLockMin(); return `Locked after ${m} ${m === 1 ? 'minute' : 'minutes'} of inactivity.`; }
    case 'windows': return 'Locked because Windows was locked.';
    case 'sleep': return 'Locked because your PC went to sleep.';
    case 'quit': return 'Zarn has quit.';
    default: return 'Locked.';
  }
}

// The vault was locked behind the page's back: show the lock screen, unless it is already up.
export function lockedOut(msg) {
  if (!appShown()) return;
  showLock(msg);
}

export function openEvents() {
  let es;
  try { es = new EventSource('/api/events'); } catch { return; }
  // The browser retries a dropped stream by itself, but gives up on a refused one: try again later.
  es.onerror = () => { if (es.readyState === EventSource.CLOSED) setTimeout(openEvents, 3000); };
  es.onmessage = (e) => {
    const d = String(e.data || '');
    if (d.startsWith('lock:')) lockedOut(lockMsg(d.slice(5)));
    else if (d === 'items') onBrowserSaved();
    else if (d === 'focus') onFocusEvent();
  };
}

async function onBrowserSaved() {
  if (!appShown()) return;
  try {
    await load();
    render();
  } catch { /* the next ping or a lock event tells the rest */ }
  toast('Login saved from your browser');
}

function onFocusEvent() {
  if (appShown() && !dialogOpen()) { const q = $('#q'); q.focus(); q.select(); return; }
  if (lockShown()) {
    const alt = $('#altform');
    (alt.hidden ? $('#mp') : alt.querySelector('input'))?.focus();
  }
}

export async function ping() {
  let r;
  try { r = await api('ping'); } catch { return; }
  if (!r.unlocked) return lockedOut(lockMsg('idle'));
  if (r.synced) {
    try { await reloadSynced(); } catch { /* ignored: the ping is best effort */ }
  }
  if (r.notice) toast(r.notice, 'ok');
}

// Reloads the items after changes from another copy of the vault came in, the shown one with them.
export async function reloadSynced() {
  await load();
  if (store.view === 'view' && store.selected) {
    // Every drawing of the detail fetches the shown item again.
    if (!store.entryByName.has(store.selected)) { store.view = 'empty'; store.selected = ''; store.curItem = null; }
  }
  render();
  refreshHealthBadge();
}

// ---- website links: never ordinary links, always the user's own browser
export async function openSite(url) {
  if (!/^https?:\/\//i.test(url || '')) return;
  try {
    await api('open-url', { url });
    toast('Opening in your browser…');
  } catch (e) { toast(e.message); }
}
export function safeUrl(s) {
  s = String(s || '').trim();
  if (!s) return '';
  if (!/^[a-z][a-z0-9+.-]*:/i.test(s)) s = 'https://' + s;
  return /^https?:\/\//i.test(s) ? s : '';
}

// ---- copying with a countdown
const copyFeedback = new WeakMap();
export async function copyField(name, field, label, btn) {
  let r;
  try {
    r = await api('copy', { name, field });
  } catch (e) {
    toast(e.message === 'Locked' ? 'Locked' : `Could not copy: ${e.message}`);
    return false;
  }
  if (r.secret) toast(`${label || 'Password'} copied · clears in ${clipSeconds()} seconds`);
  else toast(`${label || 'Text'} copied`);
  if (btn && !copyFeedback.has(btn)) {
    // The same nodes go back, so their translation memory goes with them.
    const old = Array.from(btn.childNodes);
    const iconOnly = !btn.textContent.trim();
    copyFeedback.set(btn, old);
    btn.classList.add('copied');
    btn.innerHTML = icon('check') + (iconOnly ? '' : '<span> Copied</span>');
    setTimeout(() => { btn.replaceChildren(...old); btn.classList.remove('copied'); copyFeedback.delete(btn); }, 1400);
  }
  if (r.secret) {
    const e = store.entryByName.get(name);
    if (e) e.lastUsed = nowStamp();
    clipBar(label || 'Password');
  }
  return true;
}

let clipRun = 0;
export function clipBar(label) {
  const bar = $('#clipbar');
  const total = clipSeconds() * 1000;
  const start = performance.now();
  const run = ++clipRun;
  bar.hidden = false;
  bar.classList.remove('low', 'done');
  const fill = bar.querySelector('.cb-fill');
  const text = bar.querySelector('.cb-text');
  text.innerHTML = '<span class="cb-label"></span> <span>on the clipboard · clears in</span> <b class="cb-n"></b><span>s</span>';
  text.querySelector('.cb-label').textContent = label;
  const frame = (t) => {
    if (run !== clipRun) return;
    if (!appShown()) { bar.hidden = true; return; }
    const left = Math.max(0, total - (t - start));
    fill.style.transform = `scaleX(${left / total})`;
    text.querySelector('.cb-n').textContent = String(Math.ceil(left / 1000));
    bar.classList.toggle('low', left < 4000);
    if (left > 0) return requestAnimationFrame(frame);
    bar.classList.add('done');
    text.innerHTML = '<span>Clipboard cleared</span>';
    setTimeout(() => { if (run === clipRun) bar.hidden = true; }, 900);
  };
  requestAnimationFrame(frame);
}

// ---- the view dispatcher
let mainGen = 0;
export function render() {
  stopTotp();
  stopCodes();
  renderList();
  drawMain();
}

// After unlock the list is what the user looks for first: its counts and the main view follow
// once its rows have painted, so their work and first layout are not on the rows' way.
export function renderListFirst() {
  stopTotp();
  stopCodes();
  renderList(true);
  const gen = ++mainGen;
  afterPaint(() => { if (gen === mainGen && appShown()) drawMain(); });
}

function drawMain() {
  mainGen++;
  $('#app').classList.toggle('detail', store.view !== 'empty');
  const main = $('#main');
  const draw = store.view === 'empty' ? (store.entries.length ? VIEWS.home : VIEWS.welcome) : VIEWS[store.view];
  main.innerHTML = '';
  (draw || drawPlaceholder)(main);
  drawIcons(main);
  bindEyes(main);
  main.scrollTop = 0;
}

export function transition(fn) {
  if (document.startViewTransition && appShown() && !matchMedia('(prefers-reduced-motion: reduce)').matches) {
    // A newer transition skips the one under way; that is expected, not an error.
    const t = document.startViewTransition(fn);
    for (const p of [t.ready, t.finished, t.updateCallbackDone]) p?.catch(() => {});
  } else fn();
}

export async function go(v) {
  if (!(await discardOk())) return;
  store.view = v;
  store.selected = '';
  store.curItem = null;
  if (v !== 'multi') store.multiSel.clear();
  transition(render);
}

export async function discardOk() {
  return await discardGuard();
}

export async function openItem(name) {
  if (!(await discardOk())) return;
  store.selected = name;
  store.fixMode = false;
  store.view = 'view';
  transition(render);
}

// ---- the new-item menu
export function openTypeMenu(anchor = $('#newbtn')) {
  const m = $('#typemenu');
  m.innerHTML = TYPES.map(([k, label]) => `<button type="button" role="menuitem" class="m-item" data-type="${k}">${typeIcon(k)}<span class="m-label">${esc(label)}</span></button>`).join('');
  m.hidden = false;
  $('#newbtn').setAttribute('aria-expanded', 'true');
  const r = anchor.getBoundingClientRect();
  const w = m.offsetWidth, h = m.offsetHeight;
  let top = r.bottom + 6;
  if (top + h > innerHeight - 8) top = Math.max(8, r.top - h - 6);
  m.style.top = top + 'px';
  m.style.left = Math.max(8, Math.min(r.left, innerWidth - w - 8)) + 'px';
  m.querySelector('.m-item').focus();
}
export function closeTypeMenu(refocus) {
  const m = $('#typemenu');
  if (m.hidden) return;
  m.hidden = true;
  $('#newbtn').setAttribute('aria-expanded', 'false');
  if (refocus) $('#newbtn').focus();
}
export function initTypeMenu() {
  const m = $('#typemenu');
  $('#newbtn').addEventListener('click', () => (m.hidden ? openTypeMenu() : closeTypeMenu()));
  m.addEventListener('click', (e) => {
    const b = e.target.closest('[data-type]');
    if (!b) return;
    closeTypeMenu();
    newItem(b.dataset.type);
  });
  m.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') return; // the document handler closes it and refocuses
    menuKeys(e, m, () => closeTypeMenu(true));
  });
  document.addEventListener('mousedown', (e) => {
    if (!m.hidden && !m.contains(e.target) && !e.target.closest('#newbtn, [data-newmenu]')) closeTypeMenu();
  });
}
async function newItem(type) {
  return newEntry(type);
}

// ---- keyboard shortcuts of the app
export function onShortcut(e) {
  const menu = $('#typemenu');
  if (e.key === 'Escape' && !menu.hidden) { e.preventDefault(); closeTypeMenu(true); return; }
  if (e.key === 'Escape' && dialogOpen()) { e.preventDefault(); closeModal(); return; }
  if (!appShown() || lockShown()) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const editable = isEditable(e.target);
  if (e.key === 'Escape' && store.view === 'multi' && !dialogOpen()) {
    store.multiSel.clear();
    store.view = 'empty';
    render();
    return;
  }
  if (e.key === '?' && !editable && !dialogOpen() && !ctrl) { e.preventDefault(); showShortcuts(); return; }
  if (ctrl && !e.shiftKey && !e.altKey && (e.code === 'KeyC' || e.code === 'KeyB')) {
    const focusInField = e.target.closest?.('input, textarea, select');
    if (focusInField || String(getSelection()) || dialogOpen() || store.view !== 'view' || !store.selected) return;
    e.preventDefault();
    copyShortcut(e.code === 'KeyC' ? 'primary' : 'secondary');
    return;
  }
  if (ctrl && !e.shiftKey && !e.altKey && e.code === 'KeyF') { e.preventDefault(); const q = $('#q'); q.focus(); q.select(); return; }
  if (ctrl && !e.shiftKey && !e.altKey && e.code === 'KeyN') { e.preventDefault(); if (!dialogOpen()) openTypeMenu(); return; }
  if (ctrl && !e.shiftKey && !e.altKey && e.code === 'KeyL') { e.preventDefault(); $('#lockbtn2').click(); }
}

export function kbd(k) { return `<kbd>${esc(k)}</kbd>`; }
function showShortcuts() {
  const col = (title, rows) => `<div class="sc-col"><h4>${title}</h4>${rows.map(([k, t]) => `<div class="sc-row"><span class="sc-k">${k}</span><span>${t}</span></div>`).join('')}</div>`;
  modal(`<h2>Keyboard shortcuts</h2><div class="sc-grid">
    ${col('Anywhere', [[kbd('Ctrl') + '+' + kbd('N'), 'New item'], [kbd('Ctrl') + '+' + kbd('F'), 'Search'], [kbd('Ctrl') + '+' + kbd('L'), 'Lock Zarn'],
      [kbd('Ctrl') + '+' + kbd('Shift') + '+' + kbd('K'), 'Open Zarn from any app'], [kbd('?'), 'This list'], [kbd('Esc'), 'Close or go back']])}
    ${col('In the list', [[kbd('↑') + ' ' + kbd('↓'), 'Move, and open each item'], [kbd('Home') + ' ' + kbd('End'), 'First / last'], [kbd('→') + ' ' + kbd('←'), 'Open / close a site group'],
      [kbd('Ctrl-click'), 'Select several'], [kbd('Shift-click'), 'Select a range'], [kbd('Ctrl') + '+' + kbd('A'), 'Select all'], [kbd('Right-click'), 'Quick actions']])}
    ${col('On an item', [[kbd('Ctrl') + '+' + kbd('C'), 'Copy password'], [kbd('Ctrl') + '+' + kbd('B'), 'Copy username'], [kbd('Ctrl') + '+' + kbd('V'), 'In a 2FA form: scan a pasted QR screenshot']])}
    </div><div class="m-actions"><button type="button" class="btn" id="touragain">Take the tour again</button><button type="button" class="btn primary" data-close>Close</button></div>`,
  (box) => box.querySelector('#touragain').addEventListener('click', () => startTour()), { wide: true });
}

// The hint line on the welcome and home screens.
export function keyHints() {
  return `<p class="keyhints">${kbd('Ctrl') + '+' + kbd('N')} <span>new ·</span> ${kbd('Ctrl') + '+' + kbd('F')} <span>search ·</span> ${kbd('↑↓')} <span>browse ·</span> ${kbd('Ctrl') + '+' + kbd('C')} <span>copy password · press</span> ${kbd('?')} <span>for all shortcuts</span></p>`;
}

// ---- the first-run tour
const TOUR = [
  { icon: 'plus', title: 'Add your logins',
    text: () => `<span>Press</span> ${kbd('+')} <span>(or</span> ${kbd('Ctrl') + '+' + kbd('N')}<span>) to add a login, card, note, Wi-Fi password and more. Already using your browser or another password manager? Bring everything in from</span> <b>Settings → Backup &amp; import</b>.` },
  { icon: 'copy', title: 'Copy with one click',
    text: () => `<span>Open an item and use the big buttons under its name. Zarn wipes a copied password from the clipboard after ${clipSeconds()} seconds, and keeps it out of Windows clipboard history.</span>` },
  { icon: 'globe', title: 'Fill logins in your browser',
    text: () => `<span>Switch on</span> <b>Settings → Windows → Browser autofill</b> <span>and add the Zarn extension to Edge or Chrome. It only fills when you click it, and only on the right site.</span>` },
  { icon: 'shield', title: 'Keep your emergency kit safe',
    text: () => '<span>Your recovery code is the only way back in if you forget your master password. Print the kit and keep it away from this PC. Zarn also keeps daily encrypted backups.</span>' },
  { icon: 'keyboard', title: 'Shortcuts',
    text: () => `<span>Press</span> ${kbd('?')} <span>at any time to see every keyboard shortcut. That’s it: you’re ready.</span>` },
];

export function startTour(step = 0) {
  const s = TOUR[step];
  const last = step === TOUR.length - 1;
  modal(`<div class="tour">
      <div class="tour-ic">${icon(s.icon)}</div>
      <p class="tour-step">Step ${step + 1} of ${TOUR.length}</p>
      <h2>${esc(s.title)}</h2>
      <p class="tour-text">${s.text()}</p>
      <div class="dots" aria-hidden="true">${TOUR.map((_, i) => `<i class="${i === step ? 'on' : ''}"></i>`).join('')}</div>
      <div class="m-actions">
        ${last ? '' : '<button type="button" class="btn ghost" id="tourskip">Skip tour</button>'}
        <span class="grow"></span>
        ${step ? '<button type="button" class="btn" id="tourback">Back</button>' : ''}
        <button type="button" class="btn primary" id="tournext">${last ? 'Get started' : 'Next'}</button>
      </div></div>`, (box) => {
    box.querySelector('#tourskip')?.addEventListener('click', () => closeModal(true));
    box.querySelector('#tourback')?.addEventListener('click', () => startTour(step - 1));
    box.querySelector('#tournext').addEventListener('click', () => (last ? closeModal(true) : startTour(step + 1)));
  }, { nofocus: true });
  $('#tournext').focus();
}

// ---- the splash and the title bar
export function startSplash() {
  const sp = $('#splash');
  if (!sp) return;
  let gone = false;
  const remove = () => { if (!gone) { gone = true; sp.remove(); } };
  setTimeout(remove, 8000);
  const play = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    sp.classList.add('play');
    setTimeout(() => sp.classList.add('closing'), 2000);
    setTimeout(remove, 2400);
    sp.addEventListener('animationend', (e) => { if (e.animationName === 'splash-out') remove(); });
  }));
  sp.addEventListener('click', remove);
  // A key ends it as a click does; the key itself goes on to the lock screen's password box.
  const onKey = () => { removeEventListener('keydown', onKey, true); remove(); };
  addEventListener('keydown', onKey, true);
  if (document.visibilityState === 'visible') play();
  else document.addEventListener('visibilitychange', function once() {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', once);
    play();
  });
}

export function syncTitleBar() {
  const probe = document.createElement('div');
  probe.style.cssText = 'position:absolute;visibility:hidden;background:var(--side)';
  document.body.append(probe);
  const m = /rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(getComputedStyle(probe).backgroundColor);
  probe.remove();
  if (m) $('meta[name="theme-color"]').content = '#' + m.slice(1, 4).map((v) => (+v).toString(16).padStart(2, '0')).join('');
  syncCursor();
}

export const ACCENTS = ['green', 'orange', 'blue', 'purple', 'amber', 'mono', 'crimson', 'cyan', 'custom'];
export function initTheme() {
  if (!ROOT.dataset.theme) ROOT.dataset.theme = 'dark';
  if (!ACCENTS.includes(ROOT.dataset.accent)) ROOT.dataset.accent = 'green';
  if (!ROOT.dataset.custom) ROOT.dataset.custom = '#22C55E';
}
