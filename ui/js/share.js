// Sharing one item as an encrypted ".zarnshare" file that opens with a one-time code: PBKDF2 and
// AES-GCM in the browser's Web Crypto, the dialogs that make one, and opening one for import.

import { $, esc } from './state.js';
import { icon, modal, toast } from './ui.js';
import { api, clipBar, clipSeconds } from './shell.js';
import { MAX_FIELDS } from './csv.js';

const SHARE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const SHARE_ITER = 300000;
const SHARE_AAD = 'zarn-share-v1';

function shareCode() {
  const bytes = crypto.getRandomValues(new Uint8Array(20));
  const chars = Array.from(bytes, (b) => SHARE_ALPHABET[b & 31]).join('');
  bytes.fill(0);
  return chars.match(/.{4}/g).join('-');
}

const normShareCode = (typed) => String(typed).toUpperCase().replace(/[^A-Z0-9]/g, '');

const toB64 = (bytes) => btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''));
function fromB64(text) {
  const bin = atob(String(text));
  return Uint8Array.from(bin, (c) => c.charCodeAt(0));
}

async function shareKey(code, salt) {
  const enc = new TextEncoder();
  const base = await crypto.subtle.importKey('raw', enc.encode(normShareCode(code)), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: SHARE_ITER }, base,
    { name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
}

// The share file's text for an item: the name, its entry and when it was shared.
async function shareSeal(name, entry, code) {
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const key = await shareKey(code, salt);
  const plain = new TextEncoder().encode(JSON.stringify({ name, entry, sharedAt: new Date().toISOString() }));
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(SHARE_AAD) }, key, plain));
  plain.fill(0);
  return JSON.stringify({ zarn: 'share', v: 1, iter: SHARE_ITER, salt: toB64(salt), iv: toB64(iv), data: toB64(sealed) });
}

// The one import record a share file holds.
export async function shareOpen(text, typed) {
  let doc;
  try { doc = JSON.parse(text); } catch { throw new Error('That isn’t a Zarn share file.'); }
  if (!doc || doc.zarn !== 'share' || doc.v !== 1 || !doc.salt || !doc.iv || !doc.data) {
    throw new Error('That isn’t a Zarn share file, or it’s from a newer Zarn.');
  }
  const code = normShareCode(typed);
  if (code.length !== 20) throw new Error('The code is 20 letters and numbers, like ABCD-EFGH-JKLM-NPQR-STUV.');
  let plain;
  try {
    // Always the iterations we seal with, whatever the file claims.
    const key = await shareKey(code, fromB64(doc.salt));
    plain = new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromB64(doc.iv), additionalData: new TextEncoder().encode(SHARE_AAD) }, key, fromB64(doc.data)));
  } catch {
    throw new Error('That code doesn’t open this file. Check it with the person who sent it.');
  }
  let inner;
  try { inner = JSON.parse(new TextDecoder().decode(plain)); } catch { inner = null; }
  plain.fill(0);
  const e = inner?.entry;
  if (!e || typeof e !== 'object' || Array.isArray(e)) throw new Error('That share file is damaged.');
  const text2 = (v) => (v === undefined || v === null ? '' : String(v));
  const fields = (Array.isArray(e.fields) ? e.fields : []).filter((f) => f && typeof f === 'object').slice(0, MAX_FIELDS)
    .map((f) => ({ label: text2(f.label), value: text2(f.value), hidden: f.hidden === true }));
  const extra = {};
  for (const [k, v] of Object.entries(e.extra && typeof e.extra === 'object' ? e.extra : {})) extra[k] = text2(v);
  return { name: text2(inner.name) || 'Shared item', type: text2(e.type) || 'login', username: text2(e.username), password: text2(e.password),
    url: text2(e.url), notes: text2(e.notes), fields, tags: [], extra, expires: '', favorite: false };
}

// A file name from an item's name, without the characters Windows refuses.
function shareFileName(name) {
  return (String(name).replace(/[\\/:*?"<>|]+/g, ' ').trim() || 'Shared item') + '.zarnshare';
}

// ---- the dialogs
export async function shareItem(name) {
  let item;
  try { item = await api('item', { name }); } catch (e) { if (e.message !== 'Locked') toast(e.message, 'err'); return; }
  const hasNotes = !!String(item.notes || '').trim();
  modal(`<h2>${esc(`Share “${item.name}” safely`)}</h2>
    <p>Zarn makes an encrypted file with this item and a one-time code to open it. Send the file one way (email, chat) and the code another way (a text or a phone call), so nobody who sees just one can read it.</p>
    <label class="check"><input type="checkbox" id="shnotes"${hasNotes ? ' checked' : ' disabled'}><span>Include notes</span></label>
    ${item.hasTotp ? '<label class="check"><input type="checkbox" id="shtotp"><span>Include the 2FA setup key (they’ll get the same 6-digit codes as you)</span></label>' : ''}
    ${item.files?.length ? '<p class="hint">Files aren’t included.</p>' : ''}
    <div id="sherr" class="err" role="alert"></div>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="button" class="btn primary" id="shmake">Make share file…</button></div>`,
  (box) => box.querySelector('#shmake').addEventListener('click', () => makeShare(box, item)));
}

async function makeShare(box, item) {
  const btn = box.querySelector('#shmake');
  const err = box.querySelector('#sherr');
  err.textContent = '';
  btn.disabled = true;
  let text;
  const code = shareCode();
  try {
    const reveal = async (field) => (await api('reveal', { name: item.name, field })).value ?? '';
    const extra = { ...(item.extra || {}) };
    for (const k of item.secrets || []) if (k.startsWith('x:')) extra[k.slice(2)] = await reveal(k);
    if (!box.querySelector('#shtotp')?.checked) delete extra.totp;
    const fields = [];
    for (const [i, f] of (item.fields || []).entries()) {
      fields.push({ label: f.label, value: f.hidden && f.hasValue ? await reveal('f:' + i) : f.value ?? '', hidden: !!f.hidden });
    }
    const entry = {
      type: item.type, username: item.username || '', password: (item.secrets || []).includes('password') ? await reveal('password') : '',
      url: item.url || '', notes: box.querySelector('#shnotes').checked ? item.notes || '' : '', fields, extra,
    };
    text = await shareSeal(item.name, entry, code);
    const r = await api('save-text', { text, op: 'share', fileName: shareFileName(item.name) });
    if (r.cancelled) { btn.disabled = false; return; }
  } catch (e) {
    if (e.message === 'Locked') return;
    btn.disabled = false;
    err.textContent = e.message;
    return;
  }
  showShareCode(code);
}

export function showShareCode(code) {
  modal(`<h2>Share file made</h2>
    <p>Send the file, then send this code a <b>different</b> way, such as a text or a phone call. Zarn doesn’t keep the code, so this is the only time you’ll see it.</p>
    <p class="sharecode mono" id="shcode" translate="no">${esc(code)}</p>
    <div class="sh-copy"><button type="button" class="btn" id="shcopy">${icon('copy')}<span>Copy code</span></button></div>
    <p class="hint">They open it in Zarn: Settings → Backup &amp; import → Import → choose the .zarnshare file, then type the code.</p>
    <div class="m-actions"><button type="button" class="btn primary" data-close>Done</button></div>`,
  (box) => box.querySelector('#shcopy').addEventListener('click', async () => {
    try { await navigator.clipboard.writeText(code); } catch { toast('Couldn’t copy', 'err'); return; }
    clipBar('Share code');
    toast('Share code copied', 'ok');
    setTimeout(() => navigator.clipboard.writeText('').catch(() => {}), clipSeconds() * 1000);
  }), { nofocus: true });
  $('#shcopy').focus();
}
