// Building blocks every screen uses: icons, toasts, the dialog, the right-click menu, eye buttons
// and the guards that make the browser window behave like an application.

import { $, $$, appShown, bidiClosed, dialogOpen, esc, isEditable, lockShown, ROOT } from './state.js';
import { api } from './shell.js';
import { detailRowMenu } from './detail.js';
import { listRowMenu } from './list_input.js';
import { codeCardMenu } from './codes.js';

const ICON_PATHS = {
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
  gear: '<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="m20 20-3.5-3.5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  shield: '<path d="M12 3 4 6v6c0 5 3.5 8 8 9 4.5-1 8-4 8-9V6z"/><path d="m9 12 2 2 4-4"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  dice: '<rect x="4" y="4" width="16" height="16" rx="3"/><circle cx="9" cy="9" r="1" fill="currentColor"/><circle cx="15" cy="15" r="1" fill="currentColor"/><circle cx="15" cy="9" r="1" fill="currentColor"/><circle cx="9" cy="15" r="1" fill="currentColor"/>',
  trash: '<path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3"/>',
  eye: '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
  eyeoff: '<path d="M3 3l18 18M10.6 5.1A10 10 0 0 1 12 5c6.4 0 10 7 10 7a17 17 0 0 1-3.2 4M6.6 6.6A17 17 0 0 0 2 12s3.6 7 10 7a9.7 9.7 0 0 0 5.4-1.6M9.9 9.9a3 3 0 0 0 4.2 4.2"/>',
  check: '<path d="m5 12 5 5 9-10"/>',
  warn: '<path d="M12 3 2 21h20z"/><path d="M12 10v5M12 18h.01"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5h.01"/>',
  up: '<path d="m6 14 6-7 6 7H6zM9 18h6"/>',
  face: '<path d="M4 8V6a2 2 0 0 1 2-2h2M16 4h2a2 2 0 0 1 2 2v2M20 16v2a2 2 0 0 1-2 2h-2M8 20H6a2 2 0 0 1-2-2v-2"/><path d="M9 10v1M15 10v1M12 10v3h-1M9.5 16a4 4 0 0 0 5 0"/>',
  key: '<circle cx="8" cy="15" r="4"/><path d="m11 12 9-9M17 6l3 3M15 8l2 2"/>',
  copy: '<rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15V5a2 2 0 0 1 2-2h10"/>',
  file: '<path d="M14 3H6v18h12V7z"/><path d="M14 3v4h4M9 13h6M9 17h6"/>',
  print: '<path d="M6 9V3h12v6M6 18H4v-7h16v7h-2"/><rect x="6" y="14" width="12" height="7"/>',
  folder: '<path d="M3 6h6l2 2h10v11H3z"/>',
  restore: '<path d="M3 12a9 9 0 1 0 3-6.7L3 8"/><path d="M3 3v5h5M12 8v4l3 2"/>',
  arrow: '<path d="M5 12h14M13 6l6 6-6 6"/>',
  back: '<path d="M19 12H5M11 6l-6 6 6 6"/>',
  globe: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>',
  star: '<path d="m12 3 2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z"/>',
  note: '<path d="M5 3h10l4 4v14H5z"/><path d="M9 12h6M9 16h4"/>',
  wifi: '<path d="M2 9a15 15 0 0 1 20 0M5 12.5a10 10 0 0 1 14 0M8.5 16a5 5 0 0 1 7 0"/><circle cx="12" cy="19" r="1" fill="currentColor"/>',
  card: '<rect x="2" y="5" width="20" height="14" rx="2"/><path d="M2 10h20M6 15h4"/>',
  codes: '<rect x="4" y="3" width="16" height="18" rx="2"/><path d="M8 8h8M8 12h8M8 16h5"/>',
  terminal: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="m7 9 3 3-3 3M13 15h4"/>',
  api: '<path d="M8 7 3 12l5 5M16 7l5 5-5 5M14 4l-4 16"/>',
  license: '<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M8 21h8M12 17v4M7 9h10M7 12h6"/>',
  id: '<rect x="2" y="5" width="20" height="14" rx="2"/><circle cx="8" cy="11" r="2"/><path d="M5 16a3 3 0 0 1 6 0M14 10h5M14 14h4"/>',
  user: '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
  keyboard: '<rect x="2" y="6" width="20" height="12" rx="2"/><path d="M6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10"/>',
  upload: '<path d="M12 16V4M7 9l5-5 5 5M4 20h16"/>',
  // the settings screen's
  moon: '<path d="M20 14.5A8 8 0 0 1 9.5 4 8 8 0 1 0 20 14.5z"/>',
  sun: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>',
  chevron: '<path d="m6 9 6 6 6-6"/>',
  drop: '<path d="m14 7 3 3M4 20l1-4L15.5 5.5a2.1 2.1 0 0 1 3 3L8 19z"/>',
  palette: '<path d="M12 3a9 9 0 1 0 0 18c1 0 1.6-.8 1.6-1.6 0-.5-.2-.8-.5-1.2-.3-.3-.5-.7-.5-1.2 0-.9.7-1.6 1.6-1.6H16a5 5 0 0 0 5-5C21 6.5 17 3 12 3z"/><circle cx="7.5" cy="11" r="1" fill="currentColor"/><circle cx="10" cy="7" r="1" fill="currentColor"/><circle cx="15" cy="7" r="1" fill="currentColor"/>',
  windows: '<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M8 21h8M12 17v4"/>',
  x: '<path d="M6 6l12 12M18 6 6 18"/>',
  // the item list's
  clip: '<path d="M20.5 11.5 12 20a5 5 0 0 1-7-7l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4L15 7.6"/>',
  chev: '<path d="m9 6 6 6-6 6"/>',
  pen: '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="m13.5 6.5 4 4"/>',
  share: '<circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="6" r="2.5"/><circle cx="18" cy="18" r="2.5"/><path d="m8.2 10.8 7.6-3.6M8.2 13.2l7.6 3.6"/>',
  image: '<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="2"/><path d="m4 19 6-6 4 4 3-3 3 3"/>',
  sparkle: '<path d="M12 3v4M12 17v4M3 12h4M17 12h4M6 6l2.5 2.5M15.5 15.5 18 18M6 18l2.5-2.5M15.5 8.5 18 6"/>',
};
export function icon(name, cls = '') {
  return `<svg class="ic ${cls}" viewBox="0 0 24 24" aria-hidden="true" focusable="false">${ICON_PATHS[name] || ''}</svg>`;
}
export const LOGO = '<svg class="lg" viewBox="0 0 48 48" aria-hidden="true"><rect class="lg-box" x="3" y="3" width="42" height="42" rx="12"/><path class="lg-z" d="M15 16h18L15 32h18"/></svg>';
export const TICON = {
  login: icon('key'), note: icon('note'), wifi: icon('wifi'), card: icon('card'), codes: icon('codes'),
  sshkey: icon('terminal'), apikey: icon('api'), license: icon('license'), identity: icon('id'),
};
export const typeIcon = (t) => TICON[t] || TICON.login;

export function drawIcons(root = document) {
  for (const el of root.querySelectorAll('[data-icon]')) { el.outerHTML = icon(el.dataset.icon); }
  for (const el of root.querySelectorAll('[data-logo]')) { el.innerHTML = LOGO; el.removeAttribute('data-logo'); }
}

// ---- toast
let toastTimer = 0;
const BAD_WORDS = /could n|couldn|wrong|error|failed|isn.t|can.t|not found|blocked|busy/i;
const OK_WORDS = /copied|saved|restored|changed|exported|imported|created|moved|deleted|is on|is off|backup|none of/i;

export function toast(msg, kind, action) {
  const el = $('#toast');
  msg = String(msg ?? '');
  const look = kind === 'err' || (!kind && BAD_WORDS.test(msg)) ? 'bad' : kind === 'ok' || (!kind && OK_WORDS.test(msg)) ? 'ok' : 'plain';
  clearTimeout(toastTimer);
  el.className = 'toast ' + look;
  el.setAttribute('role', look === 'bad' ? 'alert' : 'status');
  el.innerHTML = (look === 'bad' ? icon('warn') : look === 'ok' ? icon('check') : icon('info')) + '<span class="t-msg"></span>';
  // Names stand in curly quotes in every message: each one's direction controls end at its quote.
  el.querySelector('.t-msg').textContent = msg.replace(/\u201C([^\u201D]*)\u201D/g, (_, name) => `\u201C${bidiClosed(name)}\u201D`);
  if (action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 't-act';
    b.textContent = action.label;
    b.addEventListener('click', async () => {
      hideToast(true);
      try { await action.fn(); } catch (e) { toast(e.message); }
    });
    el.append(b);
  }
  el.hidden = false;
  el.style.animation = 'none';
  void el.offsetWidth; // restart the entry animation
  el.style.animation = '';
  toastTimer = setTimeout(() => hideToast(), action ? 7000 : 2600);
}

export function hideToast(now) {
  const el = $('#toast');
  clearTimeout(toastTimer);
  if (now) { el.hidden = true; el.innerHTML = ''; return; }
  el.classList.add('out');
  toastTimer = setTimeout(() => { el.hidden = true; el.innerHTML = ''; }, 200);
}

// ---- the one dialog
let modalReturn = null;
let modalSticky = false;
let modalCloseTimer = 0;

export function modal(html, after, opts = {}) {
  const layer = $('#modal');
  const box = $('#mbox');
  clearTimeout(modalCloseTimer);
  if (layer.hidden && document.activeElement && document.activeElement !== document.body) modalReturn = document.activeElement;
  else if (layer.hidden) modalReturn = null;
  box.className = opts.wide ? 'wide' : '';
  box.innerHTML = html;
  drawIcons(box);
  modalSticky = !!opts.sticky;
  const title = box.querySelector('h2, h3');
  if (title && !title.id) title.id = 'mtitle';
  if (title) box.setAttribute('aria-labelledby', title.id); else box.removeAttribute('aria-labelledby');
  layer.classList.remove('closing');
  layer.hidden = false;
  after?.(box);
  bindEyes(box);
  if (!opts.nofocus) box.querySelector('input:not([type=hidden]), select, textarea, button')?.focus();
}

export function closeModal(force) {
  const layer = $('#modal');
  if (modalSticky && !force) return;
  const back = modalReturn;
  modalReturn = null;
  // A dialog opened meanwhile keeps the focus it took.
  setTimeout(() => {
    const layer = $('#modal');
    if (back && back.isConnected && (layer.hidden || layer.classList.contains('closing'))) back.focus();
  }, 0);
  const finish = () => { layer.hidden = true; layer.classList.remove('closing'); $('#mbox').innerHTML = ''; modalSticky = false; };
  clearTimeout(modalCloseTimer);
  if (force || layer.hidden) return finish();
  layer.classList.add('closing');
  modalCloseTimer = setTimeout(finish, 160);
}

export function focusables(root) {
  return $$('button, input, select, textarea, a[href], [tabindex]', root).filter((el) =>
    !el.disabled && el.tabIndex !== -1 && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
}

function trapTab(e, root) {
  const f = focusables(root);
  if (!f.length) { e.preventDefault(); return; }
  const first = f[0], last = f[f.length - 1];
  if (e.shiftKey && (document.activeElement === first || !root.contains(document.activeElement))) { e.preventDefault(); last.focus(); }
  else if (!e.shiftKey && (document.activeElement === last || !root.contains(document.activeElement))) { e.preventDefault(); first.focus(); }
}

export function initModal() {
  const layer = $('#modal');
  layer.addEventListener('mousedown', (e) => { if (e.target === layer) closeModal(); });
  layer.addEventListener('click', (e) => { if (e.target.closest('[data-close]')) closeModal(); });
  layer.addEventListener('keydown', (e) => { if (e.key === 'Tab') trapTab(e, $('#mbox')); });
}

// ---- eye buttons
export function bindEyes(root = document) {
  for (const b of root.querySelectorAll('button[data-eye]')) {
    if (b.dataset.bound) continue;
    b.dataset.bound = '1';
    const draw = (shown) => {
      b.innerHTML = icon(shown ? 'eyeoff' : 'eye');
      const label = shown ? 'Hide password' : 'Show password';
      b.setAttribute('aria-label', label);
      b.title = label;
    };
    draw(false);
    b.addEventListener('click', () => {
      const box = document.getElementById(b.dataset.eye);
      if (!box) return;
      const show = box.type === 'password';
      box.type = show ? 'text' : 'password';
      draw(show);
      box.focus();
    });
  }
}

// ---- right-click menu
let ctxReturn = null;
export function showCtx(items, x, y, head, anchor) {
  const m = $('#ctxmenu');
  ctxReturn = document.activeElement;
  m.innerHTML = (head ? `<div class="m-head name">${esc(head)}</div>` : '') + items.map((it, i) => it === '-' || it.sep
    ? '<div class="m-sep" role="separator"></div>'
    : `<button type="button" role="menuitem" class="m-item${it.danger ? ' danger' : ''}" data-i="${i}"${it.off ? ' disabled' : ''}>${it.icon ? icon(it.icon) : '<span class="ic"></span>'}<span class="m-label">${esc(it.label)}</span>${it.hint ? `<kbd>${esc(it.hint)}</kbd>` : ''}</button>`).join('');
  m.hidden = false;
  if (x === 0 && y === 0 && anchor) {
    const r = anchor.getBoundingClientRect();
    x = r.left + 24; y = r.top + r.height / 2;
  }
  const w = m.offsetWidth, h = m.offsetHeight;
  m.style.left = Math.max(6, Math.min(x, innerWidth - w - 6)) + 'px';
  m.style.top = Math.max(6, Math.min(y, innerHeight - h - 6)) + 'px';
  m.onclick = (e) => {
    const b = e.target.closest('.m-item');
    if (!b || b.disabled) return;
    hideCtx();
    items[+b.dataset.i].fn?.();
  };
  m.querySelector('.m-item:not([disabled])')?.focus();
}
// Gives the focus back to where the menu was opened; a list row redrawn meanwhile is found again.
function ctxBack() {
  const r = ctxReturn;
  if (r?.isConnected) return r.focus();
  const i = r?.dataset?.i;
  (i !== undefined ? $(`#list .row[data-i="${i}"]`) : null)?.focus();
}
export function hideCtx() {
  const m = $('#ctxmenu');
  if (m.hidden) return;
  m.hidden = true;
  m.innerHTML = '';
}
export function menuKeys(e, m, onClose) {
  const items = $$('.m-item:not([disabled]), [role=menuitem]:not([disabled])', m).filter((x, i, a) => a.indexOf(x) === i);
  const i = items.indexOf(document.activeElement);
  const go = (k) => { e.preventDefault(); items[(k + items.length) % items.length]?.focus(); };
  if (e.key === 'ArrowDown') go(i + 1);
  else if (e.key === 'ArrowUp') go(i < 0 ? -1 : i - 1);
  else if (e.key === 'Home') go(0);
  else if (e.key === 'End') go(-1);
  else if (e.key === 'Escape' || e.key === 'Tab') { e.preventDefault(); e.stopPropagation(); onClose(); }
}

function textMenu(box, x, y) {
  const pw = box.type === 'password';
  const selected = (box.selectionEnd ?? 0) > (box.selectionStart ?? 0) || (box.isContentEditable && String(getSelection()).length > 0);
  const ro = box.readOnly || box.disabled;
  showCtx([
    { label: 'Cut', hint: 'Ctrl+X', off: pw || !selected || ro, fn: () => { box.focus(); document.execCommand('cut'); } },
    { label: 'Copy', hint: 'Ctrl+C', off: pw || !selected, fn: () => { box.focus(); document.execCommand('copy'); } },
    { label: 'Paste', hint: 'Ctrl+V', off: ro, fn: () => pasteInto(box) },
    '-',
    { label: 'Select all', hint: 'Ctrl+A', off: !(box.value ?? box.textContent), fn: () => { box.focus(); box.select?.(); } },
  ], x, y, '', box);
}

async function pasteInto(box) {
  try {
    const r = await api('paste');
    box.focus();
    document.execCommand('insertText', false, r.text || '');
  } catch (e) {
    toast(e.message === 'Locked' ? 'Locked' : 'Couldn’t paste. Try Ctrl+V.');
  }
}

// ---- application-window guards
function guardInputs(root) {
  const set = (el) => {
    el.setAttribute('writingsuggestions', 'false');
    el.spellcheck = false;
    el.setAttribute('autocomplete', 'off');
  };
  if (root.matches?.('input, textarea')) set(root);
  root.querySelectorAll?.('input, textarea').forEach(set);
}

const BROWSER_KEYS = new Set(['F1', 'F3', 'F5', 'F7', 'F12', 'BrowserBack', 'BrowserForward', 'BrowserRefresh', 'BrowserSearch', 'BrowserHome', 'BrowserFavorites']);
const CTRL_KEYS = new Set('RPSUGHJDOEKT'.split(''));

function browserKey(e) {
  if (BROWSER_KEYS.has(e.key)) return true;
  const ctrl = e.ctrlKey || e.metaKey;
  const letter = /^Key[A-Z]$/.test(e.code) ? e.code.slice(3) : (e.key.length === 1 ? e.key.toUpperCase() : '');
  if (ctrl && !e.shiftKey && !e.altKey && CTRL_KEYS.has(letter)) return true;
  if (ctrl && e.shiftKey && /^[A-Z]$/.test(letter)) return !((letter === 'Z' || letter === 'V') && isEditable(e.target));
  if (ctrl && !e.shiftKey && !e.altKey && letter === 'A' && !isEditable(e.target)) return true;
  return e.altKey && ['ArrowLeft', 'ArrowRight', 'Home'].includes(e.key);
}

export function initGuards() {
  ROOT.setAttribute('writingsuggestions', 'false');
  ROOT.spellcheck = false;
  guardInputs(document);
  new MutationObserver((rs) => { for (const r of rs) for (const n of r.addedNodes) if (n.nodeType === 1) guardInputs(n); })
    .observe(document, { childList: true, subtree: true });

  const editableStart = (e) => isEditable(e.target.nodeType === 1 ? e.target : e.target.parentElement);
  document.addEventListener('selectstart', (e) => { if (!editableStart(e)) e.preventDefault(); });
  document.addEventListener('dragstart', (e) => { if (!editableStart(e)) e.preventDefault(); });
  // Files are never opened by the browser; the drop areas of later screens handle their own.
  const dropZone = (e) => e.target.closest?.('#dz, [data-qrdrop]');
  document.addEventListener('dragover', (e) => { if (!dropZone(e)) { e.preventDefault(); e.dataTransfer.dropEffect = 'none'; } });
  document.addEventListener('drop', (e) => { if (!dropZone(e)) e.preventDefault(); });
  addEventListener('wheel', (e) => { if (e.ctrlKey) e.preventDefault(); }, { passive: false });
  document.addEventListener('mousedown', (e) => { if (e.button === 1) e.preventDefault(); });
  document.addEventListener('mouseup', (e) => { if (e.button === 3 || e.button === 4) e.preventDefault(); });
  document.addEventListener('auxclick', (e) => e.preventDefault());
  addEventListener('keydown', (e) => {
    if (browserKey(e)) { e.preventDefault(); e.stopImmediatePropagation(); }
  }, true);

  // The right-click menu: our own or none, never the browser's.
  document.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    hideCtx();
    if (lockShown() || dialogOpen() || !appShown()) return;
    const kb = e.clientX === 0 && e.clientY === 0;
    const t = kb ? document.activeElement : e.target;
    if (isEditable(t)) return textMenu(t, e.clientX, e.clientY);
    // A code card, a row of the list or a row of the shown item, in that order.
    if (!codeCardMenu(t, e.clientX, e.clientY) && !listRowMenu(t, e.clientX, e.clientY)) detailRowMenu(t, e.clientX, e.clientY);
  });
  const ctx = $('#ctxmenu');
  ctx.addEventListener('keydown', (e) => menuKeys(e, ctx, () => { hideCtx(); ctxBack(); }));
  document.addEventListener('mousedown', (e) => { if (!ctx.contains(e.target)) hideCtx(); }, true);
  document.addEventListener('wheel', (e) => { if (!ctx.contains(e.target)) hideCtx(); }, { passive: true, capture: true });
  addEventListener('resize', hideCtx);
  addEventListener('blur', hideCtx);

  // The themed pointer's click ring.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || ROOT.dataset.cursor === 'off') return;
    const r = document.createElement('div');
    r.className = 'clickring';
    r.style.left = e.clientX + 'px';
    r.style.top = e.clientY + 'px';
    document.body.append(r);
    setTimeout(() => r.remove(), 420);
  });
}
