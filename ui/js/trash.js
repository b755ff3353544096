// The trash screen ("trash"): what was deleted, how long it stays, restoring and deleting for good.

import { store } from './store.js';
import { $, esc, sleep, typeLabel } from './state.js';
import { fmtDate } from './i18n.js';
import { closeModal, icon, modal, toast } from './ui.js';
import { api } from './shell.js';
import { load } from './lock.js';
import { backBtn } from './detail.js';
import { avatar, renderList } from './list_draw.js';
import { refreshHealthBadge } from './home.js';

let trashRows = [];
let trashRun = 0;

export async function renderTrash(main = $('#main')) {
  const run = ++trashRun;
  let r;
  try {
    r = await api('trash-list');
  } catch (e) {
    if (e.message !== 'Locked' && run === trashRun) toast(e.message);
    return;
  }
  if (run !== trashRun || store.view !== 'trash' || !main.isConnected) return;
  trashRows = Array.isArray(r.trash) ? r.trash : [];
  const n = trashRows.length;
  main.innerHTML = `<div class="tool trash-page">
    ${backBtn()}
    <div class="tr-head"><div><h1>Trash</h1><p class="muted">Deleted items stay here for 30 days, then they’re removed for good.</p></div>
      ${n ? `<button type="button" class="btn danger" id="trempty">${icon('trash')}<span>Empty trash</span></button>` : ''}</div>
    ${n ? `<div class="hl-list tr-list">${trashRows.map((t, i) => `<div class="hl-row" data-i="${i}" style="animation-delay:${Math.min(i, 10) * 30}ms">
        ${avatar(t.name, false, t.type)}
        <span class="hl-who"><span class="name">${esc(t.name)}</span><span class="hl-sub"><span>${esc(typeLabel(t.type))}</span> <span>· deleted</span> <span translate="no">${esc(fmtDate(String(t.deletedAt || '').slice(0, 10)))}</span> <span aria-hidden="true">·</span> <span>${esc((t.daysLeft ?? 0) === 1 ? '1 day left' : `${t.daysLeft ?? 0} days left`)}</span></span></span>
        <span class="hl-btns"><button type="button" class="btn small" data-restore="${i}">${icon('restore')}<span>Restore</span></button>
          <button type="button" class="ibtn danger" data-purge="${i}" title="Delete forever" aria-label="Delete forever">${icon('trash')}</button></span></div>`).join('')}</div>`
    : `<div class="tl-panel tr-empty"><div class="tl-ic">${icon('trash')}</div><p class="muted">The trash is empty.</p></div>`}
  </div>`;
  const page = main.querySelector('.trash-page');
  page.querySelector('#trempty')?.addEventListener('click', () => askEmptyTrash(n));
  page.addEventListener('click', (e) => {
    const b = e.target.closest('[data-restore], [data-purge]');
    if (!b) return;
    if (b.dataset.restore !== undefined) restoreTrashed(b);
    else askPurge(trashRows[+b.dataset.purge]);
  });
}

async function afterTrashChange() {
  try { await load(); } catch (e) { toast(e.message); }
  renderList();
  if (store.view === 'trash') await renderTrash();
  refreshHealthBadge();
}

async function restoreTrashed(btn) {
  const row = btn.closest('.hl-row');
  const t = trashRows[+btn.dataset.restore];
  if (!t || btn.disabled) return;
  btn.disabled = true;
  row.classList.add('slide-out');
  await sleep(200);
  let r;
  try {
    r = await api('trash-restore', { id: t.id });
  } catch (e) {
    row.classList.remove('slide-out');
    btn.disabled = false;
    if (e.message !== 'Locked') toast(e.message);
    return;
  }
  await afterTrashChange();
  toast(`Restored “${r.name || t.name}”`);
}

function askPurge(t) {
  if (!t) return;
  modal(`<h2>Delete forever?</h2><p>This can’t be undone.</p>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="button" class="btn danger" id="trdel">Delete forever</button></div>`,
  (box) => box.querySelector('#trdel').addEventListener('click', async (e) => {
    const b = e.currentTarget;
    b.disabled = true;
    try {
      await api('trash-delete', { id: t.id });
    } catch (err) {
      b.disabled = false;
      closeModal();
      if (err.message !== 'Locked') toast(err.message);
      return;
    }
    closeModal();
    await afterTrashChange();
  }));
}

function askEmptyTrash(n) {
  modal(`<h2>Empty the trash?</h2><p>${esc(n === 1 ? '1 item will be deleted for good. This can’t be undone.' : `${n} items will be deleted for good. This can’t be undone.`)}</p>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="button" class="btn danger" id="trall">Empty trash</button></div>`,
  (box) => box.querySelector('#trall').addEventListener('click', async (e) => {
    const b = e.currentTarget;
    b.disabled = true;
    try {
      await api('trash-empty');
    } catch (err) {
      b.disabled = false;
      closeModal();
      if (err.message !== 'Locked') toast(err.message);
      return;
    }
    closeModal();
    await afterTrashChange();
  }));
}
