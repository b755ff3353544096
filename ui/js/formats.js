// Bitwarden's JSON export and 1Password's .1pux archive into import records, and the small ZIP
// reader the archive needs (the browser inflates raw deflate itself).

import { MAX_FIELDS, MAX_TAGS } from './csv.js';

export function fromBitwarden(doc) {
  if (doc && doc.encrypted === true) {
    throw new Error('This Bitwarden export is encrypted, so Zarn can’t read it. In Bitwarden, export again and choose “.json” instead of “.json (Encrypted)”.');
  }
  if (!doc || !Array.isArray(doc.items)) throw new Error('That JSON file isn’t a Bitwarden export.');
  const folders = new Map((Array.isArray(doc.folders) ? doc.folders : []).map((f) => [f?.id, f?.name]));
  const text = (v) => (v === undefined || v === null ? '' : String(v));
  return doc.items.filter((it) => it && typeof it === 'object').map((it) => {
    const folder = it.folderId ? text(folders.get(it.folderId)) : '';
    const fields = (Array.isArray(it.fields) ? it.fields : [])
      .filter((f) => f && (text(f.name) || text(f.value)))
      .slice(0, MAX_FIELDS)
      .map((f) => ({ label: text(f.name) || 'Field', value: text(f.value), hidden: f.type === 1 }));
    const rec = { name: text(it.name), type: 'note', url: '', username: '', password: '', notes: text(it.notes), extra: {}, fields, tags: folder ? [folder] : [], expires: '', favorite: it.favorite === true };
    if (it.type === 1) {
      const l = it.login || {};
      Object.assign(rec, { type: 'login', username: text(l.username), password: text(l.password), url: text(Array.isArray(l.uris) && l.uris[0]?.uri) });
      rec.extra.totp = text(l.totp);
    } else if (it.type === 3) {
      const c = it.card || {};
      const month = text(c.expMonth).trim(), year = text(c.expYear).trim();
      rec.type = 'card';
      rec.extra = { cardholder: text(c.cardholderName), number: text(c.number), cvv: text(c.code), expiry: month && year ? `${month.padStart(2, '0')}/${year.slice(-2)}` : '' };
    } else if (it.type === 4) {
      const lines = Object.entries(it.identity || {}).filter(([, v]) => text(v) !== '').map(([k, v]) => `${k}: ${text(v)}`);
      rec.notes = [rec.notes, ...lines].filter((s) => s !== '').join('\n');
    } else if (it.type === 5) {
      const k = it.sshKey || {};
      if (text(k.privateKey)) rec.fields.push({ label: 'Private key', value: text(k.privateKey), hidden: true });
      if (text(k.publicKey)) rec.fields.push({ label: 'Public key', value: text(k.publicKey), hidden: false });
      rec.fields = rec.fields.slice(0, MAX_FIELDS);
    }
    return rec;
  });
}

// ---- ZIP: only what reading one member of an archive needs
async function unzipFile(bytes, wanted) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const notZip = () => new Error('That file isn’t a 1Password export (.1pux).');
  let eocd = -1;
  for (let i = b.length - 22; i >= Math.max(0, b.length - 65557); i--) {
    if (dv.getUint32(i, true) === 0x06054b50) { eocd = i; break; }
  }
  if (eocd < 0) throw notZip();
  const count = dv.getUint16(eocd + 10, true);
  let p = dv.getUint32(eocd + 16, true);
  const dec = new TextDecoder();
  for (let n = 0; n < count; n++) {
    if (p + 46 > b.length || dv.getUint32(p, true) !== 0x02014b50) throw notZip();
    const method = dv.getUint16(p + 10, true);
    const size = dv.getUint32(p + 20, true);
    const nameLen = dv.getUint16(p + 28, true), extraLen = dv.getUint16(p + 30, true), commentLen = dv.getUint16(p + 32, true);
    const local = dv.getUint32(p + 42, true);
    const name = dec.decode(b.subarray(p + 46, p + 46 + nameLen));
    p += 46 + nameLen + extraLen + commentLen;
    if (name !== wanted) continue;
    if (local + 30 > b.length || dv.getUint32(local, true) !== 0x04034b50) throw notZip();
    const start = local + 30 + dv.getUint16(local + 26, true) + dv.getUint16(local + 28, true);
    if (start + size > b.length) throw notZip();
    const data = b.subarray(start, start + size);
    if (method === 0) return data.slice();
    if (method !== 8) throw new Error('Zarn can’t open this kind of zip file.');
    const out = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    try {
      return new Uint8Array(await new Response(out).arrayBuffer());
    } catch {
      throw notZip();
    }
  }
  throw notZip();
}

// "202612" (year and month) as "12/26".
function monthYear(v) {
  const s = String(v);
  return /^\d{6}$/.test(s) ? `${s.slice(4, 6)}/${s.slice(2, 4)}` : '';
}

const ONEPW_CARD = { cardholder: 'cardholder', ccnum: 'number', cvv: 'cvv', expiry: 'expiry', pin: 'pin' };

function onePasswordItem(it) {
  const d = it.details || {};
  const o = it.overview || {};
  const cat = String(it.categoryUuid ?? '');
  const rec = { name: String(o.title ?? ''), type: 'login', url: '', username: '', password: '', notes: String(d.notesPlain ?? ''), extra: {}, fields: [], tags: [], expires: '', favorite: Number(it.favIndex) > 0 };
  for (const f of Array.isArray(d.loginFields) ? d.loginFields : []) {
    if (f?.designation === 'username') rec.username = String(f.value ?? '');
    if (f?.designation === 'password') rec.password = String(f.value ?? '');
  }
  if (typeof d.password === 'string' && d.password) rec.password = d.password;
  for (const s of Array.isArray(d.sections) ? d.sections : []) {
    for (const f of Array.isArray(s?.fields) ? s.fields : []) {
      const v = f?.value && typeof f.value === 'object' ? f.value : {};
      const kind = Object.keys(v)[0];
      if (!kind) continue;
      const raw = v[kind];
      if (raw === null || raw === undefined || raw === '') continue;
      const value = kind === 'monthYear' ? monthYear(raw) || String(raw) : typeof raw === 'object' ? JSON.stringify(raw) : String(raw);
      if (kind === 'totp') { rec.extra.totp = value; continue; }
      if (cat === '002' && ONEPW_CARD[f.id]) { rec.extra[ONEPW_CARD[f.id]] = value; continue; }
      if (cat === '109' && f.id === 'network_name') { rec.extra.ssid = value; continue; }
      if (cat === '109' && f.id === 'wireless_password') { rec.password = value; continue; }
      if (rec.fields.length < MAX_FIELDS) rec.fields.push({ label: String(f.title || f.id || 'Field'), value, hidden: kind === 'concealed' });
    }
  }
  rec.type = cat === '001' || cat === '005' ? 'login' : cat === '002' ? 'card' : cat === '109' ? 'wifi' : cat === '003' ? 'note' : rec.password ? 'login' : 'note';
  rec.url = String(o.url || (Array.isArray(o.urls) && o.urls[0]?.url) || '');
  rec.tags = (Array.isArray(o.tags) ? o.tags : []).map(String).slice(0, MAX_TAGS);
  return rec;
}

export async function from1Password(bytes) {
  const data = await unzipFile(bytes, 'export.data');
  let doc;
  try { doc = JSON.parse(new TextDecoder().decode(data)); } catch { throw new Error('That file isn’t a 1Password export (.1pux).'); }
  const out = [];
  for (const a of Array.isArray(doc?.accounts) ? doc.accounts : []) {
    for (const v of Array.isArray(a?.vaults) ? a.vaults : []) {
      for (const it of Array.isArray(v?.items) ? v.items : []) {
        if (!it || typeof it !== 'object' || (it.state && it.state !== 'active')) continue;
        out.push(onePasswordItem(it));
      }
    }
  }
  if (!out.length) throw new Error('No items found in that 1Password export.');
  return out;
}
