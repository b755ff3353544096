// Attachments and item looks through the real executable: the size limits (the vault's total
// counts trashed items), cleaned names and media types, reading and saving a file out through a
// fake file chooser, and looks by colour or picture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fakeChooser } from './lib/chooser.mjs';
import { pngOf, pngSize } from './lib/png.mjs';
import { onWindows, startZarn, tempDir } from './lib/zarn.mjs';

const MiB = 1024 * 1024;
const b64 = (n, fill = 0x61) => Buffer.alloc(n, fill).toString('base64');

describe('attachments and looks', () => {
  let z, dir, chooser;

  async function ok(name, body) {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  }
  async function refused(name, body, status, error) {
    const r = await z.api(name, body);
    assert.equal(r.status, status, r.text);
    assert.deepEqual(r.json, { error });
  }
  const row = async (name) => (await ok('entries')).entries.find((e) => e.name === name);

  before(async () => {
    dir = tempDir();
    chooser = fakeChooser(dir);
    z = await startZarn({ dir, env: { PATH: chooser.path } });
    await z.signIn();
    await ok('create', { password: 'correct horse battery' });
    for (const name of ['Passport', 'Scans', 'Looks']) await ok('save', { name, type: 'note', notes: 'n' });
  });
  after(() => z?.stop());

  test('a file of exactly 10 MiB is accepted, one byte more is refused', async () => {
    await refused('attach', { name: 'Passport', data: b64(10 * MiB + 1), fileName: 'big.bin' }, 400,
      'Files can be up to 10 MB each');
    const { file } = await ok('attach', { name: 'Passport', data: b64(10 * MiB), fileName: ' scan.pdf ', mime: 'application/pdf' });
    assert.match(file.id, /^[0-9a-f]{16}$/);
    assert.deepEqual({ ...file, id: '', added: '' }, { id: '', name: 'scan.pdf', mime: 'application/pdf', size: 10 * MiB, added: '' });
    assert.equal((await row('Passport')).files, 1);
    const item = await ok('item', { name: 'Passport' });
    assert.deepEqual(item.files, [file]);
    await refused('attach', { name: 'Passport', data: '', fileName: 'x' }, 400, 'That file is empty');
    await refused('attach', { name: 'Passport', data: 'not base64!', fileName: 'x' }, 400, "Couldn't read that file");
    await refused('attach', { name: 'Nobody', data: b64(3), fileName: 'x' }, 404, 'Not found');
  });

  test('the vault holds at most 50 MiB of files, trashed items included', async () => {
    // 10 MiB so far; 35 more on an item that then goes to the trash.
    for (const n of [10, 10, 10, 5]) await ok('attach', { name: 'Scans', data: b64(n * MiB), fileName: `${n}.bin` });
    await ok('delete', { name: 'Scans' });
    const full = 'Your vault can hold up to 50 MB of files. Remove some to add more.';
    await refused('attach', { name: 'Passport', data: b64(6 * MiB), fileName: 'six.bin' }, 400, full);
    await ok('attach', { name: 'Passport', data: b64(5 * MiB), fileName: 'five.bin' });
    await refused('attach', { name: 'Passport', data: b64(1), fileName: 'one.bin' }, 400, full);
    // Removing a file makes room again.
    const files = (await ok('item', { name: 'Passport' })).files;
    await ok('detach', { name: 'Passport', id: files[1].id });
    await refused('detach', { name: 'Passport', id: files[1].id }, 404, 'File not found');
    assert.deepEqual((await ok('item', { name: 'Passport' })).files.map((f) => f.name), ['scan.pdf']);
    await ok('trash-empty');
  });

  test('names and media types are cleaned; file reads the bytes back', async () => {
    const cases = [
      { fileName: '', mime: 'text/plain', name: 'file', stored: 'text/plain' },
      { fileName: 'é'.repeat(200), mime: 'x'.repeat(100), name: 'é'.repeat(200), stored: 'x'.repeat(100) },
      { fileName: 'a'.repeat(201), mime: 'x'.repeat(101), name: 'file', stored: '' },
    ];
    for (const c of cases) {
      const { file } = await ok('attach', { name: 'Looks', data: Buffer.from('hello').toString('base64'), fileName: c.fileName, mime: c.mime });
      assert.equal(file.name, c.name);
      assert.equal(file.mime, c.stored);
      assert.deepEqual(await ok('file', { name: 'Looks', id: file.id }), { name: c.name, mime: c.stored, data: 'aGVsbG8=' });
      await ok('detach', { name: 'Looks', id: file.id });
    }
    await refused('file', { name: 'Looks', id: '0000000000000000' }, 404, 'File not found');
  });

  test('file-save writes a plain copy where the user chose, offering the extension', { skip: onWindows && 'comdlg32 dialogs cannot be answered under Wine' }, async () => {
    const { file } = await ok('attach', { name: 'Looks', data: Buffer.from('tarball').toString('base64'), fileName: 'archive.tar.gz' });
    const target = path.join(dir, 'out.tar.gz');
    chooser.choose(target);
    assert.deepEqual(await ok('file-save', { name: 'Looks', id: file.id }), { path: target });
    assert.equal(fs.readFileSync(target, 'utf8'), 'tarball');
    assert.equal(fs.statSync(target).mode & 0o777, 0o600);
    const asked = chooser.lastCall();
    assert.ok(asked.includes('--title=Save a copy of archive.tar.gz (not encrypted)'), asked.join('|'));
    assert.ok(asked.includes('--file-filter=File (*.gz) | *.gz'), asked.join('|'));
    chooser.choose(null);
    assert.deepEqual(await ok('file-save', { name: 'Looks', id: file.id }), { cancelled: true });
    await refused('file-save', { name: 'Looks', id: 'ffffffffffffffff' }, 404, 'File not found');
    await ok('detach', { name: 'Looks', id: file.id });
  });

  test('a look is a colour in upper case or a 64 x 64 picture', async () => {
    await ok('set-look', { name: 'Looks', color: '#a1b2c3' });
    let r = await row('Looks');
    assert.equal(r.color, '#A1B2C3');
    assert.equal(r.pic, undefined);
    await refused('set-look', { name: 'Looks', color: '#abc' }, 400, 'Pick a picture or a color');
    await refused('set-look', { name: 'Looks', data: pngOf(16, 16, () => [0, 0, 0, 0]).toString('base64') }, 400,
      'That picture is empty');
    await refused('set-look', { name: 'Looks', data: Buffer.from('GIF? no, text').toString('base64') }, 400,
      'Zarn can use PNG, JPEG, GIF or ICO pictures');
    await refused('set-look', { name: 'Looks', data: b64(5 * MiB + 1) }, 400, 'Pictures can be up to 5 MB');
    assert.equal((await row('Looks')).color, '#A1B2C3');  // refusals change nothing

    await ok('set-look', { name: 'Looks', data: pngOf(200, 100, () => [0, 128, 255, 255]).toString('base64') });
    r = await row('Looks');
    assert.equal(r.color, undefined);
    assert.deepEqual(pngSize(Buffer.from(r.pic, 'base64')), { width: 64, height: 64 });

    await ok('set-look', { name: 'Looks', on: true });
    r = await row('Looks');
    assert.equal(r.pic, undefined);
    assert.equal(r.color, undefined);
    await ok('set-look', { name: 'Looks', on: true });
    await refused('set-look', { name: 'Nobody', color: '#000000' }, 404, 'Not found');
  });
});
