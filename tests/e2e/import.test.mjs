// Import and export through the real executable. A fake file chooser stands first on PATH (the
// process boundary). The CSV round trip reads the export back with the page's own CSV reader.
// skip-windows: the export checks go through Zarn.exe's comdlg32 dialog, which nothing can answer under Wine; import itself runs against Zarn.exe in windows_backends.test.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { fakeChooser, startWithChooser } from './lib/chooser.mjs';
import { tempDir } from './lib/zarn.mjs';

const PW = 'import export master';
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

// parseCSV and csvToEntries exactly as the page runs them: its own module, which imports nothing.
const page = await import(pathToFileURL(path.join(root, 'ui/js/csv.js')).href);


async function zarnIn(dir, tools, env = {}) {
  const z = await startWithChooser(dir, tools, env);
  z.names = async () => (await z.ok('entries')).entries.map((e) => e.name).sort();
  return z;
}

// Everything an item holds that an export carries, revealed.
async function fullItem(z, name) {
  const it = await z.ok('item', { name });
  const out = { name: it.name, type: it.type, username: it.username, url: it.url, notes: it.notes, extra: { ...it.extra }, tags: it.tags, expires: it.expires, fields: [] };
  for (const k of it.secrets) {
    const v = (await z.ok('reveal', { name, field: k })).value;
    if (k === 'password') out.password = v; else out.extra[k.slice(2)] = v;
  }
  for (const [i, f] of it.fields.entries()) {
    out.fields.push({ label: f.label, hidden: f.hidden, value: f.hidden ? (await z.ok('reveal', { name, field: `f:${i}` })).value : f.value ?? '' });
  }
  return out;
}

describe('import', () => {
  let z, dir;
  before(async () => {
    dir = tempDir();
    z = await zarnIn(dir, fakeChooser(dir));
    await z.ok('create', { password: PW });
  });
  after(() => z?.stop());

  test('20,001 rows are refused before anything changes; 20,000 are taken in one go', async () => {
    const d = tempDir();
    const big = await zarnIn(d, fakeChooser(d));
    try {
      await big.ok('create', { password: PW });
      const rows = (n) => Array.from({ length: n }, (_, i) => ({ name: `Row ${i}`, password: `p${i}` }));
      const before = fs.readFileSync(big.env.ZARN_VAULT);
      const over = await big.api('import', { entries: rows(20001) });
      assert.deepEqual([over.status, over.json.error], [400, 'That file has too many rows (limit 20,000)']);
      assert.deepEqual(fs.readFileSync(big.env.ZARN_VAULT), before);
      assert.deepEqual(await big.ok('import', { entries: rows(20000) }), { added: 20000, skipped: 0, renamed: 0, empty: 0 });
      assert.equal((await big.ok('entries')).entries.length, 20000);
    } finally { await big.stop(); }
  });

  test('empty, note, unknown-type and nameless rows; a second import of the same rows adds nothing', async () => {
    const rows = [
      { type: 'login', url: 'https://a.example', username: 'only-user' },
      { type: 'note', url: 'https://a.example', username: 'only-user', notes: 'a note' },
      { type: 'rocket', password: 'pw-r', extra: { ssid: 'net', number: '4111' }, name: 'Odd type' },
      { url: 'nameless.example.com', username: 'named-by-user', password: 'pw-1' },
      { url: 'no-scheme.example', password: 'pw-2' },
      { name: '  ', notes: '   ', password: '' },
      { name: 'Bad 2FA', password: 'pw-3', extra: { totp: 'not base32 !!' }, tags: ['#a', 'b'], expires: 'someday' },
    ];
    const first = await z.ok('import', { entries: rows });
    assert.deepEqual(first, { added: 5, skipped: 0, renamed: 0, empty: 2 });
    assert.deepEqual(await z.names(), ['Bad 2FA', 'Imported item', 'Odd type', 'a.example', 'named-by-user'].sort());
    const odd = await z.ok('item', { name: 'Odd type' });
    assert.deepEqual([odd.type, odd.extra, odd.secrets], ['login', {}, ['password']]);
    const note = await z.ok('item', { name: 'a.example' });
    assert.deepEqual([note.type, note.notes, note.username], ['note', 'a note', 'only-user']);
    const bad = await z.ok('item', { name: 'Bad 2FA' });
    assert.deepEqual([bad.hasTotp, bad.tags, bad.expires], [false, ['a', 'b'], '']);
    assert.deepEqual(await z.ok('import', { entries: rows }), { added: 0, skipped: 5, renamed: 0, empty: 2 });
    assert.equal((await z.names()).length, 5);
  });

  test('two rows deriving example.com become example.com and example.com (2); a third walks past both', async () => {
    const rows = [
      { url: 'https://www.example.com/login', username: 'ann', password: 'one' },
      { url: 'http://example.com:8080/', username: 'bob', password: 'two' },
    ];
    assert.deepEqual(await z.ok('import', { entries: rows }), { added: 2, skipped: 0, renamed: 1, empty: 0 });
    assert.ok((await z.names()).includes('example.com (2)'));
    // In other letter case, the same content as the second: a duplicate found one step along.
    const again = await z.ok('import', { entries: [{ name: 'EXAMPLE.COM', username: 'bob', password: 'two' }, { name: 'Example.com', username: 'cy', password: 'three' }] });
    assert.deepEqual(again, { added: 1, skipped: 1, renamed: 1, empty: 0 });
    assert.ok((await z.names()).includes('Example.com (3)'));
  });

  test('a row of the wrong shape is a bad request and nothing is stored', async () => {
    const before = await z.names();
    for (const entries of [[{ name: 'x', password: 5 }], [{ name: 'x', password: 'p', tags: 'a' }], ['text'], { not: 'a list' }]) {
      const r = await z.api('import', { entries });
      assert.deepEqual([r.status, r.json.error], [400, 'bad request'], JSON.stringify(entries));
    }
    assert.deepEqual(await z.names(), before);
  });
});

// One item of each of the nine types, with the awkward text an export has to carry.
const NINE = [
  { name: 'Zürich Bank', type: 'login', username: 'jörg', password: 'pa,ss"word', url: 'https://bank.example.ch', notes: 'line one\nline "two", with comma\n  indented', extra: { totp: 'JBSWY3DPEHPK3PXP' }, tags: ['Geld', 'Büro'], expires: '2030-01-31',
    fields: [{ label: 'PIN <hint>', value: 'a&b', hidden: true }, { label: 'Plain', value: 'visible', hidden: false }] },
  { name: 'cafe note', type: 'note', notes: 'Café ☕ — 東京\r\nsecond line' },
  { name: 'Home Wi-Fi', type: 'wifi', password: ' leading space', extra: { ssid: 'Häusle', security: 'WPA3' } },
  { name: 'Visa', type: 'card', extra: { cardholder: 'A. Person', number: '4111 1111 1111 1111', expiry: '08/29', cvv: '123', pin: '9876' } },
  { name: 'Google codes', type: 'codes', username: 'me@gmail.com', extra: { codes: 'aaaa-1111\nbbbb-2222' } },
  { name: 'Server', type: 'sshkey', username: 'me@host', password: '\\.', extra: { pubkey: 'ssh-ed25519 AAAA me', privkey: '-----BEGIN-----\nabc\n-----END-----' } },
  { name: 'Stripe', type: 'apikey', username: 'key_1', password: 'sk_live', url: 'dashboard.stripe.com' },
  { name: 'Office', type: 'license', username: 'Me', extra: { product: 'Office 2024', licensekey: 'ABCDE-12345', purchased: '2024-05-01' } },
  { name: 'Passport', type: 'identity', extra: { doctype: 'Passport', fullname: 'Ann Example', docnumber: 'X123', country: 'Utopia', issued: '2020-02-02', docexpires: '2030-02-01' } },
];

describe('export', () => {
  let z, tools, dir;
  before(async () => {
    dir = tempDir();
    tools = fakeChooser(dir);
    z = await zarnIn(dir, tools);
    await z.ok('create', { password: PW });
    for (const it of NINE) await z.ok('save', { fields: [], tags: [], extra: {}, ...it });
  });
  after(() => z?.stop());

  test('the CSV has the mark, the 29 columns and quoted notes, and imports as the same nine items', async () => {
    const out = path.join(dir, 'out.csv');
    tools.choose(out);
    const r = await z.ok('export', { password: PW, format: 'csv' });
    assert.deepEqual(r, { path: out, count: 9 });
    const asked = tools.lastCall();
    assert.ok(asked.includes('--title=Export your passwords (NOT encrypted)'), asked.join('|'));
    assert.ok(asked.some((a) => /\/Zarn export \d{4}-\d\d-\d\d\.csv$/.test(a)), asked.join('|'));
    assert.ok(asked.includes('--file-filter=CSV spreadsheet (*.csv) | *.csv'), asked.join('|'));
    assert.equal(fs.statSync(out).mode & 0o777, 0o600);
    const bytes = fs.readFileSync(out);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const text = bytes.toString('utf8').slice(1);
    assert.equal(text.split('\n')[0], 'name,url,username,password,note,type,cardholder,card_number,expiry,cvv,pin,wifi_ssid,wifi_security,backup_codes,custom_fields,tags,totp,reminder,ssh_public_key,ssh_private_key,product,license_key,purchased,document_type,full_name,document_number,country,issued,document_expires');
    assert.ok(text.includes('"line one\nline ""two"", with comma\n  indented"'));
    assert.ok(text.includes('"[{""label"":""PIN \\u003chint\\u003e"",""value"":""a\\u0026b"",""hidden"":true},{""label"":""Plain"",""value"":""visible""}]"'));
    assert.ok(text.includes(',"\\.",') && text.includes(',," leading space",'));
    const rows = JSON.parse(JSON.stringify(page.parseCSV(text)));
    assert.ok(rows.every((row) => row.length === 29));
    assert.deepEqual(rows.slice(1).map((row) => row[0]), ['cafe note', 'Google codes', 'Home Wi-Fi', 'Office', 'Passport', 'Server', 'Stripe', 'Visa', 'Zürich Bank']);

    const second = await zarnIn(tempDir(), tools);
    try {
      await second.ok('create', { password: PW });
      const records = page.csvToEntries(fs.readFileSync(out, 'utf8'));
      assert.deepEqual(await second.ok('import', { entries: JSON.parse(JSON.stringify(records)) }), { added: 9, skipped: 0, renamed: 0, empty: 0 });
      for (const it of NINE) {
        const [a, b] = [await fullItem(z, it.name), await fullItem(second, it.name)];
        assert.deepEqual(b, a, it.name);
      }
    } finally { await second.stop(); }
  });

  test('the encrypted copy opens as a vault with the master password', async () => {
    const out = path.join(dir, 'copy.zarn');
    tools.choose(out);
    assert.deepEqual(await z.ok('export', { password: PW, format: 'movo' }), { path: out, count: 9 });
    assert.ok(tools.lastCall().includes('--title=Export an encrypted copy of your vault'));
    assert.deepEqual(fs.readFileSync(out), fs.readFileSync(z.env.ZARN_VAULT));
    const other = await zarnIn(tempDir(), tools, { ZARN_VAULT: out });
    try {
      await other.ok('unlock', { password: PW });
      assert.deepEqual(await other.names(), await z.names());
    } finally { await other.stop(); }
  });

  test('a wrong password waits with the lock released and answers 401; a cancelled dialog writes nothing; a file that cannot be made', async () => {
    const calls = tools.count();
    const order = [];
    const wrong = z.api('export', { password: 'not it at all', format: 'csv' }).then((r) => { order.push('export'); return r; });
    // Sent while the password is being checked: answered during the wait, before the refusal.
    // The check shows nothing from outside; this moment only lets the export reach the server first.
    await new Promise((r) => setTimeout(r, 50));
    const status = z.api('status').then((r) => { order.push('status'); return r; });
    const [w, s] = await Promise.all([wrong, status]);
    assert.deepEqual([w.status, w.json.error], [401, 'That isn\'t your master password']);
    assert.equal(s.status, 200);
    assert.deepEqual(order, ['status', 'export']);
    assert.equal(tools.count(), calls, 'no dialog for a wrong password');
    tools.choose(null);
    const before = fs.readdirSync(dir);
    assert.deepEqual(await z.ok('export', { password: PW, format: 'csv' }), { cancelled: true });
    assert.deepEqual(fs.readdirSync(dir), before);
    tools.choose(path.join(dir, 'no such folder', 'x'));
    const r = await z.api('export', { password: PW, format: 'csv' });
    assert.equal(r.status, 500, r.text);
    assert.match(r.json.error, /^could not export: /);
  });
});
