// Two PCs sharing one vault through the real sync app: Syncthing (Debian's package), two private
// nodes on 127.0.0.1 (tests/e2e/lib/syncthing.mjs), each carrying its PC's own folder. PC A's Zarn
// keeps its vault in folder A, PC B's in folder B; only Syncthing moves bytes between them. First
// live changes both ways, then a partition: B's node is stopped, both PCs edit, the node comes
// back, and Syncthing's conflict copy must be merged by Zarn on both PCs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { conflictCopies, startPair, syncthingTemporaries } from './lib/syncthing.mjs';
import { startZarn, tempDir } from './lib/zarn.mjs';

const PW = 'correct horse battery';
// How long both PCs may take to agree after the partition: Zarn looks for conflict copies on a
// ping (when the folder changed, and every 30 s besides), and a merge it saves travels back through
// Syncthing, which may make another copy when both PCs save at once.
const CONVERGE_MS = 60000;

describe('two PCs sharing the vault through Syncthing', () => {
  let pair, a, b, dirA, dirB;

  // Asks `z` for its items: the names of the list and of the trash.
  async function names(z) {
    const entries = await z.api('entries');
    const trash = await z.api('trash-list');
    assert.equal(entries.status, 200, `entries: ${entries.text}`);
    assert.equal(trash.status, 200, `trash-list: ${trash.text}`);
    return { items: entries.json.entries.map((e) => e.name).sort(), trash: trash.json.trash.map((t) => t.name).sort() };
  }

  // Pings `z` until its list shows `name` (the ping is what makes Zarn read the synced file);
  // returns the pings' answers that reported something.
  async function pingUntilSeen(z, name, who) {
    const said = [];
    const end = Date.now() + 30000;
    for (;;) {
      const p = await z.api('ping');
      assert.equal(p.status, 200, `ping: ${p.text}`);
      if (p.json.synced || p.json.notice) said.push(p.json);
      if ((await names(z)).items.includes(name)) return said;
      if (Date.now() > end) throw new Error(`${who} never showed "${name}" within 30 s (${await pair.describe()})`);
      await sleep(200);
    }
  }

  async function ok(z, name, body) {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.status} ${r.text}`);
    return r.json;
  }

  before(async () => {
    const root = tempDir('zarn-syncthing-e2e-');
    dirA = path.join(root, 'pc-a-sync');
    dirB = path.join(root, 'pc-b-sync');
    fs.mkdirSync(dirA);
    fs.mkdirSync(dirB);
    const nodes = path.join(root, 'nodes');
    fs.mkdirSync(nodes);
    pair = await startPair(dirA, dirB, { root: nodes });
    const [za, zb] = await Promise.allSettled([
      startZarn({ dir: tempDir(), env: { ZARN_VAULT: path.join(dirA, 'vault.json') } }),
      startZarn({ dir: tempDir(), env: { ZARN_VAULT: path.join(dirB, 'vault.json') } }),
    ]);
    a = za.value;
    b = zb.value;
    for (const r of [za, zb]) if (r.status === 'rejected') throw r.reason;
    await a.signIn();
    await b.signIn();
  });

  after(async () => {
    await Promise.allSettled([a?.stop(), b?.stop()]);
    await pair?.stop();
  });

  test('A makes the vault, Syncthing carries it to B, and B unlocks it', async () => {
    await ok(a, 'create', { password: PW });
    await pair.waitSame('vault.json');
    await ok(b, 'unlock', { password: PW });
    assert.deepEqual(await names(b), { items: [], trash: [] });
  });

  test('live changes travel both ways', async () => {
    await ok(a, 'save', { name: 'Bank', username: 'me', password: 'bank-1', url: 'https://bank.example' });
    const atB = await pingUntilSeen(b, 'Bank', 'B');
    // The ping that took it in says so: one change, and a notice for the page to show.
    assert.ok(atB.some((p) => p.synced === 1 && p.notice), `B's pings said: ${JSON.stringify(atB)}`);

    await ok(b, 'save', { name: 'Mail', username: 'me@mail.example', password: 'mail-1' });
    const atA = await pingUntilSeen(a, 'Mail', 'A');
    assert.ok(atA.some((p) => p.synced === 1 && p.notice), `A's pings said: ${JSON.stringify(atA)}`);

    assert.deepEqual(await names(a), { items: ['Bank', 'Mail'], trash: [] });
    assert.deepEqual(await names(b), { items: ['Bank', 'Mail'], trash: [] });
    // Both PCs stand on the same file before they part.
    await pair.waitSame('vault.json', { idle: true });
  });

  test('edits made while apart are all on both PCs once Syncthing reconnects', async () => {
    await pair.b.stop();

    // A, alone: a new password for Bank, a new item.
    await ok(a, 'save', { name: 'Bank', originalName: 'Bank', username: 'me', password: 'bank-2-from-a', url: 'https://bank.example' });
    await ok(a, 'save', { name: 'Shop', username: 'shopper', password: 'shop-1' });
    const aDone = Date.now();
    // B's edits come in a later second than A's (the item's "updated" time is to the second), so
    // they are the later ones by any clock Zarn keeps. (Syncthing, for its part, keeps the file
    // written last, B's, as vault.json and turns A's into the conflict copy.)
    while (Date.now() < (Math.floor(aDone / 1000) + 1) * 1000 + 50) await sleep(20);

    // B, alone: a new user name for Bank (same password), a Wi-Fi item, and Mail to the trash.
    await ok(b, 'save', { name: 'Bank', originalName: 'Bank', username: 'me-from-b', password: 'bank-1', url: 'https://bank.example' });
    await ok(b, 'save', { name: 'Wifi', type: 'wifi', password: 'wifi-1', extra: { ssid: 'Home' } });
    await ok(b, 'delete', { name: 'Mail' });

    await pair.b.start();

    // Ping both PCs until Syncthing is idle, both folders hold the same vault.json, no conflict
    // copy is left and both Zarns show every acknowledged save.
    const want = { items: ['Bank', 'Shop', 'Wifi'], trash: ['Mail'] };
    const notices = { a: [], b: [] };
    let state = {};
    const end = Date.now() + CONVERGE_MS;
    for (;;) {
      for (const [k, z] of [['a', a], ['b', b]]) {
        const p = await z.api('ping');
        assert.equal(p.status, 200, `ping ${k}: ${p.text}`);
        if (p.json.notice) notices[k].push(p.json.notice);
      }
      const fa = fs.readFileSync(path.join(dirA, 'vault.json'));
      const fb = fs.readFileSync(path.join(dirB, 'vault.json'));
      state = {
        sameFile: fa.equals(fb),
        copies: { a: conflictCopies(dirA), b: conflictCopies(dirB) },
        // Not asserted: Syncthing's own leftovers, e.g. of pulling a copy the other PC had merged.
        temporaries: [...syncthingTemporaries(dirA), ...syncthingTemporaries(dirB)],
        a: await names(a),
        b: await names(b),
      };
      const done = state.sameFile && !state.copies.a.length && !state.copies.b.length &&
        JSON.stringify(state.a) === JSON.stringify(want) && JSON.stringify(state.b) === JSON.stringify(want) &&
        (await pair.idle());
      if (done || Date.now() > end) break;
      await sleep(500);
    }
    const seen = `after ${CONVERGE_MS / 1000} s at most: ${JSON.stringify(state)}; Syncthing: ${await pair.describe()}; ` +
      `notices: ${JSON.stringify(notices)}`;

    // Every acknowledged save is on both PCs.
    assert.deepEqual(state.a, want, `PC A's items and trash, ${seen}`);
    assert.deepEqual(state.b, want, `PC B's items and trash, ${seen}`);
    // Bank: the later edit (B's) is the item, and A's password from the earlier edit is kept in
    // its password history.
    for (const [k, z] of [['A', a], ['B', b]]) {
      const item = await ok(z, 'item', { name: 'Bank' });
      assert.equal(item.username, 'me-from-b', `Bank's user name on ${k}`);
      assert.equal((await ok(z, 'reveal', { name: 'Bank', field: 'password' })).value, 'bank-1', `Bank's password on ${k}`);
      const history = (await ok(z, 'history', { name: 'Bank' })).history.map((h) => h.password);
      assert.ok(history.includes('bank-2-from-a'), `Bank's password history on ${k} keeps A's edit: ${JSON.stringify(history)}`);
      assert.equal(item.historyCount, history.length);
      assert.equal((await ok(z, 'reveal', { name: 'Wifi', field: 'password' })).value, 'wifi-1', `Wifi on ${k}`);
      assert.equal((await ok(z, 'reveal', { name: 'Shop', field: 'password' })).value, 'shop-1', `Shop on ${k}`);
    }
    // No conflict copy is left beside the vault: merged copies went to the backups folder.
    assert.deepEqual(state.copies, { a: [], b: [] }, `conflict copies left, ${seen}`);
    for (const [k, dir] of [['A', dirA], ['B', dirB]]) {
      const kept = fs.existsSync(path.join(dir, 'backups')) ? fs.readdirSync(path.join(dir, 'backups')) : [];
      assert.ok(kept.some((n) => n.includes('.sync-conflict-')), `the merged copy in ${k}'s backups folder: ${JSON.stringify(kept)}`);
    }
    assert.ok(state.sameFile, `both folders hold the same vault.json, ${seen}`);
    assert.ok(await pair.idle(), `Syncthing idle, ${seen}`);

    // What both Zarns show is what the file holds: locked and unlocked again, they read it anew.
    for (const [k, z] of [['A', a], ['B', b]]) {
      await ok(z, 'lock');
      await ok(z, 'unlock', { password: PW });
      assert.deepEqual(await names(z), want, `${k} after unlocking the synced file again`);
    }
  });
});
