// Bulk edits, merging and tags through the real executable: each table row is one request and
// what the vault holds afterwards.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startZarn, tempDir } from './lib/zarn.mjs';
import { attachment, writeVault } from './lib/vault_file.mjs';

const MASTER = 'correct horse battery';

async function signedIn(opts) {
  const z = await startZarn(opts);
  await z.signIn();
  z.ok = async (name, body) => {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  z.items = async () => Object.fromEntries((await z.ok('entries')).entries.map((e) => [e.name, e]));
  return z;
}

// Runs rows of [what, endpoint, body, status, answer, check(items)] in order on one vault.
async function rows(z, table) {
  for (const [what, endpoint, body, status, answer, check] of table) {
    const before = await z.items();
    const r = await z.api(endpoint, body);
    assert.equal(r.status, status, `${what}: ${r.text}`);
    if (answer !== undefined) assert.deepEqual(r.json, answer, what);
    const now = await z.items();
    if (status !== 200) assert.deepEqual(now, before, `${what}: nothing changed`);
    if (check) check(now, r.json);
  }
}

const names = (items) => Object.keys(items).sort();

describe('rename-many', () => {
  let z;
  before(async () => {
    z = await signedIn();
    await z.ok('create', { password: MASTER });
    for (const [name, username] of [['Alpha', 'a'], ['Beta', 'b'], ['Bank', 'k'], ['Gamma', 'g']])
      await z.ok('save', { name, username, password: 'pw-' + username });
  });
  after(() => z?.stop());

  test('the edge cases, in order', async () => {
    const taken = (n) => ({ error: `\u201c${n}\u201d is already taken` });
    await rows(z, [
      ['no pairs', 'rename-many', { renames: [] }, 400, { error: 'Nothing to rename' }],
      ['a missing item', 'rename-many', { renames: [{ from: 'Nope', to: 'X' }] }, 404, { error: "\u201cNope\u201d wasn't found" }],
      ['an all-blank "to"', 'rename-many', { renames: [{ from: 'Alpha', to: ' \u00a0\t ' }] }, 400,
        { error: 'Every new name needs 1\u2013100 characters' }],
      ['101 characters', 'rename-many', { renames: [{ from: 'Alpha', to: 'x'.repeat(101) }] }, 400,
        { error: 'Every new name needs 1\u2013100 characters' }],
      ['a name held outside the request, in another case', 'rename-many',
        { renames: [{ from: 'Gamma', to: 'Delta' }, { from: 'Alpha', to: 'BANK' }] }, 400, taken('BANK')],
      ['two new names that differ in case only', 'rename-many',
        { renames: [{ from: 'Alpha', to: 'Same' }, { from: 'Beta', to: 'SAME' }] }, 400, taken('SAME')],
      ['the swap', 'rename-many', { renames: [{ from: 'Alpha', to: 'Beta' }, { from: 'Beta', to: 'Alpha' }] }, 200,
        { renamed: 2 }, (items) => {
          assert.equal(items.Alpha.username, 'b');
          assert.equal(items.Beta.username, 'a');
        }],
      ['a later pair replaces an earlier one; a case-only rename of itself', 'rename-many',
        { renames: [{ from: 'Gamma', to: 'G1' }, { from: 'Bank', to: 'bank' }, { from: 'Gamma', to: '  G2  ' }] }, 200,
        { renamed: 2 }, (items) => assert.deepEqual(names(items), ['Alpha', 'Beta', 'G2', 'bank'])],
    ]);
  });
});

describe('bulk', () => {
  let z;
  before(async () => {
    z = await signedIn();
    await z.ok('create', { password: MASTER });
    await z.ok('save', { name: 'One', password: 'p1', tags: ['home', 'WORK', 'misc'] });
    await z.ok('save', { name: 'Two', password: 'p2' });
    await z.ok('save', { name: 'Full', password: 'p3', tags: Array.from({ length: 20 }, (_, i) => `t${i + 1}`) });
    await z.ok('save', { name: 'Three', password: 'p4' });
  });
  after(() => z?.stop());

  test('tags, stars and refusals', async () => {
    const tagsOf = (items) => Object.fromEntries(Object.entries(items).map(([n, e]) => [n, e.tags ?? []]));
    await rows(z, [
      ['no names', 'bulk', { names: [], op: 'tag', tags: ['x'] }, 400, { error: 'Pick some items first' }],
      ['a missing name', 'bulk', { names: ['One', 'Gone'], op: 'favorite' }, 404, { error: "\u201cGone\u201d wasn't found" }],
      ['two tags', 'bulk', { names: ['One'], op: 'tag', tags: ['a', 'b'] }, 400, { error: 'Type one tag' }],
      ['no tag', 'bulk', { names: ['One'], op: 'tag', tags: [' # '] }, 400, { error: 'Type one tag' }],
      ['an unknown action', 'bulk', { names: ['One'], op: 'paint' }, 400, { error: 'Unknown action' }],
      ['a tag over the 20-tag limit names the item, and no item keeps the tag', 'bulk',
        { names: ['Two', 'Full', 'One'], op: 'tag', tags: ['extra'] }, 400, { error: "\u201cFull\u201d already has 20 tags" }],
      ['"#"-prefixed tag, replacing another spelling at the end', 'bulk', { names: ['One', 'Two'], op: 'tag', tags: ['#  Work'] },
        200, { changed: 2 }, (items) => {
          assert.deepEqual(tagsOf(items).One, ['home', 'misc', 'Work']);
          assert.deepEqual(tagsOf(items).Two, ['Work']);
        }],
      ['a tag already among the 20 fits', 'bulk', { names: ['Full'], op: 'tag', tags: ['T20'] }, 200, { changed: 1 },
        (items) => assert.deepEqual(tagsOf(items).Full.slice(-2), ['t19', 'T20'])],
      ['untag in any case', 'bulk', { names: ['One', 'Two', 'Three'], op: 'untag', tags: ['work'] }, 200, { changed: 3 },
        (items) => {
          assert.deepEqual(tagsOf(items).One, ['home', 'misc']);
          assert.deepEqual(tagsOf(items).Two, []);
        }],
      ['favorite', 'bulk', { names: ['One', 'Three'], op: 'favorite' }, 200, { changed: 2 },
        (items) => assert.deepEqual([items.One.favorite, items.Two.favorite, items.Three.favorite], [true, false, true])],
      ['unfavorite', 'bulk', { names: ['One'], op: 'unfavorite' }, 200, { changed: 1 },
        (items) => assert.equal(items.One.favorite, false)],
    ]);
  });

  test('the stars and tags leave "updated" alone', async () => {
    const before = await z.items();
    await z.ok('bulk', { names: ['Two'], op: 'favorite' });
    await z.ok('bulk', { names: ['Two'], op: 'tag', tags: ['later'] });
    assert.equal((await z.items()).Two.updated, before.Two.updated);
  });

  test('trash answers one identifier per name, each restorable', async () => {
    const r = await z.ok('bulk', { names: ['Two', 'Three'], op: 'trash' });
    assert.equal(r.changed, 2);
    assert.equal(r.ids.length, 2);
    for (const id of r.ids) assert.match(id, /^[0-9a-f]{12}$/);
    assert.deepEqual(names(await z.items()), ['Full', 'One']);
    // Each name put in front in turn: the last one trashed is first.
    const trash = (await z.ok('trash-list')).trash;
    assert.deepEqual(trash.map((t) => [t.id, t.name]), [[r.ids[1], 'Three'], [r.ids[0], 'Two']]);
    assert.deepEqual(await z.ok('trash-restore', { id: r.ids[0] }), { name: 'Two' });
    assert.deepEqual(await z.ok('trash-restore', { id: r.ids[1] }), { name: 'Three' });
    const items = await z.items();
    assert.deepEqual(names(items), ['Full', 'One', 'Three', 'Two']);
    assert.deepEqual(items.Two.tags, ['later']);
  });
});

const login = (over) => ({ username: 'me', password: 'pw', created: '2024-01-01 10:00:00', ...over });

describe('merge', () => {
  let z;
  const files = { Mail: attachment('one.txt', 'first'), 'Mail (2)': attachment('two.txt', 'second'),
    'Mail (3)': attachment('three.txt', 'third') };
  before(async () => {
    const dir = tempDir();
    // Three duplicates by name and user; the kept one has no address and no 2FA secret.
    writeVault(path.join(dir, 'vault', 'vault.json'), MASTER, {
      Mail: login({ password: 'kept-pw', tags: ['mail'], files: [files.Mail], updated: '2024-03-03 10:00:00' }),
      'Mail (2)': login({ password: 'second-pw', url: 'https://one.example', tags: ['Mail', 'old'], notes: 'stays in the trash',
        files: [files['Mail (2)']], updated: '2024-02-02 10:00:00' }),
      'Mail (3)': login({ url: 'https://two.example', extra: { totp: 'JBSWY3DPEHPK3PXP' }, files: [files['Mail (3)']],
        updated: '2024-01-01 10:00:00' }),
      Other: login({ username: 'else', url: 'https://other.example' }),
    });
    z = await signedIn({ dir });
    await z.ok('unlock', { password: MASTER });
  });
  after(() => z?.stop());

  test('refusals change nothing', async () => {
    await rows(z, [
      ['a missing kept item', 'merge', { keep: 'Nope', names: ['Mail'] }, 404, { error: 'Not found' }],
      ['no names', 'merge', { keep: 'Mail', names: [] }, 400, { error: 'Pick the items to merge' }],
      ['51 names', 'merge', { keep: 'Mail', names: Array(51).fill('Mail') }, 400, { error: 'Pick the items to merge' }],
      ['a missing name in the group', 'merge', { keep: 'Mail', names: ['Mail', 'Mail (2)', 'Gone'] }, 404,
        { error: "\u201cGone\u201d wasn't found" }],
    ]);
    assert.equal((await z.ok('trash-list')).trash.length, 0);
  });

  test('the duplicates group of the health report merges into its newest item', async () => {
    const group = (await z.ok('health')).duplicates.map((g) => g.map((m) => m.name));
    assert.deepEqual(group, [['Mail', 'Mail (2)', 'Mail (3)']]);
    const before = await z.items();
    assert.deepEqual(await z.ok('merge', { keep: group[0][0], names: group[0] }), { moved: 2 });

    const kept = await z.ok('item', { name: 'Mail' });
    assert.deepEqual(kept.files.map((f) => [f.id, f.name]), [files.Mail, files['Mail (2)'], files['Mail (3)']].map((f) => [f.id, f.name]));
    assert.equal(kept.url, 'https://one.example');  // the first merged item that has one
    assert.equal(kept.username, 'me');
    assert.deepEqual(kept.tags, ['mail', 'old']);
    assert.equal(kept.notes, '');
    const items = await z.items();
    assert.deepEqual(names(items), ['Mail', 'Other']);
    assert.equal(items.Mail.totp, true);
    assert.notEqual(items.Mail.updated, before.Mail.updated);
    assert.deepEqual((await z.ok('reveal', { name: 'Mail', field: 'password' })).value, 'kept-pw');
    assert.deepEqual((await z.ok('health')).duplicates, []);

    // The merged-away items wait in the trash in the group's order, without their files.
    const trash = (await z.ok('trash-list')).trash;
    assert.deepEqual(trash.map((t) => t.name), ['Mail (2)', 'Mail (3)']);
    assert.deepEqual(await z.ok('trash-restore', { id: trash[0].id }), { name: 'Mail (2)' });
    const back = await z.ok('item', { name: 'Mail (2)' });
    assert.deepEqual(back.files, []);
    assert.equal(back.notes, 'stays in the trash');
  });
});

describe('rename-tag', () => {
  let z;
  before(async () => {
    z = await signedIn();
    await z.ok('create', { password: MASTER });
    await z.ok('save', { name: 'P', password: 'p', tags: ['Work', 'home'] });
    await z.ok('save', { name: 'Q', password: 'q', tags: ['job', 'WORK'] });
    await z.ok('save', { name: 'R', password: 'r', tags: ['job'] });
  });
  after(() => z?.stop());

  test('renames, merges into an existing tag, and removes', async () => {
    const tags = (items) => Object.fromEntries(Object.entries(items).map(([n, e]) => [n, e.tags ?? []]));
    await rows(z, [
      ['no old tag', 'rename-tag', { name: '  ', new: 'x' }, 400, { error: 'Which tag?' }],
      ['a new tag over 30 characters', 'rename-tag', { name: 'job', new: '#' + 'y'.repeat(31) }, 400,
        { error: 'Tags can be up to 30 characters' }],
      ['a tag nobody has', 'rename-tag', { name: 'nothing', new: 'x' }, 200, { changed: 0 }],
      ['into an existing tag: one copy stays, the first spelling', 'rename-tag', { name: ' work ', new: 'job' }, 200, { changed: 2 },
        (items) => assert.deepEqual(tags(items), { P: ['job', 'home'], Q: ['job'], R: ['job'] })],
      ['with a "#"', 'rename-tag', { name: 'HOME', new: ' # House ' }, 200, { changed: 1 },
        (items) => assert.deepEqual(tags(items).P, ['job', 'House'])],
      ['to empty: gone from every item', 'rename-tag', { name: 'Job', new: '' }, 200, { changed: 3 },
        (items) => assert.deepEqual(tags(items), { P: ['House'], Q: [], R: [] })],
    ]);
  });
});

test('every bulk endpoint answers 423 while locked', async () => {
  const z = await signedIn();
  try {
    for (const name of ['rename-many', 'bulk', 'merge', 'rename-tag']) {
      const r = await z.api(name, {});
      assert.equal(r.status, 423, name);
      assert.deepEqual(r.json, { error: 'Vault is locked' });
    }
  } finally {
    await z.stop();
  }
});
