// Website icons through the real executable, with a local server standing in for every website
// (ZARN_ICON_BASE): the row's icon host, fetching and storing, the memory of hosts without an
// icon, and turning icons off.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { pngOf, pngSize } from './lib/png.mjs';
import { startZarn } from './lib/zarn.mjs';

describe('website icons', () => {
  let z, sites;
  const asked = [];

  async function ok(name, body) {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  }

  before(async () => {
    const icon = pngOf(32, 32, (x) => (x < 16 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
    sites = http.createServer((req, res) => {
      asked.push(req.url);
      if (req.url === '/site.example/') {
        res.end('<html><head><link rel="icon" sizes="32x32" href="/img/logo.png"></head></html>');
      } else if (req.url === '/site.example/img/logo.png') {
        res.end(icon);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
    await new Promise((r) => sites.listen(0, '127.0.0.1', r));
    z = await startZarn({ env: { ZARN_ICON_BASE: `http://127.0.0.1:${sites.address().port}` } });
    await z.signIn();
    await ok('create', { password: 'correct horse battery' });
    await ok('save', { name: 'Site', username: 'me', password: 'p', url: 'https://WWW.Site.Example:443/login' });
    await ok('save', { name: 'none.example', username: 'me', password: 'p' });
    await ok('save', { name: 'Router', username: 'admin', password: 'p', url: 'http://192.168.0.1/' });
    await ok('save', { name: 'Key', type: 'apikey', url: 'https://api.site.example:8443/v1', password: 'k' });
  });
  after(async () => {
    await z?.stop();
    sites?.close();
  });

  test('rows carry their icon host; API keys show theirs', async () => {
    const rows = Object.fromEntries((await ok('entries')).entries.map((e) => [e.name, e]));
    assert.equal(rows.Site.icon, 'site.example');
    assert.equal(rows['none.example'].icon, 'none.example');
    assert.equal(rows.Router.icon, undefined);
    assert.equal(rows.Key.sub, 'API key \u00b7 api.site.example:8443');
  });

  test('icons are fetched only while turned on, stored, and not asked again', async () => {
    const off = await z.api('icons-fetch', {});
    assert.equal(off.status, 400);
    assert.deepEqual(off.json, { error: 'Website icons are turned off' });
    await ok('set-prefs', { siteIcons: true });
    assert.deepEqual(await ok('icons-fetch', {}), { checked: 3, found: 1 });
    const { icons } = await ok('icons');
    assert.deepEqual(Object.keys(icons), ['site.example']);
    assert.deepEqual(pngSize(Buffer.from(icons['site.example'], 'base64')), { width: 64, height: 64 });
    assert.ok(!asked.some((u) => u.includes('192.168')));

    // Asked today without an icon: a plain fetch leaves them alone, a forced one asks again.
    asked.length = 0;
    assert.deepEqual(await ok('icons-fetch', {}), { checked: 0, found: 0 });
    assert.deepEqual(asked, []);
    assert.deepEqual(await ok('icons-fetch', { on: true }), { checked: 3, found: 1 });
    assert.ok(asked.includes('/none.example/favicon.ico'));

    await ok('set-prefs', { siteIcons: false });
    assert.deepEqual(await ok('icons'), { icons: {} });
    await ok('set-prefs', { siteIcons: true });
    assert.deepEqual(await ok('icons'), { icons: {} });  // turning off deleted them
  });
});
