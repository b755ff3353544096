// Two PCs sharing one vault file through a sync folder: each a real Zarn process.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { startZarn, tempDir } from './lib/zarn.mjs';

test('an item saved on another PC arrives with the next ping, and both keep their edits', async () => {
  const shared = path.join(tempDir('zarn-syncfolder-'), 'vault.json');
  const a = await startZarn({ env: { ZARN_VAULT: shared } });
  const b = await startZarn({ env: { ZARN_VAULT: shared } });
  try {
    await a.signIn();
    await b.signIn();
    assert.equal((await a.api('create', { password: 'correct horse battery' })).status, 200);
    assert.equal((await b.api('unlock', { password: 'correct horse battery' })).status, 200);

    assert.equal((await b.api('save', { name: 'Bank', type: 'login', username: 'me', password: 'from-b' })).status, 200);
    const ping = await a.api('ping');
    assert.deepEqual(ping.json, { unlocked: true, synced: 1, notice: 'Synced from another PC: 1 added.' });

    // Both create "Mail" before seeing each other: ours stays, theirs is kept beside it.
    assert.equal((await a.api('save', { name: 'Mail', type: 'note', notes: 'from a' })).status, 200);
    assert.equal((await b.api('save', { name: 'Mail', type: 'note', notes: 'from b' })).status, 200);
    await a.api('ping');
    const names = (await a.api('entries')).json.entries.map((e) => e.name).sort();
    assert.deepEqual(names, ['Bank', 'Mail', 'Mail (2)']);
  } finally {
    await a.stop();
    await b.stop();
  }
});
