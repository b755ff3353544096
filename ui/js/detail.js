// The item detail: header, action bar, rows with reveal and copy, the live 2FA code, notes with
// check lists, previous passwords and the change history. Built from one description of the types.

import { store } from './store.js';
import { $, esc, sleep, typeLabel, TYPES } from './state.js';
import { dayCount, fmtDate, fmtTime, relDay } from './i18n.js';
import { closeModal, icon, modal, showCtx, toast } from './ui.js';
import { api, clipSeconds, copyField, go, render, safeUrl } from './shell.js';
import { load } from './lock.js';
import { decodeEffect, md, tickLine } from './notes.js';
import { editItem } from './editor.js';
import { changeIcon, filesSection, wireFiles } from './files.js';
import { shareItem } from './share.js';
import { entriesChanged } from './list_model.js';
import { avatar, renderList } from './list_draw.js';
import { undoTrash } from './list_input.js';
import { refreshHealthBadge } from './home.js';
import { tfaFor } from './health.js';

// Types described by a list of fields: their view, form and save request all come from it.
export const SCHEMAS = {
  sshkey: { example: 'e.g. Work server', fields: [
    { key: 'username', label: 'User and host', placeholder: 'me@server.example.com' },
    { key: 'x:pubkey', label: 'Public key', area: true, mono: true, placeholder: 'ssh-ed25519 AAAA…' },
    { key: 'x:privkey', label: 'Private key', area: true, mono: true, secret: true, primary: true },
    { key: 'password', label: 'Passphrase', secret: true, optional: true },
  ] },
  apikey: { example: 'e.g. Stripe live key', fields: [
    { key: 'username', label: 'Key ID or client ID', mono: true },
    { key: 'password', label: 'Secret key', secret: true, mono: true, primary: true },
    { key: 'url', label: 'Website', placeholder: 'https://dashboard.example.com' },
  ] },
  license: { example: 'e.g. Office 2024', fields: [
    { key: 'x:product', label: 'Product', placeholder: 'e.g. Microsoft Office 2024' },
    { key: 'x:licensekey', label: 'Licence key', secret: true, mono: true, primary: true },
    { key: 'username', label: 'Licensed to', placeholder: 'Name or email' },
    { key: 'x:purchased', label: 'Purchased', date: true, optional: true },
  ] },
  identity: { example: 'e.g. My passport', fields: [
    { key: 'x:doctype', label: 'Document', choices: ['Passport', 'Driver’s licence', 'ID card', 'Residence permit', 'Other'] },
    { key: 'x:fullname', label: 'Full name' },
    { key: 'x:docnumber', label: 'Document number', secret: true, mono: true, primary: true },
    { key: 'x:country', label: 'Issued by', placeholder: 'Country or state' },
    { key: 'x:issued', label: 'Issued on', date: true, optional: true },
    { key: 'x:docexpires', label: 'Expires on', date: true, optional: true, hint: 'Zarn reminds you 6 months before.' },
  ] },
};

const schemaPrimary = (s) => s.fields.find((f) => f.primary);
const schemaSecondary = (s) => s.fields.find((f) => !f.secret && !f.date && !f.choices && !f.area);
const PRIMARY = {
  login: ['password', 'Password'], wifi: ['password', 'Password'], card: ['x:number', 'Card number'],
  codes: ['x:codes', 'Backup codes'], note: ['notes', 'Note'],
};
const SECONDARY = {
  login: ['username', 'Username'], wifi: ['x:ssid', 'Network name'], card: ['x:cardholder', 'Cardholder'],
  codes: ['username', 'Account'], note: null,
};
for (const [t, s] of Object.entries(SCHEMAS)) {
  const p = schemaPrimary(s), q = schemaSecondary(s);
  PRIMARY[t] = [p.key, p.label];
  SECONDARY[t] = q ? [q.key, q.label] : null;
}

const EXTRA_LABELS = {
  ssid: 'Network name', security: 'Security', cardholder: 'Cardholder', number: 'Card number',
  expiry: 'Expiry', cvv: 'Security code', pin: 'PIN', codes: 'Backup codes',
};
export const TILE_COLORS = ['#EF4444', '#F97316', '#F59E0B', '#84CC16', '#10B981', '#06B6D4', '#3B82F6', '#6366F1', '#A855F7', '#EC4899', '#64748B', '#0A0A0A'];
const MASK = '••••••••••••';
export const kindOf = (t) => (TYPES.some(([k]) => k === t) ? t : 'login');

// The plain value of a field key in an item record (secrets are never in it).
export function plainValue(item, key) {
  if (key === 'username' || key === 'url' || key === 'notes') return item[key] || '';
  if (key.startsWith('x:')) return (item.extra || {})[key.slice(2)] || '';
  return '';
}
const holds = (item, key) => (item.secrets || []).includes(key);

// The name a change-history line gives a changed key.
function fieldName(key, type = store.curItem?.type) {
  const t = kindOf(type);
  const schema = SCHEMAS[t];
  const own = schema?.fields.find((f) => f.key === key);
  if (own && key !== 'url') return own.label;
  if (key.startsWith('x:')) return EXTRA_LABELS[key.slice(2)] || key.slice(2);
  if (key === 'username') return SECONDARY[t]?.[0] === 'username' ? SECONDARY[t][1] : 'Username';
  return { name: 'Name', url: 'Website', notes: 'Notes', tags: 'Tags', expires: 'Reminder', fields: 'Custom fields' }[key] || key;
}

// ---- health chip after a password
function healthChip(name) {
  const h = store.healthCache?.items?.find?.((i) => i.name === name);
  if (!h) return '';
  let text, look;
  if (h.breached) { text = 'In a data breach'; look = 'weak'; }
  else if (h.weak) { text = h.level === 1 ? 'Weak' : 'Could be stronger'; look = h.level === 1 ? 'weak' : 'fair'; }
  else if (h.reusedWith?.length) { text = 'Reused'; look = 'fair'; }
  else { text = 'Strong'; look = 'plain'; }
  return `<button type="button" class="hchip ${look}" data-health title="See password health">${esc(text)}</button>`;
}

// ---- rows
function rowsOf(item) {
  const t = kindOf(item.type);
  const rows = [];
  const plain = (key, label, o = {}) => { const v = o.value ?? plainValue(item, key); if (v) rows.push({ kind: 'plain', key, label, value: v, ...o }); };
  const secret = (key, label, o = {}) => { if (holds(item, key)) rows.push({ kind: 'secret', key, label, ...o }); };
  if (t === 'login') {
    plain('username', 'Username');
    secret('password', 'Password', { primary: true, chip: true });
  } else if (t === 'wifi') {
    plain('x:ssid', 'Network name');
    secret('password', 'Password', { primary: true, chip: true });
    plain('x:security', 'Security', { nocopy: true });
  } else if (t === 'card') {
    plain('x:cardholder', 'Cardholder');
    secret('x:number', 'Card number', { primary: true, card: true });
    plain('x:expiry', 'Expires');
    secret('x:cvv', 'Security code (CVV)');
    secret('x:pin', 'PIN');
  } else if (t === 'codes') {
    plain('username', 'Account');
    secret('x:codes', `Backup codes (${item.codeCount || 0})`, { primary: true, grid: true, copyAll: true, copyLabel: 'Backup codes', eyeLabel: 'backup codes' });
  } else if (t === 'note') {
    if (item.notes) rows.push({ kind: 'note', key: 'notes', label: 'Note' });
  } else {
    for (const f of SCHEMAS[t].fields) {
      if (f.secret) secret(f.key, f.label, { primary: f.primary, area: f.area, mono: f.mono });
      else if (f.date) { const v = plainValue(item, f.key); if (v) rows.push({ kind: 'plain', key: f.key, label: f.label, value: fmtDate(v), nocopy: true }); }
      else if (f.key === 'url') plain('url', f.label, { nocopy: true });
      else plain(f.key, f.label, { mono: f.mono, area: f.area });
    }
  }
  if (item.hasTotp) rows.push({ kind: 'totp', key: 'totp', label: '2FA code' });
  (item.fields || []).forEach((f, i) => {
    const key = 'f:' + i;
    if (f.hidden) { if (f.hasValue) rows.push({ kind: 'secret', key, label: f.label, custom: true }); }
    else if (f.value) rows.push({ kind: 'plain', key, label: f.label, value: f.value, custom: true });
  });
  if (item.expires) rows.push({ kind: 'reminder', key: 'expires', label: 'Reminder', value: item.expires });
  if (t !== 'note' && item.notes) rows.push({ kind: 'note', key: 'notes', label: 'Notes' });
  return rows;
}

// Custom labels are the user's own words: they sit in a no-translate zone.
const rowLabel = (r) => `<div class="dl${r.custom ? ' name' : ''}">${esc(r.label)}</div>`;
const copyBtn = (r, hi) => `<button type="button" class="btn small${hi ? ' primary' : ''}" data-copy="${esc(r.key)}" data-label="${esc(r.copyLabel || r.label)}">${icon('copy')}<span>${r.copyAll ? 'Copy all' : 'Copy'}</span></button>`;

function rowHTML(r, item) {
  const attrs = `class="drow drow-${r.kind}${r.area ? ' tall' : ''}" data-key="${esc(r.key)}" data-label="${esc(r.copyLabel || r.label)}" data-eyelabel="${esc(r.eyeLabel || r.label)}"`;
  if (r.kind === 'plain') {
    return `<div ${attrs}>${rowLabel(r)}<div class="dv"><span class="value${r.mono ? ' mono' : ''}${r.area ? ' pre' : ''}">${esc(r.value)}</span></div>
      <div class="da">${r.nocopy ? '' : copyBtn(r)}</div></div>`;
  }
  if (r.kind === 'secret') {
    return `<div ${attrs} data-secret>${rowLabel(r)}<div class="dv"><span class="value masked${r.mono ? ' mono' : ''}">${MASK}</span>${r.chip ? healthChip(item.name) : ''}</div>
      <div class="da"><button type="button" class="ibtn eyebtn" data-reveal aria-label="Show ${esc(r.eyeLabel || r.label)}" title="Show ${esc(r.eyeLabel || r.label)}">${icon('eye')}</button>${copyBtn(r, r.primary)}</div></div>`;
  }
  if (r.kind === 'totp') {
    return `<div ${attrs}>${rowLabel(r)}<div class="dv"><span class="value totp-code mono" aria-live="off">— —</span>
      <span class="ring" title="Seconds until the next code"><svg viewBox="0 0 36 36" aria-hidden="true"><circle class="r-bg" cx="18" cy="18" r="15"/><circle class="r-fg" cx="18" cy="18" r="15" pathLength="100"/></svg><b class="r-n"></b></span></div>
      <div class="da">${copyBtn(r)}</div></div>`;
  }
  if (r.kind === 'reminder') {
    const days = dayCount(new Date(), new Date(r.value + 'T00:00:00'));
    const look = days < 0 ? 'overdue' : days <= 14 ? 'soon' : '';
    return `<div ${attrs}>${rowLabel(r)}<div class="dv"><span translate="no">${esc(fmtDate(r.value))}</span> <span class="rel ${look}">${esc(relDay(days))}</span></div><div class="da"></div></div>`;
  }
  // notes
  return `<div ${attrs}>${rowLabel(r)}<div class="dv"><div class="notetext md">${md(item.notes)}</div></div><div class="da">${copyBtn(r)}</div></div>`;
}

// The way back to the list when the window is too narrow to show both.
export const backBtn = () => `<button type="button" class="btn ghost small narrow-back" data-back>${icon('back')}<span>All items</span></button>`;
document.addEventListener('click', (e) => { if (e.target.closest?.('#main [data-back]')) go('empty'); });

// ---- drawing the detail
let viewRun = 0;
export async function renderView(main = $('#main')) {
  const run = ++viewRun;
  const name = store.selected;
  let item;
  try {
    item = await api('item', { name });
  } catch (e) {
    if (e.message !== 'Locked' && run === viewRun && store.view === 'view' && store.selected === name) { store.view = 'empty'; store.selected = ''; store.curItem = null; render(); }
    return;
  }
  if (run !== viewRun || store.view !== 'view' || store.selected !== name || !main.isConnected) return;
  store.curItem = item;
  const t = kindOf(item.type);
  const summary = store.entryByName.get(item.name) || {};
  const url = safeUrl(item.url);
  const [pk, pl] = PRIMARY[t];
  const sec = SECONDARY[t];
  const acts = [];
  if (t !== 'note' && holds(item, pk)) acts.push(`<button type="button" class="btn big primary" data-copy="${esc(pk)}" data-label="${esc(pl)}">${icon('copy')}<span>Copy ${esc(pl.toLowerCase())}</span></button>`);
  if (sec && plainValue(item, sec[0])) acts.push(`<button type="button" class="btn big" data-copy="${esc(sec[0])}" data-label="${esc(sec[1])}">${icon('copy')}<span>Copy ${esc(sec[1].toLowerCase())}</span></button>`);
  if (item.hasTotp) acts.push(`<button type="button" class="btn big" data-copy="totp" data-label="2FA code">${icon('clock')}<span>Copy 2FA code</span></button>`);
  if (url) acts.push(`<button type="button" class="btn big" data-site="${esc(url)}">${icon('globe')}<span>Open website</span></button>`);
  const rows = rowsOf(item);
  const dates = [];
  if ((t === 'login' || t === 'wifi') && item.pwChanged) dates.push(`<span>Password changed ${esc(fmtDate(item.pwChanged.slice(0, 10)))}</span>`);
  if (summary.lastUsed) dates.push(`<span>Last used ${esc(fmtDate(summary.lastUsed.slice(0, 10)))}</span>`);
  if (item.created) dates.push(`<span>Created ${esc(fmtDate(item.created.slice(0, 10)))}</span>`);
  const links = [];
  if (item.historyCount) links.push(`<button type="button" class="link" id="dhist">${icon('restore')}<span>Previous passwords (${item.historyCount})</span></button>`);
  if (item.versionCount) links.push(`<button type="button" class="link" id="dvers">${icon('clock')}<span>Change history (${item.versionCount})</span></button>`);
  links.push(`<button type="button" class="link" id="dshare">${icon('upload')}<span>Share safely…</span></button>`);
  links.push(`<button type="button" class="link" id="dlook">${icon('image')}<span>Change icon…</span></button>`);
  const tfa = t === 'login' && !item.hasTotp ? tfaFor(item) : null;
  const big = avatar(item.name, true, t);
  main.innerHTML = `<div class="detail-view">${backBtn()}
    <header class="dh">
      <div class="dh-av">${big}</div>
      <div class="dh-main">
        <h1 class="dh-title">${esc(item.name)}</h1>
        <div class="dh-sub">${url ? `<button type="button" class="weblink" data-url="${esc(url)}" title="Open in your browser">${esc(item.url)}${icon('arrow', 'out')}</button>` : `<span>${esc(typeLabel(t))}</span>`}</div>
        ${item.tags?.length ? `<div class="dh-tags">${item.tags.map((g) => `<button type="button" class="tagbtn" data-tag="${esc(g)}" title="Show everything tagged #${esc(g)}"><span class="chip">#${esc(g)}</span></button>`).join('')}</div>` : ''}
      </div>
      <div class="dh-tools">
        <button type="button" class="ibtn star${item.favorite ? ' on' : ''}" id="dfav" aria-pressed="${item.favorite}" aria-label="${item.favorite ? 'Remove from favorites' : 'Add to favorites'}" title="${item.favorite ? 'Remove from favorites' : 'Add to favorites'}">${icon('star')}</button>
        <button type="button" class="btn" id="dedit">Edit</button>
        <button type="button" class="ibtn danger" id="ddel" aria-label="Move to trash" title="Move to trash">${icon('trash')}</button>
      </div>
    </header>
    ${acts.length ? `<div class="dacts">${acts.join('')}</div>` : ''}
    ${tfa ? `<div class="tfa-tip"><b>${esc(tfa.site)} offers two-factor sign-in.</b> <span>Add a code from an authenticator app for a second lock on this account.</span>
      <span class="tfa-btns">${tfa.doc ? `<button type="button" class="btn small" data-site="${esc(tfa.doc)}">How</button>` : ''}<button type="button" class="btn small primary" id="dtfaset">Set up</button></span></div>` : ''}
    ${rows.length ? `<div class="dcard">${rows.map((r) => rowHTML(r, item)).join('')}</div>` : '<div class="dcard empty"><p class="muted">Nothing saved here yet.</p></div>'}
    ${filesSection(item)}
    <p class="ddates">${dates.join(' · ')}</p>
    ${links.length ? `<div class="dlinks">${links.join('')}</div>` : ''}
  </div>`;
  wireView(main, item);
  if (item.hasTotp) startTotp(item.name);
}

function wireView(main, item) {
  main.querySelectorAll('[data-copy]').forEach((b) => b.addEventListener('click', () => copyField(item.name, b.dataset.copy, b.dataset.label, b)));
  main.querySelectorAll('[data-reveal]').forEach((b) => b.addEventListener('click', () => toggleReveal(b.closest('.drow'))));
  main.querySelectorAll('[data-tag]').forEach((b) => b.addEventListener('click', () => {
    store.activeTag = b.dataset.tag;
    renderList();
  }));
  main.querySelectorAll('[data-health]').forEach((b) => b.addEventListener('click', () => go('health')));
  main.querySelector('#dfav').addEventListener('click', (e) => toggleFavorite(item, e.currentTarget));
  main.querySelector('#dedit').addEventListener('click', () => editItem(item.name));
  main.querySelector('#ddel').addEventListener('click', () => trashItem(item.name));
  main.querySelector('#dhist')?.addEventListener('click', () => showHistory(item.name));
  main.querySelector('#dvers')?.addEventListener('click', () => showVersions(item.name));
  main.querySelector('#dshare')?.addEventListener('click', () => shareItem(item.name));
  main.querySelector('#dlook').addEventListener('click', () => changeIcon(item.name));
  wireFiles(main, item);
  main.querySelector('#dtfaset')?.addEventListener('click', () => { store.pendingFocus = 'totp'; editItem(item.name); });
  main.querySelectorAll('.md input[type=checkbox][data-line]').forEach((box) => box.addEventListener('change', () => tickNote(item, box)));
}

// ---- reveal
const revealTimers = new WeakMap();
async function toggleReveal(row) {
  const val = row.querySelector('.value');
  const eye = row.querySelector('[data-reveal]');
  const label = row.dataset.eyelabel;
  const mask = () => {
    clearTimeout(revealTimers.get(row));
    val.classList.remove('shown', 'grid');
    val.classList.add('masked');
    val.textContent = MASK;
    eye.innerHTML = icon('eye');
    eye.setAttribute('aria-label', `Show ${label}`);
    eye.title = `Show ${label}`;
  };
  if (val.classList.contains('shown')) return mask();
  let r;
  try {
    r = await api('reveal', { name: store.curItem.name, field: row.dataset.key });
  } catch (e) { toast(e.message); return; }
  if (!row.isConnected) return;
  const v = String(r.value ?? '');
  val.classList.remove('masked');
  val.classList.add('shown');
  if (row.dataset.key === 'x:codes') {
    val.classList.add('grid');
    val.innerHTML = v.split('\n').map((c) => c.trim()).filter(Boolean).map((c) => `<span>${esc(c)}</span>`).join('');
  } else if (row.dataset.key === 'x:number') {
    val.textContent = v.replace(/\s+/g, '').replace(/(.{4})(?=.)/g, '$1 ');
  } else {
    decodeEffect(v, 320, (s) => { if (val.classList.contains('shown')) val.textContent = s; });
  }
  eye.innerHTML = icon('eyeoff');
  eye.setAttribute('aria-label', `Hide ${label}`);
  eye.title = `Hide ${label}`;
  clearTimeout(revealTimers.get(row));
  revealTimers.set(row, setTimeout(() => { if (row.isConnected && val.classList.contains('shown')) mask(); }, 30000));
}

// ---- the row's right-click menu
function rowMenu(row, x, y) {
  const label = row.dataset.label;
  const items = [];
  if (row.querySelector('[data-copy]')) items.push({ label: `Copy ${label.toLowerCase()}`, icon: 'copy', fn: () => copyField(store.curItem.name, row.dataset.key, label, row.querySelector('[data-copy]')) });
  if (row.hasAttribute('data-secret')) {
    const shown = row.querySelector('.value').classList.contains('shown');
    items.push({ label: shown ? 'Hide' : 'Show', icon: shown ? 'eyeoff' : 'eye', fn: () => toggleReveal(row) });
  }
  if (items.length) showCtx(items, x, y, '', row);
}
// The right-click menu of a detail row; false when t is not in one.
export function detailRowMenu(t, x, y) {
  const row = t?.closest?.('#main .drow');
  if (!row || store.view !== 'view' || !store.curItem) return false;
  rowMenu(row, x, y);
  return true;
}

// ---- the live 2FA code
let totpTimer = 0;
export function stopTotp() {
  clearInterval(totpTimer);
  totpTimer = 0;
}

export function fmtCode(c) {
  if (/^\d{6}$/.test(c)) return c.slice(0, 3) + ' ' + c.slice(3);
  if (/^\d{8}$/.test(c)) return c.slice(0, 4) + ' ' + c.slice(4);
  return c;
}

function startTotp(name) {
  stopTotp();
  const st = { code: '', until: 0, period: 30, pending: false, first: true };
  const tick = async () => {
    const row = $('#main .drow-totp');
    if (!row || store.view !== 'view' || store.curItem?.name !== name) return stopTotp();
    const el = row.querySelector('.totp-code');
    const ring = row.querySelector('.ring');
    const now = Date.now();
    if (now >= st.until && !st.pending) {
      st.pending = true;
      let r;
      try {
        r = await api('totp', { name });
      } catch (e) {
        st.pending = false;
        stopTotp();
        if (row.isConnected) el.textContent = e.message === 'Locked' ? '—' : 'Can’t make a code';
        return;
      }
      st.pending = false;
      if (!row.isConnected || store.curItem?.name !== name) return;
      st.period = r.period || 30;
      st.until = Date.now() + (r.remaining || st.period) * 1000;
      const shown = fmtCode(String(r.code));
      if (st.first) decodeEffect(shown, 300, (s) => { el.textContent = s; });
      else if (shown !== st.code) { el.textContent = shown; el.classList.remove('flip'); void el.offsetWidth; el.classList.add('flip'); }
      st.first = false;
      st.code = shown;
    }
    const left = Math.max(0, Math.ceil((st.until - Date.now()) / 1000));
    ring.querySelector('.r-fg').style.strokeDasharray = `${(left / st.period) * 100} 100`;
    ring.querySelector('.r-n').textContent = st.until ? String(left) : '';
    ring.classList.toggle('low', left < 6);
  };
  totpTimer = setInterval(tick, 1000);
  tick();
}

// ---- ticking a check box in a shown note
async function tickNote(item, box) {
  const on = box.checked;
  const notes = tickLine(item.notes, +box.dataset.line, on);
  box.closest('li').classList.toggle('done', on);
  try {
    await api('set-notes', { name: item.name, notes });
    item.notes = notes;
  } catch (e) {
    box.checked = !on;
    box.closest('li').classList.toggle('done', !on);
    toast(e.message);
  }
}

// ---- the header's buttons
async function toggleFavorite(item, btn) {
  const on = !item.favorite;
  const draw = (v) => {
    btn.classList.toggle('on', v);
    btn.setAttribute('aria-pressed', String(v));
    const label = v ? 'Remove from favorites' : 'Add to favorites';
    btn.setAttribute('aria-label', label);
    btn.title = label;
  };
  item.favorite = on;
  draw(on);
  if (on) { btn.classList.remove('pop'); void btn.offsetWidth; btn.classList.add('pop'); }
  const e = store.entryByName.get(item.name);
  if (e) e.favorite = on;
  entriesChanged();
  renderList();
  try {
    await api('favorite', { name: item.name, on });
  } catch (err) {
    item.favorite = !on;
    if (e) e.favorite = !on;
    entriesChanged();
    draw(!on);
    renderList();
    toast(err.message);
  }
}

async function trashItem(name) {
  const row = $(`#list [data-name="${CSS.escape(name)}"]`);
  if (row) { row.classList.add('slide-out'); await sleep(220); }
  let r;
  try {
    r = await api('delete', { name });
  } catch (e) { row?.classList.remove('slide-out'); toast(e.message); return; }
  store.view = 'empty';
  store.selected = '';
  store.curItem = null;
  try { await load(); } catch { /* the list shows what it had */ }
  render();
  refreshHealthBadge();
  const undo = () => undoTrash([r.id]);
  toast('Moved to trash', '', r.id ? { label: 'Undo', fn: undo } : undefined);
}

// Ctrl+C ('primary') and Ctrl+B ('secondary') on the shown item.
export function copyShortcut(which) {
  const item = store.curItem;
  if (!item || item.name !== store.selected) return;
  const t = kindOf(item.type);
  const f = which === 'primary' ? PRIMARY[t] : SECONDARY[t];
  if (!f) return;
  const has = f[0] === 'notes' ? !!item.notes : holds(item, f[0]) || !!plainValue(item, f[0]);
  if (has) copyField(item.name, f[0], f[1], $(`#main .dacts [data-copy="${CSS.escape(f[0])}"]`));
}

// ---- previous passwords
async function showHistory(name) {
  let r;
  try { r = await api('history', { name }); } catch (e) { toast(e.message); return; }
  const list = r.history || [];
  const when = (s) => { const d = new Date(String(s).replace(' ', 'T')); return isNaN(d) ? s : `${fmtDate(s.slice(0, 10))} ${fmtTime(d)}`; };
  modal(`<h2>Previous passwords</h2>
    <p>${list.length === 1 ? 'Zarn keeps the last password you replaced for this item, in case a site didn’t save the change.' : `Zarn keeps the last ${list.length} passwords you replaced for this item, in case a site didn’t save the change.`}</p>
    <div class="hist">${list.map((h, i) => `<div class="hrow" data-i="${i}">
      <div class="hwhen">Replaced ${esc(when(h.changedAt))}</div>
      <span class="value mono masked">${MASK}</span>
      <button type="button" class="ibtn" data-show aria-label="Show password" title="Show password">${icon('eye')}</button>
      <button type="button" class="btn small" data-hcopy>Copy</button>
      <button type="button" class="btn small" data-hrestore title="Make this the current password again">Restore</button></div>`).join('')}</div>
    <p class="dhint">Restoring keeps today’s password in this list, so you can switch back.</p>
    <div class="m-actions"><button type="button" class="btn primary" data-close>Close</button></div>`, (box) => {
    box.querySelectorAll('.hrow').forEach((row) => {
      const h = list[+row.dataset.i];
      const val = row.querySelector('.value');
      row.querySelector('[data-show]').addEventListener('click', (e) => {
        const b = e.currentTarget;
        const show = val.classList.contains('masked');
        val.classList.toggle('masked', !show);
        val.textContent = show ? h.password : MASK;
        b.innerHTML = icon(show ? 'eyeoff' : 'eye');
        b.setAttribute('aria-label', show ? 'Hide password' : 'Show password');
        b.title = show ? 'Hide password' : 'Show password';
      });
      row.querySelector('[data-hcopy]').addEventListener('click', () => copyOld(h.password));
      row.querySelector('[data-hrestore]').addEventListener('click', () => restorePassword(name, +row.dataset.i));
    });
  });
}

// An old password goes through the browser's clipboard and is wiped after the clear time.
async function copyOld(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch { toast('Couldn’t copy'); return; }
  toast('Old password copied');
  setTimeout(() => navigator.clipboard.writeText('').catch(() => {}), clipSeconds() * 1000);
}

async function restorePassword(name, index) {
  try { await api('restore-password', { name, index }); } catch (e) { toast(e.message); return; }
  closeModal(true);
  render();
  refreshHealthBadge();
  toast('Old password restored', 'ok', { label: 'Undo', fn: async () => {
    await api('restore-password', { name, index: 0 });
    render();
    toast('Undone');
  } });
}

// ---- change history
async function showVersions(name) {
  let r;
  try { r = await api('versions', { name }); } catch (e) { toast(e.message); return; }
  const type = store.curItem?.type;
  const when = (s) => { const d = new Date(String(s).replace(' ', 'T')); return isNaN(d) ? s : `${fmtDate(s.slice(0, 10))} ${fmtTime(d)}`; };
  const cut = (s) => ([...s].length > 140 ? [...s].slice(0, 140).join('') + '…' : s);
  const line = (c) => `<li><b>${esc(fieldName(c.key, type))}</b> <span>changed</span>${c.secret ? ' <span class="muted">(hidden)</span>'
    : c.before ? ` <span>was</span> <span class="oldval">${esc(cut(c.before))}</span>` : ' <span>was empty</span>'}</li>`;
  modal(`<h2>Change history</h2>
    <p>How this item looked before each change. Password changes are under Previous passwords.</p>
    <div class="vers">${(r.versions || []).map((v, i) => `<div class="vrow" data-i="${i}">
      <div class="vhead"><b>Before the change on ${esc(when(v.at))}</b><button type="button" class="btn small" data-vrestore title="Restore this version">Restore</button></div>
      <ul>${v.changes.map(line).join('')}</ul></div>`).join('')}</div>
    <p class="dhint">Restoring keeps the current version in this list, so you can switch back.</p>
    <div class="m-actions"><button type="button" class="btn primary" data-close>Close</button></div>`, (box) => {
    box.querySelectorAll('[data-vrestore]').forEach((b) => b.addEventListener('click', () => restoreVersion(name, +b.closest('.vrow').dataset.i)));
  }, { wide: true });
}

async function restoreVersion(name, index) {
  let r;
  try { r = await api('restore-version', { name, index }); } catch (e) { toast(e.message); return; }
  closeModal(true);
  store.selected = r.name || name;
  await load().catch(() => {});
  render();
  toast('Older version restored', 'ok', { label: 'Undo', fn: async () => {
    const back = await api('restore-version', { name: store.selected, index: 0 });
    store.selected = back.name || store.selected;
    await load();
    render();
    toast('Undone');
  } });
}
