// The settings dialog in real Chromium against the real executable: themes, the custom colour and
// its picker, light and dark mode, language, the security forms, the Windows and backup tabs, and
// portable mode. ZARN_SHOTS=<folder> also saves a picture of every tab.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { expectNoSeriousAxe, missingRows } from './lib/axe.mjs';
import { animationsDone, closeBrowser, openZarn, sharedBrowser } from './lib/browser.mjs';
import { exe, onWindows, tempDir, waitFor } from './lib/zarn.mjs';

before(sharedBrowser);
after(closeBrowser);

const MASTER = 'settings-master-pw';
const TABS = ['appearance', 'security', 'windows', 'backup'];

// Records every API call the page makes, with its body.
function recordCalls(page) {
  const calls = [];
  page.on('request', (r) => {
    const m = /\/api\/([^?]+)$/.exec(r.url());
    if (m && r.method() === 'POST') calls.push({ name: m[1], body: r.postData() ? JSON.parse(r.postData()) : {} });
  });
  return (name) => calls.filter((c) => c.name === name);
}

async function unlockInPage(page) {
  await page.locator('#mp2wrap').waitFor({ state: 'hidden' });
  await page.fill('#mp', MASTER);
  await page.click('#lockbtn');
  await page.locator('#app').waitFor();
  await page.evaluate(() => closeModal(true));
}

// A new vault, unlocked through the page.
async function openApp(opts = {}) {
  const s = await openZarn(opts);
  s.calls = recordCalls(s.page);
  assert.equal((await s.apiFromOutside('create', { password: MASTER })).status, 200);
  await s.apiFromOutside('lock');
  await s.page.evaluate(() => showLock());
  await unlockInPage(s.page);
  return s;
}

async function openSettings(page, tab) {
  if (await page.locator('#mbox .set').count() === 0) {
    await page.click('#settingsbtn');
    await page.locator('#spanel .set-title').waitFor();
  }
  if (tab) {
    await page.click(`#stab-${tab}`);
    await page.locator(`#stab-${tab}[aria-selected="true"]`).waitFor();
  }
}

const rootVar = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
const accent = (page) => page.evaluate(() => accentHex());
const focusedId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.dataset.theme || '');
// The opening tag of the page as the server would send it now.
async function openingTag(s) {
  const r = await s.z.request('GET', '/', { headers: { Cookie: s.z.cookie } });
  return r.text.replace(/^<!DOCTYPE html>\s*/i, '').match(/^<html[^>]*>/)[0];
}

async function typeHex(page, text) {
  await page.fill('#cphex', '');
  await page.locator('#cphex').pressSequentially(text, { delay: 20 });
}

describe('settings screen', () => {
  test('themes: premade, custom, typed and dragged colours, the warnings, light mode and mono', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await openSettings(page);
      // A premade theme from the menu.
      await page.click('#thmenu');
      await page.click('#thlist [data-theme="blue"]');
      await waitFor(() => s.calls('set-theme').length === 1, { what: 'set-theme for blue' });
      assert.deepEqual(s.calls('set-theme')[0].body, { theme: 'blue', custom: '#22C55E' });
      assert.equal(await accent(page), '#3b82f6');

      // The custom theme: applied, saved once, the focus in the hex box.
      await page.click('#thcustom');
      await page.locator('#cphex').waitFor();
      await waitFor(() => s.calls('set-theme').length === 2, { what: 'set-theme for custom' });
      assert.deepEqual(s.calls('set-theme')[1].body, { theme: 'custom', custom: '#22C55E' });
      assert.equal(await focusedId(page), 'cphex');
      assert.equal(await page.textContent('#thcustom b'), 'Custom & Black');
      assert.equal(await page.textContent('#thcustom .th-sub'), '#22C55E on black');

      // Back to the menu: it offers the premade theme in use before; Escape closes only the menu.
      await page.click('#thmenu');
      assert.equal(await page.getAttribute('#thlist [aria-checked="true"]', 'data-theme'), 'blue');
      assert.equal(await focusedId(page), 'blue');
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
      assert.equal(await focusedId(page), 'cyan', 'Up wraps around to the last theme');
      await page.keyboard.press('Escape');
      assert.equal(await page.isHidden('#thlist'), true);
      assert.equal(await focusedId(page), 'thmenu');
      assert.equal(await page.isVisible('#mbox .set'), true, 'Settings stays open');

      // A typed colour without "#" is valid only at its last key: one save.
      let n = s.calls('set-theme').length;
      await typeHex(page, 'ec4899');
      await waitFor(() => s.calls('set-theme').length === n + 1, { what: 'set-theme for the typed colour' });
      assert.deepEqual(s.calls('set-theme').at(-1).body, { theme: 'custom', custom: '#EC4899' });
      // Two valid values in a row: one save, of the last.
      await page.evaluate(() => {
        const box = document.querySelector('#cphex');
        for (const v of ['#EC4898', '#EC489A']) { box.value = v; box.dispatchEvent(new Event('input')); }
      });
      await waitFor(() => s.calls('set-theme').length >= n + 2, { what: 'set-theme for the last valid value' });
      await page.waitForTimeout(400);  // time is the test: no second one follows
      assert.equal(s.calls('set-theme').length, n + 2, 'one set-theme after the last valid value');
      assert.deepEqual(s.calls('set-theme').at(-1).body, { theme: 'custom', custom: '#EC489A' });
      n += 1;
      assert.equal(await rootVar(page, '--c'), '#EC489A');
      // An invalid one changes nothing, and leaving the box shows the colour in use.
      await typeHex(page, 'zz12');
      await page.waitForTimeout(400);  // time is the test: nothing follows an invalid value
      assert.equal(await rootVar(page, '--c'), '#EC489A');
      assert.equal(s.calls('set-theme').length, n + 1);
      await page.keyboard.press('Tab');
      assert.equal(await page.inputValue('#cphex'), '#EC489A');

      // Dragging in the square previews all the way and saves once, after the release.
      n = s.calls('set-theme').length;
      const box = await page.locator('#cpsv').boundingBox();
      await page.mouse.move(box.x + 10, box.y + 10);
      await page.mouse.down();
      const seen = new Set();
      for (let i = 1; i <= 12; i++) {
        await page.mouse.move(box.x + 10 + i * 12, box.y + 10 + i * 6);
        seen.add(await rootVar(page, '--c'));
      }
      assert.ok(seen.size > 5, 'the colour follows the drag');
      assert.equal(s.calls('set-theme').length, n, 'nothing saved while dragging');
      await page.mouse.up();
      await waitFor(() => s.calls('set-theme').length > n, { what: 'set-theme after the release' });
      await page.waitForTimeout(400);  // time is the test: no second one follows
      assert.equal(s.calls('set-theme').length, n + 1, 'one set-theme per drag');
      assert.equal(s.calls('set-theme').at(-1).body.custom, await rootVar(page, '--c'));

      // A near-black colour warns in dark mode; it is used anyway.
      await typeHex(page, '#111111');
      await page.locator('#cpwarn', { hasText: 'This color is quite dark' }).waitFor();
      assert.equal(await rootVar(page, '--c'), '#111111');

      // Light mode: "Custom & White" on a white swatch; a very light colour warns.
      await page.click('[data-mode="light"]');
      await page.locator('#thcustom b', { hasText: 'Custom & White' }).waitFor();
      await waitFor(() => s.calls('set-mode').length === 1, { what: 'set-mode' });
      assert.deepEqual(s.calls('set-mode')[0].body, { mode: 'light' });
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#thcustom .swatch')).backgroundColor), 'rgb(255, 255, 255)');
      assert.equal(await page.textContent('#thcustom .th-sub'), '#111111 on white');
      assert.equal(await page.isHidden('#cpwarn'), true, 'near-black is fine on white');
      await typeHex(page, 'fafafa');
      await page.locator('#cpwarn', { hasText: 'This color is quite light' }).waitFor();
      assert.equal(await rootVar(page, '--c'), '#FAFAFA');

      // Mono in light mode: a black accent with white text on it, and its light-mode name.
      await page.click('#thmenu');
      assert.equal(await page.textContent('#thlist [data-theme="mono"] b'), 'Monochrome & Black');
      await page.click('#thlist [data-theme="mono"]');
      await page.locator('#thmenu b', { hasText: 'Monochrome & Black' }).waitFor();
      assert.equal(await accent(page), '#0a0a0a');
      assert.equal(await rootVar(page, '--accent-ink'), '#ffffff');
      await waitFor(async () => (await openingTag(s)).includes('data-theme="light" data-accent="mono" data-custom="#FAFAFA"'), { what: 'the server to keep light mono' });
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  test('a refused theme or mode rolls the look back', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await page.route('**/api/set-theme', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"could not save settings: disk full"}' }));
      await page.route('**/api/set-mode', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"could not save settings: disk full"}' }));
      await openSettings(page);
      await page.click('#thmenu');
      await page.click('#thlist [data-theme="crimson"]');
      await page.locator('#toast', { hasText: 'Could not save theme: could not save settings: disk full' }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.accent), 'green');
      await page.click('[data-mode="light"]');
      await page.locator('#toast', { hasText: 'Could not save: could not save settings: disk full' }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
      assert.equal(await page.getAttribute('[data-mode="dark"]', 'aria-checked'), 'true');
    } finally {
      await s.close();
    }
  });

  test('language: the whole window changes at once, without a reload, and again after a restart', async () => {
    const dir = tempDir();
    let s = await openApp({ zarn: { dir } });
    try {
      const { page } = s;
      await page.evaluate(() => { window.sameDocument = true; });
      await openSettings(page);
      await page.selectOption('#slang', 'de');
      await page.locator('#mbox h2', { hasText: 'Einstellungen' }).waitFor();
      assert.equal(await page.evaluate(() => window.sameDocument), true, 'no reload');
      assert.equal(await page.getAttribute('#q', 'placeholder'), 'Tresor durchsuchen');
      assert.equal(await page.textContent('#locknote'), 'Sperrt nach 5 Min.');
      assert.equal(await page.textContent('#stab-security'), 'Sicherheit');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
      assert.equal(s.calls('set-prefs').at(-1).body.language, 'de');
      await page.keyboard.press('Escape');
    } finally {
      await s.close();
    }
    // The recorder's log names the first start's address: the second start writes its own.
    fs.rmSync(path.join(dir, 'browser-calls.txt'), { force: true });
    fs.rmSync(path.join(dir, 'pf', 'Microsoft', 'Edge', 'Application', 'browser-calls.txt'), { force: true });
    s = await openZarn({ zarn: { dir } });
    try {
      const { page } = s;
      assert.equal(await page.evaluate(() => document.documentElement.dataset.lang), 'de');
      assert.equal(await page.textContent('#locktitle'), 'Zarn entsperren');
      await unlockInPage(page);
      await openSettings(page);
      assert.equal(await page.inputValue('#slang'), 'de');
      // Back to automatic: the browser's own language, English here.
      await page.selectOption('#slang', '');
      await page.locator('#mbox h2', { hasText: /^Settings$/ }).waitFor();
    } finally {
      await s.close();
    }
  });

  test('security: times, the master-password form and the recovery kit', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await openSettings(page, 'security');
      await page.selectOption('[data-pref="autoLockMinutes"]', '15');
      await page.locator('#toast', { hasText: 'Saved' }).waitFor();
      assert.equal(await page.textContent('#locknote'), 'Auto-locks after 15 min');
      assert.equal((await s.apiFromOutside('status')).json.prefs.autoLockMinutes, 15);
      assert.deepEqual(await page.locator('[data-pref="autoLockMinutes"] option').allTextContents(), ['1 min', '2 min', '5 min', '10 min', '15 min', '30 min', '1 hour']);

      // Windows Hello is not on this PC: its switch is off and disabled.
      const hello = page.locator('[data-switch="helloUnlock"]');
      assert.equal(await hello.isDisabled(), true);
      assert.equal(await hello.getAttribute('aria-checked'), 'false');
      await page.locator('.srow', { hasText: 'Needs a PIN, fingerprint or face set up in Windows Settings → Accounts.' }).waitFor();

      // The master-password form takes the tab; 7 characters are refused in the page.
      await page.click('#sopen-master');
      assert.equal(await page.locator('#spanel .srow:visible').count(), 1, 'every other row hidden');
      assert.equal(await focusedId(page), 'mcur');
      await page.fill('#mcur', MASTER);
      await page.fill('#mnew', 'seven77');
      await page.locator('#mnewm').waitFor();
      await page.fill('#mnew2', 'seven77');
      await page.click('#sform-master button[type=submit]');
      await page.locator('#serr-master', { hasText: 'Use at least 8 characters.' }).waitFor();
      assert.equal(await page.getAttribute('#mnew', 'aria-invalid'), 'true');
      assert.equal(s.calls('change-master').length, 0);
      // Mismatch, then a wrong current password: the server's refusal shows, Settings stays.
      await page.fill('#mnew', 'new-master-pw-1');
      await page.fill('#mnew2', 'new-master-pw-2');
      await page.click('#sform-master button[type=submit]');
      await page.locator('#serr-master', { hasText: 'The new passwords don’t match.' }).waitFor();
      await page.fill('#mcur', 'not-the-master');
      await page.fill('#mnew2', 'new-master-pw-1');
      await page.click('#sform-master button[type=submit]');
      await page.locator('#serr-master', { hasText: 'Current master password is wrong' }).waitFor();
      assert.equal(await page.isVisible('#mbox .set'), true);
      assert.equal(await page.isEnabled('#sform-master button[type=submit]'), true);
      // Cancel empties the form and gives the focus back to its button.
      await page.click('#sform-master [data-cancel]');
      assert.equal(await focusedId(page), 'sopen-master');
      assert.equal(await page.inputValue('#mcur'), '');
      assert.ok(await page.locator('#spanel .srow:visible').count() > 4);

      // The right current password: Settings closes and the new one unlocks.
      await page.click('#sopen-master');
      await page.fill('#mcur', MASTER);
      await page.fill('#mnew', 'new-master-pw-1');
      await page.fill('#mnew2', 'new-master-pw-1');
      await page.click('#sform-master button[type=submit]');
      await page.locator('#toast', { hasText: 'Master password changed' }).waitFor();
      await page.locator('#modal').waitFor({ state: 'hidden' });
      await page.click('#lockbtn2');
      await page.locator('#lockform').waitFor();
      await page.fill('#mp', 'new-master-pw-1');
      await page.click('#lockbtn');
      await page.locator('#app').waitFor();

      // A new recovery kit: a wrong password stays in the form, the right one shows the kit.
      await openSettings(page, 'security');
      await page.click('#sopen-kit');
      await page.locator('#sform-kit', { hasText: 'Your old recovery code will stop working.' }).waitFor();
      await page.fill('#kitpw', 'wrong-password');
      await page.click('#sform-kit button[type=submit]');
      await page.locator('#serr-kit', { hasText: /That isn.t your master password/ }).waitFor();
      await page.fill('#kitpw', 'new-master-pw-1');
      await page.click('#sform-kit button[type=submit]');
      await page.locator('.kit .rcode').waitFor();
      await page.check('#kitok');
      await page.click('#kitgo');
      await page.locator('#toast', { hasText: 'Recovery kit created' }).waitFor();
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  test('the "No recovery kit yet" banner lands on the kit form alone; Windows Hello\'s refusal is a message', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      // This vault has a kit; the page is told otherwise, and Windows Hello is said to be there.
      await page.route('**/api/status', async (route) => {
        const r = await route.fetch();
        const j = await r.json();
        route.fulfill({ response: r, json: { ...j, hasRecovery: false, helloAvailable: true } });
      });
      await page.evaluate(() => refreshStatus().then(updateBanner));
      await page.click('#bnsetup');
      await page.locator('#sform-kit').waitFor();
      assert.equal(await page.getAttribute('#stab-security', 'aria-selected'), 'true');
      assert.equal(await page.locator('#spanel .srow:visible').count(), 1);
      assert.equal(await page.isVisible('#spanel [data-row="kit"]'), true);
      assert.equal(await page.textContent('#sform-kit .s-note'), 'Enter your master password to continue.');
      assert.equal(await focusedId(page), 'kitpw');
      await expectNoSeriousAxe(page, 'the kit form from the banner', { include: '#mbox' });
      await page.click('#sform-kit [data-cancel]');
      assert.equal(await page.textContent('#sopen-kit'), 'Set up…');

      const hello = page.locator('[data-switch="helloUnlock"]');
      assert.equal(await hello.isEnabled(), true);
      await hello.click();
      await page.locator('#toast.bad').waitFor();
      assert.equal(await hello.getAttribute('aria-checked'), 'false', 'the switch goes back');
      assert.equal(s.calls('hello-enable').length, 1);
      assert.deepEqual(s.calls('hello-enable')[0].body, { on: true });
    } finally {
      await s.close();
    }
  });

  test('Windows tab: the shortcut held by another app, browser autofill and its steps', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await s.apiFromOutside('set-prefs', { hotkey: false });
      // A tray whose shortcut another program holds: the server cannot register it.
      await page.route('**/api/status', async (route) => {
        const r = await route.fetch();
        const j = await r.json();
        route.fulfill({ response: r, json: { ...j, tray: true, hotkeyOK: false } });
      });
      await openSettings(page, 'windows');
      assert.equal(await page.textContent('#shotstate'), 'Off');
      assert.equal(await page.locator('.s-foot').count(), 1, 'the tray note');
      await page.click('[data-switch="hotkey"]');
      await page.locator('#shotstate', { hasText: 'Another app is already using this shortcut.' }).waitFor();
      assert.equal(s.calls('set-prefs').at(-1).body.hotkey, true);

      await page.click('[data-switch="browserFill"]');
      await page.locator('#toast', { hasText: 'Browser autofill is on. Load the extension once (steps below).' }).waitFor();
      await page.locator('#extsteps').waitFor();
      assert.equal(await page.textContent('#sextstate'), 'Not used yet.');
      const dir = (await s.apiFromOutside('status')).json.prefs.extensionDir;
      // Zarn.exe names its folders by their Wine drive path (Z:\ is the Linux root).
      const onDisk = onWindows ? dir.replace(/^Z:/i, '').replaceAll('\\', '/') : dir;
      assert.ok(dir && fs.existsSync(onDisk), 'the extension folder was written');
      assert.equal(await page.textContent('#extsteps .s-path'), dir);
      await expectNoSeriousAxe(page, 'the Windows tab with autofill on', { include: '#mbox' });
      assert.deepEqual(await missingRows(page, '#mbox'), []);
      await page.click('[data-switch="browserFill"]');
      await page.locator('#toast', { hasText: 'Browser autofill is off' }).waitFor();
      assert.equal(await page.locator('#extsteps').count(), 0);
    } finally {
      await s.close();
    }
  });

  test('portable mode: the note instead of the start switch, and no vault location', { skip: onWindows && 'it runs a copy of the native executable beside a "portable" file' }, async () => {
    const folder = tempDir('zarn-portable-');
    const program = path.join(folder, path.basename(exe));
    fs.copyFileSync(exe, program);
    fs.chmodSync(program, 0o755);
    fs.writeFileSync(path.join(folder, 'portable'), '');
    const s = await openApp({ zarn: { program } });
    const { page } = s;
    try {
      await openSettings(page, 'windows');
      await page.locator('[data-row="portable"]', { hasText: 'Your vault, backups and settings stay in the “Zarn Data” folder next to Zarn.exe.' }).waitFor();
      assert.equal(await page.locator('[data-switch="startWithWindows"]').count(), 0);
      await openSettings(page, 'backup');
      await page.locator('[data-row="backups"]').waitFor();
      assert.equal(await page.locator('[data-row="location"]').count(), 0);
      assert.equal(await page.locator('#smove, #suse').count(), 0);
      // The mode is the one the vault was placed by at start: a marker removed later changes nothing.
      fs.rmSync(path.join(folder, 'portable'));
      assert.equal(await page.evaluate(() => api('vault-move').then(() => 'moved', (e) => e.message)),
        'In portable mode the vault stays next to Zarn.exe. Move the whole folder instead.');
      await openSettings(page, 'windows');
      await page.locator('[data-row="portable"]').waitFor();
    } finally {
      await s.close();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  for (const look of [{ name: 'dark' }, { name: 'light', light: true }, { name: 'de', locale: 'de-DE' }, { name: 'small', viewport: { width: 420, height: 640 } }]) {
    test(`every tab, ${look.name}: tab keys, no serious axe finding, every text translated`, async () => {
      const shots = process.env.ZARN_SHOTS;
      if (shots) fs.mkdirSync(shots, { recursive: true });
      const s = await openApp({ locale: look.locale, viewport: look.viewport });
      const { page } = s;
      try {
        if (look.light) await page.evaluate(() => applyMode('light'));
        await openSettings(page);
        // The vertical tab list: arrows wrap around, Home and End jump, and each move shows its tab.
        await page.focus('#stab-appearance');
        await page.keyboard.press('ArrowUp');
        assert.equal(await focusedId(page), 'stab-backup');
        await page.keyboard.press('Home');
        await page.keyboard.press('ArrowDown');
        assert.equal(await page.getAttribute('#spanel', 'aria-labelledby'), 'stab-security');
        for (const tab of TABS) {
          await openSettings(page, tab);
          if (tab === 'appearance') {
            await page.click('#thcustom');
            await page.locator('#cpicker').waitFor();
          }
          await animationsDone(page);
          if (look.name === 'small') {
            const fits = await page.evaluate(() => document.querySelector('#mbox').scrollWidth <= innerWidth);
            assert.ok(fits, `${tab}: the dialog fits a small window`);
          } else await expectNoSeriousAxe(page, `${look.name} ${tab}`, { include: '#mbox' });
          if (!look.locale) assert.deepEqual(await missingRows(page, '#mbox'), [], `${look.name} ${tab}: every text has its translations`);
          if (look.name === 'de') {
            const english = await page.evaluate(() => [...document.querySelectorAll('#mbox .s-label, #mbox .s-desc, #mbox .set-title')].map((e) => e.textContent).filter((t) => /\b(the|your|and)\b/.test(t)));
            assert.deepEqual(english, [], `${tab}: no English left`);
          }
          if (shots) await page.screenshot({ path: path.join(shots, `${look.name}-${tab}.png`) });
        }
        // Escape and the close button close it.
        await page.keyboard.press('Escape');
        await page.locator('#modal').waitFor({ state: 'hidden' });
        await openSettings(page);
        assert.equal(await page.getAttribute('#stab-backup', 'aria-selected'), 'true', 'the last tab shown');
        await page.click('#mbox [data-close]');
        await page.locator('#modal').waitFor({ state: 'hidden' });
        assert.deepEqual(s.errors, []);
      } finally {
        await s.close();
      }
    });
  }
});
