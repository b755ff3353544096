// The browser bridge through the real executable: the discovery file and registration that
// browser fill writes, the "/bridge" route, and the native-messaging host process relaying to it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { browserCalls, exe, onWindows, request, startZarn, tempDir, userEnv, waitFor, win } from './lib/zarn.mjs';

const ORIGIN = 'chrome-extension://nmlbpecgbmejedgekmikanmlibeejpja/';

// One native-messaging session: framed messages in, framed answers out, until the host exits.
function host(env, messages, { origin = ORIGIN, raw } = {}) {
  const p = env.ENVRUN_SET === undefined
    ? spawn(exe, [origin], { env, stdio: ['pipe', 'pipe', 'pipe'] })
    : spawn(win.wine, [win.envrun, win.exe, origin], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const chunks = [];
  p.stdout.on('data', (d) => chunks.push(d));
  p.stdin.on('error', () => {});
  const input = raw ?? Buffer.concat(messages.map((m) => {
    const body = Buffer.from(typeof m === 'string' ? m : JSON.stringify(m));
    const len = Buffer.alloc(4);
    len.writeUInt32LE(body.length);
    return Buffer.concat([len, body]);
  }));
  p.stdin.end(input);
  return new Promise((resolve) => p.on('close', (code) => {
    const out = Buffer.concat(chunks);
    const answers = [];
    for (let i = 0; i + 4 <= out.length;) {
      const n = out.readUInt32LE(i);
      answers.push(JSON.parse(out.subarray(i + 4, i + 4 + n).toString('utf8')));
      i += 4 + n;
    }
    resolve({ code, answers });
  }));
}

describe('bridge', () => {
  let z;
  let info;
  let bridgePath;
  // The discovery file as Linux names it (Zarn.exe is handed its Wine path).
  const bridgeFile = () => bridgePath;
  const post = (body, { token = info.token, method = 'POST' } = {}) => z.request(method, '/bridge', {
    headers: { 'Content-Type': 'application/json', 'X-Zarn-Bridge': token },
    body: method === 'GET' ? undefined : JSON.stringify(body),
  });
  const ok = async (name, body) => {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };

  before(async () => {
    const dir = tempDir();
    bridgePath = path.join(dir, 'local', 'Zarn', 'bridge.json');
    z = await startZarn({ dir, env: { ZARN_BRIDGE: bridgePath } });
    await z.signIn();
    await ok('create', { password: 'correct horse battery' });
    assert.equal(fs.existsSync(bridgeFile()), false, 'no bridge while browser fill is off');
    await ok('set-prefs', { browserFill: true });
    info = JSON.parse(fs.readFileSync(bridgeFile(), 'utf8'));
    for (const [name, url, username] of [
      ['Example', 'https://example.com', 'ann'],
      ['Example (2)', '', ''],
      ['Account', 'https://login.example.com', 'bob'],
      ['Zed', 'https://example.com', 'zed'],
      ['Other', 'https://other.org', 'ann'],
    ]) await ok('save', { name, url, username, password: `pw-${name}`, type: 'login' });
  });
  after(() => z?.stop());

  test('browser fill writes the discovery file, the host manifest and the extension', () => {
    assert.equal(info.port, z.port);
    assert.match(info.token, /^[0-9a-f]{64}$/);
    assert.equal(typeof info.pid, 'number');
    const folder = path.dirname(bridgeFile());
    const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'native-host.json'), 'utf8'));
    assert.deepEqual(Object.keys(manifest), ['allowed_origins', 'description', 'name', 'path', 'type']);
    if (onWindows) assert.match(manifest.path, /^[A-Z]:\\.*\\Zarn\.exe$/i);
    else assert.equal(manifest.path, exe);
    assert.ok(manifest.allowed_origins.includes(ORIGIN));
    // Windows registers the manifest in the registry; Linux puts a copy where each browser looks.
    if (!onWindows) for (const b of ['chromium', 'google-chrome', 'microsoft-edge']) {
      const copy = path.join(z.env.XDG_CONFIG_HOME, b, 'NativeMessagingHosts', 'com.zarn.bridge.json');
      assert.deepEqual(JSON.parse(fs.readFileSync(copy, 'utf8')), manifest, b);
    }
    assert.ok(fs.existsSync(path.join(folder, 'extension', 'manifest.json')));
  });

  test('only POST with the token is served', async () => {
    for (const [what, r] of [
      ['wrong token', await post({ type: 'logins', url: 'https://example.com' }, { token: 'f'.repeat(64) })],
      ['short token', await post({ type: 'logins', url: 'https://example.com' }, { token: 'f' })],
      ['GET', await post(undefined, { method: 'GET' })],
    ]) {
      assert.equal(r.status, 403, what);
      assert.equal(r.text, '{"error":"forbidden"}', what);
    }
    const bad = await post('not an object');
    assert.equal(bad.status, 400);
    assert.deepEqual(bad.json, { error: 'bad request' });
    const unknown = await post({ type: 'dance', url: 'https://example.com' });
    assert.equal(unknown.status, 400);
    assert.deepEqual(unknown.json, { error: 'unknown request', app: '1.3.1', proto: 1 });
  });

  test('logins lists exact matches first, each group by name; http pages are unsafe', async () => {
    const r = await post({ type: 'logins', url: 'https://WWW.Example.com./x', ext: '0.9.1' });
    assert.equal(r.status, 200);
    assert.equal(r.json.app, '1.3.1');
    assert.equal(r.json.proto, 1);
    assert.equal(r.json.site, 'example.com');
    assert.deepEqual(r.json.logins.map((h) => [h.name, h.exact]),
      [['Example', true], ['Zed', true], ['Account', false]]);
    const unsafe = await post({ type: 'logins', url: 'http://example.com/' });
    assert.deepEqual([unsafe.json.state, unsafe.json.error], ['unsafe', 'Zarn only fills pages that use https.']);
    const prefs = (await ok('status')).prefs;
    assert.equal(prefs.extensionVersion, '0.9.1');
    assert.notEqual(prefs.extensionUsed, '');
  });

  test('fill gives the login for its site only', async () => {
    const r = await post({ type: 'fill', url: 'https://login.example.com/', name: 'Example' });
    assert.deepEqual([r.json.state, r.json.username, r.json.password, r.json.host], ['ok', 'ann', 'pw-Example', 'login.example.com']);
    const other = await post({ type: 'fill', url: 'https://example.com/', name: 'Other' });
    assert.equal(other.json.error, "That login isn't for this site.");
  });

  test('check knows a saved login whatever the case and blanks of its username', async () => {
    const known = await post({ type: 'check', url: 'https://example.com/', username: '  ANN ', password: 'pw-Example' });
    assert.deepEqual([known.json.known, known.json.update], [true, '']);
    const changed = await post({ type: 'check', url: 'https://example.com/', username: 'ann', password: 'new' });
    assert.deepEqual([changed.json.known, changed.json.update], [false, 'Example']);
  });

  test('save creates a free name, updates a changed password, and leaves a known one', async () => {
    const created = await post({ type: 'save', url: 'https://shop.example.com/cart', username: 'cy', password: 'pw-cy' });
    assert.deepEqual([created.json.state, created.json.name, created.json.created], ['ok', 'Example (3)', true]);
    assert.equal((await ok('item', { name: 'Example (3)' })).url, 'https://shop.example.com');
    const same = await post({ type: 'save', url: 'https://shop.example.com/', username: 'cy', password: 'pw-cy' });
    assert.equal(same.json.unchanged, true);
    const updated = await post({ type: 'save', url: 'https://shop.example.com/', username: 'CY', password: 'pw-2' });
    assert.deepEqual([updated.json.name, updated.json.updated], ['Example (3)', true]);
    const empty = await post({ type: 'save', url: 'https://shop.example.com/', username: 'cy', password: '' });
    assert.equal(empty.json.error, "There's no password to save on this page.");
  });

  test('the host relays to the running application', async () => {
    const r = await host(z.env, [{ type: 'logins', url: 'https://example.com/' }, '{oops', { type: 'generate', url: 'https://example.com/' }]);
    assert.equal(r.code, 0);
    assert.equal(r.answers.length, 3);
    assert.deepEqual(r.answers[0].logins.map((h) => h.name), ['Example', 'Zed', 'Account', 'Example (3)']);
    assert.deepEqual(r.answers[1], { state: 'error', error: 'bad request' });
    assert.equal(r.answers[2].password.length, 20);
    const foreign = await host(z.env, [{ type: 'logins' }], { origin: 'chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/' });
    assert.deepEqual(foreign.answers, [{ state: 'error', error: "This extension isn't allowed to use Zarn." }]);
    assert.notEqual(foreign.code, 0);
    const len = Buffer.alloc(4);
    len.writeUInt32LE(65537);
    const tooBig = await host(z.env, [], { raw: Buffer.concat([len, Buffer.alloc(65537, 32)]) });
    assert.deepEqual(tooBig.answers, []);
    assert.notEqual(tooBig.code, 0);
  });

  test('while locked only "open" works, and it brings the window up', async () => {
    await ok('lock');
    const r = await post({ type: 'logins', url: 'https://example.com/' });
    assert.equal(r.json.state, 'locked');
    const calls = browserCalls(z.rec.log).length;
    const open = await post({ type: 'open' });
    assert.equal(open.json.ok, true);
    await waitFor(() => browserCalls(z.rec.log).length > calls, { what: 'the window to open' });
  });

  test('turning browser fill off removes the discovery file, the registration and the extension', async () => {
    await ok('unlock', { password: 'correct horse battery' });
    await ok('set-prefs', { browserFill: false });
    const folder = path.dirname(bridgeFile());
    assert.equal(fs.existsSync(bridgeFile()), false);
    assert.equal(fs.existsSync(path.join(folder, 'native-host.json')), false);
    assert.equal(fs.existsSync(path.join(folder, 'extension')), false);
    if (!onWindows) assert.equal(fs.existsSync(path.join(z.env.XDG_CONFIG_HOME, 'chromium', 'NativeMessagingHosts', 'com.zarn.bridge.json')), false);
    const r = await post({ type: 'logins', url: 'https://example.com/' });
    assert.equal(r.status, 403);
  });
});

// Under Wine the started copy would leave the test user's own session and desktop (envrun gives
// those to the program it starts), so this runs against the native build only.
test('the host starts the application when none runs, and answers "off" meanwhile', { skip: onWindows && 'a started Zarn.exe leaves the test user\'s Wine session' }, async () => {
  const dir = tempDir();
  const { env, rec } = userEnv(dir, { ZARN_BRIDGE: path.join(dir, 'local', 'Zarn', 'bridge.json') });
  const off = await host(env, [{ type: 'logins', url: 'https://example.com/' }]);
  assert.deepEqual(off.answers, [{ state: 'off' }]);
  assert.equal(off.code, 0);
  const start = await host(env, [{ type: 'start' }]);
  assert.deepEqual(start.answers, [{ state: 'starting' }]);
  // The started application opens its window; saying goodbye from it ends that process again.
  const calls = await waitFor(() => browserCalls(rec.log).length > 0 && browserCalls(rec.log), { what: 'the started application' });
  const launch = new URL(calls[0][0].replace(/^--app=/, ''));
  const still = await host(env, [{ type: 'fill', url: 'https://example.com/', name: 'x' }]);
  assert.deepEqual(still.answers, [{ state: 'off' }], 'browser fill is off in the started application');
  const signIn = await request({ port: Number(launch.port), method: 'GET', path: launch.pathname + launch.search, headers: { Host: launch.host } });
  const cookie = signIn.headers['set-cookie'][0].split(';')[0];
  const bye = await request({ port: Number(launch.port), method: 'POST', path: '/api/bye', headers: { Host: launch.host, Cookie: cookie }, body: '' });
  assert.equal(bye.status, 204);
});
