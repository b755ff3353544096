// Reading other password managers' CSV exports, and our own, into import records. Pure functions:
// no page state, so they can be run on their own.
const CSV_EXTRAS = {
  pubkey: 'ssh_public_key', privkey: 'ssh_private_key', product: 'product', licensekey: 'license_key',
  purchased: 'purchased', doctype: 'document_type', fullname: 'full_name', docnumber: 'document_number',
  country: 'country', issued: 'issued', docexpires: 'document_expires',
};
const ITEM_TYPES = ['login', 'note', 'wifi', 'card', 'codes', 'sshkey', 'apikey', 'license', 'identity'];
export const MAX_FIELDS = 50;
export const MAX_TAGS = 20;

// Records of fields: quoted fields may hold commas, line breaks and doubled quotes; a record ends
// at LF, CR or CRLF; records whose fields are all blank are dropped.
export function parseCSV(text) {
  const s = String(text).replace(/^\uFEFF/, '');
  const records = [];
  let rec = [];
  let field = '';
  let quoted = false;
  const endField = () => { rec.push(field); field = ''; };
  const endRecord = () => {
    endField();
    if (rec.some((f) => f.trim() !== '')) records.push(rec);
    rec = [];
  };
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (quoted) {
      if (c === '"') {
        if (s[i + 1] === '"') { field += '"'; i++; } else quoted = false;
      } else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') endField();
    else if (c === '\n' || c === '\r') {
      if (c === '\r' && s[i + 1] === '\n') i++;
      endRecord();
    } else field += c;
  }
  if (field !== '' || rec.length) endRecord();
  return records;
}

// Column names other exports use for each of our fields, first match wins.
const CSV_COLUMNS = {
  name: ['name', 'title', 'account'],
  url: ['url', 'login_uri', 'website', 'uri', 'hostname', 'web site'],
  username: ['username', 'login_username', 'user name', 'login', 'email', 'user'],
  password: ['password', 'login_password'],
  notes: ['note', 'notes', 'extra', 'comments'],
  type: ['type'], cardholder: ['cardholder'], number: ['card_number'], expiry: ['expiry'], cvv: ['cvv'], pin: ['pin'],
  ssid: ['wifi_ssid'], security: ['wifi_security'], codes: ['backup_codes'], custom: ['custom_fields'],
  tags: ['tags', 'grouping', 'folder'], totp: ['totp', 'otpauth', 'login_totp'], reminder: ['reminder'],
  fav: ['fav', 'favorite'], bwfields: ['fields'],
  ...Object.fromEntries(Object.entries(CSV_EXTRAS).map(([k, col]) => [k, [col]])),
};

// Custom fields from our own JSON list, or none when the cell is not one.
function fieldsFromJSON(cell) {
  let list;
  try { list = JSON.parse(cell); } catch { return null; }
  if (!Array.isArray(list) || !list.every((f) => f && typeof f === 'object' && !Array.isArray(f))) return null;
  return list.slice(0, MAX_FIELDS).map((f) => ({ label: String(f.label ?? ''), value: String(f.value ?? ''), hidden: f.hidden === true }));
}

// Bitwarden's CSV "fields" column: one "label: value" per line.
function fieldsFromLines(cell) {
  const out = [];
  for (const line of String(cell).split(/\r\n|\r|\n/)) {
    const at = line.indexOf(': ');
    if (at <= 0) continue;
    out.push({ label: line.slice(0, at), value: line.slice(at + 2), hidden: false });
    if (out.length >= MAX_FIELDS) break;
  }
  return out;
}

function splitTags(cell) {
  return String(cell).split(/[,/\\]/).map((t) => t.trim()).filter(Boolean).slice(0, MAX_TAGS);
}

export function csvToEntries(text) {
  const rows = parseCSV(text);
  if (rows.length < 2) throw new Error('That file has no logins in it.');
  const header = rows[0].map((h) => h.trim().toLowerCase());
  const col = {};
  for (const [key, names] of Object.entries(CSV_COLUMNS)) {
    for (const n of names) {
      const i = header.indexOf(n);
      if (i >= 0) { col[key] = i; break; }
    }
  }
  if (col.password === undefined && col.type === undefined) {
    throw new Error('Couldn’t find a “password” column. Export a CSV from your browser or password manager and try again.');
  }
  return rows.slice(1).map((r) => {
    const get = (k) => (col[k] === undefined ? '' : r[col[k]] ?? '');
    let type = get('type').trim().toLowerCase() || 'login';
    let url = get('url');
    if (url.trim() === 'http://sn') { type = 'note'; url = ''; }
    if (!ITEM_TYPES.includes(type)) type = 'login';
    const custom = get('custom').trim();
    const extra = {};
    for (const k of ['cardholder', 'number', 'expiry', 'cvv', 'pin', 'ssid', 'security', 'codes', 'totp', ...Object.keys(CSV_EXTRAS)]) extra[k] = get(k);
    return {
      name: get('name'), type, url, username: get('username'), password: get('password'), notes: get('notes'),
      extra,
      fields: (custom && fieldsFromJSON(custom)) || fieldsFromLines(get('bwfields')),
      tags: splitTags(get('tags')),
      expires: get('reminder'),
      favorite: /^(1|true|yes)$/i.test(get('fav').trim()),
    };
  });
}

// Records that carry something worth keeping: a password, an extra value or notes.
export function countWorthy(records) {
  return records.filter((r) => r.password || Object.values(r.extra || {}).some((v) => String(v ?? '') !== '') || String(r.notes || '').trim()).length;
}
