// The item list's drawing: the rows of the virtual list in the window in view, avatars, the
// counts, the show filter and the tag bar.

import { store } from './store.js';
import { $, afterPaint, esc, TYPES } from './state.js';
import { icon, TICON, toast } from './ui.js';
import { api } from './shell.js';
import { inkFor } from './appearance.js';
import { buildModel, entryStats, groupOpen, rowH, rowKey, tagCounts, uiPref } from './list_model.js';

// Plural labels of the show filter.
const SHOW_LABELS = {
  all: 'All items', fav: '★ Favorites', login: 'Logins', note: 'Secure notes', wifi: 'Wi-Fi', card: 'Cards',
  codes: '2FA codes', sshkey: 'SSH keys', apikey: 'API keys', license: 'Software licences', identity: 'ID documents',
};
const SERVER_SUBS = new Set(['Secure note', 'Card', 'Wi-Fi network', 'SSH key', 'API key', 'Software licence', 'ID document']);

const OVERSCAN = 460;   // pixels drawn above and below the visible part of the list

// ---- preferences of the list
export async function setUiPref(k, on) {
  try {
    const r = await api('set-prefs', { ui: { [k]: !!on } });
    if (r.prefs) store.ST.prefs = r.prefs;
  } catch (e) { toast(e.message); }
  applyUiPrefs();
}
function applyUiPrefs() {
  $('#app').classList.toggle('compact', uiPref('compact'));
  renderList();
}

// ---- drawing
let drawnA = 0, drawnB = -1;

export function focusedRowKey() {
  const a = document.activeElement;
  const list = $('#list');
  if (!list.contains(a)) return null;
  if (a === list) return { list: true, key: store.listRows[store.focusIdxNow]?.k ? rowKey(store.listRows[store.focusIdxNow]) : '' };
  const r = store.listRows[+a.dataset.i];
  return r ? { key: rowKey(r) } : null;
}

// With rowsFirst the counts and the tag bar follow once the rows have painted.
let sideGen = 0;
export function renderList(rowsFirst) {
  const list = $('#list');
  const had = focusedRowKey();
  buildModel();
  const rh = rowH();
  const cur = (store.view === 'view' || store.view === 'edit') && store.selected;
  const selIdx = cur ? store.listRows.findIndex((r) => r.k !== 'group' && r.e.name === store.selected) : -1;
  store.tabIdx = selIdx >= 0 ? selIdx : 0;
  store.focusIdxNow = -1;
  if (had?.key) store.focusIdxNow = store.listRows.findIndex((r) => rowKey(r) === had.key);
  // The selected row is kept in view when the drawing is not the user's own scrolling.
  if (selIdx >= 0 && !had) {
    const y = store.listRows[selIdx].y;
    if (y < list.scrollTop || y + rh > list.scrollTop + list.clientHeight) list.scrollTop = Math.max(0, y - list.clientHeight / 3);
  }
  drawWindow(true, true);
  if (had) {
    const el = store.focusIdxNow >= 0 && rowEl(store.focusIdxNow);
    quietFocus(el || list);
  }
  store.staggerNext = false;
  store.animKids = '';
  // A newer drawing draws the counts itself.
  const gen = ++sideGen;
  if (rowsFirst) afterPaint(() => { if (gen === sideGen) drawSide(); });
  else drawSide();
  for (const [id, v] of [['navhealth', 'health'], ['navtrash', 'trash'], ['navcodes', 'codes'], ['navgen', 'gen']]) {
    const b = document.getElementById(id);
    b.classList.toggle('on', store.view === v);
    if (store.view === v) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
  }
}

export const rowEl = (i) => $(`#list .row[data-i="${i}"]`);
const spacer = (h) => (h > 0 ? `<div class="gap" style="height:${h}px" aria-hidden="true"></div>` : '');

// A long list draws only the rows in view first and the overscan below them once that frame is
// painted: half the rows' first style and layout is off the way to the screen.
const LEAN_ROWS = 200;
let drawGen = 0, drawnI0 = 0, drawnI1 = 0;

function rowRange(a, b, rh) {
  let lo = 0, hi = store.listRows.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (store.listRows[mid].y + rh <= a) lo = mid + 1; else hi = mid; }
  const i0 = lo;
  hi = store.listRows.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (store.listRows[mid].y < b) lo = mid + 1; else hi = mid; }
  return [i0, Math.max(i0 + 1, lo)];
}

// Sections' markup for the rows i0 to i1, from the height at down to the list's end; `open` is
// the section the first row continues in, already drawn with its header.
function windowHtml(i0, i1, at, open) {
  const rh = rowH();
  let html = '';
  for (const s of store.listSecs) {
    if (s.end <= i0 || s.start >= i1) continue;
    const r0 = Math.max(s.start, i0), r1 = Math.min(s.end, i1);
    if (s !== open) {
      html += spacer(s.top - at);
      html += `<div class="sec" role="group"${s.star ? ' aria-label="Favorites"' : ''}>`;
      if (s.head) html += `<div class="lh" aria-hidden="true" translate="no">${s.star ? icon('star', 'fill') + '<span translate="yes">Favorites</span>' : esc(s.head)}</div>`;
      html += spacer(store.listRows[r0].y - s.rowsTop);
    }
    for (let i = r0; i < r1; i++) html += rowHtml(store.listRows[i], i);
    html += spacer(s.bottom - (store.listRows[r1 - 1].y + rh));
    if (s !== open) html += '</div>';
    at = s.bottom;
  }
  return { html, at };
}

export function drawWindow(force, lean) {
  const list = $('#list');
  drawGen++;
  // An empty tree is not a tree: the message stands alone.
  list.setAttribute('role', store.listRows.length ? 'tree' : 'group');
  if (store.listRows.length) list.setAttribute('aria-multiselectable', 'true'); else list.removeAttribute('aria-multiselectable');
  if (!store.listRows.length) {
    drawnA = 0; drawnB = -1;
    list.tabIndex = -1;
    list.innerHTML = emptyMarkup();
    return;
  }
  const rh = rowH();
  const top = list.scrollTop, h = list.clientHeight || innerHeight;
  if (!force && top >= drawnA && top + h <= drawnB) { drawGen--; return; }
  const later = lean && store.listRows.length >= LEAN_ROWS;
  const [i0, i1] = rowRange(Math.max(0, top - OVERSCAN), top + h + (later ? 0 : OVERSCAN), rh);
  const { html: rows, at } = windowHtml(i0, i1, 0, null);
  const html = rows + spacer(store.listHeight - at);
  drawnI0 = i0; drawnI1 = i1;
  drawnA = i0 ? store.listRows[i0].y : 0;
  drawnB = i1 >= store.listRows.length ? Infinity : store.listRows[i1 - 1].y + rh;
  const keep = focusedRowKey();
  list.innerHTML = html;
  // One row is always reachable with Tab: the list itself stands in while that row is not drawn.
  list.tabIndex = store.tabIdx >= i0 && store.tabIdx < i1 ? -1 : 0;
  if (keep && !force) {
    const i = store.listRows.findIndex((r) => rowKey(r) === keep.key);
    const el = i >= 0 && rowEl(i);
    quietFocus(el || list);
  }
  if (later && i1 < store.listRows.length) {
    const gen = drawGen;
    afterPaint(() => { if (gen === drawGen) growWindow(); });
  }
}

// The overscan below a lean drawing, added after the rows already there.
function growWindow() {
  const list = $('#list');
  const rh = rowH();
  const top = list.scrollTop, h = list.clientHeight || innerHeight;
  const [, i1] = rowRange(Math.max(0, top - OVERSCAN), top + h + OVERSCAN, rh);
  const last = rowEl(drawnI1 - 1);
  if (i1 <= drawnI1 || !last) return;
  const sec = last.parentElement;
  // What follows the last row: its section's bottom spacer, then the spacers after it.
  while (last.nextSibling) last.nextSibling.remove();
  while (sec.nextSibling) sec.nextSibling.remove();
  const open = store.listSecs.find((s) => s.start <= drawnI1 - 1 && drawnI1 - 1 < s.end);
  const mine = windowHtml(drawnI1, Math.min(i1, open.end), 0, open);
  last.insertAdjacentHTML('afterend', mine.html);
  const rest = i1 > open.end ? windowHtml(open.end, i1, open.bottom, null) : { html: '', at: open.bottom };
  sec.insertAdjacentHTML('afterend', rest.html + spacer(store.listHeight - rest.at));
  drawnI1 = i1;
  drawnB = i1 >= store.listRows.length ? Infinity : store.listRows[i1 - 1].y + rh;
  list.tabIndex = store.tabIdx >= drawnI0 && store.tabIdx < i1 ? -1 : 0;
}

// Focus moved by a drawing, not by the user: the list's own focus handler leaves it alone.
export function quietFocus(el) {
  store.focusQuiet = true;
  try { el.focus({ preventScroll: true }); } finally { store.focusQuiet = false; }
}

function emptyMarkup() {
  if (!store.entries.length) return '<div class="list-empty"><p>Your vault is empty.</p><p class="muted">Press + to add your first item.</p></div>';
  const q = store.query.trim();
  const msg = q ? `No matches for “${q}”` : store.activeTag ? `Nothing tagged #${store.activeTag} here.` : 'Nothing here yet.';
  return `<div class="list-empty"><p>${esc(msg)}</p></div>`;
}

function rowMarks(e) {
  let m = '';
  if (e.totp) m += `<span class="mk" title="Has 2FA codes">${icon('clock')}</span>`;
  if (e.files) m += `<span class="mk" title="${e.files} attached ${e.files > 1 ? 'files' : 'file'}">${icon('clip')}</span>`;
  if (e.favorite) m += `<span class="mk star" aria-label="Favorite" role="img">${icon('star', 'fill')}</span>`;
  return m;
}

function rowHtml(r, i) {
  const tab = i === store.tabIdx ? 0 : -1;
  const stag = store.staggerNext ? ` stag" style="animation-delay:${Math.min(i, 15) * 28}ms` : '';
  if (r.k === 'group') {
    const g = r.g, open = groupOpen(g), first = g.items[0];
    return `<div class="row grp${open ? ' open' : ''}${stag}" role="treeitem" aria-level="1" aria-expanded="${open}" aria-selected="false" data-i="${i}" tabindex="${tab}">`
      + `${avatarOf(first, first.name, false, first.type, g.label)}<div class="rt"><div class="name">${esc(g.label)}</div><div class="gsub">${g.items.length} accounts</div></div>`
      + `${icon('chev', 'chev')}</div>`;
  }
  const e = r.e, child = r.k === 'child';
  const cur = (store.view === 'view' || store.view === 'edit') && e.name === store.selected;
  const picked = store.multiSel.has(e.name);
  const main = child ? e.username || e.name : e.name;
  const sub = child ? e.name : e.sub || '—';
  // The server's words for a subtitle without data in it are the page's to translate.
  const subHtml = !child && SERVER_SUBS.has(sub) ? `<span translate="yes">${esc(sub)}</span>` : esc(sub);
  const cls = 'row' + (child ? ' kid' : '') + (cur ? ' sel' : '') + (picked ? ' picked' : '') + (child && store.animKids === r.g.domain ? ' kid-in' : '');
  return `<div class="${cls}${stag}" role="treeitem" aria-level="${child ? 2 : 1}" aria-selected="${cur || picked}"${cur ? ' aria-current="true"' : ''} data-i="${i}" tabindex="${tab}">`
    + `${avatarOf(e, e.name, false, e.type)}<div class="rt"><div class="name">${esc(main)}</div><div class="subtitle">${subHtml}</div></div>`
    + `<span class="marks">${rowMarks(e)}</span></div>`;
}

// ---- avatars
export function hue(name) {
  let h = 0;
  for (const ch of String(name ?? '').toLowerCase()) h = (h * 31 + ch.codePointAt(0)) % 360;
  return h;
}
function inkOn(hex) {
  return inkFor(hex);
}

export function avatar(name, big, type, label) {
  return avatarOf(store.entryByName.get(name) || {}, name, big, type, label);
}
// The list's rows hold their items already: they need no look-up by name.
function avatarOf(e, name, big, type, label) {
  const cls = 'avatar' + (big ? ' big' : '');
  const glide = big && store.gliding && store.gliding === name ? ' style="view-transition-name:avatar"' : '';
  let src = '', own = false;
  if (e.pic) { src = 'data:image/png;base64,' + e.pic; own = true; }
  else if (store.ST.prefs?.siteIcons && e.icon && store.iconCache.get(e.icon)) src = store.iconCache.get(e.icon);
  if (src) return `<span class="${cls} pic${own ? ' own' : ''}"${glide}><img src="${esc(src)}" alt=""></span>`;
  const text = label ?? name;
  const glyph = label === undefined && type && type !== 'login' && TICON[type]
    ? TICON[type] : esc((Array.from(String(text ?? '').trim())[0] || '?').toUpperCase());
  const color = label === undefined && /^#[0-9a-f]{6}$/i.test(e.color || '') ? e.color : '';
  if (color) return `<span class="${cls}" style="background:${color};color:${inkOn(color)}"${glide} aria-hidden="true">${glyph}</span>`;
  return `<span class="${cls} ${hue(text) % 2 ? 'fill' : 'ring'}"${glide} aria-hidden="true">${glyph}</span>`;
}

// ---- counts, show filter, tag bar
function drawSide() {
  drawCounts();
  renderTagbar();
  drawTagnote();
}

function drawCounts() {
  const n = store.entries.length;
  $('#count').textContent = n === 1 ? '1 item' : `${n} items`;
  const { by, codes } = entryStats();
  $('#codescnt').textContent = codes ? String(codes) : '';
  const key = JSON.stringify(by) + store.showFilter;
  if (key === store.countsKey) return;
  store.countsKey = key;
  const sel = $('#fshow');
  sel.innerHTML = ['all', 'fav', ...TYPES.map(([k]) => k)].map((k) => {
    const c = by[k] || 0;
    return `<option value="${k}">${esc(c ? `${SHOW_LABELS[k]} (${c})` : SHOW_LABELS[k])}</option>`;
  }).join('');
  sel.value = store.showFilter;
  sel.setAttribute('aria-label', 'Show');
}

function renderTagbar() {
  const tags = tagCounts();
  const on = store.activeTag.toLowerCase();
  const key = on + '\n' + tags.map((t) => t.tag + '\t' + t.n).join('\n');
  if (key === store.tagbarKey) return;
  store.tagbarKey = key;
  $('#tagbar').innerHTML = tags.length ? tags.map((t) => {
    const pressed = t.tag.toLowerCase() === on;
    return `<button type="button" class="tagb${pressed ? ' on' : ''}" data-tag="${esc(t.tag)}" aria-pressed="${pressed}"><span class="chip">#${esc(t.tag)}</span><span class="tn">${t.n}</span></button>`;
  }).join('') : '';
}

function drawTagnote() {
  const note = $('#tagnote');
  const want = store.activeTag ? 'on:' + store.activeTag : '';
  if (note.dataset.k === want) return;
  note.dataset.k = want;
  note.innerHTML = store.activeTag ? `<span class="chip">#${esc(store.activeTag)}</span><button type="button" class="link" id="tagren">Rename</button><span class="grow"></span>`
    + `<button type="button" class="ibtn small" id="tagclr" title="Show all" aria-label="Show all">${icon('x')}</button>` : '';
}

// ---- fonts
// The weights and sizes the sidebar and the home view write in. Laid out once, hidden, while the
// lock screen waits, they are loaded before the first draw after unlock needs them; one that
// drifts from the style sheet only costs its first use again.
const APP_FONTS = ['700 17px', '400 12.5px', '600 12px', '700 12px', '750 11px', '700 13px', '600 13.5px', '400 12px',
  '550 13px', '700 11px', '400 11.5px', '650 28px', '400 14px', '750 13px', '700 14px', '650 13px', '600 11.5px'];
export function warmFonts() {
  const d = document.createElement('div');
  d.setAttribute('aria-hidden', 'true');
  d.style.cssText = 'position:absolute;left:-9999px;top:0;visibility:hidden;white-space:nowrap';
  d.innerHTML = APP_FONTS.map((f) => `<span style="font:${f} var(--font)">Aa0 ·—•</span>`).join('');
  document.body.append(d);
  d.offsetWidth;
  d.remove();
}
