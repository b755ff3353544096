// The vault's session through the real server: create, unlock, recover, lock and their events.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openEvents, startZarn, waitFor } from './lib/zarn.mjs';

describe('a vault session', () => {
  let z;
  let code;
  before(async () => {
    z = await startZarn();
    await z.signIn();
  });
  after(() => z.stop());

  test('create answers a recovery code of six groups of five', async () => {
    const locked = await z.api('status');
    assert.equal(locked.json.exists, false);
    assert.equal('hasRecovery' in locked.json, false);
    const r = await z.api('create', { password: 'correct horse battery' });
    assert.equal(r.status, 200);
    code = r.json.recoveryCode;
    assert.match(code, /^[0-9A-Z]{5}(-[0-9A-Z]{5}){5}$/);
    const st = await z.api('status');
    assert.equal(st.json.unlocked, true);
    assert.equal(st.json.hasRecovery, true);
    assert.equal(fs.existsSync(z.vault), true);
  });

  test('lock reaches every open event stream, and status then has no hasRecovery', async () => {
    const a = await openEvents(z);
    const b = await openEvents(z);
    await waitFor(() => a.raw.includes(': hello') && b.raw.includes(': hello'));
    assert.deepEqual((await z.api('lock')).json, {});
    await waitFor(() => a.events.length && b.events.length, { what: 'the lock event' });
    assert.deepEqual(a.events, ['lock:manual']);
    assert.deepEqual(b.events, ['lock:manual']);
    const st = await z.api('status');
    assert.equal(st.json.unlocked, false);
    assert.equal('hasRecovery' in st.json, false);

    // Unlocking while unlocked replaces the vault without any event.
    await z.api('unlock', { password: 'correct horse battery' });
    await z.api('unlock', { password: 'correct horse battery' });
    // Time is the test: no event follows within a moment.
    await new Promise((r) => setTimeout(r, 400));
    assert.deepEqual(a.events, ['lock:manual']);
    a.close();
    b.close();
    await z.api('lock');
  });

  test('wrong passwords wait longer each time, then the right one unlocks', async () => {
    const waits = [];
    for (let i = 0; i < 3; i++) {
      const t0 = Date.now();
      const r = await z.api('unlock', { password: 'not the password' });
      waits.push(Date.now() - t0);
      assert.equal(r.status, 401);
      assert.deepEqual(r.json, { error: 'Wrong master password' });
    }
    waits.forEach((w, i) => assert.ok(w >= 500 * (i + 1) - 50, `wait ${i + 1} was ${w} ms`));
    const ok = await z.api('unlock', { password: 'correct horse battery' });
    assert.equal(ok.status, 200);
    assert.deepEqual(ok.json, { hasRecovery: true });
    const daily = fs.readdirSync(path.join(path.dirname(z.vault), 'backups')).filter((n) => n.startsWith('daily-'));
    assert.equal(daily.length, 1);
  });

  test('a recovery code in lower case with blanks, pasted between Unicode spaces, opens the vault; the old one then fails', async () => {
    await z.api('lock');
    const typed = '\u00a0' + code.toLowerCase().replaceAll('-', ' ') + '\u2003 ';
    const r = await z.api('recover', { code: typed, new: 'a brand new master' });
    assert.equal(r.status, 200);
    assert.notEqual(r.json.recoveryCode, code);
    await z.api('lock');
    // The successful recovery left its copy; remove it so that only the wrong attempt's can count.
    const backups = path.join(path.dirname(z.vault), 'backups');
    const recoveryCopies = () => fs.readdirSync(backups).filter((n) => n.startsWith('before-recovery-'));
    for (const n of recoveryCopies()) fs.rmSync(path.join(backups, n));
    const again = await z.api('recover', { code, new: 'another new master' });
    assert.equal(again.status, 401);
    assert.equal(again.json.error, "That recovery code doesn't match this vault. Check for typos.");
    const copies = recoveryCopies();
    assert.equal(copies.length, 1);
    assert.deepEqual(fs.readFileSync(path.join(backups, copies[0])), fs.readFileSync(z.vault));
    assert.equal((await z.api('unlock', { password: 'a brand new master' })).status, 200);
  });

  test('change-master and new-recovery need the current password', async () => {
    const wrong = await z.api('change-master', { current: 'nope', new: 'whatever123' });
    assert.equal(wrong.status, 401);
    assert.equal(wrong.json.error, 'Current master password is wrong');
    const ok = await z.api('change-master', { current: 'a brand new master', new: 'the final master' });
    assert.equal(ok.status, 200);
    const rec = await z.api('new-recovery', { password: 'the final master' });
    assert.match(rec.json.recoveryCode, /^[0-9A-Z]{5}(-[0-9A-Z]{5}){5}$/);
  });
});
