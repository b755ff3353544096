// The clipboard endpoints of the real executable, with stand-in clipboard tools first on PATH.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startZarn, tempDir } from './lib/zarn.mjs';

describe('clipboard endpoints', () => {
  let z;
  let tools;
  before(async () => {
    const dir = tempDir();
    tools = path.join(dir, 'tools');
    fs.mkdirSync(tools);
    fs.writeFileSync(path.join(tools, 'wl-copy'), `#!/bin/sh\ncat > '${tools}/clip'\n`, { mode: 0o755 });
    fs.writeFileSync(path.join(tools, 'wl-paste'), `#!/bin/sh\n[ -s '${tools}/clip' ] || exit 1\ncat '${tools}/clip'\n`, { mode: 0o755 });
    z = await startZarn({ dir, env: { PATH: `${tools}:${process.env.PATH}`, WAYLAND_DISPLAY: 'wayland-test' } });
    await z.signIn();
  });
  after(() => z.stop());

  test('paste answers the clipboard text while locked', async () => {
    let r = await z.api('paste');
    assert.equal(r.status, 200);
    assert.deepEqual(r.json, { text: '' });
    fs.writeFileSync(path.join(tools, 'clip'), 'copied <elsewhere>');
    r = await z.api('paste');
    assert.deepEqual(r.json, { text: 'copied <elsewhere>' });
  });

  test('copy-text needs the vault unlocked', async () => {
    const r = await z.api('copy-text', { text: 'x', on: true });
    assert.equal(r.status, 423);
    assert.deepEqual(r.json, { error: 'Vault is locked' });
  });
});
