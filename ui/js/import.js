// Bringing other managers' exports and share files into the vault, and the export dialog.
// openImport() opens the import dialog; importPanel(el) draws the same controls into any
// container (the settings screen's "Backup & import" tab); exportFlow('csv' | 'movo').

import { $, esc } from './state.js';
import { closeModal, icon, modal, toast } from './ui.js';
import { api, render } from './shell.js';
import { load, updateBanner } from './lock.js';
import { countWorthy, csvToEntries } from './csv.js';
import { from1Password, fromBitwarden } from './formats.js';
import { shareOpen } from './share.js';
import { refreshHealthBadge } from './home.js';

const IMPORT_MAX_BYTES = 15000000;
const SHARE_MAX_BYTES = 2000000;

// What a chosen file holds: { share: text } for a share file, else { records }.
async function readImportFile(file) {
  const name = String(file.name || '');
  if (/\.zarnshare$/i.test(name)) {
    if (file.size > SHARE_MAX_BYTES) throw new Error('That file is too large to be a share file.');
    return { share: await file.text() };
  }
  if (file.size > IMPORT_MAX_BYTES) throw new Error('That file is too large.');
  if (/\.1pux$/i.test(name)) return { records: await from1Password(new Uint8Array(await file.arrayBuffer())) };
  if (/\.json$/i.test(name)) {
    let doc;
    try { doc = JSON.parse(await file.text()); } catch { throw new Error('That JSON file couldn’t be read.'); }
    return { records: fromBitwarden(doc) };
  }
  return { records: csvToEntries(await file.text()) };
}

const plural = (n, one, many) => (n === 1 ? one : many.replace('{n}', String(n)));

function importPanel(root) {
  root.innerHTML = `<input type="file" id="impfile" accept=".csv,.json,.1pux,.zarnshare" hidden aria-label="Choose file…">
    <div class="imp-pick"><button type="button" class="btn primary" id="impchoose">${icon('upload')}<span>Choose file…</span></button></div>
    <form id="impshare" class="imp-share" novalidate hidden></form>
    <div id="impout" class="imp-out" aria-live="polite"></div>`;
  const input = root.querySelector('#impfile');
  const out = root.querySelector('#impout');
  const shareForm = root.querySelector('#impshare');
  const bad = (msg) => { out.innerHTML = '<p class="imp-line bad" role="alert"></p>'; out.firstChild.textContent = msg; };
  root.querySelector('#impchoose').addEventListener('click', () => input.click());
  input.addEventListener('change', async () => {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    out.innerHTML = '';
    shareForm.hidden = true;
    root.querySelector('#impchoose').classList.remove('primary');
    let got;
    try { got = await readImportFile(file); } catch (e) { bad(e.message); return; }
    if (got.share !== undefined) askShareCode(shareForm, file.name, got.share, (rec) => offerImport(out, [rec], file.name, true));
    else offerImport(out, got.records, file.name, false);
  });
  return root;
}

function askShareCode(form, fileName, text, opened) {
  form.hidden = false;
  form.innerHTML = `<p class="imp-line">${esc(`“${fileName}” is a Zarn share file. Type the code the sender gave you.`)}</p>
    <input id="impcode" class="mono" translate="no" placeholder="ABCD-EFGH-JKLM-NPQR-STUV" aria-label="Share code" autocomplete="off" spellcheck="false">
    <div id="impcodeerr" class="err" role="alert"></div>
    <div class="imp-acts"><button type="button" class="btn" id="impcodecancel">Cancel</button><button type="submit" class="btn primary" id="impopen">Open</button></div>`;
  const code = form.querySelector('#impcode');
  const err = form.querySelector('#impcodeerr');
  const btn = form.querySelector('#impopen');
  code.focus();
  form.querySelector('#impcodecancel').addEventListener('click', () => { form.hidden = true; form.innerHTML = ''; text = ''; });
  form.onsubmit = async (e) => {
    e.preventDefault();
    err.textContent = '';
    btn.disabled = true;
    btn.textContent = 'Opening…';
    let rec;
    try { rec = await shareOpen(text, code.value); } catch (x) {
      err.textContent = x.message;
      btn.disabled = false;
      btn.textContent = 'Open';
      code.setAttribute('aria-invalid', 'true');
      return;
    }
    form.hidden = true;
    form.innerHTML = '';
    text = '';
    opened(rec);
  };
}

function offerImport(out, records, fileName, share) {
  const n = countWorthy(records);
  out.innerHTML = `<p class="imp-line"></p>
    <div class="imp-acts"><button type="button" class="btn small" id="impcancel">Cancel</button><button type="button" class="btn small primary" id="impgo"></button></div>`;
  out.querySelector('.imp-line').textContent = n === 1 ? `Found 1 item in “${fileName}”.` : `Found ${n} items in “${fileName}”.`;
  const go = out.querySelector('#impgo');
  go.textContent = plural(n, 'Import 1 item', 'Import {n} items');
  out.querySelector('#impcancel').addEventListener('click', () => { records = null; out.innerHTML = ''; });
  go.addEventListener('click', async () => {
    go.disabled = true;
    go.textContent = 'Importing…';
    let r;
    try { r = await api('import', { entries: records }); } catch (e) {
      if (e.message === 'Locked') return;
      out.innerHTML = '<p class="imp-line bad" role="alert"></p>';
      out.firstChild.textContent = e.message;
      return;
    }
    records = null;
    const parts = [plural(r.added, 'Imported 1 item.', 'Imported {n} items.')];
    if (r.skipped) parts.push(`Skipped ${r.skipped} you already had.`);
    if (r.renamed) parts.push(`${r.renamed} got a number added because the name was taken.`);
    if (r.empty) parts.push(plural(r.empty, '1 row had no password.', '{n} rows had no password.'));
    out.innerHTML = `<p class="imp-line ok">${parts.map((p) => `<span>${esc(p)}</span>`).join(' ')}</p>
      <p class="imp-line warn">${share ? 'You can delete the share file now.' : esc(`Now delete “${fileName}”. It isn’t encrypted, so anyone who finds it can read your passwords.`)}</p>`;
    try { await load(); render(); } catch { /* the next ping redraws */ }
    updateBanner();
    refreshHealthBadge();
  });
  go.focus();
}

export function openImport() {
  modal(`<h2>Import passwords</h2>
    <p class="muted">From Chrome, Edge, Firefox or LastPass (.csv), Bitwarden (.json or .csv), 1Password (.1pux), or a shared .zarnshare file.</p>
    <div id="imppanel"></div>
    <div class="m-actions"><button type="button" class="btn" data-close>Close</button></div>`,
  (box) => importPanel(box.querySelector('#imppanel')), { nofocus: true });
  $('#impchoose').focus();
}

// ---- export
export function exportFlow(format) {
  const csv = format === 'csv';
  modal(`<h2>${csv ? 'Export a spreadsheet' : 'Export an encrypted copy'}</h2>
    ${csv ? '<p class="exp-warn"><b>This file is NOT encrypted.</b> <span>Anyone who opens it can read every password. Keep it only as long as you need it, then delete it.</span></p>'
      : '<p>Saves your vault, still encrypted with your master password. You can restore it in Zarn on any PC.</p>'}
    <form id="expform" novalidate>
      <label class="fl" for="exppw">Master password</label>
      <div class="pw"><input id="exppw" type="password" autocomplete="current-password"><button type="button" class="eye" data-eye="exppw" aria-label="Show password" title="Show password"></button></div>
      <div id="experr" class="err" role="alert"></div>
      <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="submit" class="btn primary" id="expgo">Choose where to save…</button></div>
    </form>`, (box) => {
    const form = box.querySelector('#expform');
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      const btn = box.querySelector('#expgo');
      const err = box.querySelector('#experr');
      const pw = box.querySelector('#exppw');
      err.textContent = '';
      btn.disabled = true;
      let r;
      try { r = await api('export', { password: pw.value, format: csv ? 'csv' : 'movo' }); } catch (x) {
        btn.disabled = false;
        if (x.message === 'Locked') return;
        err.textContent = x.message;
        pw.setAttribute('aria-invalid', 'true');
        pw.focus();
        pw.select();
        return;
      }
      btn.disabled = false;
      if (r.cancelled) return;
      pw.value = '';
      closeModal(true);
      toast(plural(r.count, 'Exported 1 item', 'Exported {n} items'), 'ok');
    });
  });
}
