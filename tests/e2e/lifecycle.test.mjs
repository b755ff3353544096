// The event stream, the page's goodbye and the end of the process when the window has gone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { onWindows, openEvents, startZarn, tempDir, waitFor } from './lib/zarn.mjs';

test('the event stream greets, needs the cookie and GET', async () => {
  const z = await startZarn();
  try {
    await z.signIn();
    const s = await openEvents(z);
    assert.equal(s.status, 200);
    assert.equal(s.headers['content-type'], 'text/event-stream');
    await waitFor(() => s.raw.startsWith(': hello\n\n'), { what: 'the hello comment' });
    s.close();
    const anon = await openEvents(z, { cookie: '' });
    assert.equal(anon.status, 403);
    const post = await z.request('POST', '/api/events', { headers: { Cookie: z.cookie }, body: '' });
    assert.equal(post.status, 403);
  } finally {
    await z.stop();
  }
});

test('bye always answers 204 and needs the cookie to count', async () => {
  const z = await startZarn();
  try {
    await z.signIn();
    const stray = await z.request('POST', '/api/bye', { body: '' });
    assert.equal(stray.status, 204);
    const get = await z.request('GET', '/api/bye', { headers: { Cookie: z.cookie } });
    assert.equal(get.status, 204);
    // Neither counted: the process is still there well after the 4-second grace (time is the test).
    await new Promise((r) => setTimeout(r, 5500));
    assert.equal(z.p.code, null);
  } finally {
    await z.stop();
  }
});

test('without a tray, a page that says goodbye and does not come back ends the process', async () => {
  const z = await startZarn();
  await z.signIn();
  const s = await openEvents(z);
  await waitFor(() => s.raw.includes(': hello'));
  const t0 = Date.now();
  s.close();
  assert.equal((await z.request('POST', '/api/bye', { headers: { Cookie: z.cookie }, body: '' })).status, 204);
  const code = await Promise.race([z.p.exited, new Promise((r) => setTimeout(() => r('still running'), 9000))]);
  assert.equal(code, 0);
  const took = Date.now() - t0;
  assert.ok(took >= 3500, `ended after ${took} ms, before the grace period`);
});

test('a reload (goodbye, then a new stream within 4 seconds) keeps the process', async () => {
  const z = await startZarn();
  try {
    await z.signIn();
    const first = await openEvents(z);
    await waitFor(() => first.raw.includes(': hello'));
    first.close();
    await z.request('POST', '/api/bye', { headers: { Cookie: z.cookie }, body: '' });
    // Time is the test: the new page comes a second into the grace.
    await new Promise((r) => setTimeout(r, 1000));
    const second = await openEvents(z);
    await waitFor(() => second.raw.includes(': hello'));
    // Time is the test: still running well after the grace has passed.
    await new Promise((r) => setTimeout(r, 5500));
    assert.equal(z.p.code, null);
    second.close();
  } finally {
    await z.stop();
  }
});

test('with a tray icon, a page that says goodbye locks the vault "closed" and the process stays',
  { skip: !onWindows && 'the Linux build has no tray: its window is the only way in' }, async () => {
    const z = await startZarn({ tray: true });
    try {
      await z.signIn();
      assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
      const s = await openEvents(z);
      await waitFor(() => s.raw.includes(': hello'));
      s.close();
      await z.request('POST', '/api/bye', { headers: { Cookie: z.cookie }, body: '' });
      await waitFor(async () => (await z.api('status')).json.unlocked === false, { timeout: 9000, what: 'the lock' });
      assert.equal(z.p.code, null);
      // Still there for the tray: the page comes back and unlocks.
      assert.equal((await z.api('unlock', { password: 'correct horse battery' })).status, 200);
    } finally {
      await z.stop();
    }
  });

test('asked to end by the system, Zarn tidies up and ends cleanly',
  { skip: onWindows && 'Windows ends a session through window messages, which the windows suite sends' }, async () => {
    for (const signals of [['SIGTERM'], ['SIGINT'], ['SIGHUP']]) {
      const dir = tempDir();
      const bridge = path.join(dir, 'local', 'Zarn', 'bridge.json');
      const z = await startZarn({ dir, env: { ZARN_BRIDGE: bridge } });
      try {
        await z.signIn();
        assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
        assert.equal((await z.api('set-prefs', { browserFill: true })).status, 200);
        assert.ok(fs.existsSync(bridge));
        for (const sig of signals) z.p.proc.kill(sig);
        assert.equal(await z.p.exited, 0, signals.join());
        assert.equal(fs.existsSync(bridge), false, `${signals}: the discovery file is gone`);
      } finally {
        await z.stop();
      }
    }
  });
