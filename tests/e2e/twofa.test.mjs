// 2FA suggestions through the real executable, against a directory service on 127.0.0.1 that
// serves what the test sets and counts every request.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { onWindows, startZarn, tempDir } from './lib/zarn.mjs';

const MASTER = 'correct horse battery';
const AGENT = 'Zarn/1.0 (password manager; 2FA suggestions)';
const NOT_UNDERSTOOD = "2FA Directory sent something Zarn doesn't understand";

// mode: 'ok' (serves `doc`), 'status' (503), 'cut' (half the announced body, then the connection drops).
export function directoryService() {
  const svc = { doc: [], mode: 'ok', requests: [] };
  svc.server = http.createServer((req, res) => {
    svc.requests.push({ url: req.url, agent: req.headers['user-agent'] });
    const body = typeof svc.doc === 'string' ? svc.doc : JSON.stringify(svc.doc);
    if (svc.mode === 'status') {
      res.writeHead(503);
      return res.end('busy');
    }
    if (svc.mode === 'cut') {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length * 2 });
      res.write(body);
      return setTimeout(() => res.socket.destroy(), 50);
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(body);
  });
  return new Promise((resolve) => svc.server.listen(0, '127.0.0.1', () => resolve(svc)));
}

const filler = (i) => [`Filler ${i}`, { domain: `filler${i}.example`, tfa: ['totp'] }];

async function signedIn(opts) {
  const z = await startZarn(opts);
  await z.signIn();
  z.ok = async (name, body) => {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  return z;
}

describe('2FA suggestions', () => {
  let z;
  let svc;
  const dir = tempDir();
  const cacheFile = path.join(dir, 'vault', '2fa-directory.json');
  const url = () => `http://127.0.0.1:${svc.server.address().port}/v3/totp.json`;
  const start = async () => {
    z = await signedIn({ dir, env: { ZARN_2FA_URL: url() } });
    return z;
  };
  before(async () => {
    svc = await directoryService();
    await start();
    await z.ok('create', { password: MASTER });
    const items = [
      ['Shop', { url: 'https://login.eu.example.com/cart' }],       // four labels: found as example.com
      ['plain', { url: 'plain.example' }],
      ['Alt', { url: 'https://www.multi-alt.example' }],            // an additional domain
      ['Ported', { url: 'https://port.example:8443/in' }],
      ['example.com', {}],                                          // the name is the site
      ['Has code', { url: 'https://example.com', extra: { totp: 'JBSWY3DPEHPK3PXP' } }],
      ['Unlisted', { url: 'https://nothing.example' }],
      ['Top level', { url: 'https://com' }],
      ['Deep', { url: 'https://a.b.unlisted.com' }],                // "com" is listed, but never tried alone
    ];
    for (const [name, more] of items) await z.ok('save', { name, password: 'pw', ...more });
    await z.ok('save', { name: 'Key', type: 'apikey', url: 'https://example.com', extra: { key: 'k' } });
    await z.ok('save', { name: 'port.example', type: 'note', notes: 'a note named like a site' });
  });
  after(async () => {
    await z?.stop();
    svc?.server.close();
  });

  test('turned off: hints answer {"on": false}, update refuses, nothing is asked', async () => {
    assert.deepEqual(await z.ok('2fa-hints'), { on: false });
    const r = await z.api('2fa-update', { on: true });
    assert.equal(r.status, 400);
    assert.deepEqual(r.json, { error: '2FA suggestions are turned off' });
    assert.equal(svc.requests.length, 0);
    await z.ok('set-prefs', { twoFAHints: true });
    assert.deepEqual(await z.ok('2fa-hints'), { on: true, hints: [], fetched: '' });
  });

  test('downloads that fail keep no cache', async () => {
    const rows = [
      ['9 elements', 'ok', Array.from({ length: 9 }, (_, i) => filler(i)), NOT_UNDERSTOOD],
      ['not JSON', 'ok', '<html>maintenance</html>', NOT_UNDERSTOOD],
      ['an object', 'ok', { sites: Array.from({ length: 12 }, (_, i) => filler(i)) }, NOT_UNDERSTOOD],
      ['a 503', 'status', [], "2FA Directory didn't answer. Try again later"],
      ['a body cut off', 'cut', Array.from({ length: 12 }, (_, i) => filler(i)), 'the download was cut off. Try again'],
    ];
    for (const [what, mode, doc, error] of rows) {
      svc.mode = mode;
      svc.doc = doc;
      const r = await z.api('2fa-update', {});
      assert.equal(r.status, 500, what);
      assert.deepEqual(r.json, { error }, what);
    }
    svc.mode = 'ok';
    assert.equal(svc.requests.length, rows.length);
    assert.equal(fs.existsSync(cacheFile), false);
    assert.deepEqual(await z.ok('2fa-hints'), { on: true, hints: [], fetched: '' });
  });

  test('an unreachable directory', async () => {
    const closed = http.createServer();
    await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const port = closed.address().port;
    closed.close();
    const other = await signedIn({ env: { ZARN_2FA_URL: `http://127.0.0.1:${port}/` } });
    try {
      await other.ok('create', { password: MASTER });
      await other.ok('set-prefs', { twoFAHints: true });
      for (const on of [false, true]) {
        const r = await other.api('2fa-update', { on });
        assert.equal(r.status, 500);
        assert.deepEqual(r.json, { error: "couldn't reach 2FA Directory. Check your internet connection" });
      }
    } finally {
      await other.stop();
    }
  });

  test('10 elements with some unreadable are accepted; hints by site, sub-domain and without the port', async () => {
    svc.doc = [
      ['Example', { domain: 'example.com', documentation: 'https://example.com/help/2fa', tfa: ['totp'] }],
      ['Plain', { domain: ' WWW.Plain.example ', documentation: 'http://plain.example/2fa' }],
      ['Multi', { domain: 'multi.example', 'additional-domains': ['www.multi-alt.example'] }],
      ['Port', { domain: 'port.example' }],
      ['Com', { domain: 'com' }],
      ['No domain', { documentation: 'https://nowhere.example/' }],
      ['Empty domain', { domain: '' }],
      [42, { domain: 'number-name.example' }],
      ['Record is a list', ['domain', 'list.example']],
      ['Domain is a number', { domain: 7 }],
    ];
    svc.requests = [];
    const r = await z.ok('2fa-update', {});
    assert.deepEqual(svc.requests, [{ url: '/v3/totp.json', agent: AGENT }]);
    assert.equal(r.sites, 6);
    assert.match(r.fetched, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.ok(Math.abs(Date.parse(r.fetched) - Date.now()) < 60000);

    const cache = JSON.parse(fs.readFileSync(cacheFile, 'utf8'));
    // Windows keeps others out through the profile folder's ACLs, not file modes.
    if (!onWindows) assert.equal(fs.statSync(cacheFile).mode & 0o777, 0o600);
    assert.deepEqual(cache, { fetched: r.fetched, sites: {
      com: { n: 'Com' }, 'example.com': { d: 'https://example.com/help/2fa', n: 'Example' },
      'multi-alt.example': { n: 'Multi' }, 'multi.example': { n: 'Multi' }, 'plain.example': { n: 'Plain' },
      'port.example': { n: 'Port' } } });

    const doc = 'https://example.com/help/2fa';
    assert.deepEqual(await z.ok('2fa-hints'), { on: true, hints: [
      { name: 'Alt', site: 'Multi' },
      { name: 'example.com', site: 'Example', doc },
      { name: 'plain', site: 'Plain' },
      { name: 'Ported', site: 'Port' },
      { name: 'Shop', site: 'Example', doc },
    ], fetched: r.fetched, sites: 6 });
  });

  test('a second update within a week comes from the cache; "on" downloads again', async () => {
    svc.requests = [];
    const first = await z.ok('2fa-update', {});
    assert.equal(svc.requests.length, 0);
    svc.doc = [...svc.doc.slice(0, 4), ...Array.from({ length: 6 }, (_, i) => filler(i))];
    const forced = await z.ok('2fa-update', { on: true });
    assert.equal(svc.requests.length, 1);
    assert.equal(forced.sites, 11);
    assert.ok(forced.fetched >= first.fetched);
    assert.equal((await z.ok('2fa-hints')).sites, 11);
  });

  test('the cache file serves a restarted Zarn; turning hints off deletes it', async () => {
    await z.stop();
    fs.rmSync(z.rec.log, { force: true });
    await start();
    await z.ok('unlock', { password: MASTER });
    svc.requests = [];
    const hints = await z.ok('2fa-hints');
    assert.equal(hints.sites, 11);
    assert.equal(hints.hints.length, 5);
    assert.equal(svc.requests.length, 0);

    await z.ok('set-prefs', { twoFAHints: false });
    assert.equal(fs.existsSync(cacheFile), false);
    assert.deepEqual(await z.ok('2fa-hints'), { on: false });
    await z.ok('set-prefs', { twoFAHints: true });
    assert.deepEqual(await z.ok('2fa-hints'), { on: true, hints: [], fetched: '' });
    assert.equal(svc.requests.length, 0);
  });

  test('locked: both answer 423', async () => {
    await z.ok('lock');
    for (const name of ['2fa-hints', '2fa-update']) {
      const r = await z.api(name, {});
      assert.equal(r.status, 423, name);
    }
  });
});
