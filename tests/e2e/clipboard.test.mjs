// The clipboard endpoints of the real executable: Wine's own clipboard for Zarn.exe, stand-in
// clipboard tools first on PATH for the Linux build.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startZarn } from './lib/zarn.mjs';

describe('clipboard endpoints', () => {
  let z;
  before(async () => {
    z = await startZarn({ clipboard: true });
    await z.signIn();
  });
  after(() => z.stop());

  test('paste answers the clipboard text while locked', async () => {
    let r = await z.api('paste');
    assert.equal(r.status, 200);
    assert.deepEqual(r.json, { text: '' });
    await z.clipboard.write('copied <elsewhere>');
    r = await z.api('paste');
    assert.deepEqual(r.json, { text: 'copied <elsewhere>' });
  });

  test('copy-text needs the vault unlocked', async () => {
    const r = await z.api('copy-text', { text: 'x', on: true });
    assert.equal(r.status, 423);
    assert.deepEqual(r.json, { error: 'Vault is locked' });
  });
});
