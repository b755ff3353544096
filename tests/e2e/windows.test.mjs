// Zarn.exe, the Windows build, under Wine: the browser search finds our recorder as Edge, and the
// loopback server answers Linux over 127.0.0.1. One Wine prefix, so one Zarn.exe at a time.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { expectNoHello } from './lib/hello.mjs';
import { SECURITY_HEADERS, browserCalls, run, startZarn, tempDir, userEnv, waitFor, windowsUnavailable, winPath } from './lib/zarn.mjs';

const skip = windowsUnavailable() || false;

function assertSecurityHeaders(r) {
  for (const [k, v] of Object.entries(SECURITY_HEADERS)) assert.equal(r.headers[k], v, `${k} on a ${r.status} answer`);
}

describe('Zarn.exe under Wine', { skip }, () => {
  let z;
  before(async () => {
    z = await startZarn({ windows: true });
  });
  after(() => z?.stop());

  test('Edge under ProgramFiles gets exactly the ten app-window arguments', () => {
    const args = browserCalls(z.rec.log)[0];
    assert.match(args[0], /^--app=http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{64}$/);
    assert.deepEqual(args.slice(1), [
      `--user-data-dir=${winPath(z.folders.local)}\\Zarn\\window`,
      '--window-size=1060,720',
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-extensions',
      '--disable-sync',
      '--disable-features=Translate',
      '--disable-pinch',
      '--overscroll-history-navigation=0',
    ]);
    const prefs = JSON.parse(fs.readFileSync(path.join(z.folders.local, 'Zarn', 'window', 'Default', 'Preferences')));
    assert.equal(prefs.credentials_enable_service, false);
    assert.equal(prefs.autofill.enabled, false);
  });

  test('the Host guard holds', async () => {
    for (const host of [`localhost:${z.port}`, `127.0.0.1:${z.port + 1}`, null]) {
      const r = await z.request('GET', '/', { host });
      assert.equal(r.status, 403, `host ${host}`);
      assert.equal(r.text, 'forbidden');
    }
  });

  test('the launch token gives the cookie once, with the security headers', async () => {
    const bare = await z.request('GET', '/');
    assert.equal(bare.status, 403);
    assertSecurityHeaders(bare);
    const first = await z.signIn();
    assert.equal(first.status, 303);
    assertSecurityHeaders(first);
    assert.match(first.headers['set-cookie'][0], /^zarn=[0-9a-f]{64}; Path=\/; HttpOnly; SameSite=Strict$/);
    const again = await z.request('GET', z.launch.pathname + z.launch.search);
    assert.equal(again.status, 403);
    assert.equal(again.headers['set-cookie'], undefined);
    const page = await z.request('GET', '/', { headers: { Cookie: z.cookie } });
    assert.equal(page.status, 200);
    assert.match(page.text, /<title>Zarn<\/title>/);
    assertSecurityHeaders(page);
  });

  test('the API frame refuses what is not a JSON POST from the page, and answers the page', async () => {
    if (!z.cookie) await z.signIn();
    const good = { 'X-Zarn': '1', 'Content-Type': 'application/json', Cookie: z.cookie };
    const without = (k) => Object.fromEntries(Object.entries(good).filter(([key]) => key !== k));
    const cases = [
      ['no X-Zarn', 'POST', without('X-Zarn')],
      ['GET', 'GET', good],
      ['text/plain', 'POST', { ...good, 'Content-Type': 'text/plain' }],
      ['no cookie', 'POST', without('Cookie')],
      ['wrong cookie', 'POST', { ...good, Cookie: 'zarn=' + '0'.repeat(64) }],
    ];
    for (const [what, method, headers] of cases) {
      const r = await z.request(method, '/api/status', { headers, body: method === 'POST' ? '{}' : undefined });
      assert.equal(r.status, 403, what);
      assert.deepEqual(r.json, { error: 'forbidden' }, what);
      assertSecurityHeaders(r);
    }
    const bad = await z.api('status', '{');
    assert.equal(bad.status, 400);
    const ok = await z.api('status');
    assert.equal(ok.status, 200);
    assert.equal(ok.json.version, '1.3.1');
    assert.equal(ok.json.path, z.env.ZARN_VAULT);
    assert.equal(ok.json.packaged, false);
  });

  test('a second start makes the first open its window again and exits', async () => {
    const before = browserCalls(z.rec.log).length;
    const second = run([], z.env);
    assert.equal(await second.exited, 0);
    await waitFor(() => browserCalls(z.rec.log).length === before + 1, { what: 'the first instance to open its window again' });
    assert.notEqual(browserCalls(z.rec.log).at(-1)[0], browserCalls(z.rec.log)[0][0], 'a fresh launch token');
  });

  test('a native-messaging start neither signals the first instance nor opens a window', async () => {
    const before = browserCalls(z.rec.log).length;
    const host = run(['chrome-extension://x/'], z.env);
    assert.equal(await host.exited, 0);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(browserCalls(z.rec.log).length, before);
  });
});

test('Zarn.exe started as a native-messaging host alone does not listen and ends', { skip }, async () => {
  const dir = tempDir();
  const { env, rec } = userEnv(dir, {}, { windows: true });
  const host = run(['chrome-extension://x/'], env);
  assert.equal(await host.exited, 0);
  assert.deepEqual(browserCalls(rec.log), []);
  assert.equal(fs.existsSync(path.join(dir, 'local', 'Zarn')), false, 'no profile, no vault folder');
});

// WinHTTP inside Zarn.exe against a range service on 127.0.0.1: one request for two items that
// share a password, the service's count in the report.
describe('the breach check of Zarn.exe', { skip }, () => {
  let z;
  let svc;
  const requests = [];
  const hash = crypto.createHash('sha1').update('shared-wine-secret').digest('hex').toUpperCase();
  before(async () => {
    svc = http.createServer((req, res) => {
      requests.push({ url: req.url, padding: req.headers['add-padding'], agent: req.headers['user-agent'] });
      res.end(`${hash.slice(5)}:9\r\n${'0'.repeat(35)}:0\r\n`);
    });
    await new Promise((resolve) => svc.listen(0, '127.0.0.1', resolve));
    z = await startZarn({ windows: true, env: { ZARN_HIBP_URL: `http://127.0.0.1:${svc.address().port}/range/` } });
    await z.signIn();
    for (const [name, body] of [['create', { password: 'correct horse battery' }], ['save', { name: 'A', password: 'shared-wine-secret' }],
      ['save', { name: 'B', password: 'shared-wine-secret' }]])
      assert.equal((await z.api(name, body)).status, 200, name);
  });
  after(async () => {
    await z?.stop();
    svc?.close();
  });

  test("one request per prefix, with the padding header and Zarn's user agent", async () => {
    const r = await z.api('breach-check');
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(requests, [{ url: `/range/${hash.slice(0, 5)}`, padding: 'true', agent: 'Zarn-password-manager' }]);
    assert.deepEqual(r.json.items.map((i) => [i.name, i.breached]).sort(), [['A', 9], ['B', 9]]);
  });
});

test('Zarn.exe takes a vault folder named outside the ANSI code page', { skip }, async () => {
  const dir = tempDir();
  const folder = path.join(dir, 'Дом ü');
  // Wine hands the Linux environment over in the locale's character set.
  const env = { LANG: 'C.UTF-8', ZARN_VAULT: winPath(path.join(folder, 'vault.json')) };
  const z = await startZarn({ dir, windows: true, env });
  try {
    await z.signIn();
    const status = await z.api('status');
    assert.equal(status.json.path, winPath(path.join(folder, 'vault.json')));
    assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
    assert.ok(fs.existsSync(path.join(folder, 'vault.json')));
  } finally {
    await z.stop();
  }
});

// WinHTTP inside Zarn.exe against a 2FA directory on 127.0.0.1: a download, its cache file
// beside the vault, a hint for a sub-domain, and a body cut off; a swap of names on the way.
describe('2FA suggestions and bulk edits in Zarn.exe', { skip }, () => {
  let z;
  let svc;
  const requests = [];
  let mode = 'ok';
  const doc = [['Example', { domain: 'example.com', documentation: 'https://example.com/2fa' }],
    ...Array.from({ length: 9 }, (_, i) => [`Filler ${i}`, { domain: `filler${i}.example` }])];
  before(async () => {
    svc = http.createServer((req, res) => {
      requests.push({ url: req.url, agent: req.headers['user-agent'] });
      const body = JSON.stringify(doc);
      if (mode === 'cut') {
        res.writeHead(200, { 'Content-Length': body.length * 2 });
        res.write(body);
        return setTimeout(() => res.socket.destroy(), 50);
      }
      res.end(body);
    });
    await new Promise((resolve) => svc.listen(0, '127.0.0.1', resolve));
    z = await startZarn({ windows: true, env: { ZARN_2FA_URL: `http://127.0.0.1:${svc.address().port}/totp.json` } });
    await z.signIn();
    for (const [name, body] of [['create', { password: 'correct horse battery' }], ['set-prefs', { twoFAHints: true }],
      ['save', { name: 'Shop', url: 'https://login.example.com', password: 'a' }], ['save', { name: 'Other', password: 'b' }]])
      assert.equal((await z.api(name, body)).status, 200, name);
  });
  after(async () => {
    await z?.stop();
    svc?.close();
  });

  test('a cut-off download fails; a whole one is cached and hints the sub-domain', async () => {
    mode = 'cut';
    const cut = await z.api('2fa-update', {});
    assert.equal(cut.status, 500);
    assert.deepEqual(cut.json, { error: 'the download was cut off. Try again' });
    mode = 'ok';
    const r = await z.api('2fa-update', {});
    assert.equal(r.status, 200, r.text);
    assert.equal(r.json.sites, 10);
    assert.deepEqual(requests.map((q) => q.agent), Array(2).fill('Zarn/1.0 (password manager; 2FA suggestions)'));
    const cache = JSON.parse(fs.readFileSync(path.join(z.dir, 'vault', '2fa-directory.json'), 'utf8'));
    assert.equal(cache.fetched, r.json.fetched);
    const hints = await z.api('2fa-hints');
    assert.deepEqual(hints.json.hints, [{ name: 'Shop', site: 'Example', doc: 'https://example.com/2fa' }]);
  });

  test('two items swap names', async () => {
    const r = await z.api('rename-many', { renames: [{ from: 'Shop', to: 'Other' }, { from: 'Other', to: 'Shop' }] });
    assert.deepEqual(r.json, { renamed: 2 });
    const item = await z.api('item', { name: 'Other' });
    assert.equal(item.json.url, 'https://login.example.com');
  });
});

describe('Zarn.exe without Windows Hello', { skip }, () => {
  let z;
  before(async () => {
    z = await startZarn({ windows: true });
  });
  after(() => z?.stop());

  test('the activation path finds no Hello, and both endpoints ask for the master password', () => expectNoHello(z));
});
