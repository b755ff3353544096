// The password generator endpoint answers while the vault is locked.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startZarn } from './lib/zarn.mjs';

let z;
before(async () => {
  z = await startZarn();
  await z.signIn();
});
after(() => z.stop());

test('generate clamps the length and honours the symbols flag, locked', async () => {
  for (const [body, len, symbols] of [[{ length: 4 }, 8, false], [{ length: 500, symbols: true }, 128, true], [{ length: 20, symbols: true }, 20, true]]) {
    const r = await z.api('generate', body);
    assert.equal(r.status, 200, r.text);
    assert.equal(r.json.password.length, len);
    assert.equal(/[!@#$%^&*()\-_=+[\]{};:,.?]/.test(r.json.password), symbols);
  }
  const status = await z.api('status');
  assert.equal(status.json.unlocked, false);
});
