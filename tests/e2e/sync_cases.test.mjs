// What a sync app does to a shared vault file, case by case, between two PCs: each PC is a real
// Zarn process with a folder and a vault file of its own, and the sync app is this test, copying
// and renaming files between the two folders as Syncthing, Dropbox or OneDrive would. A file that
// no Zarn would write (a refused name, a payload that opens but is not JSON) is made with node's
// crypto under the vault's own DEK.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { readVault, writeVault } from './lib/vault_file.mjs';
import { onWindows, startZarn, tempDir, waitFor } from './lib/zarn.mjs';

const PW = 'sync cases master';
const NEWER = 'This vault was saved by a newer Zarn on another PC. Update Zarn to keep editing.';
const KEYS_REJECTED = 'A copy of your vault from another PC had damaged key data';
const KEYS_TAKEN = 'Your master password or recovery kit was changed on another PC.';
const OTHER_VAULT = 'replaced by a different vault';
// Zarn.exe starts and answers through Wine's one wineserver, shared with the run's other suites.
const WAIT = { timeout: onWindows ? 60000 : 20000, interval: 100 };

const read = (f) => fs.readFileSync(f);
const login = (name, username, password) => ({ name, type: 'login', username, password });
const edit = (name, username, password) => ({ ...login(name, username, password), originalName: name });

async function ok(z, name, body = {}) {
  const r = await z.api(name, body);
  assert.equal(r.status, 200, `${z.pc} ${name}: ${r.status} ${r.text}`);
  return r.json;
}
const names = async (z) => (await ok(z, 'entries')).entries.map((e) => e.name).sort();
const trashNames = async (z) => (await ok(z, 'trash-list')).trash.map((t) => t.name).sort();
const password = async (z, name) => (await ok(z, 'reveal', { name, field: 'password' })).value;
const username = async (z, name) => (await ok(z, 'item', { name })).username;
const folder = (z) => path.dirname(z.vault);
const backups = (z) => {
  const dir = path.join(folder(z), 'backups');
  return fs.existsSync(dir) ? fs.readdirSync(dir) : [];
};

// How a sync app puts a file in place: written beside under a hidden name, then renamed over.
let delivered = 0;
function deliver(bytes, to) {
  fs.mkdirSync(path.dirname(to), { recursive: true });
  const tmp = path.join(path.dirname(to), `.syncthing.${path.basename(to)}.${process.pid}-${++delivered}.tmp`);
  fs.writeFileSync(tmp, bytes);
  // On a kernel with coarse file times, a file of the same size put right after Zarn's own write
  // could look unchanged; a sync app's write lands later than that.
  const was = fs.existsSync(to) && fs.statSync(to);
  const now = fs.statSync(tmp);
  if (was && was.size === now.size && was.mtimeMs >= now.mtimeMs) fs.utimesSync(tmp, now.atime, new Date(was.mtimeMs + 1000));
  fs.renameSync(tmp, to);
}

// One PC: a Zarn of its own, its vault in a sync folder of its own.
async function pc(t, name, { vault } = {}) {
  const dir = tempDir(`zarn-pc-${name}-`);
  const z = await startZarn({ dir, env: { ZARN_VAULT: vault ?? path.join(dir, 'sync', 'vault.json') } });
  t.after(() => z.stop());
  z.pc = name;
  await z.signIn();
  return z;
}

// Two PCs with one vault: made on A with `items`, copied to B and unlocked there.
async function twoPCs(t, items = []) {
  const [a, b] = await Promise.all([pc(t, 'A'), pc(t, 'B')]);
  await ok(a, 'create', { password: PW });
  for (const item of items) await ok(a, 'save', item);
  deliver(read(a.vault), b.vault);
  await ok(b, 'unlock', { password: PW });
  return [a, b];
}

// Pings as the page does until `done` holds; the notices and the "synced" counts of every ping.
async function pingUntil(z, done, what) {
  const seen = { notices: [], synced: 0, notice: '' };
  await waitFor(async () => {
    const r = await ok(z, 'ping');
    assert.equal(r.unlocked, true, `${z.pc} stays unlocked`);
    seen.synced += r.synced;
    if (r.notice) seen.notices.push(r.notice);
    return done();
  }, { ...WAIT, what: `${z.pc}: ${what}` });
  seen.notice = seen.notices.join(' ');
  return seen;
}

// The changes a notice reports: "2 added, 1 changed, 1 moved to trash" is 4.
function reported(notice) {
  let n = 0;
  for (const m of notice.matchAll(/(\d+) (added|changed|moved to trash|restored from trash|removed from trash)/g)) n += Number(m[1]);
  return n;
}

describe('sync cases', { concurrency: onWindows ? 2 : 4 }, () => {
  test('a half-written vault file: the save goes beside it, and both PCs end with both items', async (t) => {
    const [a, b] = await twoPCs(t, [login('Base', 'me', 'base-pw')]);
    await ok(b, 'save', login('From B', 'b-user', 'pw-b'));
    const full = read(b.vault);
    const half = full.subarray(0, full.length >> 1);
    fs.writeFileSync(a.vault, half);  // the sync app is half-way through writing it

    const saved = await a.api('save', login('From A', 'a-user', 'pw-a'));
    assert.equal(saved.status, 200, saved.text);
    const unsaved = () => fs.readdirSync(folder(a)).filter((n) => n.startsWith('vault.zarn-unsaved-'));
    assert.equal(unsaved().length, 1, `the save beside the vault: ${fs.readdirSync(folder(a))}`);
    assert.match(unsaved()[0], /^vault\.zarn-unsaved-[0-9a-f]{16}\.json$/);
    assert.deepEqual(read(a.vault), half, 'the file the sync app is writing is left to it');

    deliver(full, a.vault);
    await pingUntil(a, async () => unsaved().length === 0 && (await names(a)).includes('From B'), 'B\'s login merged, the save beside gone');
    deliver(read(a.vault), b.vault);
    await pingUntil(b, async () => (await names(b)).includes('From A'), 'A\'s item from A\'s vault file');
    for (const z of [a, b]) {
      assert.deepEqual(await names(z), ['Base', 'From A', 'From B'], z.pc);
      assert.deepEqual([await password(z, 'From A'), await password(z, 'From B')], ['pw-a', 'pw-b'], z.pc);
      assert.deepEqual(await trashNames(z), [], `${z.pc}: nothing in the trash`);
    }
  });

  test('an older copy put over newer edits: the edits stay and are written back', async (t) => {
    const [a, b] = await twoPCs(t, [login('Mail', 'me', 'mail-old'), login('Old', 'me', 'old-pw'), login('Keep', 'me', 'keep-pw')]);
    const older = read(a.vault);
    await ok(a, 'save', edit('Mail', 'me', 'mail-new'));
    await ok(a, 'save', login('Added', 'me', 'added-pw'));
    await ok(a, 'delete', { name: 'Old' });

    deliver(older, a.vault);
    await pingUntil(a, () => !read(a.vault).equals(older), 'A to write its edits over the older copy');
    // B holds only the common state: what it gains comes from A's file alone.
    deliver(read(a.vault), b.vault);
    await pingUntil(b, async () => (await names(b)).includes('Added'), 'A\'s edits from A\'s vault file');
    for (const z of [a, b]) {
      assert.deepEqual(await names(z), ['Added', 'Keep', 'Mail'], z.pc);
      assert.equal(await password(z, 'Mail'), 'mail-new', z.pc);
      assert.deepEqual(await trashNames(z), ['Old'], z.pc);
    }
  });

  test('a Syncthing conflict copy: merged, then moved to the backups folder', async (t) => {
    const [a, b] = await twoPCs(t, [login('Shared', 'me', 'shared-1'), login('Gone on B', 'me', 'gone-pw')]);
    await ok(a, 'save', login('On A', 'a', 'pw-a'));
    await ok(b, 'save', login('On B', 'b', 'pw-b'));
    await ok(b, 'save', edit('Shared', 'me', 'shared-2'));
    await ok(b, 'delete', { name: 'Gone on B' });

    const name = 'vault.sync-conflict-20270101-013756-HNM3TRU.json';
    const bytes = read(b.vault);
    await ok(a, 'ping');  // A has looked at its folder: the copy comes after
    deliver(bytes, path.join(folder(a), name));
    const seen = await pingUntil(a, () => !fs.existsSync(path.join(folder(a), name)), 'the copy merged and moved');
    assert.equal(seen.notice, 'Merged a copy of your vault that your sync app made when two PCs saved at once ' +
      '(1 added, 1 changed, 1 moved to trash). The copy is in the backups folder.');
    assert.equal(seen.synced, 3);
    assert.deepEqual(await names(a), ['On A', 'On B', 'Shared']);
    assert.equal(await password(a, 'Shared'), 'shared-2');
    assert.deepEqual(await trashNames(a), ['Gone on B']);
    const kept = backups(a).filter((n) => n.startsWith('merged-') && n.endsWith(`-${name}`));
    assert.equal(kept.length, 1, `backups: ${backups(a)}`);
    assert.deepEqual(read(path.join(folder(a), 'backups', kept[0])), bytes);

    deliver(read(a.vault), b.vault);
    await pingUntil(b, async () => (await names(b)).includes('On A'), 'the merge from A\'s vault file');
    assert.deepEqual(await names(b), ['On A', 'On B', 'Shared']);
  });

  test('two different items of one name: both kept, each with its own user name', async (t) => {
    const routes = [
      ['through the vault file', (a, bytes) => deliver(bytes, a.vault)],
      ['through a Dropbox conflict copy', (a, bytes) => deliver(bytes, path.join(folder(a), 'vault (Bob\'s conflicted copy 2027-01-01).json'))],
    ];
    for (const [route, put] of routes) {
      await t.test(route, async (t) => {
        const [a, b] = await twoPCs(t, [login('Base', 'me', 'base-pw')]);
        await ok(a, 'save', login('New', 'alice', 'pw-alice'));
        await ok(b, 'save', login('New', 'bob', 'pw-bob'));
        put(a, read(b.vault));
        const seen = await pingUntil(a, async () => (await names(a)).length === 3, 'B\'s "New" beside A\'s');
        assert.deepEqual(await names(a), ['Base', 'New', 'New (2)']);
        const owner = { New: await username(a, 'New'), 'New (2)': await username(a, 'New (2)') };
        assert.deepEqual(Object.values(owner).sort(), ['alice', 'bob']);
        for (const [n, u] of Object.entries(owner)) assert.equal(await password(a, n), `pw-${u}`, n);
        assert.match(seen.notice, /1 added/);

        // B ends with the same two items under the same names.
        deliver(read(a.vault), b.vault);
        await pingUntil(b, async () => (await names(b)).length === 3, 'the renamed item from A\'s file');
        assert.deepEqual({ New: await username(b, 'New'), 'New (2)': await username(b, 'New (2)') }, owner);
      });
    }
  });

  test('a file of a newer format: read-only with a notice, and the file is never written', async (t) => {
    const a = await pc(t, 'A');
    await ok(a, 'create', { password: PW });
    await ok(a, 'save', login('Mail', 'me', 'mail-pw'));
    const doc = JSON.parse(read(a.vault));
    assert.equal(doc.version, 5);
    const mine = read(a.vault);
    const newer = Buffer.from(JSON.stringify({ ...doc, version: 6 }));
    deliver(newer, a.vault);

    const r = await ok(a, 'ping');
    assert.ok(r.notice.includes(NEWER), r.notice);
    const edits = [['save', login('Later', 'me', 'later-pw')], ['save', edit('Mail', 'me', 'other')], ['favorite', { name: 'Mail', on: true }],
      ['delete', { name: 'Mail' }]];
    const answers = [];
    for (const [name, body] of edits) {
      const refused = await a.api(name, body);
      answers.push([name, body.name, refused.status, refused.json]);
    }
    await ok(a, 'ping');
    assert.deepEqual(read(a.vault), newer, 'the newer file is left as it was');
    assert.deepEqual(await names(a), ['Mail']);
    assert.equal(await password(a, 'Mail'), 'mail-pw');

    // A file this Zarn can read again (the other PC went back) ends the read-only spell.
    deliver(mine, a.vault);
    await pingUntil(a, async () => (await a.api('save', login('Later', 'me', 'later-pw'))).status === 200, 'saving again');
    assert.deepEqual(await names(a), ['Later', 'Mail']);
    assert.deepEqual(answers, edits.map(([name, body]) => [name, body.name, 409, { error: NEWER }]), 'the edits refused while read-only');
  });

  test('the ping\'s "synced" is the number its notice reports', async (t) => {
    const onB = async (a, b) => {
      await ok(b, 'save', login('From B', 'b', 'pw-b'));
      await ok(b, 'save', edit('Shared', 'me', 's-2'));
      await ok(b, 'delete', { name: 'Doomed' });
    };
    const rows = [
      { route: 'merged by the ping', apart: onB, notice: 'Synced from another PC: 1 added, 1 changed, 1 moved to trash.' },
      { route: 'merged by a save before the ping', apart: onB, before: (a) => ok(a, 'save', login('From A', 'a', 'pw-a')),
        notice: 'Synced from another PC: 1 added, 1 changed, 1 moved to trash.' },
      { route: 'a merge that also renames one of two items of one name', apart: async (a, b) => {
        await ok(a, 'save', login('New', 'alice', 'pw-alice'));
        await ok(b, 'save', login('New', 'bob', 'pw-bob'));
        await ok(b, 'save', login('From B', 'b', 'pw-b'));
      }, notice: /^Synced from another PC: 2 added\. Repaired names from another PC: “New” is now “New \(2\)”/ },
    ];
    for (const { route, apart, before = async () => {}, notice } of rows) {
      await t.test(route, async (t) => {
        const [a, b] = await twoPCs(t, [login('Shared', 'me', 's-1'), login('Doomed', 'me', 'd-pw')]);
        await apart(a, b);
        deliver(read(b.vault), a.vault);
        await before(a);
        const seen = await pingUntil(a, async () => (await names(a)).includes('From B'), 'B\'s changes');
        if (typeof notice === 'string') assert.equal(seen.notice, notice);
        else assert.match(seen.notice, notice);
        assert.equal(seen.synced, reported(seen.notice), `"synced" against the notice ${JSON.stringify(seen.notice)}`);
      });
    }
  });

  test('damaged key data from another PC is never taken; a real master password change is', async (t) => {
    const [a, b] = await twoPCs(t, [login('Base', 'me', 'base-pw')]);
    let bPassword = PW;
    const flip = (text) => {
      const raw = Buffer.from(text, 'base64');
      raw[3] ^= 0x10;
      return raw.toString('base64');
    };
    const damages = [
      ['iterations 4294967295', (m) => ({ ...m, iterations: 4294967295 })],
      ['a bit of "key" flipped', (m) => ({ ...m, key: flip(m.key) })],
      ['an empty salt', (m) => ({ ...m, salt: '' })],
    ];
    // First with the key copies A has, then after B changed its master password: B's copies are newer.
    const rows = [];
    for (const changed of [false, true]) for (const [what, damage] of damages) rows.push({ changed, what, damage });
    let n = 0;
    for (const { changed, what, damage } of rows) {
      await t.test(`${what}${changed ? ', after a master password change on B' : ''}`, async () => {
        const item = `Row ${++n}`;
        if (changed) {
          const next = `b master ${n}`;
          await ok(b, 'change-master', { current: bPassword, new: next });
          bPassword = next;
        }
        await ok(b, 'save', login(item, 'me', `pw-${n}`));
        const good = read(a.vault);
        const doc = JSON.parse(read(b.vault));
        const damaged = damage(doc.master);
        deliver(JSON.stringify({ ...doc, master: damaged }), a.vault);
        const seen = await pingUntil(a, async () => (await names(a)).includes(item), 'B\'s item');
        const leftOnDisk = JSON.stringify(JSON.parse(read(a.vault)).master) === JSON.stringify(damaged);
        await ok(a, 'lock');
        const unlocked = await a.api('unlock', { password: PW });
        if (unlocked.status !== 200) {
          // Put A's own file back, so the next row starts from a vault A can open.
          deliver(good, a.vault);
          await ok(a, 'unlock', { password: PW });
        }
        assert.deepEqual({ notice: seen.notice, leftOnDisk, unlock: unlocked.status },
          { notice: seen.notice.includes(KEYS_REJECTED) ? seen.notice : `… ${KEYS_REJECTED} …`, leftOnDisk: false, unlock: 200 });
      });
    }

    await t.test('a real master password change on B reaches A', async () => {
      await ok(b, 'save', login('Last', 'me', 'last-pw'));
      deliver(read(b.vault), a.vault);
      const seen = await pingUntil(a, async () => (await names(a)).includes('Last'), 'B\'s new key copy');
      assert.ok(seen.notice.includes(KEYS_TAKEN), seen.notice);
      await ok(a, 'lock');
      assert.equal((await a.api('unlock', { password: PW })).status, 401, 'the old password no longer opens it');
      await ok(a, 'unlock', { password: bPassword });
    });
  });

  // A vault made with node's crypto, so the test knows its DEK, opened on A.
  async function writtenVault(t, items) {
    const dir = tempDir('zarn-written-');
    const vault = path.join(dir, 'sync', 'vault.json');
    const keys = writeVault(vault, PW, items);
    const a = await pc(t, 'A', { vault });
    await ok(a, 'unlock', { password: PW });
    return { a, keys };
  }
  const record = (username, password, created) => ({ username, password, created, updated: created });

  test('names a save refuses, in a copy from another PC: kept, repaired, and editable', async (t) => {
    const { a, keys } = await writtenVault(t, { 'Anchor Bank': record('first', 'anchor-1', '2024-01-01 10:00:00') });
    const long = 'Long ' + 'x'.repeat(4995);
    const copy = path.join(folder(a), 'vault-LAPTOP.json');  // OneDrive's copy from a PC named LAPTOP
    writeVault(copy, PW, {
      'anchor bank': record('second', 'anchor-2', '2024-02-01 10:00:00'),
      [long]: record('long', 'long-pw', '2024-02-01 10:00:00'),
      'Nul\u0000Name': record('nul', 'nul-pw', '2024-02-01 10:00:00'),
    }, [], { keys });

    const seen = await pingUntil(a, () => !fs.existsSync(copy), 'the copy merged');
    const repaired = { 'anchor bank (2)': 'anchor-2', [long.slice(0, 100)]: 'long-pw', 'Nul Name': 'nul-pw' };
    assert.deepEqual(await names(a), ['Anchor Bank', ...Object.keys(repaired)].sort());
    assert.equal(await password(a, 'Anchor Bank'), 'anchor-1');
    assert.match(seen.notice, /Repaired names from another PC/);
    assert.deepEqual(Object.keys(readVault(a.vault, keys.dek).items).sort(), (await names(a)), 'A\'s vault file holds them');
    for (const [name, pw] of Object.entries(repaired)) {
      assert.equal(await password(a, name), pw, name);
      const r = await a.api('save', { ...edit(name, await username(a, name), pw) });
      assert.deepEqual([r.status, r.json], [200, { name }], `saving ${JSON.stringify(name)} in place`);
    }
  });

  test('a payload that opens with the vault\'s key but is broken: not another vault, nothing lost', async (t) => {
    const { a, keys } = await writtenVault(t, { Keep: record('me', 'keep-pw', '2024-01-01 10:00:00') });
    const cases = [
      ['a payload that is not JSON', (file) => writeVault(file, PW, null, [], { keys, version: 5, plaintext: 'not a vault {"items":' })],
      ['a bit-flipped ciphertext', (file, good) => {
        const doc = JSON.parse(good);
        const c = Buffer.from(doc.ciphertext, 'base64');
        c[c.length >> 1] ^= 0x01;
        fs.writeFileSync(file, JSON.stringify({ ...doc, ciphertext: c.toString('base64') }));
      }],
    ];
    const unsaved = () => fs.readdirSync(folder(a)).filter((n) => n.startsWith('vault.zarn-unsaved-'));
    let n = 0;
    for (const [what, breakFile] of cases) {
      await t.test(what, async () => {
        const item = `Saved while broken ${++n}`;
        const good = read(a.vault);
        const tmp = path.join(tempDir('zarn-broken-'), 'vault.json');
        breakFile(tmp, good);
        const broken = read(tmp);
        deliver(broken, a.vault);

        const pinged = await ok(a, 'ping');
        assert.ok(!pinged.notice.includes(OTHER_VAULT), pinged.notice);
        assert.equal((await a.api('save', login(item, 'me', `pw-${n}`))).status, 200);
        const after = await ok(a, 'ping');
        assert.ok(!after.notice.includes(OTHER_VAULT), after.notice);
        assert.deepEqual(backups(a).filter((f) => f.startsWith('other-vault-')), [], 'not kept as another vault');
        assert.ok((await names(a)).includes('Keep'));
        const keptBroken = read(a.vault).equals(broken) ||
          backups(a).some((f) => read(path.join(folder(a), 'backups', f)).equals(broken));
        assert.ok(keptBroken, 'the broken file is left in place or kept in the backups folder');

        // The sync app brings a good file again: the save made meanwhile reaches the vault file.
        deliver(good, a.vault);
        await pingUntil(a, () => unsaved().length === 0, 'the save beside merged into the vault file');
        const onDisk = Object.keys(readVault(a.vault, keys.dek).items).sort();
        assert.deepEqual(onDisk, await names(a));
        assert.ok(onDisk.includes('Keep') && onDisk.includes(item), onDisk.join(', '));
      });
    }
  });
});
