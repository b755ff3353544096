// Backups, restore, saved text files, moving and choosing the vault, and the shell services,
// through the real executable. A fake file chooser stands first on PATH (the process boundary):
// it answers the path the test chose, or cancels, and records how it was asked.
// skip-windows: Zarn.exe shows comdlg32's own file dialogs, which nothing can answer under Wine; its Run value and dialog record are unit-tested there, and scan-screen here reads an X11 display
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fakeChooser, startWithChooser } from './lib/chooser.mjs';
import { tempDir, waitFor } from './lib/zarn.mjs';

const PW = 'correct horse battery';

// The chooser stand-in, and an opener that records the addresses it is given.
function fakeTools(dir) {
  const t = fakeChooser(dir);
  t.opened = path.join(dir, 'opened');
  fs.writeFileSync(path.join(t.bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${t.opened}'\n`, { mode: 0o755 });
  return t;
}


describe('backups and restore', () => {
  let z, tools, dir;
  before(async () => {
    dir = tempDir();
    tools = fakeTools(dir);
    z = await startWithChooser(dir, tools);
    await z.ok('create', { password: PW });
    await z.ok('save', { name: 'Keep me', username: 'a', password: 'pw-1' });
  });
  after(() => z?.stop());

  test('backup-save writes a byte-identical copy and remembers when', async () => {
    const target = path.join(dir, 'out', 'mine.zarn');
    fs.mkdirSync(path.dirname(target));
    tools.choose(target);
    const r = await z.ok('backup-save');
    assert.equal(r.path, target);
    assert.deepEqual(fs.readFileSync(target), fs.readFileSync(z.env.ZARN_VAULT));
    assert.match(r.lastBackup, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d\d:\d\d|Z)$/);
    assert.equal((await z.ok('status')).lastBackup, r.lastBackup);
    const asked = tools.lastCall();
    assert.ok(asked.includes('--save') && asked.includes('--confirm-overwrite'));
    assert.ok(asked.includes('--title=Save a backup of your Zarn vault'));
    assert.ok(asked.some((a) => /^--filename=.*\/Zarn backup \d{4}-\d\d-\d\d\.zarn$/.test(a)), asked.join('|'));
    assert.ok(asked.includes('--file-filter=Zarn backup (*.zarn) | *.zarn'));
  });

  test('a cancelled dialog writes nothing', async () => {
    tools.choose(null);
    const before = fs.readdirSync(dir);
    assert.deepEqual(await z.ok('backup-save'), { cancelled: true });
    assert.deepEqual(await z.ok('save-text', { text: 'kit', op: 'kit' }), { cancelled: true });
    assert.deepEqual(fs.readdirSync(dir), before);
  });

  test('restore brings back an item deleted since the backup; a wrong password waits and keeps the choice', async () => {
    const backup = path.join(dir, 'out', 'mine.zarn');
    await z.ok('delete', { name: 'Keep me' });
    assert.equal((await z.ok('entries')).entries.length, 0);
    const pickNone = await z.api('restore', { password: PW });
    assert.deepEqual([pickNone.status, pickNone.json.error], [400, 'Choose a backup file first']);
    tools.choose(path.join(dir, 'calls'));
    const notVault = await z.api('restore-pick');
    assert.equal(notVault.status, 400);
    assert.match(notVault.json.error, /^That file isn't a Zarn backup: /);
    tools.choose(backup);
    assert.deepEqual(await z.ok('restore-pick'), { name: 'mine.zarn' });
    const t0 = Date.now();
    const wrong = await z.api('restore', { password: 'not the one at all' });
    assert.deepEqual([wrong.status, wrong.json.error], [401, 'That isn\'t the master password this backup was made with']);
    assert.ok(Date.now() - t0 >= 450, 'a wrong password is slowed down like a wrong unlock');
    const r = await z.ok('restore', { password: PW });
    assert.deepEqual(r, { count: 1, hasRecovery: true });
    assert.deepEqual((await z.ok('entries')).entries.map((e) => e.name), ['Keep me']);
    const copies = fs.readdirSync(path.join(path.dirname(z.env.ZARN_VAULT), 'backups'));
    assert.ok(copies.some((n) => /^before-restore-\d{4}-\d\d-\d\d-\d{6}\.json$/.test(n)), copies.join(' '));
  });

  test('save-text: the kit with CR LF line ends, a share file as given under a safe name', async () => {
    const kit = path.join(dir, 'out', 'kit.txt');
    tools.choose(kit);
    await z.ok('save-text', { text: 'one\ntwo\nthree', op: 'kit' });
    assert.equal(fs.readFileSync(kit, 'utf8'), 'one\r\ntwo\r\nthree');
    assert.equal(fs.statSync(kit).mode & 0o777, 0o600);
    assert.ok(tools.lastCall().some((a) => a.endsWith('/Zarn emergency kit.txt')));
    const share = path.join(dir, 'out', 'x.zarnshare');
    tools.choose(share);
    for (const [wished, name] of [['a/b:c.zarnshare', 'a b c.zarnshare'], ['  ', 'Shared item.zarnshare'], ['', 'Shared item.zarnshare']]) {
      await z.ok('save-text', { text: 'l1\nl2', op: 'share', fileName: wished });
      assert.ok(tools.lastCall().some((a) => a.endsWith(`/${name}`)), `${wished}: ${tools.lastCall().join('|')}`);
    }
    assert.equal(fs.readFileSync(share, 'utf8'), 'l1\nl2');
    const long = await z.api('save-text', { text: 'x'.repeat(65537), op: 'kit' });
    assert.deepEqual([long.status, long.json.error], [400, 'Too long']);
  });

  test('a ping is answered while a dialog is open', async () => {
    fs.writeFileSync(tools.wait, '2');
    tools.choose(null);
    let dialogDone = false;
    const dialog = z.api('backup-save').then((r) => { dialogDone = true; return r; });
    await waitFor(() => fs.readFileSync(tools.calls, 'utf8').split('---\n').length > 1 && !dialogDone, { what: 'the dialog' });
    const ping = await z.api('ping');
    assert.equal(ping.status, 200);
    assert.equal(dialogDone, false, 'the ping came back while the dialog was still open');
    assert.deepEqual((await dialog).json, { cancelled: true });
    fs.rmSync(tools.wait);
  });

  test('open-url opens website addresses only', async () => {
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'https://example.com/\nx', 'example.com', 'https://']) {
      const r = await z.api('open-url', { url });
      assert.deepEqual([r.status, r.json.error], [400, "That isn't a website address"], JSON.stringify(url));
    }
    await z.ok('open-url', { url: '  https://example.com/a b  ' });
    await waitFor(() => fs.existsSync(tools.opened) && fs.readFileSync(tools.opened, 'utf8'), { what: 'the opener' });
    assert.equal(fs.readFileSync(tools.opened, 'utf8'), 'https://example.com/a%20b\n');
  });
});

describe('the vault in another folder', () => {
  let dir, tools, env;
  before(() => {
    dir = tempDir();
    tools = fakeTools(dir);
    // The usual place and a pointer file of the test's own: no ZARN_VAULT.
    env = { ZARN_VAULT: '', ZARN_LOCATION: path.join(dir, 'location.json') };
  });

  test('vault-move moves the file and a restart finds it; moving back removes the pointer', async () => {
    let z = await startWithChooser(dir, tools, env);
    const home = (await z.ok('status')).path;
    assert.equal(home, path.join(dir, 'config', 'Zarn', 'vault.json'));
    await z.ok('create', { password: PW });
    await z.ok('save', { name: 'Moved', password: 'pw' });
    const target = path.join(dir, 'sync', 'vault.json');
    fs.mkdirSync(path.dirname(target));
    tools.choose(target);
    assert.deepEqual(await z.ok('vault-move'), { path: target });
    assert.equal(fs.existsSync(home), false);
    assert.ok(fs.existsSync(path.join(dir, 'sync', 'settings.json')));
    assert.deepEqual(JSON.parse(fs.readFileSync(env.ZARN_LOCATION, 'utf8')), { vault: target });
    assert.ok(fs.readdirSync(path.join(path.dirname(home), 'backups')).some((n) => n.startsWith('before-move-')));
    fs.writeFileSync(path.join(dir, 'elsewhere.json'), '{}');
    tools.choose(path.join(dir, 'elsewhere.json'));
    const taken = await z.api('vault-move');
    assert.equal(taken.status, 400);
    assert.match(taken.json.error, /^There's already a vault there/);
    await z.stop();

    z = await startWithChooser(dir, tools, env);
    assert.equal((await z.ok('status')).path, target);
    await z.ok('unlock', { password: PW });
    assert.deepEqual((await z.ok('entries')).entries.map((e) => e.name), ['Moved']);
    tools.choose(home);
    assert.deepEqual(await z.ok('vault-move'), { path: home });
    assert.equal(fs.existsSync(env.ZARN_LOCATION), false);
    await z.stop();
  });

  test('vault-use locks, and the new folder\'s settings apply but this PC\'s browser fill stays', async () => {
    const other = path.join(dir, 'other', 'vault.json');
    const maker = await startWithChooser(tempDir(), tools, { ZARN_VAULT: other });
    await maker.ok('create', { password: 'another password' });
    await maker.stop();
    fs.writeFileSync(path.join(dir, 'other', 'settings.json'), JSON.stringify({ mode: 'light', browserFill: true, language: 'de' }));
    const z = await startWithChooser(dir, tools, env);
    await z.ok('unlock', { password: PW });
    tools.choose(path.join(dir, 'elsewhere.json'));
    const notVault = await z.api('vault-use');
    assert.deepEqual([notVault.status, notVault.json.error], [400, "That file isn't a Zarn vault."]);
    tools.choose(other);
    assert.deepEqual(await z.ok('vault-use'), { path: other });
    const st = await z.ok('status');
    assert.equal(st.unlocked, false);
    assert.equal(st.path, other);
    assert.equal(st.prefs.language, 'de');
    assert.equal(st.prefs.browserFill, false);
    await z.ok('unlock', { password: 'another password' });
    await z.stop();
  });
});

test('scan-screen reads the X11 screen, and without a display says it can\'t', async () => {
  const dir = tempDir();
  const tools = fakeTools(dir);
  const display = `:${200 + (process.pid % 500)}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '64x48x24', '-nolisten', 'tcp', '-noreset'], { stdio: 'ignore' });
  try {
    const sock = `/tmp/.X11-unix/X${display.slice(1)}`;
    await waitFor(() => fs.existsSync(sock), { what: 'Xvfb' });
    // A known pattern on the root window: an 8 x 8 tile, left half white, right half black.
    const xbm = path.join(dir, 'tile.xbm');
    fs.writeFileSync(xbm, '#define t_width 8\n#define t_height 8\nstatic unsigned char t_bits[] = {\n  0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f};\n');
    await new Promise((res, rej) => spawn('xsetroot', ['-display', display, '-bitmap', xbm, '-fg', 'white', '-bg', 'black'])
      .on('exit', (c) => (c === 0 ? res() : rej(new Error(`xsetroot ${c}`)))));
    const z = await startWithChooser(dir, tools, { DISPLAY: display });
    await z.ok('create', { password: PW });
    const shot = await z.ok('scan-screen');
    assert.deepEqual([shot.width, shot.height], [64, 48]);
    const png = Buffer.from(shot.png, 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    const grey = await pngGrey(png, shot.width, shot.height);
    for (const [x, y, want] of [[0, 0, 255], [3, 5, 255], [4, 0, 0], [7, 47, 0], [8, 1, 255], [59, 20, 255], [60, 20, 0], [63, 47, 0]])
      assert.equal(grey[y * shot.width + x], want, `pixel ${x},${y}`);
    await z.stop();
  } finally {
    xvfb.kill();
  }
  const z = await startWithChooser(dir, tools, { DISPLAY: '' });
  await z.ok('unlock', { password: PW });
  const r = await z.api('scan-screen');
  assert.deepEqual([r.status, r.json.error], [500, "couldn't capture the screen"]);
  await z.stop();
});

// The grey pixels of an 8-bit greyscale PNG, through node's own inflate.
async function pngGrey(png, width, height) {
  const zlib = await import('node:zlib');
  const chunks = [];
  for (let i = 8; i < png.length;) {
    const len = png.readUInt32BE(i);
    const type = png.subarray(i + 4, i + 8).toString();
    if (type === 'IHDR') assert.deepEqual([png[i + 16], png[i + 17]], [8, 0], 'an 8-bit grey picture');
    if (type === 'IDAT') chunks.push(png.subarray(i + 8, i + 8 + len));
    i += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const out = Buffer.alloc(width * height);
  let prev = Buffer.alloc(width);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (width + 1)];
    const line = Buffer.from(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; x++) {
      const a = x ? line[x - 1] : 0, b = prev[x], c = x ? prev[x - 1] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
      line[x] = (line[x] + pred) & 255;
    }
    line.copy(out, y * width);
    prev = line;
  }
  return out;
}
