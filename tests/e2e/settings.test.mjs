// The settings file beside the vault shapes the page's opening tag and the status answer's
// preferences; the preference endpoints refuse a locked vault.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startZarn, tempDir } from './lib/zarn.mjs';

// The vault's folder as the test environment names it (ZARN_VAULT is <dir>/vault/vault.json).
function placeSettings(dir, settings) {
  fs.mkdirSync(path.join(dir, 'vault'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'vault', 'settings.json'), typeof settings === 'string' ? settings : JSON.stringify(settings));
}

test('a custom accent colour from the settings file reaches the page and the status answer', async () => {
  const dir = tempDir();
  placeSettings(dir, { theme: 'custom', custom: '#22c55e', autoLockMinutes: 15, hotkey: false, ui: { compact: true }, language: 'fr' });
  const z = await startZarn({ dir });
  try {
    await z.signIn();
    const page = await z.request('GET', '/', { headers: { Cookie: z.cookie } });
    assert.equal(page.status, 200);
    const tag = page.text.replace(/^<!DOCTYPE html>\s*/i, '').match(/^<html[^>]*>/)?.[0];
    assert.equal(tag, '<html lang="fr" data-lang="fr" data-mode="native" data-theme="dark" data-accent="custom" '
      + 'data-custom="#22C55E" style="--c:#22C55E;--accent-ink:#0A0A0A">');

    const status = await z.api('status');
    assert.equal(status.status, 200);
    assert.equal(status.json.autoLockMinutes, 15);
    assert.equal(status.json.lastBackup, '');
    const prefs = status.json.prefs;
    assert.equal(Object.keys(prefs).length, 20);
    assert.equal(prefs.autoLockMinutes, 15);
    assert.equal(prefs.clipboardSeconds, 20);
    assert.equal(prefs.hotkey, false);
    assert.deepEqual(prefs.ui, { compact: true, group: true, headers: true });
    assert.equal(prefs.language, 'fr');
    assert.equal(prefs.siteIconsAsked, false);
    assert.equal(prefs.version, '1.3.1');
  } finally {
    await z.stop();
  }
});

test('a settings file that is not JSON gives the defaults', async () => {
  const dir = tempDir();
  placeSettings(dir, '{"theme": "blue", ');
  const z = await startZarn({ dir });
  try {
    await z.signIn();
    const page = await z.request('GET', '/', { headers: { Cookie: z.cookie } });
    assert.match(page.text, /<html lang="en" data-lang="" data-mode="native" data-theme="dark" data-accent="green">/);
    const status = await z.api('status');
    assert.equal(status.json.prefs.autoLockMinutes, 5);
  } finally {
    await z.stop();
  }
});

test('the preference endpoints refuse a locked vault and write nothing', async () => {
  const z = await startZarn();
  try {
    await z.signIn();
    for (const [name, body] of [['set-theme', { theme: 'blue' }], ['set-mode', { mode: 'light' }], ['set-prefs', { hotkey: false }]]) {
      const r = await z.api(name, body);
      assert.equal(r.status, 423, name);
      assert.deepEqual(r.json, { error: 'Vault is locked' }, name);
    }
    assert.equal(fs.existsSync(path.join(z.dir, 'vault', 'settings.json')), false);
  } finally {
    await z.stop();
  }
});

test('with the vault unlocked, preference changes are written, and refused ones leave the file alone', async () => {
  const z = await startZarn();
  try {
    await z.signIn();
    assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
    const file = path.join(path.dirname(z.vault), 'settings.json');

    assert.equal((await z.api('set-mode', { mode: 'light' })).status, 200);
    const text = fs.readFileSync(file, 'utf8');
    assert.match(text, /^\{\n  "theme": "green",\n  "mode": "light"/);
    assert.ok(!text.endsWith('\n'));

    const refused = await z.api('set-prefs', { autoLockMinutes: 7 });
    assert.equal(refused.status, 400);
    assert.deepEqual(refused.json, { error: 'Unsupported auto-lock time' });
    assert.equal(fs.readFileSync(file, 'utf8'), text);

    const status = await z.api('status');
    assert.equal(Object.keys(status.json.prefs).length, 20);
    const page = await z.request('GET', '/', { headers: { Cookie: z.cookie } });
    assert.match(page.text, /data-theme="light"/);
  } finally {
    await z.stop();
  }
});
