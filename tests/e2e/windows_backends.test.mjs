// Zarn.exe's Windows backends that only it has, under Wine: WinHTTP for the breach check, icons and
// the 2FA directory, a vault folder outside the ANSI code page, import and the export's refusal.
// skip-native: these check the Windows build's own backends (WinHTTP, UTF-16 environment)
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pngOf, pngSize } from './lib/png.mjs';
import { startZarn, tempDir, windowsUnavailable, winPath } from './lib/zarn.mjs';

const skip = windowsUnavailable() || false;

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
    const cache = JSON.parse(fs.readFileSync(path.join(path.dirname(z.vault), '2fa-directory.json'), 'utf8'));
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

// Import and the export's password check in Zarn.exe: names compared by full case folding, one save.
test('Zarn.exe imports into free names and refuses a wrong export password', { skip }, async () => {
  const z = await startZarn({ windows: true });
  try {
    await z.signIn();
    assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
    const rows = [{ name: 'Straße', password: 'a' }, { name: 'STRASSE', password: 'b' }, { name: 'strasse', password: 'a' }, { url: 'https://www.example.com', password: 'c' }];
    const r = await z.api('import', { entries: rows });
    assert.deepEqual(r.json, { added: 3, skipped: 1, renamed: 1, empty: 0 });
    assert.deepEqual((await z.api('entries')).json.entries.map((e) => e.name).sort(), ['STRASSE (2)', 'Straße', 'example.com']);
    const wrong = await z.api('export', { password: 'not it', format: 'csv' });
    assert.deepEqual([wrong.status, wrong.json.error], [401, 'That isn\'t your master password']);
  } finally { await z.stop(); }
});

// Attachments, looks and website icons in Zarn.exe: the size limit, the picture rules and
// WinHTTP fetching icons from a stand-in for the websites on 127.0.0.1.
describe('files, looks and icons of Zarn.exe', { skip }, () => {
  let z;
  let sites;
  const asked = [];
  const ok = async (name, body) => {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  before(async () => {
    const icon = pngOf(48, 48, () => [20, 160, 90, 255]);
    sites = http.createServer((req, res) => {
      asked.push(req.url);
      if (req.url === '/wine.example/') res.end('<link rel="apple-touch-icon" href="/touch.png">');
      else if (req.url === '/wine.example/touch.png') res.end(icon);
      else { res.statusCode = 404; res.end(); }
    });
    await new Promise((resolve) => sites.listen(0, '127.0.0.1', resolve));
    z = await startZarn({ windows: true, env: { ZARN_ICON_BASE: `http://127.0.0.1:${sites.address().port}` } });
    await z.signIn();
    await ok('create', { password: 'correct horse battery' });
    await ok('save', { name: 'Wine', username: 'me', password: 'p', url: 'https://www.wine.example/' });
  });
  after(async () => {
    await z?.stop();
    sites?.close();
  });

  test('exactly 10 MiB is accepted, one byte more is refused', async () => {
    const MiB = 1024 * 1024;
    const big = await z.api('attach', { name: 'Wine', data: Buffer.alloc(10 * MiB + 1).toString('base64'), fileName: 'x' });
    assert.equal(big.status, 400);
    assert.deepEqual(big.json, { error: 'Files can be up to 10 MB each' });
    const { file } = await ok('attach', { name: 'Wine', data: Buffer.alloc(10 * MiB, 7).toString('base64'), fileName: 'ten.bin' });
    assert.equal(file.size, 10 * MiB);
    assert.equal((await ok('file', { name: 'Wine', id: file.id })).data, Buffer.alloc(10 * MiB, 7).toString('base64'));
  });

  test('a color in upper case; a transparent picture is empty', async () => {
    await ok('set-look', { name: 'Wine', color: '#a1b2c3' });
    assert.equal((await ok('entries')).entries[0].color, '#A1B2C3');
    const r = await z.api('set-look', { name: 'Wine', data: pngOf(16, 16, () => [0, 0, 0, 0]).toString('base64') });
    assert.deepEqual([r.status, r.json], [400, { error: 'That picture is empty' }]);
    await ok('set-look', { name: 'Wine', on: true });
  });

  test('WinHTTP fetches the icon through the test base', async () => {
    await ok('set-prefs', { siteIcons: true });
    assert.deepEqual(await ok('icons-fetch', {}), { checked: 1, found: 1 });
    assert.deepEqual(asked, ['/wine.example/', '/wine.example/touch.png']);
    const { icons } = await ok('icons');
    assert.deepEqual(pngSize(Buffer.from(icons['wine.example'], 'base64')), { width: 64, height: 64 });
  });
});

