// The page in real Chromium against the real executable: setup, unlock, locking, translation,
// keyboard reach and the page's own rules, as a user meets them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { expectNoSeriousAxe } from './lib/axe.mjs';
import { animationsDone, closeBrowser, hasEndpoint, openZarn, sharedBrowser } from './lib/browser.mjs';
import { englishLeft, KIT_CODE, lockScreenDriver, overflowOf, setLang, setTheme, shownTexts } from './lib/lockscreens.mjs';
import { onWindows, run, startZarn, tempDir, waitFor } from './lib/zarn.mjs';

// The session endpoints may not be in every build yet: tests that need them skip until they are.
async function probeSession() {
  const z = await startZarn();
  try {
    await z.signIn();
    return (await Promise.all(['create', 'unlock', 'lock'].map((n) => hasEndpoint(z, n)))).every(Boolean);
  } finally {
    await z.stop();
  }
}
const session = await probeSession();
before(sharedBrowser);
after(closeBrowser);

// A vault file is there as far as the server can see: the page shows its unlock form.
// Settings, when given, lie beside it.
function withVaultFile(settings) {
  const dir = tempDir();
  fs.mkdirSync(path.join(dir, 'vault'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'vault', 'vault.json'), '{}');
  if (settings) fs.writeFileSync(path.join(dir, 'vault', 'settings.json'), JSON.stringify(settings));
  return { dir };
}

function assertLocalOnly(s) {
  const origin = `http://${s.z.host}/`;
  const away = s.requests.filter((u) => !u.startsWith(origin) && !u.startsWith('data:'));
  assert.deepEqual(away, [], 'every request stays on 127.0.0.1');
  assert.deepEqual(s.errors.map(String), [], 'no script errors');
}

async function tabOrder(page, stopAt, max = 30) {
  const seen = [];
  for (let i = 0; i < max; i++) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => {
      const a = document.activeElement;
      return a.id || (a.dataset.eye ? `eye:${a.dataset.eye}` : a.tagName.toLowerCase() + '.' + a.className);
    });
    if (seen.includes(id)) break;
    seen.push(id);
    if (id === stopAt) break;
  }
  return seen;
}

describe('the page', () => {
  test('a first start shows setup, under the server\'s CSP, with nothing fetched from outside', async () => {
    const s = await openZarn();
    const csp = [];
    s.page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) csp.push(m.text()); });
    try {
      const { page } = s;
      assert.equal(await page.locator('#locktitle').textContent(), 'Create your vault');
      assert.equal(await page.locator('#lockbtn').textContent(), 'Create vault');
      assert.ok(await page.locator('#mp2').isVisible(), 'the confirmation box shows');
      assert.ok(await page.locator('#restorelink').isVisible());
      assert.ok(await page.locator('#uselink').isVisible());
      assert.ok(await page.locator('#forgotlink').isHidden());
      assert.equal(await page.locator('#mp').getAttribute('autocomplete'), 'new-password');
      await page.waitForFunction(() => document.activeElement?.id === 'mp', null, { timeout: 5000 });
      const root = await page.evaluate(() => ({ ws: document.documentElement.getAttribute('writingsuggestions'), mode: document.documentElement.dataset.mode, jsqr: typeof jsQR, words: EFF_WORDS.length }));
      assert.deepEqual(root, { ws: 'false', mode: 'native', jsqr: 'function', words: 7772 });
      // Typing shows the meter; the page's own checks send nothing.
      const creates = () => s.requests.filter((u) => u.endsWith('/api/create')).length;
      await page.fill('#mp', 'abcdefg');
      assert.ok(await page.locator('#mpmeter').isVisible());
      await page.fill('#mp2', 'abcdefg');
      await page.click('#lockbtn');
      assert.equal(await page.locator('#lockerr').textContent(), 'Use at least 8 characters (12 or more is better).');
      await page.fill('#mp', 'abcdefgh');
      await page.click('#lockbtn');
      assert.equal(await page.locator('#lockerr').textContent(), 'The two passwords don’t match.');
      assert.equal(creates(), 0);
      await waitFor(() => s.requests.some((u) => u.endsWith('/api/ping')), { timeout: 8000, what: 'the first ping' });
      assert.ok(s.requests.some((u) => u.endsWith('/api/events')), 'the page opens the event stream');
      assert.deepEqual(csp, []);
      assertLocalOnly(s);
    } finally {
      await s.close();
    }
  });

  test('keyboard only: Tab reaches every control of the setup and unlock screens', async () => {
    const setup = await openZarn();
    try {
      // Walk the controls once the card is ready and the splash has gone (a key would end it first).
      await setup.page.waitForFunction(() => { const b = document.querySelector('#lockbtn'); return b && !b.disabled && !document.querySelector('#splash'); });
      const order = await tabOrder(setup.page, 'uselink');
      for (const id of ['eye:mp', 'mp2', 'eye:mp2', 'lockbtn', 'restorelink', 'uselink']) assert.ok(order.includes(id), `${id} in ${order}`);
    } finally {
      await setup.close();
    }
    const unlock = await openZarn({ zarn: withVaultFile() });
    try {
      const { page } = unlock;
      assert.equal(await page.locator('#locktitle').textContent(), 'Unlock Zarn');
      assert.ok(await page.locator('#mp2wrap').isHidden());
      assert.equal(await page.locator('#mp').getAttribute('autocomplete'), 'current-password');
      const order = await tabOrder(page, 'forgotlink');
      assert.deepEqual(order.slice(0, 3), ['eye:mp', 'lockbtn', 'forgotlink']);
      // The recovery card is reachable the same way, and Back returns.
      await page.keyboard.press('Enter');
      await page.locator('#rcode').waitFor();
      // The card moves the focus to its first field a moment after it appears.
      await page.waitForFunction(() => document.activeElement?.id === 'rcode', null, { timeout: 5000 });
      const alt = await tabOrder(page, 'link altback');
      for (const id of ['rnew', 'eye:rnew', 'rnew2', 'eye:rnew2']) assert.ok(alt.includes(id), `${id} in ${alt}`);
      await page.fill('#rcode', 'ABCDE FGHIJ KLMNO PQRST UVWXY');
      await page.fill('#rnew', 'short');
      await page.locator('#altform button.primary').click();
      assert.equal(await page.locator('#altform .alterr').textContent(), 'Use at least 8 characters for the new master password.');
      await page.fill('#rcode', 'ABCDE-FGHIJ-KLMNO-PQRS');
      await page.locator('#altform button.primary').click();
      assert.equal(await page.locator('#altform .alterr').textContent(), 'Enter the full recovery code (30 characters).');
      await page.locator('#altform .altback').click();
      // The main card shows again once the status is in.
      await page.locator('#lockform').waitFor({ state: 'visible', timeout: 5000 });
      assertLocalOnly(unlock);
    } finally {
      await unlock.close();
    }
  });

  test('dialogs trap the focus, close on Escape and give the focus back; sticky ones stay', async () => {
    const s = await openZarn();
    try {
      const { page } = s;
      await page.focus('#restorelink');
      await page.evaluate(() => modal('<h2>Check</h2><input id="d1"><button type="button" id="d2">Two</button><button type="button" id="d3" data-close>Close</button>'));
      assert.equal(await page.evaluate(() => document.activeElement.id), 'd1');
      assert.equal(await page.locator('#mbox').getAttribute('aria-labelledby'), 'mtitle');
      const ids = [];
      for (let i = 0; i < 4; i++) { await page.keyboard.press('Tab'); ids.push(await page.evaluate(() => document.activeElement.id)); }
      assert.deepEqual(ids, ['d2', 'd3', 'd1', 'd2']);
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'd3');
      await page.keyboard.press('Escape');
      await page.locator('#modal').waitFor({ state: 'hidden' });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'restorelink');
      await page.evaluate(() => showKit('ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345', () => { window.kitDone = true; }));
      await page.keyboard.press('Escape');
      await page.mouse.click(5, 5);
      assert.ok(await page.locator('#mbox .rcode').isVisible(), 'the kit cannot be dismissed');
      assert.equal(await page.locator('#mbox .rcode').getAttribute('aria-label'), 'Recovery code ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345');
      assert.ok(await page.locator('#kitgo').isDisabled());
      await page.check('#kitok');
      await page.click('#kitgo');
      assert.equal(await page.evaluate(() => window.kitDone), true);
      assert.ok(await page.locator('#modal').isHidden());
    } finally {
      await s.close();
    }
  });

  test('German from the browser and French from the settings, translated by the page', async () => {
    const cases = [
      ['de-DE', undefined, 'de', 'Entsperren', 'Zarn entsperren'],
      ['en-US', { language: 'fr' }, 'fr', 'Déverrouiller', 'Déverrouiller Zarn'],
    ];
    for (const [locale, settings, lang, button, title] of cases) {
      const s = await openZarn({ locale, zarn: withVaultFile(settings) });
      try {
        const { page } = s;
        assert.equal(await page.locator('#lockbtn').textContent(), button);
        assert.equal(await page.locator('#locktitle').textContent(), title);
        assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
        // Texts the page sets later are translated too; the brand name never is.
        await page.evaluate(() => { document.querySelector('#lockerr').textContent = 'Wrong master password'; });
        assert.notEqual(await page.locator('#lockerr').textContent(), 'Wrong master password');
        assert.equal(await page.locator('#lockform .brand-name').textContent(), 'Zarn');
        // Back to English restores every text, placeholder and tooltip.
        await page.evaluate(() => { langChoice = 'en'; applyLang(); });
        assert.equal(await page.locator('#lockbtn').textContent(), 'Unlock');
        assert.equal(await page.locator('#lockerr').textContent(), 'Wrong master password');
        assert.equal(await page.locator('#lockform [data-eye="mp"]').getAttribute('aria-label'), 'Show password');
        assertLocalOnly(s);
      } finally {
        await s.close();
      }
    }
  });

  test('the translation rules', async () => {
    const s = await openZarn({ locale: 'de-DE' });
    try {
      const got = await s.page.evaluate(() => {
        const t = (x, l = 'de') => translate(x, l);
        return {
          straight: t("That isn't your master password"),
          curly: t('That isn’t your master password'),
          name: t('Restored “Bank”'),
          nameEs: t('Restored “Bank”', 'es'),
          nameFr: t('Restored “Bank”', 'fr'),
          thousand: t('Exported 1\u202f234 items'),
          comma: t(' to keep it hidden like a password.'),
          percent: t('80% of your 10 passwords have no problems.', 'fr'),
          label: t('Username copied'),
          msg: t('Could not copy: Vault is locked'),
          unknown: t('Nothing like this is in the table'),
          unknownAgain: t('Nothing like this is in the table'),
          spaced: t('  Unlock  '),
          digits: t('1234'),
          unlock: [t('Unlock', 'es'), t('Unlock', 'fr'), t('Unlock', 'de')],
          rows: Object.values(TRANSLATIONS).filter((r) => r.length !== 3 || r.some((x) => !x)).length,
          count: Object.keys(TRANSLATIONS).length,
        };
      });
      assert.equal(got.straight, got.curly);
      assert.notEqual(got.curly, 'That isn’t your master password');
      assert.equal(got.name, '„Bank“ wiederhergestellt');
      assert.equal(got.nameEs, 'Restaurado «Bank»');
      assert.equal(got.nameFr, '« Bank » restauré');
      assert.match(got.thousand, /1\u202f234/);
      assert.equal(got.comma, ', damit es wie ein Passwort verborgen bleibt.');
      assert.equal(got.percent, '80 % de vos 10 mots de passe n’ont aucun problème.');
      assert.match(got.label, /^Benutzername /);
      assert.match(got.msg, /Tresor ist gesperrt/);
      assert.equal(got.unknown, 'Nothing like this is in the table');
      assert.equal(got.unknownAgain, got.unknown);
      assert.equal(got.spaced, '  Entsperren  ');
      assert.equal(got.digits, '1234');
      assert.deepEqual(got.unlock, ['Desbloquear', 'Déverrouiller', 'Entsperren']);
      assert.equal(got.rows, 0, 'every row has all three languages');
      assert.ok(got.count > 600, `${got.count} rows`);
    } finally {
      await s.close();
    }
  });

  test('the page folds letter case as the server does', { skip: !session && 'the session endpoints are not in this build' }, async () => {
    const s = await openZarn();
    try {
      assert.equal((await s.apiFromOutside('create', { password: 'correct horse battery' })).status, 200);
      const pairs = [
        ['Ấn', 'ấn'], ['Άrt', 'άrt'], ['Ａx', 'ａx'], ['Straße', 'STRASSE'], ['ΣΟΦΟΣ', 'σοφος'], ['Ǆemal', 'ǆemal'],
        ['Ꭰx', 'ꭰx'], ['𐐀x', '𐐨x'], ['ﬃ', 'FFI'], ['Mail', 'mAIL'],
        ['i', 'ı'], ['a', 'á'], ['\u1ea4', 'A\u0302\u0301'],  // not the same: no Turkic rules, no normalisation
      ];
      const page = await s.page.evaluate((ps) => ps.map(([a, b]) => sameFolded(a, b)), pairs);
      const server = [];
      for (const [i, [a, b]] of pairs.entries()) {
        // A second note whose name differs only in case is refused; tags equal in case merge.
        const tags = [`${i}${a}`, `${i}${b}`];
        assert.equal((await s.apiFromOutside('save', { name: `${i} ${a}`, type: 'note', tags })).status, 200);
        const again = await s.apiFromOutside('save', { name: `${i} ${b}`, type: 'note' });
        const item = await s.apiFromOutside('item', { name: `${i} ${a}` });
        assert.equal(item.json.tags.length === 1, again.status === 400, `${a} / ${b}`);
        server.push(again.status === 400);
      }
      assert.deepEqual(page, server);
      assert.deepEqual(server, pairs.map((_, i) => i < 10));
    } finally {
      await s.close();
    }
  });

  test('the strength estimate', async () => {
    const s = await openZarn();
    try {
      const cases = [
        ['aB3$efgh12!', 'Strong'],
        ['correct-battery-staple-abacus', 'Fair'],
        ['correct-battery-staple', 'Weak'],
        ['correct battery staple abacus abdomen', 'Strong'],
        ['Correct-Battery-Staple-Abacus7', 'Fair'],
        ['a'.repeat(20), 'Weak'],
        ['password1234567', 'Weak'],
        ['password12345678', 'Very strong'],
        ['abcdefgh', 'Weak'],
        ['abcdefghij', 'Fair'],
        ['', ''],
      ];
      const got = await s.page.evaluate((pws) => pws.map((p) => strength(p).label), cases.map((c) => c[0]));
      assert.deepEqual(got, cases.map((c) => c[1]));
      const bits = await s.page.evaluate(() => [strength('Correct-Battery-Staple-Abacus7').bits, strength('correct-battery-staple-abacus').bits]);
      assert.ok(Math.abs(bits[0] - 55.0) < 0.1 && Math.abs(bits[1] - 51.7) < 0.1, String(bits));
    } finally {
      await s.close();
    }
  });

  test('toasts, links and the lock-screen guards', async () => {
    const s = await openZarn();
    try {
      const { page } = s;
      const looks = await page.evaluate(() => [
        'Couldn’t copy', "Can't do that", 'Wrong master password', 'Backup saved', 'Recovery code copied', 'Opening in your browser…',
      ].map((m) => { toast(m); const t = document.querySelector('#toast'); return [t.className.replace('toast ', ''), t.getAttribute('role')]; }));
      assert.deepEqual(looks, [['bad', 'alert'], ['bad', 'alert'], ['bad', 'alert'], ['ok', 'status'], ['ok', 'status'], ['plain', 'status']]);
      // A new toast replaces one with an action, and the action goes with it.
      await page.evaluate(() => toast('Moved to trash', '', { label: 'Undo', fn() { window.undone = true; } }));
      assert.equal(await page.locator('#toast .t-act').textContent(), 'Undo');
      await page.evaluate(() => toast('Saved'));
      assert.equal(await page.locator('#toast .t-act').count(), 0);
      assert.equal(await page.locator('#toast .t-msg').textContent(), 'Saved');
      const urls = await page.evaluate(() => ['', 'example.com', 'HTTP://a.b', 'https://x.y/z', 'ftp://files', 'javascript:alert(1)'].map(safeUrl));
      assert.deepEqual(urls, ['', 'https://example.com', 'HTTP://a.b', 'https://x.y/z', '', '']);
      assert.equal(await page.evaluate(() => esc(`<a href="x">'&'</a>`)), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
      // A 423 while the lock screen is up changes nothing; a right-click shows no menu there.
      await page.fill('#mp', 'typed');
      await page.evaluate(() => lockedOut('Locked.'));
      assert.equal(await page.inputValue('#mp'), 'typed');
      await page.click('#locktitle', { button: 'right' });
      assert.ok(await page.locator('#ctxmenu').isHidden());
      // Caps Lock is read from every key on the lock screen.
      await page.dispatchEvent('#mp', 'keydown', { key: 'A', modifierCapsLock: true });
      assert.ok(await page.locator('#caps').isVisible());
      await page.dispatchEvent('#mp', 'keyup', { key: 'a', modifierCapsLock: false });
      assert.ok(await page.locator('#caps').isHidden());
      // A second start brings the window forward: the event stream hands the focus to the password box.
      await page.focus('#restorelink');
      const second = run([], s.z.env);
      assert.equal(await second.exited, 0);
      await waitFor(() => page.evaluate(() => document.activeElement.id === 'mp'), { what: 'the focus event' });
      // The links that ask the system for a file: whatever the server answers, the page goes on.
      for (const [link, call] of [['#restorelink', '/api/restore-pick'], ['#uselink', '/api/vault-use']]) {
        const asked = page.waitForRequest((r) => r.url().endsWith(call));
        const answered = onWindows ? null : page.waitForResponse((r) => r.url().endsWith(call));
        await page.click(link);
        // Under Wine the system's file dialog stays open, answered by no one: there the page is seen going on while it waits.
        await asked;
        await answered;
        await animationsDone(page);
        assert.ok(await page.locator('#lockform').isVisible() || await page.locator('#altform').isVisible());
      }
      assertLocalOnly(s);
    } finally {
      await s.close();
    }
  });

  test('a new user creates a vault, keeps the kit, locks, unlocks, and is locked from outside', { skip: !session && 'the session endpoints are not in this build' }, async () => {
    const s = await openZarn();
    try {
      const { page } = s;
      await page.fill('#mp', 'abcd1234');
      await page.fill('#mp2', 'abcd1234');
      await page.keyboard.press('Enter');
      const kit = page.locator('#mbox .rcode');
      await kit.waitFor();
      const code = (await kit.textContent()).replace(/\s/g, '');
      assert.match(code, /^([A-Z0-9]{5}-){5}[A-Z0-9]{5}$/);
      assert.match(await page.locator('#mbox h2').textContent(), /Your vault is ready/);
      await page.keyboard.press('Escape');
      assert.ok(await kit.isVisible(), 'the kit stays until it is confirmed');
      await page.check('#kitok');
      await page.click('#kitgo');
      await page.locator('#app').waitFor();
      assert.equal(await page.locator('#mbox .tour-step').textContent(), 'Step 1 of 5');
      await page.click('#tourskip');
      await page.locator('#modal').waitFor({ state: 'hidden' });

      // The app's own menus and keys.
      await page.fill('#q', 'abc');
      await page.click('#q', { button: 'right' });
      const menu = page.locator('#ctxmenu');
      assert.deepEqual(await menu.locator('.m-label').allTextContents(), ['Cut', 'Copy', 'Paste', 'Select all']);
      assert.ok(await menu.locator('.m-item').first().isDisabled(), 'nothing selected: no Cut');
      await page.keyboard.press('Escape');
      assert.ok(await menu.isHidden());
      await page.click('#side', { button: 'right', position: { x: 150, y: 560 } });
      assert.ok(await menu.isHidden(), 'no menu on an empty part of the sidebar');
      await page.focus('#settingsbtn');
      await page.keyboard.press('?');
      await page.locator('#mbox h2', { hasText: 'Keyboard shortcuts' }).waitFor();
      await page.keyboard.press('Escape');
      await page.locator('#modal').waitFor({ state: 'hidden' });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'settingsbtn');
      await page.keyboard.press('Control+n');
      assert.ok(await page.locator('#typemenu').isVisible());
      assert.equal(await page.locator('#typemenu .m-item').count(), 9);
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'newbtn');

      await page.keyboard.press('Control+l');
      await page.locator('#locktitle', { hasText: 'Unlock Zarn' }).waitFor();
      await page.fill('#mp', 'wrong-password');
      await page.click('#lockbtn');
      await waitFor(async () => (await page.locator('#lockerr').textContent()) === 'Wrong master password', { what: 'the wrong-password message' });
      assert.equal(await page.evaluate(() => document.activeElement.selectionEnd), 'wrong-password'.length, 'the typed password is selected');
      await page.fill('#mp', 'abcd1234');
      await page.click('#lockbtn');
      await page.locator('#app').waitFor();
      assert.ok(await page.locator('#modal').isHidden(), 'no second kit');
      await page.waitForFunction(() => document.activeElement?.id === 'q', null, { timeout: 5000 });

      const r = await s.apiFromOutside('lock');
      assert.equal(r.status, 200);
      await page.locator('#lockerr', { hasText: 'Locked.' }).waitFor({ timeout: 1000 });
      assert.ok(await page.locator('#app').isHidden());
      assertLocalOnly(s);
    } finally {
      await s.close();
    }
  });

  test('a forgotten master password: the recovery code opens the vault and gives a new kit', { skip: !session && 'the session endpoints are not in this build' }, async () => {
    const s = await openZarn();
    try {
      const { page } = s;
      const { recoveryCode } = (await s.apiFromOutside('create', { password: 'first-password' })).json;
      await s.apiFromOutside('lock');
      await page.evaluate(() => showLock());
      await page.locator('#forgotlink').click();
      await page.locator('#altform #rcode').waitFor();
      await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished.catch(() => {}))));
      await page.fill('#rcode', 'ABCDE FGHIJ KLMNO PQRST UVWXY');
      await page.fill('#rnew', 'second-password');
      await page.fill('#rnew2', 'second-password');
      await page.keyboard.press('Enter');
      await page.locator('#altform .alterr', { hasText: "That recovery code doesn't match this vault. Check for typos." }).waitFor();
      // The code is what to type again: its box is marked and has the focus, its text selected.
      assert.deepEqual(await page.evaluate(() => { const a = document.activeElement; return [a.id, a.getAttribute('aria-invalid'), a.selectionEnd - a.selectionStart]; }),
        ['rcode', 'true', 'ABCDE FGHIJ KLMNO PQRST UVWXY'.length]);
      assert.equal(await page.inputValue('#rnew'), 'second-password');
      await page.fill('#rcode', recoveryCode.toLowerCase());
      await page.locator('#altform button.primary').click();
      await page.locator('#mbox h2', { hasText: 'You’re back in. Here’s your new recovery kit' }).waitFor();
      const fresh = (await page.locator('#mbox .rcode').textContent()).replace(/\s/g, '');
      assert.notEqual(fresh, recoveryCode);
      await page.check('#kitok');
      await page.click('#kitgo');
      await page.locator('#app').waitFor();
      assert.ok(await page.locator('#modal').isHidden(), 'no tour after a recovery');
      await s.apiFromOutside('lock');
      assert.equal((await s.apiFromOutside('unlock', { password: 'second-password' })).status, 200);
      assertLocalOnly(s);
    } finally {
      await s.close();
    }
  });

  test('a server error in English reaches a German user in German', { skip: !session && 'the session endpoints are not in this build' }, async () => {
    const s = await openZarn({ locale: 'de-DE' });
    try {
      const { page } = s;
      await s.apiFromOutside('create', { password: 'abcd1234' });
      await s.apiFromOutside('lock');
      await page.evaluate(() => showLock());
      await waitFor(async () => (await page.locator('#lockbtn').textContent()) === 'Entsperren', { what: 'the unlock card' });
      await page.fill('#mp', 'not-the-one');
      await page.click('#lockbtn');
      await waitFor(async () => (await page.locator('#lockerr').textContent()) === 'Falsches Master-Passwort', { what: 'the translated error' });
      assertLocalOnly(s);
    } finally {
      await s.close();
    }
  });

  test('the backup and recovery-kit banners speak German to a German user', { skip: !session && 'the session endpoints are not in this build' }, async () => {
    const s = await openZarn({ locale: 'de-DE' });
    try {
      const { page } = s;
      await s.apiFromOutside('create', { password: 'abcd1234' });
      await s.apiFromOutside('save', { name: 'Bank', type: 'login', username: 'ann', password: 'pw-bank-1234' });
      await s.apiFromOutside('lock');
      await page.evaluate(() => showLock());
      await waitFor(async () => (await page.locator('#lockbtn').textContent()) === 'Entsperren', { what: 'the unlock card' });
      await page.fill('#mp', 'abcd1234');
      await page.click('#lockbtn');
      await page.locator('#app').waitFor();
      await page.evaluate(() => closeModal(true));
      // Each banner drawn as the page draws it; the translation follows the text into place.
      for (const [change, want] of [
        [() => { ST.hasRecovery = true; ST.lastBackup = ''; updateBanner(); }, ['Sichere deinen Tresor', 'Du hast noch keine Sicherung gespeichert.', 'Jetzt sichern', 'Später']],
        [() => { ST.lastBackup = '2026-01-02 10:00:00'; updateBanner(); }, ['Sichere deinen Tresor', /Die letzte Sicherung ist \d+ Tage her\./]],
        [() => { ST.hasRecovery = false; updateBanner(); }, ['Noch kein Wiederherstellungs-Kit', 'Wenn du dein Master-Passwort vergisst, wäre alles verloren.', 'Einrichten']],
      ]) {
        await page.evaluate(change);
        let shown = '';
        await waitFor(async () => {
          shown = await page.locator('#banner').innerText();
          return want.every((w) => (typeof w === 'string' ? shown.includes(w) : w.test(shown)));
        }, { what: `the banner in German: ${want[0]}` }).catch(() => assert.fail(`the banner reads “${shown}”`));
      }
    } finally {
      await s.close();
    }
  });
});

// ---- the lock screens: every state, every language, both themes

const srcRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const W = { width: 1060, height: 720 };
const SMALL = { width: 420, height: 640 };

// WCAG contrast of two computed colours ("rgb(…)" / "color(srgb …)").
function contrast(a, b) {
  const lum = (c) => {
    const n = c.match(/[\d.]+/g).map(Number);
    const ch = /^color\(/.test(c) ? n.slice(0, 3) : n.slice(0, 3).map((v) => v / 255);
    const l = ch.map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// Every message the lock screens can show: the page's own (read from its source, so that a new one
// cannot be missed), the lock reasons, and what the server answers to the calls they make.
function lockMessages() {
  const lockJs = fs.readFileSync(path.join(srcRoot, 'ui/js/lock.js'), 'utf8');
  const own = [
    /setErr\(\w+, '([^']+)'/g, /fieldError\('([^']+)'/g, /toast\('([^']+)'/g, /textContent = '([^']+)'/g,
    /textContent = creating\s*\?\s*'([^']+)'\s*:\s*'([^']+)'/g, /showKit\([^)]*'([^']+)'\)/g,
  ].flatMap((re) => [...lockJs.matchAll(re)].flatMap((m) => m.slice(1)))
    // A text that a value follows ("Unlock the vault in " + folder) is shown with one.
    .map((m) => (m.endsWith(' ') ? `${m}D:\\Zarn` : m));
  const server = [...fs.readFileSync(path.join(srcRoot, 'src/api/session.cpp'), 'utf8').matchAll(/refuse\(\s*ErrKind::\w+,\s*"([^"]+)"\)/g)].map((m) => m[1]);
  // Answers of endpoints that are not in every build yet, as their owners word them.
  const pending = [
    'Unlock with your master password this time.',
    'Windows Hello isn’t set up on this PC. Set up a PIN, fingerprint or face in Windows Settings → Accounts → Sign-in options.',
    'Choose a backup file first', 'Couldn’t read that file', 'That file isn’t a Zarn vault.',
    'Zarn has closed. Reopen Zarn.exe.', 'Unexpected response', 'Restored 1 login', 'Restored 12 logins',
  ];
  return { own, server, pending };
}

// Each test has its own Zarn and browser context, so they run side by side.
describe('the lock screens', { concurrency: true }, () => {
  test('every message they can show reads without English in Spanish, French and German', async () => {
    const s = await openZarn();
    try {
      const { page } = s;
      const { own, server, pending } = lockMessages();
      assert.ok(own.length >= 15 && server.length >= 4, `${own.length} page and ${server.length} server messages found`);
      for (const must of ['Use at least 8 characters (12 or more is better).', 'Checking…', 'Creating…']) assert.ok(own.includes(must), must);
      const reasons = await page.evaluate(() => ['idle', 'windows', 'sleep', 'manual', 'closed', 'quit', 'other']
        .flatMap((r) => [1, 5].map((m) => { ST.prefs = { autoLockMinutes: m }; return lockMsg(r); })));
      const all = [...new Set([...own, ...server, ...pending, ...reasons])];
      const bad = [];
      for (const lang of ['es', 'fr', 'de']) {
        const out = await page.evaluate(([l, texts]) => texts.map((t) => translate(t, l)), [lang, all]);
        all.forEach((en, i) => { const left = englishLeft(en, out[i]); if (left.length) bad.push(`${lang}: ${en} → ${out[i]} (${left.join(', ')})`); });
      }
      assert.deepEqual(bad, []);
      // A short label's pattern does not swallow a sentence that has no row.
      const swallowed = await page.evaluate(() => [translate('Use Green', 'de'), translate('Use a sentence no row has.', 'de')]);
      assert.deepEqual(swallowed, ['Green verwenden', 'Use a sentence no row has.']);
    } finally {
      await s.close();
    }
  });

  for (const lang of ['en', 'de', 'fr', 'es']) {
    test(`every state fits the window${lang === 'en' ? '' : ' and shows no English'} (${lang})`, async () => {
      const s = await openZarn({ viewport: W });
      try {
        const { page } = s;
        await page.evaluate(() => document.querySelector('#splash')?.remove());
        const states = await lockScreenDriver(page);
        await setLang(page, lang);
        const bad = [];
        for (const st of states) {
          await st.run();
          for (const o of await overflowOf(page)) bad.push(`${st.name}: ${o}`);
          if (lang === 'en') continue;
          if (st.name === 'restore') {
            // The file name sits inside the language's own quotes.
            const want = { de: '„zarn-backup-2026-01-31-101500.zarn“ wiederherstellen', fr: 'Restaurer « zarn-backup-2026-01-31-101500.zarn »', es: 'Restaurar «zarn-backup-2026-01-31-101500.zarn»' }[lang];
            await waitFor(async () => (await page.locator('#altform .restore-title').textContent()) === want, { what: `the restore title in ${lang}` });
          }
          for (const { en, shown } of await shownTexts(page)) {
            const left = englishLeft(en, shown);
            if (left.length) bad.push(`${st.name}: “${shown}” (${left.join(', ')})`);
          }
        }
        assert.deepEqual(bad, []);
      } finally {
        await s.close();
      }
    });
  }

  for (const theme of ['dark', 'light']) {
    test(`every state passes axe (${theme})`, async () => {
      const s = await openZarn({ viewport: W });
      try {
        const { page } = s;
        await page.evaluate(() => document.querySelector('#splash')?.remove());
        const states = await lockScreenDriver(page);
        await setTheme(page, theme);
        for (const st of states) {
          await st.run();
          await expectNoSeriousAxe(page, `${st.name} (${theme})`);
        }
      } finally {
        await s.close();
      }
    });
  }

  test('focus ring, field edges, links and every accent\'s buttons stand out in both themes', async () => {
    const s = await openZarn({ viewport: W });
    try {
      const { page } = s;
      await page.evaluate(() => document.querySelector('#splash')?.remove());
      const states = await lockScreenDriver(page);
      await states.find((x) => x.name === 'unlock').run();
      const accents = await page.evaluate(() => ACCENTS.filter((a) => a !== 'custom'));
      assert.ok(accents.length >= 8);
      for (const theme of ['dark', 'light']) {
        await setTheme(page, theme);
        await page.focus('#mp');
        await page.keyboard.press('Tab');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'lockbtn');
        const c = await page.evaluate(() => {
          const cs = (sel) => getComputedStyle(document.querySelector(sel));
          return {
            card: cs('#lockform').backgroundColor, field: cs('#mp').backgroundColor, edge: cs('#mp').borderTopColor,
            ring: cs('#lockbtn').outlineColor, ringStyle: cs('#lockbtn').outlineStyle, ringOffset: parseFloat(cs('#lockbtn').outlineOffset), button: cs('#lockbtn').backgroundColor,
            link: cs('#forgotlink').color, underline: cs('#forgotlink').textDecorationLine,
          };
        });
        const at = (what, a, b, min) => assert.ok(contrast(a, b) >= min, `${theme}: ${what} ${contrast(a, b).toFixed(2)}:1 (${a} on ${b})`);
        at('field edge on the card', c.edge, c.card, 3);
        at('field edge on the field', c.edge, c.field, 3);
        assert.equal(c.ringStyle, 'solid');
        // The ring stands off the button by a gap of card colour, so the card is what it meets.
        at('focus ring on the card', c.ring, c.card, 3);
        assert.ok(c.ringOffset >= 2, `${theme}: the ring stands off the button`);
        assert.notEqual(c.ring, c.button, `${theme}: the ring is not the button's own colour`);
        at('link text', c.link, c.card, 4.5);
        assert.equal(c.underline, 'underline', 'links are underlined');
        // Keyboard focus in a field shows in the field's edge.
        await page.focus('#mp');
        const focused = await page.evaluate(() => getComputedStyle(document.querySelector('#mp')).borderTopColor);
        at('focused field edge', focused, c.card, 3);
        // Every accent's buttons keep their text at AA, at rest and under the pointer.
        const own = await page.evaluate(() => document.documentElement.dataset.accent);
        for (const accent of accents) {
          const b = await page.evaluate((a) => {
            document.documentElement.dataset.accent = a;
            // A probe with the accent buttons' colours, free of their transitions.
            const probe = document.createElement('div');
            probe.style.cssText = 'background:var(--accent);color:var(--accent-ink)';
            document.body.append(probe);
            const cs = getComputedStyle(probe);
            const out = { ink: cs.color, rest: cs.backgroundColor };
            probe.remove();
            return out;
          }, accent);
          // Under the pointer an accent button is the accent brightened by 8%.
          const hover = `rgb(${b.rest.match(/[\d.]+/g).slice(0, 3).map((v) => Math.min(255, Math.round(v * 1.08))).join(', ')})`;
          for (const [state, bg] of [['at rest', b.rest], ['under the pointer', hover]])
            assert.ok(contrast(b.ink, bg) >= 4.5, `${theme} ${accent} ${state}: ${contrast(b.ink, bg).toFixed(2)}:1 (${b.ink} on ${bg})`);
        }
        await page.evaluate((a) => { document.documentElement.dataset.accent = a; }, own);
      }
    } finally {
      await s.close();
    }
  });

  test('errors mark their field without moving the card; small windows scroll with a cue', async () => {
    const s = await openZarn({ viewport: W });
    try {
      const { page } = s;
      await page.evaluate(() => document.querySelector('#splash')?.remove());
      const states = await lockScreenDriver(page);
      await states.find((x) => x.name === 'setup').run();
      const top = () => page.evaluate(() => document.querySelector('#lockform').getBoundingClientRect().top);
      const marks = () => page.evaluate(() => ['mp', 'mp2'].map((id) => {
        const f = document.getElementById(id);
        return [f.getAttribute('aria-invalid'), f.getAttribute('aria-describedby')];
      }));
      await page.evaluate(() => Promise.all(document.getAnimations().filter((x) => x.effect.getComputedTiming().endTime !== Infinity).map((x) => x.finished)));
      const before = await top();
      await page.fill('#mp', 'short');
      assert.equal(await top(), before, 'the meter has its place kept');
      await page.click('#lockbtn');
      assert.equal(await top(), before, 'the card stays put');
      assert.deepEqual(await marks(), [['true', 'lockerr'], [null, null]]);
      await waitFor(() => page.evaluate(() => getComputedStyle(document.querySelector('#mp')).borderTopColor === getComputedStyle(document.querySelector('#lockerr')).color),
        { what: 'the field edged in the error colour' });
      await page.fill('#mp', 'long enough');
      await page.click('#lockbtn');
      assert.deepEqual(await marks(), [[null, null], ['true', 'lockerr']]);
      assert.equal(await top(), before);
      // A recovery code too short: its box is marked and takes the focus.
      // On a loaded machine the click can land while the card still moves: then it is made again.
      const codeFocused = async () => (await page.evaluate(() => document.activeElement.id)) === 'rcode';
      for (let tries = 0; tries < 3 && !(await codeFocused()); tries++) {
        await states.find((x) => x.name === 'recovery, code too short').run();
        await waitFor(codeFocused, { what: 'the focus in the code box', timeout: 3000 }).catch(() => {});
      }
      assert.ok(await codeFocused(), 'a code too short takes the focus to its box');
      assert.equal(await page.getAttribute('#rcode', 'aria-describedby'), 'alterr');

      // 420 x 640: the card and the kit scroll, a cue shows while more lies below, the code fits.
      await page.setViewportSize(SMALL);
      await setLang(page, 'de');
      await states.find((x) => x.name === 'setup, too short, Caps Lock on').run();
      const more = (sel) => page.evaluate((x) => document.querySelector(x).dataset.more, sel);
      await page.evaluate(() => { document.querySelector('#lock').scrollTop = 0; });
      await waitFor(async () => (await more('#lock')) === 'below', { what: 'the cue on the lock screen' });
      await page.evaluate(() => { const l = document.querySelector('#lock'); l.scrollTop = l.scrollHeight; });
      await waitFor(async () => (await more('#lock')) === 'above', { what: 'the cue gone at the bottom' });
      await states.find((x) => x.name === 'recovery kit').run();
      assert.deepEqual((await overflowOf(page)).filter((o) => /code/.test(o)), [], 'the code fits its box');
      await waitFor(async () => (await more('#mbox')) === 'below', { what: 'the cue in the kit dialog' });
      const seen = await page.evaluate(() => {
        const b = document.querySelector('#kitgo').getBoundingClientRect();
        return b.top >= 0 && b.bottom <= innerHeight;
      });
      assert.ok(seen, '“Continue” stays in view');
      await page.evaluate(() => { const b = document.querySelector('#mbox'); b.scrollTop = b.scrollHeight; });
      await waitFor(async () => !(await more('#mbox')).includes('below'), { what: 'the kit cue gone at the bottom' });
      assert.ok(await page.isVisible('#kitok'));
      assert.equal(await page.getAttribute('#mbox .rcode', 'aria-label'), `Wiederherstellungscode ${KIT_CODE}`);
    } finally {
      await s.close();
    }
  });

  test('a key ends the splash, and what was typed lands in the password box', async () => {
    const s = await openZarn();
    try {
      const { page } = s;
      // Start again with the status held back, as on a slow first start.
      let release;
      const held = new Promise((r) => { release = r; });
      await page.route('**/api/status', async (route) => { await held; await route.continue(); });
      await page.reload({ waitUntil: 'domcontentloaded' });
      assert.equal(await page.locator('#splash').count(), 1);
      await page.keyboard.type('cor');
      assert.equal(await page.locator('#splash').count(), 0, 'the first key ended the splash');
      release();
      await page.locator('#lockform').waitFor({ state: 'visible' });
      await page.waitForFunction(() => document.activeElement?.id === 'mp');
      await page.keyboard.type('rect');
      assert.equal(await page.inputValue('#mp'), 'correct');
      // The meter follows what was typed ahead, once the page gets to it.
      await page.locator('#mpmeter').waitFor({ state: 'visible', timeout: 10000 });
      // With the focus away from the box, typing goes to the box all the same.
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.type(' horse');
      assert.equal(await page.inputValue('#mp'), 'correct horse');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
});
