// Files kept inside an item and the item's own icon: the detail's file list with its drop zone,
// saving a copy out, removing, and the icon dialog (a picture shrunk here to 64 x 64, or a color).

import { store } from './store.js';
import { $, esc } from './state.js';
import { closeModal, icon, modal, toast } from './ui.js';
import { api, render } from './shell.js';
import { load } from './lock.js';
import { TILE_COLORS } from './detail.js';
import { avatar, renderList } from './list_draw.js';

const FILE_LIMIT = 10 * 1024 * 1024;
const ICON_SIDE = 64;

function sizeText(n) {
  if (n < 1024) return `${n} bytes`;
  if (n < 1024 * 1024) return `${Math.max(1, Math.round(n / 1024))} KB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

// Standard Base64 of a file's bytes, in slices small enough for the call stack.
async function fileBase64(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

export function filesSection(item) {
  const rows = (item.files || []).map((f) => `<li class="frow" data-fid="${esc(f.id)}">${icon('file')}
      <span class="fname" translate="no">${esc(f.name)}</span><span class="fsize muted">${esc(sizeText(f.size))}</span>
      <button type="button" class="btn small" data-fsave>Save a copy…</button>
      <button type="button" class="ibtn danger" data-fdel aria-label="Remove file" title="Remove file">${icon('trash')}</button></li>`).join('');
  return `<section class="dfiles" aria-labelledby="dfilesh"><h2 class="dsec" id="dfilesh">Files</h2>
    ${rows ? `<ul class="flist">${rows}</ul>` : ''}
    <div class="fdrop" id="fdrop"><span>Attach a file: drop it here or</span> <button type="button" class="link" id="fbrowse">browse</button>
      <p class="hint">Encrypted inside your vault · up to 10 MB each</p><input type="file" id="finput" hidden></div></section>`;
}

async function afterItemChange(name) {
  try { await load(); } catch { /* the list keeps what it had */ }
  if (store.view === 'view' && store.selected === name) render();
}

async function attachFiles(name, files) {
  for (const f of files) {
    if (f.size > FILE_LIMIT) { toast(`“${f.name}” is over 10 MB`, 'err'); continue; }
    try {
      await api('attach', { name, data: await fileBase64(f), fileName: f.name, mime: f.type || '' });
      toast(`Attached “${f.name}”`, 'ok');
    } catch (e) { if (e.message !== 'Locked') toast(e.message, 'err'); }
  }
  await afterItemChange(name);
}

function askRemoveFile(name, f) {
  modal(`<h2>Remove “${esc(f.name)}”?</h2><p>The file is deleted from your vault. Save a copy first if you still need it.</p>
    <div class="m-actions"><button type="button" class="btn" id="frcancel">Cancel</button><button type="button" class="btn danger" id="frok">Remove</button></div>`, (box) => {
    box.querySelector('#frcancel').addEventListener('click', () => closeModal());
    box.querySelector('#frok').addEventListener('click', async () => {
      closeModal(true);
      try {
        await api('detach', { name, id: f.id });
        toast('File removed', 'ok');
      } catch (e) { if (e.message !== 'Locked') toast(e.message, 'err'); }
      await afterItemChange(name);
    });
  }, { nofocus: true });
  $('#frcancel').focus();
}

export function wireFiles(main, item) {
  const input = main.querySelector('#finput');
  if (!input) return;
  main.querySelector('#fbrowse').addEventListener('click', () => input.click());
  input.addEventListener('change', () => { if (input.files.length) attachFiles(item.name, [...input.files]); });
  const drop = main.querySelector('#fdrop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer?.files?.length) attachFiles(item.name, [...e.dataTransfer.files]);
  });
  for (const row of main.querySelectorAll('.frow')) {
    const f = item.files.find((x) => x.id === row.dataset.fid);
    row.querySelector('[data-fsave]').addEventListener('click', async () => {
      try {
        const r = await api('file-save', { name: item.name, id: f.id });
        if (!r.cancelled) toast('Copy saved', 'ok');
      } catch (e) { if (e.message !== 'Locked') toast(e.message, 'err'); }
    });
    row.querySelector('[data-fdel]').addEventListener('click', () => askRemoveFile(item.name, f));
  }
}

// A picture file drawn into a 64 x 64 square, centred, as PNG Base64; null when the browser
// cannot read it.
async function iconFromPicture(file) {
  let bmp;
  try { bmp = await createImageBitmap(file); } catch { return null; }
  const scale = ICON_SIDE / Math.max(bmp.width, bmp.height);
  const w = Math.max(1, Math.round(bmp.width * scale)), h = Math.max(1, Math.round(bmp.height * scale));
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = ICON_SIDE;
  const g = canvas.getContext('2d');
  g.imageSmoothingQuality = 'high';
  g.drawImage(bmp, Math.floor((ICON_SIDE - w) / 2), Math.floor((ICON_SIDE - h) / 2), w, h);
  bmp.close?.();
  return canvas.toDataURL('image/png').split(',')[1];
}

async function setLook(name, body) {
  try {
    await api('set-look', { name, ...body });
    closeModal(true);
    toast('Icon updated', 'ok');
  } catch (e) {
    if (e.message !== 'Locked') toast(e.message, 'err');
    return;
  }
  await afterItemChange(name);
  renderList();
}

async function pictureLook(name, file) {
  const data = await iconFromPicture(file);
  // What the browser cannot draw (an .ico it does not know) goes as it is: Zarn reads it itself.
  await setLook(name, { data: data ?? await fileBase64(file) });
}

export function changeIcon(name) {
  const e = store.entryByName.get(name) || {};
  const swatches = TILE_COLORS.map((c) => `<button type="button" class="swatch${(e.color || '').toUpperCase() === c ? ' on' : ''}" data-color="${c}" style="background:${c}" aria-label="Color ${c}" title="Color ${c}"></button>`).join('');
  modal(`<h2>Change icon</h2>
    <div class="look-pick"><div class="look-now">${avatar(name, true, e.type)}</div>
      <div><button type="button" class="btn" id="lkpic">${icon('image')}<span>Choose a picture…</span></button>
        <p class="hint"><span>or paste one with</span> <kbd translate="no">Ctrl+V</kbd><span>. It’s shrunk to a small square and saved encrypted.</span></p></div></div>
    <input type="file" id="lkfile" accept="image/*,.ico" hidden>
    <h3 class="dsec">Or a color</h3><div class="swatches" role="group" aria-label="Or a color">${swatches}</div>
    <div class="m-actions"><button type="button" class="btn ghost grow-start" id="lkclear"${e.pic || e.color ? '' : ' disabled'}>Use the letter again</button>
      <button type="button" class="btn" id="lkclose">Close</button></div>`, (box) => {
    const input = box.querySelector('#lkfile');
    box.querySelector('#lkpic').addEventListener('click', () => input.click());
    input.addEventListener('change', () => { if (input.files[0]) pictureLook(name, input.files[0]); });
    box.addEventListener('paste', (ev) => {
      const f = [...(ev.clipboardData?.files || [])].find((x) => x.type.startsWith('image/'));
      if (f) { ev.preventDefault(); pictureLook(name, f); }
    });
    box.querySelectorAll('[data-color]').forEach((b) => b.addEventListener('click', () => setLook(name, { color: b.dataset.color })));
    box.querySelector('#lkclear').addEventListener('click', () => setLook(name, { on: true }));
    box.querySelector('#lkclose').addEventListener('click', () => closeModal());
  });
}
