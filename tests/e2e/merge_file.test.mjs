// "Merge a vault file…": the merge-file endpoint between two Zarn processes on two copies of one
// vault (another PC's copy, a conflict copy, an old backup), and the button on the settings
// screen's Backup & import tab in real Chromium against the real executable. The system's file
// dialog is the process boundary: for the native build the fake chooser first on PATH answers it,
// for Zarn.exe wintest.exe types into comdlg32's own dialog (lib/chooser.mjs).
// ZARN_SHOTS=<folder> also saves pictures of the tab in both themes, in German and in a small window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { expectNoSeriousAxe, missingRows } from './lib/axe.mjs';
import { animationsDone, closeBrowser, openZarn, sharedBrowser, unlockInPage } from './lib/browser.mjs';
import { fakeChooser, startWithChooser, windowsDialog } from './lib/chooser.mjs';
import { writeVault } from './lib/vault_file.mjs';
import { onWindows, startZarn, tempDir, waitFor } from './lib/zarn.mjs';

before(sharedBrowser);
after(closeBrowser);

const PW = 'merge file master';
const TITLE = 'Merge a vault file';
const FILTER = 'Zarn vault files (*.json)';
const NOT_OURS = 'That file isn\'t a copy of this vault.';

const names = async (z) => (await z.ok('entries')).entries.map((e) => e.name).sort();

// Runs `call`, which makes Zarn show its merge dialog, with the dialog answering `file` (a Linux
// path; null: Cancel). `whileOpen` runs while the dialog is on screen, before it is answered.
// Gives the call's result and the first file type the dialog offered.
async function withDialog(z, tools, file, call, whileOpen = async () => {}) {
  if (!onWindows) {
    tools.choose(file);
    const n = tools.count();
    fs.writeFileSync(tools.wait, '1');
    const pending = call();
    try {
      await waitFor(() => tools.count() > n, { what: 'the dialog' });
      await whileOpen();
    } finally {
      fs.rmSync(tools.wait, { force: true });
    }
    const out = await pending;
    const asked = tools.lastCall();
    assert.ok(asked.includes(`--title=${TITLE}`), asked.join('|'));
    assert.ok(!asked.includes('--save'), `an open dialog: ${asked.join('|')}`);
    assert.ok(asked.includes(`--file-filter=${FILTER} | *.json`), asked.join('|'));
    return { out, filter: FILTER };
  }
  const dialog = windowsDialog(z, TITLE, file);
  const pending = call();
  const filter = await dialog.shown();
  await whileOpen();
  await dialog.answer();
  return { out: await pending, filter };
}

// A second Zarn on a copy of `file` in a folder of its own (another PC), unlocked with the same
// password; `change` runs on it before it stops. The copy's path as Linux names it.
async function otherPC(file, change) {
  const dir = tempDir('zarn-otherpc-');
  const copy = path.join(dir, 'vault', 'vault.json');
  fs.mkdirSync(path.dirname(copy), { recursive: true });
  fs.copyFileSync(file, copy);
  const b = await startZarn({ dir });
  try {
    await b.signIn();
    const r = await b.api('unlock', { password: PW });
    assert.equal(r.status, 200, r.text);
    await change(b);
  } finally {
    await b.stop();
  }
  return copy;
}

const saveOn = (name, password) => async (b) => {
  const r = await b.api('save', { name, username: 'b-user', password });
  assert.equal(r.status, 200, r.text);
};

// Another vault: the same master password, but a data key of its own.
function otherVault(file) {
  writeVault(file, PW, { Stranger: { username: 'x', password: 'y', created: '2024-01-01 10:00:00' } });
  return file;
}

describe('merge-file', () => {
  let a, tools, dir;
  before(async () => {
    dir = tempDir();
    tools = fakeChooser(dir);
    // Zarn.exe keeps the harness's own PATH, without Linux programs for Wine to reach.
    a = await startWithChooser(dir, tools, onWindows ? { PATH: path.join(dir, 'no-bin') } : {});
    await a.ok('create', { password: PW });
    await a.ok('save', { name: 'Mail', username: 'me', password: 'mail-pw' });
  });
  after(() => a?.stop());

  test('refused while locked, before any dialog', async () => {
    await a.ok('lock');
    const n = tools.count();
    const r = await a.api('merge-file');
    assert.deepEqual([r.status, r.json], [423, { error: 'Vault is locked' }]);
    if (!onWindows) assert.equal(tools.count(), n, 'no dialog was shown');
    await a.ok('unlock', { password: PW });
  });

  test('a copy another PC changed: its item comes in, the copy stays as it was', async () => {
    const copy = await otherPC(a.vault, saveOn('Bank', 'from-b'));
    const bytes = fs.readFileSync(copy);
    const { out: r, filter } = await withDialog(a, tools, copy, () => a.api('merge-file'));
    assert.equal(r.status, 200, r.text);
    assert.equal(filter, FILTER, 'the dialog offers .json files first');
    assert.deepEqual(Object.keys(r.json), ['changed', 'notice']);
    assert.ok(Number.isInteger(r.json.changed) && r.json.changed >= 1, r.text);
    assert.ok(typeof r.json.notice === 'string' && r.json.notice.length > 0, r.text);
    assert.deepEqual(await names(a), ['Bank', 'Mail']);
    assert.equal((await a.ok('reveal', { name: 'Bank', field: 'password' })).value, 'from-b');
    assert.deepEqual(fs.readFileSync(copy), bytes, 'the chosen file is left as it was');
    // Saved: the vault file itself holds the item.
    await a.ok('lock');
    await a.ok('unlock', { password: PW });
    assert.deepEqual(await names(a), ['Bank', 'Mail']);
  });

  test('a cancelled dialog answers {cancelled: true} and changes nothing', async () => {
    const before = fs.readFileSync(a.vault);
    const { out: r } = await withDialog(a, tools, null, () => a.api('merge-file'));
    assert.deepEqual([r.status, r.json], [200, { cancelled: true }]);
    assert.deepEqual(fs.readFileSync(a.vault), before);
  });

  test('a file of another vault is refused with 400, and ours is unchanged', async () => {
    const other = otherVault(path.join(dir, 'elsewhere', 'vault.json'));
    const before = { file: fs.readFileSync(a.vault), names: await names(a) };
    const { out: r } = await withDialog(a, tools, other, () => a.api('merge-file'));
    assert.deepEqual([r.status, r.json], [400, { error: NOT_OURS }]);
    assert.deepEqual(await names(a), before.names);
    assert.deepEqual(fs.readFileSync(a.vault), before.file);
  });

  test('the server answers while the dialog is open; a vault locked meanwhile takes nothing in', async () => {
    const copy = await otherPC(a.vault, saveOn('Late', 'late-pw'));
    const { out: r } = await withDialog(a, tools, copy, () => a.api('merge-file'), async () => {
      assert.equal((await a.api('ping')).status, 200);
      await a.ok('lock');
    });
    assert.deepEqual([r.status, r.json], [423, { error: 'Vault is locked' }]);
    await a.ok('unlock', { password: PW });
    assert.ok(!(await names(a)).includes('Late'));
  });
});

// ---- the page

const SHOTS = process.env.ZARN_SHOTS || '';

// Zarn with the fake chooser on PATH, a new vault with one item, unlocked through the page.
async function openApp({ locale = 'en-US', viewport } = {}) {
  const dir = tempDir();
  const tools = fakeChooser(dir);
  const s = await openZarn({ locale, viewport, zarn: { dir, env: onWindows ? {} : { PATH: tools.path } } });
  assert.equal((await s.apiFromOutside('create', { password: PW })).status, 200);
  assert.equal((await s.apiFromOutside('save', { name: 'Mail', username: 'me', password: 'mail-pw' })).status, 200);
  await unlockInPage(s, PW);
  s.tools = tools;
  return s;
}

async function openBackupTab(page) {
  await page.click('#settingsbtn');
  await page.locator('#spanel .set-title').waitFor();
  await page.click('#stab-backup');
  await page.locator('#stab-backup[aria-selected="true"]').waitFor();
  await page.locator('#smerge').waitFor();
}

async function shoot(page, name) {
  if (!SHOTS) return;
  fs.mkdirSync(SHOTS, { recursive: true });
  await animationsDone(page);
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

describe('the Merge a vault file button', () => {
  test('cancel shows nothing; a copy shows the server\'s notice and its item; another vault the error', async () => {
    const s = await openApp();
    const { page, z } = s;
    try {
      const copy = await otherPC(z.vault, saveOn('Bank', 'from-b'));
      await openBackupTab(page);
      assert.equal((await page.textContent('[data-row="merge"] .s-desc')).trim(),
        'Take in a conflict copy, an unreadable copy or an old backup of this vault.');
      assert.equal((await page.textContent('#smerge')).trim(), 'Merge a vault file…');
      const answers = [];
      page.on('response', async (r) => { if (r.url().endsWith('/api/merge-file')) answers.push(await r.json()); });
      const click = async () => {
        const n = answers.length;
        await page.click('#smerge');
        await waitFor(() => answers.length > n, { what: 'the merge-file answer', timeout: 30000 });
      };

      // Cancelled: no toast, nothing changes.
      await page.evaluate(() => hideToast(true));
      await withDialog(z, s.tools, null, click);
      assert.deepEqual(answers.at(-1), { cancelled: true });
      // Nothing is to come: a moment passes, and still no toast.
      await sleep(300);
      assert.equal(await page.isHidden('#toast'), true, 'no toast for a cancelled dialog');

      // Chosen: the server's notice as a toast; the list behind the dialog has the item.
      await withDialog(z, s.tools, copy, click);
      const { notice, changed } = answers.at(-1);
      assert.ok(changed >= 1, JSON.stringify(answers.at(-1)));
      await page.locator('#toast.ok .t-msg', { hasText: notice }).waitFor();
      await shoot(page, 'merged-toast');
      await page.locator('#list .row', { hasText: 'Bank' }).waitFor({ state: 'attached' });
      assert.equal(await page.isVisible('#mbox .set'), true, 'settings stay open');

      // Another vault's file: the error as the page shows errors.
      await withDialog(z, s.tools, otherVault(path.join(z.dir, 'elsewhere', 'vault.json')), click);
      await page.locator('#toast.bad .t-msg', { hasText: NOT_OURS }).waitFor();
      await shoot(page, 'merge-error');
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  for (const look of [
    { name: 'dark' },
    { name: 'light', light: true },
    { name: 'de', locale: 'de-DE' },
    { name: 'small', viewport: { width: 420, height: 760 } },
  ]) {
    test(`the tab with the button, ${look.name}`, async () => {
      const s = await openApp({ locale: look.locale, viewport: look.viewport });
      const { page } = s;
      try {
        if (look.light) await page.evaluate(() => applyMode('light'));
        await openBackupTab(page);
        await page.locator('#smerge').scrollIntoViewIfNeeded();
        await animationsDone(page);
        const box = await page.locator('#smerge').boundingBox();
        const { width } = page.viewportSize();
        assert.ok(box && box.x >= 0 && box.x + box.width <= width, `the button fits the window: ${JSON.stringify(box)}`);
        if (look.name === 'small') {
          assert.ok(await page.evaluate(() => document.querySelector('#mbox').scrollWidth <= innerWidth), 'the dialog fits a small window');
        } else {
          await expectNoSeriousAxe(page, `the Backup & import tab, ${look.name}`, { include: '#mbox' });
        }
        if (!look.locale) assert.deepEqual(await missingRows(page, '#mbox'), []);
        if (look.name === 'de') {
          assert.equal((await page.textContent('#smerge')).trim(), 'Tresordatei zusammenführen…');
          assert.equal((await page.textContent('[data-row="merge"] .s-label')).trim(), 'Kopien zusammenführen');
          assert.equal((await page.textContent('[data-row="merge"] .s-desc')).trim(),
            'Übernimm eine Konfliktkopie, eine unlesbare Kopie oder eine alte Sicherung dieses Tresors.');
          assert.equal(await page.evaluate((m) => translate(m, 'de'), NOT_OURS), 'Diese Datei ist keine Kopie dieses Tresors.');
        }
        await shoot(page, `backup-tab-${look.name}`);
        assert.deepEqual(s.errors, []);
      } finally {
        await s.close();
      }
    });
  }
});
