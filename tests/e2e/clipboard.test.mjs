// The clipboard endpoints of the real executable: Wine's own clipboard for Zarn.exe, stand-in
// clipboard tools first on PATH for the Linux build.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startZarn, waitFor } from './lib/zarn.mjs';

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

  test('copy-text puts the text where other programs read it, and clears it when the time is up', async () => {
    assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
    assert.equal((await z.api('set-prefs', { clipboardSeconds: 10 })).status, 200);
    const text = 'sécret ✓ <&> 𝄞';
    const r = await z.api('copy-text', { text, on: true });
    assert.deepEqual(r.json, { clearsIn: 10, secret: true });
    assert.equal(await z.clipboard.read(), text);
    assert.deepEqual((await z.api('paste')).json, { text });
    await waitFor(async () => (await z.clipboard.read()) === '', { timeout: 16000, interval: 250, what: 'the clipboard to be cleared' });
  });
});
