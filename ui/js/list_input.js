// The item list's input: the keyboard, pointer and search box, the tag bar's buttons,
// multi-selection and the item menu.

import { store } from './store.js';
import { $, appShown, dialogOpen, sleep } from './state.js';
import { focusables, showCtx, toast } from './ui.js';
import { api, copyField, discardOk, go, openItem, openSite, render, safeUrl, transition } from './shell.js';
import { load } from './lock.js';
import { changeIcon } from './files.js';
import { shareItem } from './share.js';
import { filtered, groupOpen, HEAD_H, isPlain, rowH, rowKey, uiPref } from './list_model.js';
import { drawWindow, focusedRowKey, quietFocus, renderList, rowEl, warmFonts } from './list_draw.js';
import { redrawHome, refreshHealthBadge, renameTag } from './home.js';
import { filterCodes } from './codes.js';

// The field Ctrl+C (primary) and Ctrl+B (secondary) copy, by type.
const MENU_FIELDS = {
  login: [['password', 'Password'], ['username', 'Username']],
  wifi: [['password', 'Password'], ['x:ssid', 'Network name']],
  card: [['x:number', 'Card number'], ['x:cardholder', 'Cardholder']],
  codes: [['x:codes', 'Backup codes'], ['username', 'Account']],
  note: [['notes', 'Note'], null],
  sshkey: [['x:privkey', 'Private key'], ['username', 'User and host']],
  apikey: [['password', 'Secret key'], ['username', 'Key ID or client ID']],
  license: [['x:licensekey', 'Licence key'], ['x:product', 'Product']],
  identity: [['x:docnumber', 'Document number'], ['x:fullname', 'Full name']],
};
export const menuFields = (type) => MENU_FIELDS[type] || MENU_FIELDS.login;

const PAGE_ROWS = 8;
const OPEN_DELAY = 90;

// ---- the tag bar
function setTag(tag) {
  store.activeTag = store.activeTag.toLowerCase() === String(tag).toLowerCase() ? '' : tag;
  store.staggerNext = true;
  $('#list').scrollTop = 0;
  renderList();
}

// ---- keyboard and pointer
let moveTimer = 0;

function editBusy() {
  if (store.view !== 'edit' && store.view !== 'new') return false;
  return true;
}

function scrollToRow(i) {
  const list = $('#list');
  const r = store.listRows[i];
  if (!r) return;
  const rh = rowH();
  const cover = !isPlain() && uiPref('headers') ? HEAD_H : 0;
  const pad = parseFloat(getComputedStyle(list).paddingTop) || 0;
  const y = r.y + pad;
  if (y - cover < list.scrollTop) list.scrollTop = Math.max(0, y - cover);
  else if (y + rh > list.scrollTop + list.clientHeight) list.scrollTop = y + rh + pad - list.clientHeight;
  drawWindow();
}

export function focusRow(i, open) {
  if (!store.listRows.length) return;
  i = Math.max(0, Math.min(store.listRows.length - 1, i));
  store.focusIdxNow = i;
  scrollToRow(i);
  quietFocus(rowEl(i) || $('#list'));
  clearTimeout(moveTimer);
  const r = store.listRows[i];
  if (!open || r.k === 'group') return;
  const key = rowKey(r);
  moveTimer = setTimeout(() => {
    if (focusedRowKey()?.key !== key || editBusy()) return;
    if (store.view === 'view' && store.selected === r.e.name) return;
    store.multiSel.clear();
    openItem(r.e.name);
  }, OPEN_DELAY);
}

function currentIdx() {
  const a = document.activeElement;
  if (a?.dataset?.i !== undefined && a.closest('#list')) return +a.dataset.i;
  return store.focusIdxNow >= 0 ? store.focusIdxNow : store.tabIdx;
}

function toggleGroup(g, want) {
  const open = groupOpen(g);
  const next = want ?? !open;
  if (next === open) return;
  store.openGroups.set(g.domain, next);
  if (next) store.animKids = g.domain;
  renderList();
}

function activateRow(r, ev = {}) {
  if (!r) return;
  if (r.k === 'group') return toggleGroup(r.g);
  const name = r.e.name;
  if (ev.ctrlKey || ev.metaKey) return pickToggle(name);
  if (ev.shiftKey) return pickRange(name);
  clearTimeout(moveTimer);
  store.multiSel.clear();
  store.lastPick = name;
  const av = rowEl(store.listRows.indexOf(r))?.querySelector('.avatar');
  glideFrom(name, av);
  openItem(name);
}

// The avatar glides from its row into the detail header during the page transition.
function glideFrom(name, el) {
  if (!el || !document.startViewTransition) return;
  el.style.viewTransitionName = 'avatar';
  store.gliding = name;
  setTimeout(() => { if (store.gliding === name) store.gliding = ''; }, 600);
}

function onListKey(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl || e.altKey) return;
  const i = currentIdx();
  const r = store.listRows[i];
  const moves = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: store.listRows.length - 1, PageDown: i + PAGE_ROWS, PageUp: i - PAGE_ROWS };
  if (e.key in moves) {
    e.preventDefault();
    if (e.key === 'ArrowUp' && i <= 0) { $('#q').focus(); return; }
    if (e.key === 'PageUp' && i <= 0) return;
    focusRow(moves[e.key], true);
    return;
  }
  if (!r) return;
  if (e.key === 'ArrowRight') {
    e.preventDefault();
    if (r.k === 'group') return toggleGroup(r.g, true);
    if (store.view === 'view' && store.selected === r.e.name) {
      const main = $('#main');
      const to = main.querySelector('.copy, [data-copy], .act button, button.primary') || focusables(main)[0];
      to?.focus();
    }
    return;
  }
  if (e.key === 'ArrowLeft') {
    e.preventDefault();
    if (r.k === 'group') return toggleGroup(r.g, false);
    if (r.k === 'child') { const gi = store.listRows.findIndex((x) => x.k === 'group' && x.g === r.g); if (gi >= 0) focusRow(gi); }
    return;
  }
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    activateRow(r, { shiftKey: e.shiftKey });
    return;
  }
  if (e.key === 'Escape') {
    e.preventDefault();
    const q = $('#q');
    q.focus();
    q.select();
  }
}

function selectAllShown() {
  const names = filtered().map((e) => e.name);
  if (!names.length) return;
  store.multiSel = new Set(names);
  store.multiFrom = store.view === 'view' ? store.selected : '';
  store.view = 'multi';
  store.selected = '';
  store.curItem = null;
  render();
}

// ---- multi-selection
function startMulti(name) {
  if (store.multiSel.size) return;
  store.multiFrom = store.view === 'view' ? store.selected : '';
  if (store.view === 'view' && store.selected && store.selected !== name) store.multiSel.add(store.selected);
}
function pickToggle(name) {
  startMulti(name);
  if (store.multiSel.has(name)) store.multiSel.delete(name); else store.multiSel.add(name);
  store.lastPick = name;
  afterPick();
}
function pickRange(name) {
  const anchor = store.lastPick || store.selected;
  startMulti(name);
  const order = store.listRows.filter((r) => r.k !== 'group').map((r) => r.e.name);
  const a = order.indexOf(anchor), b = order.indexOf(name);
  if (a < 0 || b < 0) store.multiSel.add(name);
  else for (let k = Math.min(a, b); k <= Math.max(a, b); k++) store.multiSel.add(order[k]);
  store.lastPick = name;
  afterPick();
}
function afterPick() {
  clearTimeout(moveTimer);
  if (store.multiSel.size) {
    store.view = 'multi';
    store.selected = '';
    store.curItem = null;
    render();
    return;
  }
  if (store.multiFrom && store.entryByName.has(store.multiFrom)) { const n = store.multiFrom; store.multiFrom = ''; openItem(n); return; }
  store.view = 'empty';
  render();
}

// ---- the item menu
function itemMenu(name, x, y, anchor) {
  const e = store.entryByName.get(name);
  if (!e) return;
  const [prim, second] = menuFields(e.type);
  const shown = store.view === 'view' && store.selected === name;
  const items = [{ label: 'Open', icon: 'arrow', fn: () => openItem(name) }];
  if (second && ((e.type !== 'login' && e.type !== 'codes') || e.username)) {
    items.push({ label: `Copy ${second[1].toLowerCase()}`, icon: 'copy', hint: shown ? 'Ctrl+B' : '', fn: () => copyField(name, second[0], second[1]) });
  }
  if (prim && e.type !== 'note') items.push({ label: `Copy ${prim[1].toLowerCase()}`, icon: 'copy', hint: shown ? 'Ctrl+C' : '', fn: () => copyField(name, prim[0], prim[1]) });
  if (e.totp) items.push({ label: 'Copy 2FA code', icon: 'clock', fn: () => copyField(name, 'totp', '2FA code') });
  const site = (e.type || 'login') === 'login' ? safeUrl(e.url) : '';
  if (site) items.push({ label: 'Open website', icon: 'globe', fn: () => openSite(site) });
  items.push('-',
    { label: e.favorite ? 'Remove from favorites' : 'Add to favorites', icon: 'star', fn: () => favoriteFromList(name, !e.favorite) },
    { label: 'Edit', icon: 'pen', fn: () => editFromList(name) },
    { label: 'Change icon…', icon: 'image', fn: () => changeIcon(name) },
    { label: 'Share safely…', icon: 'share', fn: () => shareItem(name) },
    '-',
    { label: 'Move to trash', icon: 'trash', danger: true, fn: () => trashFromList(name) });
  showCtx(items, x, y, name, anchor);
}

async function editFromList(name) {
  if (!(await discardOk())) return;
  store.selected = name;
  store.fixMode = false;
  store.view = 'edit';
  transition(render);
}

async function favoriteFromList(name, on) {
  try { await api('favorite', { name, on }); } catch (e) { toast(e.message); return; }
  try { await load(); } catch (e) { toast(e.message); }
  if (store.view === 'view' && store.selected === name) render(); else { renderList(); if (store.view === 'empty') redrawHome(); }
}

async function trashFromList(name) {
  const i = store.listRows.findIndex((r) => r.k !== 'group' && r.e.name === name);
  const el = i >= 0 && rowEl(i);
  if (el) { el.classList.add('out'); await sleep(220); }
  let r;
  try { r = await api('delete', { name }); } catch (e) { el?.classList.remove('out'); toast(e.message); return; }
  if (store.selected === name) { store.selected = ''; store.curItem = null; if (store.view === 'view' || store.view === 'edit') store.view = 'empty'; }
  store.multiSel.delete(name);
  try { await load(); } catch (e) { toast(e.message); }
  render();
  refreshHealthBadge();
  if (r.id) toast2('Moved to trash', () => undoTrash([r.id]));
  else toast('Moved to trash');
}

// A toast with "Undo".
export function toast2(msg, undo, kind) {
  toast(msg, kind, { label: 'Undo', fn: undo });
}

export async function undoTrash(ids) {
  const names = [];
  for (const id of ids) names.push((await api('trash-restore', { id })).name);
  try { await load(); } catch (e) { toast(e.message); }
  if (names.length === 1 && names[0] && store.entryByName.has(names[0])) {
    store.selected = names[0];
    store.view = 'view';
  }
  render();
  refreshHealthBadge();
  toast(names.length === 1 ? `“${names[0]}” is back` : `${names.length} items are back`, 'ok');
}

// ---- wiring
export function initList() {
  (window.requestIdleCallback || setTimeout)(warmFonts, { timeout: 2000 });
  const list = $('#list');
  list.addEventListener('click', (e) => {
    const el = e.target.closest('.row');
    if (!el) return;
    activateRow(store.listRows[+el.dataset.i], e);
  });
  // A Shift-click would otherwise select the page's text between the rows.
  list.addEventListener('mousedown', (e) => { if (e.shiftKey) e.preventDefault(); });
  list.addEventListener('keydown', onListKey);
  // Tab into the list while its current row is not drawn: bring that row in.
  list.addEventListener('focus', (e) => {
    if (store.focusQuiet || e.target !== list || !store.listRows.length) return;
    focusRow(store.focusIdxNow >= 0 ? store.focusIdxNow : store.tabIdx);
  });
  list.addEventListener('scroll', () => drawWindow(), { passive: true });
  addEventListener('resize', () => drawWindow(true));
  // Ctrl+A in the list selects the items; the window guard below would swallow it.
  addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.code === 'KeyA' && appShown() && !dialogOpen()
        && document.activeElement?.closest?.('#list')) {
      e.preventDefault();
      selectAllShown();
    }
  }, true);

  const q = $('#q');
  q.addEventListener('input', () => {
    store.query = q.value;
    $('#list').scrollTop = 0;
    // The codes page filters by the same box; the shell redraws only the list.
    if (store.view === 'codes') filterCodes();
  });
  q.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); openFirstMatch(); }
    else if (e.key === 'ArrowDown') { e.preventDefault(); focusRow(0); }
  });
  $('#fsort').addEventListener('change', async () => {
    store.staggerNext = true;
    try { const r = await api('set-prefs', { sort: $('#fsort').value }); if (r.prefs) store.ST.prefs = r.prefs; } catch { /* the order still applies to this session */ }
  });
  $('#tagbar').addEventListener('click', (e) => {
    const b = e.target.closest('[data-tag]');
    if (b) setTag(b.dataset.tag);
  });
  $('#tagnote').addEventListener('click', (e) => {
    if (e.target.closest('#tagclr')) { store.activeTag = ''; renderList(); $('#q').focus(); }
    else if (e.target.closest('#tagren')) renameTag(store.activeTag);
  });
  $('#side .brand').addEventListener('click', () => go('empty'));
}

// The right-click menu of a row; false when t is not in a row.
export function listRowMenu(t, x, y) {
  const row = t?.closest?.('#list .row');
  if (!row) return false;
  const r = store.listRows[+row.dataset.i];
  if (r && r.k !== 'group') itemMenu(r.e.name, x, y, row);
  return true;
}

export function openFirstMatch() {
  const r = store.listRows.find((x) => x.k !== 'group') || null;
  const e = r?.e || filtered()[0];
  if (!e) return;
  store.multiSel.clear();
  openItem(e.name);
}
