// Windows Hello on a PC without it (Linux, and Wine, which has no UserConsentVerifier): the
// start-up probe finds none, and both endpoints send the user to the master password.
import assert from 'node:assert/strict';

const useMaster = 'Unlock with your master password this time.';
const notSetUp = "Windows Hello isn't set up on this PC. Set up a PIN, fingerprint or face in Windows Settings → Accounts → Sign-in options.";

export async function expectNoHello(z) {
  await z.signIn();
  const errorOf = async (name, body) => {
    const r = await z.api(name, body);
    return [r.status, r.json.error];
  };
  const st = (await z.api('status')).json;
  assert.equal(st.helloAvailable, false);
  assert.equal(st.helloReady, false);
  assert.deepEqual(await errorOf('hello-unlock'), [400, useMaster]);
  assert.deepEqual(await errorOf('hello-enable', { on: true }), [423, 'Vault is locked']);
  assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
  assert.deepEqual(await errorOf('hello-enable', { on: true }), [400, notSetUp]);
  const off = await z.api('hello-enable', { on: false });
  assert.equal(off.status, 200);
  assert.equal(off.json.prefs.helloUnlock, false);
  assert.equal((await z.api('lock')).status, 200);
  assert.deepEqual(await errorOf('hello-unlock'), [400, useMaster]);
  const after = (await z.api('status')).json;
  assert.equal(after.helloAvailable, false, 'the probe found no Hello and the process lives on');
  assert.equal(after.helloReady, false);
}
