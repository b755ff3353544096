// After a lock, no secret stays in the process's memory: 200 items carry a unique marker in their
// passwords and notes; a fresh process unlocks, lists, shows, reveals and copies, then locks, and
// every readable mapping of it is read through /proc/PID/maps and /proc/PID/mem.
// Native only: it needs Linux's /proc and a test that started the process (or runs as root).
// skip-windows: it reads a Linux process's memory through /proc
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { startZarn, tempDir } from './lib/zarn.mjs';

const MASTER = 'correct horse battery';

// Every readable mapping of the process and where the marker occurs in it.
function findInMemory(pid, marker) {
  const needle = Buffer.from(marker);
  const hits = [];
  const fd = fs.openSync(`/proc/${pid}/mem`, 'r');
  try {
    for (const line of fs.readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')) {
      const m = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/);
      if (!m || m[3][0] !== 'r' || m[4] === '[vvar]' || m[4] === '[vsyscall]') continue;
      const start = parseInt(m[1], 16), end = parseInt(m[2], 16);
      // In pieces that overlap by the marker's length, so no occurrence falls between two.
      const piece = 16 << 20;
      for (let at = start; at < end; at += piece) {
        const len = Math.min(piece + needle.length, end - at);
        const buf = Buffer.alloc(len);
        let got;
        try {
          got = fs.readSync(fd, buf, 0, len, at);
        } catch {
          break;  // a mapping the kernel will not show (a guard page)
        }
        for (let i = buf.subarray(0, got).indexOf(needle); i >= 0; i = buf.indexOf(needle, i + 1)) {
          if (i + needle.length <= got) hits.push(`${m[4] || "anonymous"} @ ${(at + i).toString(16)} ${JSON.stringify(buf.subarray(Math.max(0, i - 300), i + 120).toString("latin1"))}`);
        }
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return [...new Set(hits)];
}

describe('memory after lock', { skip: process.platform !== 'linux' && 'reads /proc, Linux only' }, () => {
  test('no marked password or note survives a lock', async () => {
    const marker = `zqmark${crypto.randomBytes(12).toString('hex')}`;
    const vault = path.join(tempDir(), 'vault', 'vault.json');
    const tools = path.join(tempDir(), 'tools');
    fs.mkdirSync(tools);
    const clip = path.join(tools, 'clip');
    // The clipboard tool is the process boundary: it keeps what it was given, outside Zarn.
    fs.writeFileSync(path.join(tools, 'wl-copy'), `#!/bin/sh\ncat > '${clip}'\n`, { mode: 0o755 });
    fs.writeFileSync(path.join(tools, 'wl-paste'), `#!/bin/sh\ncat '${clip}'\n`, { mode: 0o755 });
    const env = { ZARN_VAULT: vault, PATH: `${tools}:${process.env.PATH}`, WAYLAND_DISPLAY: 'wayland-test' };
    const ok = async (z, name, body) => {
      const r = await z.api(name, body);
      assert.equal(r.status, 200, `${name}: ${r.text}`);
      return r.json;
    };

    // One process writes the marked items...
    const writer = await startZarn({ env });
    try {
      await writer.signIn();
      await ok(writer, 'create', { password: MASTER });
      for (let i = 0; i < 200; i++) {
        await ok(writer, 'save', {
          name: `Site ${i}`, username: `user${i}@example.com`, password: `${marker}-pw-${i}`,
          url: `https://site${i}.example`, notes: `Security answers ${marker} for account ${i}.\nSecond line.`,
        });
      }
    } finally {
      await writer.stop();
    }

    // ...and a fresh one uses them the way the page does, then locks.
    const z = await startZarn({ env });
    try {
      await z.signIn();
      await ok(z, 'unlock', { password: MASTER });
      const list = await ok(z, 'entries');
      assert.equal(list.entries.length, 200);
      for (const i of [0, 7, 42, 199]) {
        const item = await ok(z, 'item', { name: `Site ${i}` });
        assert.ok(item.notes.includes(marker));
        assert.equal((await ok(z, 'reveal', { name: `Site ${i}`, field: 'password' })).value, `${marker}-pw-${i}`);
      }
      await ok(z, 'copy', { name: 'Site 3', field: 'password' });
      assert.equal(fs.readFileSync(clip, 'utf8'), `${marker}-pw-3`);
      await ok(z, 'lock');
      assert.equal((await z.api('entries')).status, 423);

      const hits = findInMemory(z.p.proc.pid, marker);
      assert.deepEqual(hits, [], `the marker is still in memory at:\n${hits.join('\n')}`);
    } finally {
      await z.stop();
    }
  });
});
