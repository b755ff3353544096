// Items through the real executable: list and detail without secrets, reveal and copy, history and
// versions, names without regard to case, the trash, one-time codes and a save that cannot be written.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startZarn } from './lib/zarn.mjs';

const SECRET = 'JBSWY3DPEHPK3PXP';

// RFC 6238 with SHA-1, 6 digits, 30 seconds, from a Base32 secret.
function totpAt(secret, unixSeconds) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const ch of secret) bits += alphabet.indexOf(ch).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(unixSeconds / 30)));
  const mac = crypto.createHmac('sha1', key).update(counter).digest();
  const off = mac[mac.length - 1] & 15;
  return String((mac.readUInt32BE(off) & 0x7fffffff) % 1e6).padStart(6, '0');
}

describe('items', () => {
  let z;
  const vaultFile = () => z.vault;

  async function ok(name, body) {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  }
  const login = (extra = {}) => ({
    name: 'Mail', username: 'me@example.com', password: 'pw-1', url: 'https://mail.example',
    notes: 'first notes', extra: { totp: SECRET }, fields: [{ label: 'PIN', value: '2468', hidden: true }],
    ...extra,
  });
  const row = async (name) => (await ok('entries')).entries.find((e) => e.name === name);

  before(async () => {
    z = await startZarn({ clipboard: true });
    await z.signIn();
    const locked = await z.api('entries');
    assert.equal(locked.status, 423);
    assert.deepEqual(locked.json, { error: 'Vault is locked' });
    await ok('create', { password: 'correct horse battery' });
    assert.deepEqual(await ok('entries'), { entries: [], trashCount: 0, reminders: 0 });
    assert.deepEqual(await ok('save', login()), { name: 'Mail' });
  });
  after(() => z?.stop());

  test('the list shows the summary and the detail withholds every secret', async () => {
    const r = await row('Mail');
    assert.equal(r.type, 'login');
    assert.equal(r.sub, 'me@example.com');
    assert.equal(r.totp, true);
    assert.equal(r.lastUsed, '');

    const item = await z.api('item', { name: 'Mail' });
    assert.equal(item.status, 200);
    for (const secret of ['pw-1', SECRET, '2468']) assert.ok(!item.text.includes(secret), secret);
    assert.deepEqual(item.json.secrets, ['password', 'x:totp']);
    assert.deepEqual(item.json.fields, [{ label: 'PIN', hidden: true, hasValue: true }]);
    assert.deepEqual(item.json.extra, {});
    assert.equal(item.json.notes, 'first notes');
    assert.equal(item.json.hasTotp, true);
    assert.deepEqual(Object.keys(item.json), ['name', 'type', 'username', 'url', 'notes', 'extra', 'secrets',
      'fields', 'favorite', 'created', 'updated', 'pwChanged', 'historyCount', 'versionCount', 'sub', 'codeCount',
      'tags', 'expires', 'files', 'hasTotp']);

    assert.equal((await z.api('item', { name: 'mail' })).status, 404);
  });

  test('reveal gives each secret on request', async () => {
    const reveal = async (field) => (await ok('reveal', { name: 'Mail', field })).value;
    assert.equal(await reveal('password'), 'pw-1');
    assert.equal(await reveal(''), 'pw-1');
    assert.equal(await reveal('x:totp'), SECRET);
    assert.equal(await reveal('f:0'), '2468');
    assert.match(await reveal('totp'), /^\d{6}$/);
    const bad = await z.api('reveal', { name: 'Mail', field: 'x:colour' });
    assert.deepEqual([bad.status, bad.json], [400, { error: 'Unknown field' }]);
  });

  test('copying the user name leaves lastUsed alone, copying the password sets it', async () => {
    assert.deepEqual(await ok('copy', { name: 'Mail', field: 'username' }), { clearsIn: 20, secret: false });
    assert.equal(await z.clipboard.read(), 'me@example.com');
    assert.equal((await row('Mail')).lastUsed, '');

    assert.deepEqual(await ok('copy', { name: 'Mail', field: 'password' }), { clearsIn: 20, secret: true });
    assert.equal(await z.clipboard.read(), 'pw-1');
    assert.match((await row('Mail')).lastUsed, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  test('one-time codes for an item and for all items', async () => {
    const before = Math.floor(Date.now() / 1000);
    const one = await ok('totp', { name: 'Mail' });
    const all = await ok('totp-all');
    const after = Math.floor(Date.now() / 1000);
    const expected = new Set([totpAt(SECRET, before), totpAt(SECRET, after)]);
    assert.ok(expected.has(one.code), one.code);
    assert.equal(one.period, 30);
    assert.ok(one.remaining >= 1 && one.remaining <= 30);
    assert.equal(all.codes.length, 1);
    assert.equal(all.codes[0].name, 'Mail');
    assert.equal(all.codes[0].sub, 'me@example.com');
    assert.ok(expected.has(all.codes[0].code));

    await ok('save', { name: 'Wifi', type: 'wifi', password: 'x' });
    const none = await z.api('totp', { name: 'Wifi' });
    assert.deepEqual([none.status, none.json], [404, { error: 'No 2FA secret saved for this item' }]);
  });

  test('password history and versions', async () => {
    await ok('save', login({ originalName: 'Mail', password: 'pw-2', notes: 'second notes' }));
    await ok('save', login({ originalName: 'Mail', password: 'pw-3', notes: 'second notes', extra: { totp: 'GEZDGNBVGY3TQOJQ' } }));
    await ok('save', login({ originalName: 'Mail', password: 'pw-4', notes: 'second notes', extra: { totp: 'GEZDGNBVGY3TQOJQ' } }));
    const { history } = await ok('history', { name: 'Mail' });
    assert.deepEqual(history.map((h) => h.password), ['pw-3', 'pw-2', 'pw-1']);

    // Only the notes change made a version; the secret changes did not, and show nowhere.
    const v = await z.api('versions', { name: 'Mail' });
    assert.deepEqual(v.json.versions.map((x) => x.changes), [[{ key: 'notes', before: 'first notes' }]]);
    for (const secret of ['pw-', SECRET, 'GEZDGNBV']) assert.ok(!v.text.includes(secret), secret);

    assert.deepEqual(await ok('restore-version', { name: 'Mail', index: 0 }), { name: 'Mail' });
    const item = await ok('item', { name: 'Mail' });
    assert.equal(item.notes, 'first notes');
    assert.equal((await ok('reveal', { name: 'Mail', field: 'password' })).value, 'pw-4');
    assert.equal((await ok('reveal', { name: 'Mail', field: 'x:totp' })).value, 'GEZDGNBVGY3TQOJQ');

    assert.deepEqual((await ok('restore-password', { name: 'Mail', index: 2 })).history.map((h) => h.password),
      ['pw-4', 'pw-3', 'pw-2']);
    assert.equal((await ok('reveal', { name: 'Mail', field: 'password' })).value, 'pw-1');
  });

  test('a card version hides the old number and shows the old holder', async () => {
    await ok('save', { name: 'Visa', type: 'card', extra: { number: '4111 1111 1111 1234', cardholder: 'Ann' } });
    await ok('save', { name: 'Visa', originalName: 'Visa', type: 'card', extra: { number: '5500 0000 0000 0004', cardholder: 'Bob' } });
    const v = await z.api('versions', { name: 'Visa' });
    assert.deepEqual(v.json.versions[0].changes, [
      { key: 'x:cardholder', before: 'Ann' }, { key: 'x:number', before: '', secret: true }]);
    assert.ok(!v.text.includes('4111'));
    assert.equal((await row('Visa')).sub, '\u2022\u2022\u2022\u2022 0004');
  });

  test('names are unique without regard to case; the trash restores under the name', async () => {
    await ok('save', { name: 'Bank', type: 'note', notes: 'n' });
    assert.deepEqual(await ok('save', { name: 'bank', originalName: 'Bank', type: 'note', notes: 'n' }), { name: 'bank' });
    const clash = await z.api('save', { name: 'BANK', type: 'note' });
    assert.deepEqual([clash.status, clash.json], [400, { error: '\u201cbank\u201d already exists' }]);

    const { id } = await ok('delete', { name: 'bank' });
    assert.match(id, /^[0-9a-f]{12}$/);
    assert.equal(await row('bank'), undefined);
    const { trash } = await ok('trash-list');
    assert.deepEqual(trash.map((t) => [t.id, t.name, t.type, t.sub, t.daysLeft]), [[id, 'bank', 'note', 'Secure note', 30]]);
    assert.equal((await ok('entries')).trashCount, 1);
    assert.deepEqual(await ok('trash-restore', { id }), { name: 'bank' });
    assert.equal((await row('bank')).sub, 'Secure note');
    assert.deepEqual((await ok('trash-list')).trash, []);
    assert.equal((await z.api('delete', { name: 'nobody' })).status, 404);
  });

  test('a bad custom field list is a bad request', async () => {
    for (const fields of [[{ label: 5 }], [{ label: 'a', hidden: 'yes' }], ['text']]) {
      const r = await z.api('save', { name: 'Odd', type: 'note', fields });
      assert.equal(r.status, 400, JSON.stringify(fields));
      assert.deepEqual(r.json, { error: 'bad request' });
    }
  });

  test('a save that cannot be written changes neither the file nor what the next request sees', async () => {
    const folder = path.dirname(vaultFile());
    const bytes = fs.readFileSync(vaultFile());
    const listed = await ok('entries');
    // The vault's folder replaced by a plain file: no temporary file can be made there, even as root.
    fs.renameSync(folder, `${folder}.away`);
    fs.writeFileSync(folder, 'not a folder');
    try {
      const attempts = [
        ['save', login({ originalName: 'Mail', password: 'pw-9', notes: 'lost' })],
        ['save', { name: 'New one', type: 'note' }],
        ['favorite', { name: 'Mail', on: true }],
        ['delete', { name: 'Visa' }],
        ['restore-password', { name: 'Mail', index: 0 }],
        ['restore-version', { name: 'Visa', index: 0 }],
        ['copy', { name: 'Mail', field: 'password' }],
      ];
      for (const [name, body] of attempts) {
        const r = await z.api(name, body);
        if (name === 'copy') {
          assert.equal(r.status, 200);  // the copy happened; only the time stamp is lost
          continue;
        }
        assert.equal(r.status, 500, name);
        if (name !== 'favorite') assert.match(r.json.error, /^could not save: /, name);
      }
      assert.deepEqual(await ok('entries'), listed);
      assert.equal((await ok('reveal', { name: 'Mail', field: 'password' })).value, 'pw-1');
      assert.equal((await ok('item', { name: 'Mail' })).notes, 'first notes');
      assert.equal((await ok('history', { name: 'Mail' })).history.length, 3);
      assert.equal((await ok('versions', { name: 'Visa' })).versions.length, 1);
    } finally {
      fs.rmSync(folder);
      fs.renameSync(`${folder}.away`, folder);
    }
    assert.deepEqual(fs.readFileSync(vaultFile()), bytes);
    await ok('favorite', { name: 'Mail', on: true });
    assert.equal((await row('Mail')).favorite, true);
  });

  test('what was saved is there again after locking and unlocking', async () => {
    const listed = await ok('entries');
    const history = await ok('history', { name: 'Mail' });
    await ok('lock');
    assert.equal((await z.api('item', { name: 'Mail' })).status, 423);
    await ok('unlock', { password: 'correct horse battery' });
    assert.deepEqual(await ok('entries'), listed);
    assert.deepEqual(await ok('history', { name: 'Mail' }), history);
  });
});
