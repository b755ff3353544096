// The process start, the loopback guard, the launch token and the API frame, from outside.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { SECURITY_HEADERS, browserCalls, onWindows, run, startZarn, tempDir, userEnv, waitFor } from './lib/zarn.mjs';

function assertSecurityHeaders(r) {
  for (const [k, v] of Object.entries(SECURITY_HEADERS)) assert.equal(r.headers[k], v, `${k} on a ${r.status} answer`);
}

describe('a running Zarn', () => {
  let z;
  before(async () => {
    z = await startZarn();
  });
  after(() => z.stop());

  test('the browser gets the ten app-window arguments', () => {
    const args = browserCalls(z.rec.log)[0];
    assert.match(args[0], /^--app=http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{64}$/);
    assert.deepEqual(args.slice(1, 10), [
      `--user-data-dir=${z.profile.seen}`,
      '--window-size=1060,720',
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-extensions',
      '--disable-sync',
      '--disable-features=Translate',
      '--disable-pinch',
      '--overscroll-history-navigation=0',
    ]);
    // Chromium on Linux will not start as root without it; nobody else gets it.
    assert.deepEqual(args.slice(10), process.getuid() === 0 && !z.windows ? ['--no-sandbox'] : []);
    const prefs = JSON.parse(fs.readFileSync(path.join(z.profile.linux, 'Default', 'Preferences')));
    assert.equal(prefs.credentials_enable_service, false);
    assert.equal(prefs.autofill.enabled, false);
  });

  test('a Host other than 127.0.0.1:<port> is refused', async () => {
    for (const host of [`localhost:${z.port}`, `127.0.0.1:${z.port + 1}`, '127.0.0.1', null]) {
      const r = await z.request('GET', '/', { host });
      assert.equal(r.status, 403, `host ${host}`);
      assert.equal(r.text, 'forbidden');
    }
  });

  test('the page needs the cookie, which only the launch token gives, once', async () => {
    const bare = await z.request('GET', '/');
    assert.equal(bare.status, 403);
    assert.equal(bare.text, 'Open Zarn.exe to use Zarn.');
    assertSecurityHeaders(bare);

    const wrongToken = z.launch.search.slice(0, -1) + (z.launch.search.endsWith('0') ? '1' : '0');
    const wrong = await z.request('GET', '/' + wrongToken);
    assert.equal(wrong.status, 403);

    const first = await z.signIn();
    assert.equal(first.status, 303);
    assert.equal(first.headers.location, '/');
    assertSecurityHeaders(first);
    const cookie = first.headers['set-cookie'][0];
    assert.match(cookie, /^zarn=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict$/);

    const again = await z.request('GET', z.launch.pathname + z.launch.search);
    assert.equal(again.headers['set-cookie'], undefined);
    assert.equal(again.status, 403);

    const page = await z.request('GET', '/', { headers: { Cookie: `other=1; ${z.cookie}` } });
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.match(page.text, /^<!DOCTYPE html>\s*<html lang="en" data-lang="" data-mode="native" data-theme="dark" data-accent="green">/);
    assert.match(page.text, /<title>Zarn<\/title>/);
    assertSecurityHeaders(page);

    const missing = await z.request('GET', '/nothing-here', { headers: { Cookie: z.cookie } });
    assert.equal(missing.status, 404);
    assert.equal(missing.text, '404 page not found');
  });

  test('the icons are served without a session', async () => {
    const ico = await z.request('GET', '/favicon.ico');
    assert.equal(ico.status, 200);
    assert.equal(ico.headers['content-type'], 'image/x-icon');
    assertSecurityHeaders(ico);
    const png = await z.request('GET', '/icon-192.png');
    assert.equal(png.headers['content-type'], 'image/png');
  });

  test('the API frame refuses what is not a JSON POST from the page', async () => {
    if (!z.cookie) await z.signIn();
    const json = { 'X-Zarn': '1', 'Content-Type': 'application/json', Cookie: z.cookie };
    const cases = [
      ['no X-Zarn', 'POST', { ...json, 'X-Zarn': undefined }],
      ['X-Zarn not 1', 'POST', { ...json, 'X-Zarn': 'yes' }],
      ['GET', 'GET', json],
      ['text/plain', 'POST', { ...json, 'Content-Type': 'text/plain' }],
      ['no cookie', 'POST', { ...json, Cookie: undefined }],
      ['wrong cookie', 'POST', { ...json, Cookie: 'zarn=' + '0'.repeat(64) }],
    ];
    for (const [what, method, headers] of cases) {
      for (const k of Object.keys(headers)) if (headers[k] === undefined) delete headers[k];
      const r = await z.request(method, '/api/status', { headers, body: method === 'POST' ? '{}' : undefined });
      assert.equal(r.status, 403, what);
      assert.equal(r.text, '{"error":"forbidden"}\n', what);
      assertSecurityHeaders(r);
    }
    const charset = await z.api('status', {}, { 'Content-Type': 'application/json; charset=utf-8' });
    assert.equal(charset.status, 200);
  });

  test('bodies that do not decode get 400, and {} reaches the handler', async () => {
    if (!z.cookie) await z.signIn();
    for (const body of ['', '{', '[]', '{"password":1}']) {
      const r = await z.api('status', body);
      assert.equal(r.status, 400, JSON.stringify(body));
      assert.deepEqual(r.json, { error: 'bad request' });
    }
    const big = await z.api('status', '{"data":"' + 'x'.repeat(17 * 1024 * 1024) + '"}');
    assert.equal(big.status, 400);
    assert.deepEqual(big.json, { error: 'bad request' });

    const ok = await z.api('status', '{}');
    assert.equal(ok.status, 200);
    assert.equal(ok.headers['content-type'], 'application/json');
    assert.equal(ok.json.exists, false);
    assert.equal(ok.json.unlocked, false);
    assert.equal(ok.json.version, '1.3.1');
    assert.equal(ok.json.path, z.env.ZARN_VAULT);
    assert.equal(ok.json.packaged, false);
    assert.ok(ok.text.endsWith('\n'));
  });

  test('unknown endpoints answer 404 through the root page', async () => {
    if (!z.cookie) await z.signIn();
    const r = await z.api('no-such-endpoint');
    assert.equal(r.status, 404);
  });

  test('nothing brings the server down', async () => {
    if (!z.cookie) await z.signIn();
    await z.request('GET', '/', { headers: { Cookie: 'zarn; ===; zarn=' + 'z'.repeat(5000) } });
    await z.request('GET', '/', { host: null });
    const near = await z.api('status', '{"data":"' + 'x'.repeat(16 * 1024 * 1024 - 20) + '"}');
    assert.equal(near.status, 200);
    const many = await Promise.all(Array.from({ length: 200 }, () => z.api('status')));
    assert.ok(many.every((r) => r.status === 200));
    assert.equal((await z.api('status')).status, 200);
  });

  test('a second start shows the first one and exits quietly', async () => {
    const before = browserCalls(z.rec.log).length;
    const second = run([], z.env);
    assert.equal(await second.exited, 0);
    assert.equal(second.stderr, '');
    await waitFor(() => browserCalls(z.rec.log).length === before + 1, { what: 'the first instance to open its window again' });
    const url = browserCalls(z.rec.log).at(-1)[0];
    assert.notEqual(url, browserCalls(z.rec.log)[0][0], 'a fresh launch token');
  });

  test('a native-messaging start neither listens nor signals the first instance', async () => {
    const before = browserCalls(z.rec.log).length;
    // Our own extension's origin, with no message to relay: the host ends at once.
    const host = run(['chrome-extension://nmlbpecgbmejedgekmikanmlibeejpja/'], z.env);
    assert.equal(await host.exited, 0);
    // Time is the test: no browser start follows within a moment.
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(browserCalls(z.rec.log).length, before);
  });
});

// Windows falls back to the default browser through rundll32, which Wine always has.
test('without a browser and without a tray the process reports it and ends', { skip: onWindows && 'Windows always has rundll32 to fall back on' }, async () => {
  const dir = tempDir();
  const { env } = userEnv(dir, { PATH: path.join(dir, 'empty-bin') });
  delete env.ZARN_BROWSER;
  fs.mkdirSync(env.PATH);
  const p = run([], env);
  assert.equal(await p.exited, 0);
  assert.match(p.stderr, /Could not open the Zarn window: no browser found/);
});

test('a native-messaging start alone does not listen, opens nothing and makes no folder', async () => {
  const dir = tempDir();
  const { env, rec, profile } = userEnv(dir);
  // Our own extension with nothing to relay ends cleanly; a foreign one ends with an error, and
  // neither opens anything.
  const host = run(['chrome-extension://nmlbpecgbmejedgekmikanmlibeejpja/'], env);
  assert.equal(await host.exited, 0);
  const foreign = run(['chrome-extension://x/'], env);
  assert.notEqual(await foreign.exited, 0);
  assert.deepEqual(browserCalls(rec.log), []);
  assert.equal(fs.existsSync(path.dirname(profile.linux)), false, 'no profile folder');
  assert.equal(fs.existsSync(path.join(dir, 'vault')), false, 'no vault folder');
});

test('launch tokens and session values differ between runs', async () => {
  const a = await startZarn();
  const b = await startZarn();
  try {
    assert.notEqual(a.launch.search, b.launch.search);
    await a.signIn();
    await b.signIn();
    assert.notEqual(a.cookie, b.cookie);
  } finally {
    await a.stop();
    await b.stop();
  }
});

test('--tray without a tray icon still opens the window', async () => {
  const z = await startZarn({ args: ['--tray'] });
  try {
    assert.equal(browserCalls(z.rec.log).length, 1);
  } finally {
    await z.stop();
  }
});
