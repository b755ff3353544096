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

  test('a lock takes a copied secret off the clipboard, but not what another program copied since', async () => {
    const unlock = async () => assert.equal((await z.api('unlock', { password: 'correct horse battery' })).status, 200);
    await unlock();
    assert.equal((await z.api('set-prefs', { clipboardSeconds: 90 })).status, 200);
    assert.equal((await z.api('copy-text', { text: 'secret-one', on: true })).status, 200);
    assert.equal(await z.clipboard.read(), 'secret-one');
    assert.equal((await z.api('lock')).status, 200);
    assert.equal(await z.clipboard.read(), '', 'cleared at the lock, long before its 90 seconds');

    await unlock();
    assert.equal((await z.api('copy-text', { text: 'secret-two', on: true })).status, 200);
    await z.clipboard.write('the user copied this');
    assert.equal((await z.api('lock')).status, 200);
    assert.equal(await z.clipboard.read(), 'the user copied this');

    // A plain copy (not a secret) stays too.
    await unlock();
    assert.equal((await z.api('copy-text', { text: 'a user name', on: false })).status, 200);
    assert.equal((await z.api('lock')).status, 200);
    assert.equal(await z.clipboard.read(), 'a user name');
  });
});
