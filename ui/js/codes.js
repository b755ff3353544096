// The 2FA codes screen ("codes"): every current code at once, each card a copy button with a
// countdown ring, filtered by the sidebar's search, refreshed when a code runs out.

import { store } from './store.js';
import { $, esc } from './state.js';
import { icon, showCtx, toast } from './ui.js';
import { api, copyField, openItem } from './shell.js';
import { backBtn, fmtCode } from './detail.js';
import { editItem, newEntry } from './editor.js';
import { avatar } from './list_draw.js';

let codesTimer = 0;
let codesList = [];

export function stopCodes() {
  clearInterval(codesTimer);
  codesTimer = 0;
}

const codeQuery = () => store.query.trim().toLowerCase().replace(/^#/, '');
const codeMatches = (c, q) => !q || String(c.name).toLowerCase().includes(q) || String(c.sub || '').toLowerCase().includes(q);

export async function renderCodes(main) {
  stopCodes();
  let r;
  try {
    r = await api('totp-all');
  } catch (e) {
    if (e.message !== 'Locked') toast(e.message);
    return;
  }
  if (store.view !== 'codes' || !main.isConnected) return;
  codesList = Array.isArray(r.codes) ? r.codes : [];
  const has = codesList.length > 0;
  main.innerHTML = `<div class="tool codes-page">
    ${backBtn()}
    <h1>2FA codes</h1>
    <p class="muted">${has ? 'Click a code to copy it. Codes change every 30 seconds on most sites.' : 'Codes from your logins show up here, all in one place.'}</p>
    ${has ? '<div class="cd-grid" id="cdgrid"></div><p class="muted cd-none" id="cdnone" hidden>No 2FA codes match your search.</p>' : `<div class="tl-panel cd-empty">
      <div class="tl-ic">${icon('clock')}</div><h2>No 2FA codes yet</h2>
      <p class="muted"><span>When a website offers two-factor sign-in with an authenticator app, open its login in Zarn, choose</span> <b>Edit</b><span>, and scan the QR code into</span> <b>2FA secret</b><span>. Its codes then appear here.</span></p>
      <button type="button" class="btn primary" id="cdnew">${icon('plus')}<span>New login</span></button></div>`}
  </div>`;
  main.querySelector('#cdnew')?.addEventListener('click', () => newEntry('login'));
  if (!has) return;
  const grid = main.querySelector('#cdgrid');
  const at = Date.now();
  grid.innerHTML = codesList.map((c, i) => `<button type="button" class="cd-card" data-i="${i}" title="${esc(`Copy the code for ${c.name}`)}" style="animation-delay:${Math.min(i, 10) * 30}ms">
      ${avatar(c.name, false, c.type)}
      <span class="cd-who"><span class="name">${esc(c.name)}</span>${c.sub ? `<span class="subtitle">${esc(c.sub)}</span>` : ''}</span>
      <span class="cd-code mono">${esc(fmtCode(String(c.code)))}</span>
      <span class="cd-ring" aria-hidden="true"><svg viewBox="0 0 36 36"><circle class="r-bg" cx="18" cy="18" r="15"/><circle class="r-fg" cx="18" cy="18" r="15" pathLength="100"/></svg><b class="r-n"></b></span>
    </button>`).join('');
  codesList.forEach((c) => { c.until = at + (c.remaining || c.period || 30) * 1000; });
  grid.addEventListener('click', (e) => {
    const card = e.target.closest('.cd-card');
    if (card) copyCode(card);
  });
  filterCodes();
  startCodes(grid);
}

export function filterCodes() {
  const grid = $('#cdgrid');
  if (!grid) return;
  const q = codeQuery();
  let shown = 0;
  for (const card of grid.children) {
    const ok = codeMatches(codesList[+card.dataset.i], q);
    card.hidden = !ok;
    if (ok) shown++;
  }
  $('#cdnone').hidden = shown > 0;
}

function startCodes(grid) {
  let pending = false;
  const tick = async () => {
    if (!grid.isConnected || store.view !== 'codes') return stopCodes();
    const now = Date.now();
    let out = false;
    for (const card of grid.children) {
      const c = codesList[+card.dataset.i];
      const period = c.period || 30;
      const left = Math.max(0, (c.until - now) / 1000);
      if (left <= 0) out = true;
      card.querySelector('.r-fg').style.strokeDasharray = `${(left / period) * 100} 100`;
      card.querySelector('.r-n').textContent = String(Math.ceil(left));
      card.querySelector('.cd-ring').classList.toggle('low', left < 6);
    }
    if (!out || pending) return;
    pending = true;
    let r;
    try {
      r = await api('totp-all');
    } catch {
      stopCodes();
      return;
    } finally {
      pending = false;
    }
    if (!grid.isConnected) return;
    const at = Date.now();
    const byName = new Map((r.codes || []).map((c) => [c.name, c]));
    for (const card of grid.children) {
      const c = codesList[+card.dataset.i];
      const fresh = byName.get(c.name);
      if (!fresh) continue;
      c.until = at + (fresh.remaining || fresh.period || 30) * 1000;
      c.period = fresh.period;
      if (fresh.code !== c.code) {
        c.code = fresh.code;
        const el = card.querySelector('.cd-code');
        el.textContent = fmtCode(String(fresh.code));
        el.classList.remove('flip');
        void el.offsetWidth;
        el.classList.add('flip');
      }
    }
  };
  codesTimer = setInterval(tick, 250);
  tick();
}

async function copyCode(card) {
  const c = codesList[+card.dataset.i];
  if (!c || !(await copyField(c.name, 'totp', '2FA code'))) return;
  card.querySelector('.cd-done')?.remove();
  const done = document.createElement('span');
  done.className = 'cd-done';
  done.innerHTML = `${icon('check')}<span>Copied</span>`;
  card.append(done);
  setTimeout(() => done.remove(), 1300);
}

// The right-click menu of a code card; false when t is not on one.
export function codeCardMenu(t, x, y) {
  const card = t?.closest?.('#main .cd-card');
  if (!card || store.view !== 'codes') return false;
  const c = codesList[+card.dataset.i];
  showCtx([
    { label: 'Copy 2FA code', icon: 'copy', fn: () => copyCode(card) },
    { label: 'Open item', icon: 'arrow', fn: () => openItem(c.name) },
    { label: 'Edit', icon: 'note', fn: () => editItem(c.name) },
  ], x, y, c.name, card);
  return true;
}
