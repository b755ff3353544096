// The browser extension in real Chromium: loaded from the folder Zarn wrote, talking through the
// native host the browser starts from Zarn's own registration, to a real running Zarn; local test
// sites on http://localhost stand in for web pages.
// skip-windows: Linux Chromium starts the native host its Linux manifest names, while Zarn.exe registers itself in the Windows registry (bridge.test.mjs checks Zarn.exe's manifest and host)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import vm from 'node:vm';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { startZarn, tempDir, waitFor } from './lib/zarn.mjs';
import { extensionBrowser, saveBar } from './lib/extension.mjs';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const shots = path.join(root, 'build', 'screenshots', 'extension');

const FORMS = {
  plain: `<input id="search" placeholder="Search this site">
    <form><input id="u" type="text" name="login"><input id="p" type="password" name="pw"><button>Sign in</button></form>`,
  auto: `<form><input id="u" autocomplete="username email"><input id="promo" type="text" name="promo">
    <input id="p" type="password"><button>Sign in</button></form>`,
  change: `<form><input id="cur" type="password"><input id="new" type="password"><input id="confirm" type="password">
    <button>Change password</button></form>`,
  first: `<form><input id="search" type="search" name="q"><input id="u" type="email" name="email"><button>Next</button></form>`,
  // Password boxes a person can't see, each before the one they can: none of them may get the secret.
  traps: `<form style="position:relative">
    <input id="u" type="text" name="user">
    <input id="hidden" type="password" style="visibility:hidden">
    <input id="faint" type="password" style="opacity:0.05">
    <input id="away" type="password" style="position:absolute;left:-5000px">
    <input id="below" type="password" style="position:absolute;top:3000px">
    <input id="tiny" type="password" style="width:0;height:0;padding:0;border:0">
    <span style="display:inline-block;width:1px;height:1px;overflow:hidden"><input id="clipped" type="password"></span>
    <span style="position:relative;display:inline-block"><input id="covered" type="password">
      <span style="position:absolute;inset:0;background:#fff"></span></span>
    <span style="opacity:0.05"><input id="fadedbox" type="password"></span>
    <input id="cut" type="password" style="clip-path:inset(0 0 100% 0)">
    <input id="p" type="password"><button>Sign in</button></form>`,
  // Signs in without leaving the page, and counts how often a save bar was put on it.
  signin: `<form id="f"><input id="u" type="text" name="user"><input id="p" type="password" name="pw"><button id="go">Sign in</button></form>
    <p id="out"></p>
    <script>
      window.bars = 0;
      new MutationObserver((ms) => { for (const m of ms) for (const n of m.addedNodes) if (n.nodeName === 'ZARN-OFFER') window.bars++; })
        .observe(document.documentElement, { childList: true, subtree: true });
      document.getElementById('f').addEventListener('submit', (e) => { e.preventDefault(); document.getElementById('out').textContent = 'Welcome'; });
    </script>`,
};

// One local web site per port; every path is one of the forms.
function site(address = '127.0.0.1') {
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.slice(1) || 'plain';
    res.setHeader('Content-Type', 'text/html; charset=utf-8');
    res.end(`<!doctype html><title>${name}</title><body>${FORMS[name] ?? FORMS.plain}</body>`);
  });
  return new Promise((resolve) => server.listen(0, address, () => resolve({ server, port: server.address().port })));
}
// The sites listen on 127.0.0.1 only; "localhost" reaches them through the browser's own resolver.
const local = (s, p = 'plain', host = 'localhost') => `http://${host}:${s.port}/${p}`;

describe('browser extension', () => {
  let z;
  let b;
  const sites = {};
  const ok = async (name, body) => {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  const login = (name, s, username, password) => ok('save', { name, url: `http://localhost:${s.port}`, username, password, type: 'login' });
  const values = (page, ids) => page.evaluate((list) => Object.fromEntries(list.map((id) => [id, document.getElementById(id).value])), ids);
  async function visit(url) {
    const page = await b.context.newPage();
    await page.goto(url);
    return page;
  }
  async function fillFrom(page, name) {
    const popup = await b.openPopup(page);
    const row = popup.locator('button.login', { hasText: name });
    await row.waitFor();
    const closed = popup.waitForEvent('close');
    await row.click();
    await closed;
  }

  before(async () => {
    const dir = tempDir();
    z = await startZarn({ dir, env: { ZARN_BRIDGE: path.join(dir, 'local', 'Zarn', 'bridge.json') } });
    await z.signIn();
    await ok('create', { password: 'correct horse battery' });
    await ok('set-prefs', { browserFill: true });
    for (const k of ['main', 'six', 'five', 'offer', 'code']) sites[k] = await site();
    sites.other = await site('127.0.0.2');
    await login('Main', sites.main, 'ann@example.com', 'pw-main');
    for (let i = 1; i <= 6; i++) await login(`Six ${i}`, sites.six, `six${i}`, `pw-six-${i}`);
    for (let i = 1; i <= 5; i++) await login(`Five ${i}`, sites.five, `five${i}`, `pw-five-${i}`);
    await login('Known', sites.offer, 'kim', 'pw-known');
    await ok('save', { name: 'Coded', url: `http://localhost:${sites.code.port}`, username: 'cody', password: 'pw-code', type: 'login',
      extra: { totp: 'JBSWY3DPEHPK3PXP' } });
    b = await extensionBrowser(z);
  });
  after(async () => {
    await b?.close();
    for (const s of Object.values(sites)) s.server.close();
    await z?.stop();
  });

  test('every text the extension shows has a row in German, French and Spanish', () => {
    const dir = path.join(root, 'extension');
    const ctx = {};
    vm.runInNewContext(fs.readFileSync(path.join(dir, 'strings.js'), 'utf8'), ctx);
    const table = ctx.ZARN_STRINGS;
    const keys = Object.keys(table.de);
    assert.equal(keys.length, 53);
    for (const lang of ['es', 'fr']) assert.deepEqual(Object.keys(table[lang]).sort(), [...keys].sort(), lang);
    for (const file of ['popup.js', 'content.js', 'background.js']) {
      const src = fs.readFileSync(path.join(dir, file), 'utf8');
      for (const m of src.matchAll(/\bt\(\s*'((?:[^'\\]|\\.)*)'/g)) assert.ok(keys.includes(m[1]), `${file}: ${m[1]}`);
    }
    for (const m of fs.readFileSync(path.join(dir, 'popup.js'), 'utf8').matchAll(/^ {2}(?:'[a-z-]+'|\w+): '([^']+)',$/gm)) {
      assert.ok(keys.includes(m[1]), `reason: ${m[1]}`);
    }
  });

  test('the extension Zarn wrote is the one loaded, with its fixed identifier and shortcut', async () => {
    const info = await b.worker.evaluate(async () => ({ id: chrome.runtime.id, manifest: chrome.runtime.getManifest(), commands: await chrome.commands.getAll() }));
    assert.equal(info.id, 'nmlbpecgbmejedgekmikanmlibeejpja');
    assert.equal(info.manifest.version, '1.3.1');
    assert.deepEqual(info.manifest.permissions, ['nativeMessaging', 'activeTab', 'scripting', 'storage']);
    assert.equal(info.manifest.commands._execute_action.suggested_key.default, 'Ctrl+Shift+L');
    assert.ok(info.commands.some((c) => c.name === '_execute_action'));
  });

  test('fill puts the username and password into the right boxes', async () => {
    for (const [form, boxes, want] of [
      ['plain', ['search', 'u', 'p'], { search: '', u: 'ann@example.com', p: 'pw-main' }],
      ['auto', ['u', 'promo', 'p'], { u: 'ann@example.com', promo: '', p: 'pw-main' }],
    ]) {
      const page = await visit(local(sites.main, form));
      await fillFrom(page, 'Main');
      assert.deepEqual(await values(page, boxes), want, form);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'p', form);
      await page.close();
    }
  });

  test('the first step of a two-step sign-in gets the username, and the focus', async () => {
    const page = await visit(local(sites.main, 'first'));
    await fillFrom(page, 'Main');
    assert.deepEqual(await values(page, ['search', 'u']), { search: '', u: 'ann@example.com' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'u');
    await page.close();
  });

  test('a tab that moved to another host meanwhile is not filled', async () => {
    const page = await visit(local(sites.main, 'plain'));
    const popup = await b.openPopup(page);
    const row = popup.locator('button.login', { hasText: 'Main' });
    await row.waitFor();
    await page.goto(local(sites.main, 'plain', '127.0.0.1'));
    await row.click();
    await popup.locator('p.error').waitFor();
    assert.equal(await popup.locator('p.error').textContent(), 'The page changed. Open Zarn again.');
    assert.deepEqual(await values(page, ['u', 'p']), { u: '', p: '' });
    await popup.close();
    await page.close();
  });

  test('hidden, faint, off-screen, tiny, clipped and covered password boxes are never filled', async () => {
    const page = await visit(local(sites.main, 'traps'));
    await fillFrom(page, 'Main');
    assert.deepEqual(await values(page, ['u', 'hidden', 'faint', 'away', 'below', 'tiny', 'clipped', 'covered', 'fadedbox', 'cut', 'p']), {
      u: 'ann@example.com', hidden: '', faint: '', away: '', below: '', tiny: '', clipped: '', covered: '', fadedbox: '', cut: '', p: 'pw-main',
    });
    await page.close();
  });

  test('a plain http page of another computer is refused before Zarn is asked', async () => {
    // 127.0.0.2 is this machine too, but to the extension it is just another http address.
    const page = await visit(local(sites.other, 'plain', '127.0.0.2'));
    const popup = await b.openPopup(page);
    await popup.getByText('Open a website’s login page, then click Zarn.').waitFor();
    assert.equal(await popup.locator('button').count(), 0);
    await popup.close();
    await page.close();
  });

  test('six logins show the search box, five do not', async () => {
    const page6 = await visit(local(sites.six));
    const popup6 = await b.openPopup(page6);
    await popup6.locator('button.login').first().waitFor();
    assert.equal(await popup6.locator('button.login').count(), 6);
    const search = popup6.getByRole('searchbox', { name: 'Search logins' });
    assert.equal(await search.getAttribute('placeholder'), 'Search');
    assert.equal(await popup6.evaluate(() => document.activeElement.id), 'q');
    await search.fill('SIX3');
    assert.deepEqual(await popup6.locator('button.login .name').allTextContents(), ['Six 3']);
    await popup6.close();
    await page6.close();

    const page5 = await visit(local(sites.five));
    const popup5 = await b.openPopup(page5);
    await popup5.locator('button.login').first().waitFor();
    assert.equal(await popup5.locator('button.login').count(), 5);
    assert.equal(await popup5.locator('#q').count(), 0);
    await popup5.close();
    await page5.close();
  });

  test('a new strong password goes into the new and confirmation boxes, and can be saved', async () => {
    const page = await visit(local(sites.main, 'change'));
    const popup = await b.openPopup(page);
    await popup.locator('#newpw').click();
    await popup.locator('#dosave').waitFor();
    const v = await values(page, ['cur', 'new', 'confirm']);
    assert.equal(v.cur, '');
    assert.equal(v.new.length, 20);
    assert.equal(v.confirm, v.new);
    assert.match(await popup.locator('main').textContent(), /New password filled in/);
    await popup.locator('#user').fill('ann@example.com');
    await popup.locator('#dosave').click();
    await popup.getByText('Updated Main in Zarn.').waitFor();
    assert.equal((await ok('reveal', { name: 'Main', field: 'password' })).value, v.new);
    await page.close();
  });

  // Each screen in both colour schemes (the popup keeps its dark look in both) and, later, in German.
  async function shoot(popup, name, schemes = ['dark', 'light']) {
    fs.mkdirSync(shots, { recursive: true });
    const size = await popup.evaluate(() => [innerWidth, innerHeight, document.documentElement.scrollHeight]);
    assert.ok(size[2] <= size[1] + 1, `${name} fits the popup: ${size}`);
    for (const scheme of schemes) {
      await popup.emulateMedia({ colorScheme: scheme });
      await popup.screenshot({ path: path.join(shots, `${name}-${scheme}.png`) });
    }
    await popup.evaluate(fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
    const result = await popup.evaluate(() => globalThis.axe.run(document, { resultTypes: ['violations'] }));
    const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(', ')}`), [], name);
  }

  test('a login with a one-time code shows the code after filling', async () => {
    const page = await visit(local(sites.code));
    const popup = await b.openPopup(page);
    await popup.locator('button.login', { hasText: 'Coded' }).click();
    const code = await popup.locator('.code').textContent();
    assert.match(code, /^\d{6}$/);
    assert.match(await popup.locator('main p').textContent(), /^Filled Coded\. This site also uses a 2FA code:$/);
    assert.deepEqual(await values(page, ['u', 'p']), { u: 'cody', p: 'pw-code' });
    await shoot(popup, 'code');
    await popup.close();
    await page.close();
  });

  test('popup screens: the list, an empty site, saving what was typed, and a locked Zarn', async () => {
    const six = await visit(local(sites.six));
    let popup = await b.openPopup(six);
    await popup.locator('button.login').first().waitFor();
    await shoot(popup, 'list');
    await popup.close();
    await six.close();

    const empty = await visit(local(sites.main, 'plain', '127.0.0.1'));
    popup = await b.openPopup(empty);
    await popup.getByText('No logins saved for 127.0.0.1.').waitFor();
    await shoot(popup, 'empty');
    await empty.fill('#u', 'dora');
    await empty.fill('#p', 'pw-dora');
    await popup.locator('#savepage').click();
    await popup.locator('#dosave').waitFor();
    assert.match(await popup.locator('main').textContent(), /Save this login to Zarn\?\s*It’s saved as a new login for 127\.0\.0\.1\./);
    assert.equal(await popup.locator('#user').inputValue(), 'dora');
    await shoot(popup, 'confirm');
    await popup.locator('#dosave').click();
    await popup.getByText('Saved as 127.0.0.1 in Zarn.').waitFor();
    assert.equal((await ok('reveal', { name: '127.0.0.1', field: 'password' })).value, 'pw-dora');
    await empty.close();

    await ok('lock');
    const page = await visit(local(sites.six));
    popup = await b.openPopup(page);
    await popup.locator('#unlock').waitFor();
    assert.match(await popup.locator('main').textContent(), /Zarn is locked\./);
    await shoot(popup, 'locked');
    await popup.close();
    await page.close();
    await ok('unlock', { password: 'correct horse battery' });
  });

  describe('save offer', () => {
    let ob;
    before(async () => {
      await b.close();
      ob = await extensionBrowser(z, { siteAccess: true });
      // The switch in the popup turns the offer on; the page script then comes with every page.
      const page = await ob.context.newPage();
      await page.goto(local(sites.offer, 'plain'));
      const popup = await ob.openPopup(page);
      await popup.locator('#offer').waitFor();
      await popup.locator('#offer').check();
      await waitFor(() => ob.worker.evaluate(async () => (await chrome.scripting.getRegisteredContentScripts()).length === 1),
        { what: 'the save-offer script' });
      await popup.close();
      await page.close();
    });
    after(async () => {
      await ob?.close();
      b = null;
    });
    async function shootBar(page, name, schemes = ['dark', 'light']) {
      fs.mkdirSync(shots, { recursive: true });
      for (const scheme of schemes) {
        await page.emulateMedia({ colorScheme: scheme });
        const vp = page.viewportSize() ?? await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
        await page.screenshot({ path: path.join(shots, `${name}-${scheme}.png`), clip: { x: vp.width - 360, y: vp.height - 160, width: 360, height: 160 } });
      }
    }
    async function signIn(page, username, password) {
      await page.fill('#u', username);
      await page.fill('#p', password);
      await page.click('#go');
      await page.locator('#out', { hasText: 'Welcome' }).waitFor();
    }

    test('a new login is offered once, saved on a real click, and nothing is filled by itself', async () => {
      const page = await ob.context.newPage();
      await page.goto(local(sites.offer, 'signin'));
      assert.deepEqual(await values(page, ['u', 'p']), { u: '', p: '' });
      await signIn(page, 'newbie', 'pw-new-1');
      const bar = await waitFor(() => saveBar(page), { what: 'the save bar' });
      assert.equal(bar.shadowMode, 'closed');
      assert.equal(bar.text, `Save this login to Zarn? newbie · localhost Save Not now`);
      // A page script can neither reach into the bar nor press its buttons.
      assert.equal(await page.evaluate(() => document.querySelector('zarn-offer').shadowRoot), null);
      await shootBar(page, 'bar');
      await page.mouse.click(bar.buttons.Save.x, bar.buttons.Save.y);
      await waitFor(async () => (await saveBar(page))?.text.startsWith('Saved in Zarn as'), { what: 'the saved message' });
      assert.equal(await page.evaluate(() => window.bars), 1, 'the click and the submit make one offer');
      const name = (await saveBar(page)).text.match(/^Saved in Zarn as (.+) newbie · localhost$/)[1];
      assert.equal((await ok('reveal', { name, field: 'password' })).value, 'pw-new-1');
      assert.equal((await ok('item', { name })).username, 'newbie');
      await page.close();
    });

    test('a login the vault holds with that password gets no offer; a changed password does', async () => {
      const page = await ob.context.newPage();
      await page.goto(local(sites.offer, 'signin'));
      await signIn(page, 'kim', 'pw-known');
      // Past the debounce (time is the test): the next sign-in on this page is looked at afresh.
      await new Promise((r) => setTimeout(r, 2000));
      assert.equal(await page.evaluate(() => window.bars), 0);
      await page.evaluate(() => { document.getElementById('out').textContent = ''; });
      await signIn(page, 'kim', 'pw-changed');
      const bar = await waitFor(() => saveBar(page), { what: 'the update offer' });
      assert.match(bar.text, /^Update the password in Zarn\? kim · localhost Update Not now$/);
      await page.mouse.click(bar.buttons['Not now'].x, bar.buttons['Not now'].y);
      await waitFor(async () => !(await saveBar(page)), { what: 'the bar to go' });
      assert.equal((await ok('reveal', { name: 'Known', field: 'password' })).value, 'pw-known');
      await page.close();
    });

    test('with site access held, a tab that moved to another port of the same host is not filled either', async () => {
      const page = await ob.context.newPage();
      await page.goto(local(sites.main, 'plain'));
      const popup = await ob.openPopup(page);
      const row = popup.locator('button.login', { hasText: 'Main' });
      await row.waitFor();
      await page.goto(local(sites.five, 'plain'));
      await row.click();
      assert.equal(await popup.locator('p.error').textContent(), 'The page changed. Open Zarn again.');
      assert.deepEqual(await values(page, ['u', 'p']), { u: '', p: '' });
      await popup.close();
      await page.close();
    });

    test('a waiting login comes back on the tab\'s next page, but not once two minutes have passed', async () => {
      const page = await ob.context.newPage();
      await page.goto(local(sites.offer, 'signin'));
      await signIn(page, 'otto', 'pw-otto');
      await waitFor(() => saveBar(page), { what: 'the save bar' });
      await page.reload();
      const bar = await waitFor(() => saveBar(page), { what: 'the bar on the next page' });
      assert.match(bar.text, /^Save this login to Zarn\? otto · localhost/);
      const waiting = () => ob.worker.evaluate(async () => Object.keys(await chrome.storage.session.get(null)).filter((k) => k.startsWith('pending-')));
      assert.equal((await waiting()).length, 1);
      // Two minutes and a second later, as far as the waiting login knows.
      await ob.worker.evaluate(async () => {
        for (const [k, v] of Object.entries(await chrome.storage.session.get(null))) await chrome.storage.session.set({ [k]: { ...v, at: v.at - 121000 } });
      });
      await page.reload();
      await waitFor(async () => (await waiting()).length === 0, { what: 'the stale login to be dropped' });
      assert.equal(await page.evaluate(() => window.bars), 0);
      await page.close();
    });

    test('in German: the list, a locked Zarn and the save bar', async () => {
      await ob.close();
      ob = await extensionBrowser(z, { lang: 'de' });
      const six = await ob.context.newPage();
      await six.goto(local(sites.six));
      let popup = await ob.openPopup(six);
      await popup.locator('button.login').first().waitFor();
      assert.equal(await popup.locator('#savepage').textContent(), 'Anmeldung von dieser Seite speichern');
      assert.equal(await popup.locator('#q').getAttribute('placeholder'), 'Suchen');
      await shoot(popup, 'list-de', ['dark']);
      await popup.close();
      await ok('lock');
      popup = await ob.openPopup(six);
      await popup.locator('#unlock').waitFor();
      assert.equal(await popup.locator('#unlock').textContent(), 'Zarn entsperren');
      await shoot(popup, 'locked-de', ['dark']);
      await popup.close();
      await ok('unlock', { password: 'correct horse battery' });
      await six.close();

      const page = await ob.context.newPage();
      await page.goto(local(sites.offer, 'signin'));
      await signIn(page, 'greta', 'pw-greta');
      const bar = await waitFor(() => saveBar(page), { what: 'the save bar' });
      assert.equal(bar.text, 'Diese Anmeldung in Zarn speichern? greta · localhost Speichern Nicht jetzt');
      await shootBar(page, 'bar-de', ['dark']);
      await page.close();
    });

    test('with Zarn not running the popup offers to start it, and the host starts it', async () => {
      await z.stop();
      const page = await ob.context.newPage();
      await page.goto(local(sites.six));
      const popup = await ob.openPopup(page);
      await popup.locator('#startapp').click();
      // The host started a new Zarn; it comes up locked, and the popup offers to unlock it.
      await popup.locator('#unlock').waitFor({ timeout: 20000 });
      const started = JSON.parse(fs.readFileSync(z.env.ZARN_BRIDGE, 'utf8'));
      assert.notEqual(started.pid, z.p.proc.pid);
      process.kill(started.pid, 'SIGTERM');
      const alive = () => { try { process.kill(started.pid, 0); return true; } catch { return false; } };
      await waitFor(() => !alive(), { what: 'the started Zarn to end' });
      await page.close();
    });
  });
});
