// The detail's files and the icon dialog in real Chromium against the real executable: attaching
// through the file picker, saving a copy through a fake chooser, removing, a color, a picture
// shrunk by the page, back to the letter; every text translated, axe in both themes.
// skip-windows: saving a copy goes through Zarn.exe's comdlg32 dialog, which nothing can answer under Wine
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { expectNoSeriousAxe, missingRows } from './lib/axe.mjs';
import { animationsDone, closeBrowser, openZarn, sharedBrowser, unlockInPage } from './lib/browser.mjs';
import { fakeChooser } from './lib/chooser.mjs';
import { pngOf, pngSize } from './lib/png.mjs';
import { tempDir, waitFor } from './lib/zarn.mjs';

before(sharedBrowser);
after(closeBrowser);

const MASTER = 'files-master-pw';

async function openApp({ locale = 'en-US', viewport } = {}) {
  const dir = tempDir();
  const chooser = fakeChooser(dir);
  const s = await openZarn({ locale, viewport, zarn: { dir, env: { PATH: chooser.path } } });
  const { page } = s;
  assert.equal((await s.apiFromOutside('create', { password: MASTER })).status, 200);
  assert.equal((await s.apiFromOutside('save', { name: 'Passport scan', type: 'note', notes: 'n' })).status, 200);
  await unlockInPage(s, MASTER);
  await page.evaluate((n) => openItem(n), 'Passport scan');
  await page.locator('.detail-view .dh-title', { hasText: 'Passport scan' }).waitFor();
  s.dir = dir;
  s.choose = chooser.choose;
  s.row = async () => (await s.apiFromOutside('entries')).json.entries.find((e) => e.name === 'Passport scan');
  return s;
}

describe('files and icons on the page', () => {
  test('attach, save a copy, remove', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await page.setInputFiles('#finput', { name: 'page-1.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 scan') });
      await page.locator('.frow .fname', { hasText: 'page-1.pdf' }).waitFor();
      assert.equal(await page.locator('.frow .fsize').textContent(), '13 bytes');
      assert.equal((await s.row()).files, 1);
      assert.deepEqual(await missingRows(page), []);
      await expectNoSeriousAxe(page, 'the detail with a file', { include: '#main' });

      const target = path.join(s.dir, 'copy.pdf');
      s.choose(target);
      await page.click('.frow [data-fsave]');
      await waitFor(() => fs.existsSync(target), { what: 'the saved copy' });
      assert.equal(fs.readFileSync(target, 'utf8'), '%PDF-1.4 scan');

      // Over 10 MB: refused in the page, nothing sent.
      await page.setInputFiles('#finput', { name: 'huge.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) });
      await page.locator('#toast', { hasText: '“huge.bin” is over 10 MB' }).waitFor();

      await page.click('.frow [data-fdel]');
      await page.locator('#mbox h2', { hasText: 'Remove “page-1.pdf”?' }).waitFor();
      await expectNoSeriousAxe(page, 'the remove question', { include: '#mbox' });
      await page.click('#frok');
      await page.locator('.frow').waitFor({ state: 'detached' });
      assert.equal((await s.row()).files, undefined);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  test('the icon dialog: a color, a picture, the letter again', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await page.click('#dlook');
      await page.locator('#mbox .swatches').waitFor();
      assert.deepEqual(await missingRows(page, '#mbox'), []);
      await page.click('#mbox [data-color="#3B82F6"]');
      await page.locator('#mbox').waitFor({ state: 'hidden' });
      assert.equal((await s.row()).color, '#3B82F6');

      await page.click('#dlook');
      // A wide photo: the page draws it into the 64 x 64 square before sending.
      await page.setInputFiles('#lkfile', { name: 'me.png', mimeType: 'image/png', buffer: pngOf(300, 150, () => [200, 40, 40, 255]) });
      await waitFor(async () => (await s.row()).pic, { what: 'the picture look' });
      const r = await s.row();
      assert.equal(r.color, undefined);
      assert.deepEqual(pngSize(Buffer.from(r.pic, 'base64')), { width: 64, height: 64 });
      await page.locator('.dh-av .avatar.pic img').waitFor();

      await page.click('#dlook');
      await page.click('#lkclear');
      await waitFor(async () => !(await s.row()).pic, { what: 'the look cleared' });
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  test('in German, both themes, and a small window', async () => {
    const shots = process.env.ZARN_SHOTS;
    for (const [theme, locale, viewport] of [['dark', 'de-DE'], ['light', 'de-DE'], ['light', 'en-US', { width: 420, height: 640 }], ['dark', 'en-US']]) {
      const s = await openApp({ locale, viewport });
      const { page } = s;
      try {
        await page.evaluate((t) => { document.documentElement.dataset.theme = t; }, theme);
        const tag = `${theme}-${locale}${viewport ? '-small' : ''}`;
        await page.setInputFiles('#finput', { name: 'Reisepass.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(2048, 1) });
        await page.locator('.frow').waitFor();
        if (locale === 'de-DE') {
          await page.locator('.frow [data-fsave]', { hasText: 'Kopie speichern…' }).waitFor();
          assert.equal(await page.locator('.frow .fsize').textContent(), '2 KB');
        }
        await animationsDone(page);
        await expectNoSeriousAxe(page, `the files (${tag})`);
        if (shots) await page.screenshot({ path: path.join(shots, `files-${tag}-detail.png`), fullPage: true });
        await page.click('#dlook');
        await page.locator('#mbox .swatches').waitFor();
        await animationsDone(page);
        await expectNoSeriousAxe(page, `the icon dialog (${tag})`);
        if (shots) await page.screenshot({ path: path.join(shots, `files-${tag}-icon-dialog.png`) });
      } finally {
        await s.close();
      }
    }
  });
});
