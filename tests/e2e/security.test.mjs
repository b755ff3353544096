// The server as an attacker on the same machine meets it: another user, hostile bodies and
// headers, smuggled requests, floods of idle or dribbling sockets.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import os from 'node:os';
import { exe, onWindows, startZarn, waitFor } from './lib/zarn.mjs';

// Sends raw bytes and collects what comes back until the server closes or `quietMs` pass without
// data; `closed` tells which.
function exchange(port, bytes, { quietMs = 1500, dribble } = {}) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    const out = { text: '', closed: false, error: '' };
    let timer;
    const done = () => { clearTimeout(timer); sock.destroy(); resolve(out); };
    const arm = () => { clearTimeout(timer); timer = setTimeout(done, quietMs); };
    sock.on('data', (d) => { out.text += d.toString('latin1'); arm(); });
    sock.on('end', () => { out.closed = true; done(); });
    sock.on('close', () => { out.closed = true; done(); });
    sock.on('error', (e) => { out.error = e.code; });
    sock.on('connect', async () => {
      if (bytes) sock.write(bytes);
      if (dribble) await dribble(sock);
      arm();
    });
  });
}

// Zarn.exe under Wine: no /proc view of its memory and no POSIX modes to check.
const underWine = (z) => z.env.ENVRUN_SET !== undefined;

const answers = (text) => text.match(/^HTTP\/1\.1 \d+/gm) ?? [];

function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]);
}

describe('a Zarn under attack', () => {
  let z;
  let page;
  before(async () => {
    z = await startZarn();
    await z.signIn();
    page = () => z.request('GET', '/', { headers: { Cookie: z.cookie } });
  });
  after(() => z.stop());

  test('answers sent before the body was read close the connection', async () => {
    const api = (extra) => `X-Zarn: 1\r\nContent-Type: application/json\r\nCookie: ${z.cookie}\r\n${extra}`;
    const smuggled = `POST /api/lock HTTP/1.1\r\nHost: ${z.host}\r\n${api('Content-Length: 2\r\n')}\r\n{}`;
    const len = `Content-Length: ${smuggled.length}\r\n`;
    const cases = [
      ['the guard', `POST /api/status HTTP/1.1\r\nHost: localhost:${z.port}\r\n${api(len)}\r\n`, 403],
      ['the frame', `POST /api/status HTTP/1.1\r\nHost: ${z.host}\r\nCookie: ${z.cookie}\r\n${len}\r\n`, 403],
      ['a path we do not serve', `POST /nothing HTTP/1.1\r\nHost: ${z.host}\r\n${len}\r\n`, 404],
      ['a GET with a body', `GET / HTTP/1.1\r\nHost: ${z.host}\r\nCookie: ${z.cookie}\r\n${len}\r\n`, 200],
      ['an unparsable length', `POST /api/status HTTP/1.1\r\nHost: ${z.host}\r\n${api('Content-Length: 0x10\r\n')}\r\n`, 400],
      ['two lengths', `POST /api/status HTTP/1.1\r\nHost: ${z.host}\r\n${api(len + 'Content-Length: 0\r\n')}\r\n`, 400],
    ];
    for (const [what, head, status] of cases) {
      const r = await exchange(z.port, head + smuggled);
      assert.deepEqual(answers(r.text), [`HTTP/1.1 ${status}`], what);
      assert.match(r.text, /\r\nConnection: close\r\n/i, what);
      assert.ok(r.closed, `${what}: the connection closes`);
    }
    assert.equal((await z.api('status')).json.unlocked, false);
    assert.equal((await z.api('lock')).status, 200);  // the lock endpoint itself is there
  });

  test('one keep-alive connection: HEAD and JSON answers, each whole, in order, none held back', async () => {
    const api = `X-Zarn: 1\r\nContent-Type: application/json\r\nCookie: ${z.cookie}\r\nContent-Length: 2\r\n\r\n{}`;
    const r = await exchange(z.port, `HEAD / HTTP/1.1\r\nHost: ${z.host}\r\nCookie: ${z.cookie}\r\n\r\n`
      + `POST /api/status HTTP/1.1\r\nHost: ${z.host}\r\n${api}`
      + `POST /api/ping HTTP/1.1\r\nHost: ${z.host}\r\n${api}`
      + `HEAD / HTTP/1.1\r\nHost: ${z.host}\r\nCookie: ${z.cookie}\r\n\r\n`, { quietMs: 800 });
    assert.deepEqual(answers(r.text), ['HTTP/1.1 200', 'HTTP/1.1 200', 'HTTP/1.1 200', 'HTTP/1.1 200']);
    const [head, status, ping, last] = r.text.split(/(?=^HTTP\/1\.1 )/m);
    for (const h of [head, last]) {
      assert.match(h, /\r\nContent-Length: [1-9]\d*\r\n/i, 'HEAD tells the length');
      assert.ok(h.endsWith('\r\n\r\n'), 'and sends no body');
    }
    for (const [what, part] of [['status', status], ['ping', ping]]) {
      const [headers, body] = part.split('\r\n\r\n');
      assert.equal(Number(/\r\nContent-Length: (\d+)/i.exec(headers)[1]), Buffer.byteLength(body, 'latin1'), what);
      assert.equal(typeof JSON.parse(body), 'object', what);
    }
    assert.equal(r.closed, false, 'the connection stays open');
  });

  test('a deep or odd JSON body is refused and the server lives on', async () => {
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    for (const [name, body] of [
      ['unlock', `{"entries":${deep}}`],
      ['status', `{"entries":[${'{"a":'.repeat(100000)}1${'}'.repeat(100000)}]}`],
      ['save', `{"fields":${deep}}`],
      ['set-prefs', `{"ui":${deep}}`],
      ['status', deep],
    ]) {
      const r = await z.api(name, body);
      assert.equal(r.status, 400, name);
      assert.deepEqual(r.json, { error: 'bad request' }, name);
    }
    for (const body of ['null', '{"entries":[{}],"fields":[null]}', '{"extra":{}}', '{"names":[]}']) {
      const r = await z.api('status', body);
      assert.equal(r.status, 200, body);
    }
    assert.equal((await page()).status, 200);
  });

  test('methods, paths and bodies are refused before a body byte is read', async () => {
    const rss0 = underWine(z) ? 0 : rssKiB(z.p.proc.pid);
    const half = `Content-Length: ${512 * 1024 * 1024}\r\n`;
    const cases = [
      ['a 512 MiB DELETE', `DELETE /api/status HTTP/1.1\r\nHost: ${z.host}\r\n${half}\r\n`, 405],
      ['a PUT', `PUT / HTTP/1.1\r\nHost: ${z.host}\r\n${half}\r\n`, 405],
      ['PRI', `PRI /api/status HTTP/1.1\r\nHost: ${z.host}\r\n${half}\r\n`, 405],
      ['a 512 MiB API body', `POST /api/status HTTP/1.1\r\nHost: ${z.host}\r\nX-Zarn: 1\r\nContent-Type: application/json\r\nCookie: ${z.cookie}\r\n${half}\r\n`, 400],
    ];
    for (const [what, head, status] of cases) {
      // Only the header and a few body bytes are sent: the answer must come without the rest.
      const r = await exchange(z.port, head + 'x'.repeat(100));
      assert.deepEqual(answers(r.text), [`HTTP/1.1 ${status}`], what);
      assert.ok(r.closed, what);
    }
    const bodyless = await exchange(z.port, `OPTIONS / HTTP/1.1\r\nHost: ${z.host}\r\n\r\n`);
    assert.match(bodyless.text, /^HTTP\/1\.1 405/);
    assert.match(bodyless.text, /\r\nAllow: GET, HEAD, POST\r\n/);

    // 22 MiB of headers: refused at the header cap, nothing kept.
    const lines = Array.from({ length: 22 * 1024 }, (_, i) => `X-Pad-${i}: ${'p'.repeat(1000)}\r\n`).join('');
    const big = await exchange(z.port, `GET / HTTP/1.1\r\nHost: ${z.host}\r\n${lines}\r\n`);
    assert.ok(big.closed);
    assert.ok(answers(big.text).every((a) => a === 'HTTP/1.1 400'));
    if (!underWine(z)) assert.ok(rssKiB(z.p.proc.pid) - rss0 < 64 * 1024, 'the server did not take the body or the header in');
    assert.equal((await page()).status, 200);
  });

  test('the API takes exactly the JSON media type', async () => {
    for (const [type, status] of [
      ['application/json', 200],
      ['application/json; charset=utf-8', 200],
      ['Application/JSON;charset=UTF-8', 200],
      ['application/jsonp', 403],
      ['application/json-seq', 403],
      ['application/jsonx; charset=utf-8', 403],
      ['text/json', 403],
    ]) {
      const r = await z.api('status', '{}', { 'Content-Type': type });
      assert.equal(r.status, status, type);
    }
  });

  test('a goodbye without Content-Length is taken', async () => {
    const r = await exchange(z.port, `POST /api/bye HTTP/1.1\r\nHost: ${z.host}\r\nCookie: ${z.cookie}\r\n\r\n`, { quietMs: 500 });
    assert.deepEqual(answers(r.text), ['HTTP/1.1 204']);
    await z.api('ping');  // the window stays: without it the goodbye ends the process in 4 s
  });

  test('a header dribbled byte by byte meets a total deadline', async () => {
    // Each byte comes well within any per-read time-out; only a deadline for the whole header ends it.
    const r = await exchange(z.port, 'GET / HTTP/1.1\r\n', {
      quietMs: 3000,
      dribble: async (sock) => {
        for (let i = 0; i < 60 && !sock.destroyed; i++) {
          sock.write('X');
          await sleep(400);
        }
      },
    });
    assert.ok(r.closed, 'the server closed the dribbling connection');
  });

  test('the page is answered while a thousand idle and dribbling sockets are held', async () => {
    const held = [];
    let closedByServer = 0;
    const open = () => new Promise((resolve) => {
      const s = net.connect(z.port, '127.0.0.1', () => resolve(s));
      s.on('error', () => {});
      s.on('close', () => { closedByServer++; resolve(s); });
      held.push(s);
    });
    for (let i = 0; i < 1000; i++) {
      const s = await open();
      if (i % 10 === 0) s.write('GET / HTTP/1.1\r\nHost: ');  // a slow header
    }
    try {
      for (let i = 0; i < 20; i++) {
        assert.equal((await page()).status, 200, `page request ${i}`);
        held[(i * 37) % held.length].write('x');
      }
      // The longest-waiting idle ones beyond the cap are closed as the newer ones came in. Zarn.exe
      // under Wine on two cores takes its time accepting a thousand connections.
      await waitFor(() => closedByServer >= 1000 - 256, { timeout: 60000, interval: 100, what: 'the idle connections beyond the cap to be closed' })
        .catch((e) => assert.fail(`${e.message} (${closedByServer} of 1000 closed)`));
    } finally {
      for (const s of held) s.destroy();
    }
    assert.equal((await z.api('status')).status, 200);
  });

  test('byte ranges are not served: every answer is the whole resource', async () => {
    const many = (n) => `bytes=${Array.from({ length: n }, () => '0-').join(',')}`;
    for (const [what, req] of [
      ['the icon, 2,700 ranges, no cookie', `GET /favicon.ico HTTP/1.1\r\nHost: ${z.host}\r\nConnection: close\r\nRange: ${many(2700)}\r\n\r\n`],
      ['the page, 600 ranges', `GET / HTTP/1.1\r\nHost: ${z.host}\r\nConnection: close\r\nCookie: ${z.cookie}\r\nRange: ${many(600)}\r\n\r\n`],
      ['one range', `GET /favicon.ico HTTP/1.1\r\nHost: ${z.host}\r\nConnection: close\r\nRange: bytes=0-9\r\n\r\n`],
    ]) {
      // The answer ends with the connection; reading the ranges' header is slow under Wine.
      const r = await exchange(z.port, req, { quietMs: 30000 });
      const [head, body = ''] = r.text.split('\r\n\r\n');
      assert.deepEqual(answers(head), ['HTTP/1.1 200'], what);
      const len = Number(/\r\nContent-Length: (\d+)/i.exec(head)?.[1]);
      assert.ok(len > 100 && body.length === len, `${what}: ${len} bytes announced, ${body.length} came`);
      assert.doesNotMatch(head, /Content-Range|multipart\/byteranges/i, what);
    }
  });

  test('a missing vault and secrets past any real length get a sentence, and no key is derived from them', async () => {
    const y = await startZarn();
    try {
      await y.signIn();
      const none = { error: 'There is no vault here to unlock.' };
      for (const [name, body] of [['unlock', { password: 'whatever-1' }], ['recover', { code: 'ABCD', new: 'new-password-1' }]]) {
        const r = await y.api(name, body);
        assert.deepEqual([r.status, r.json], [400, none], name);
      }
      assert.equal((await y.api('create', { password: 'correct horse battery' })).status, 200);
      await y.api('lock');
      const long = 'x'.repeat(1 << 20);
      const tooLongPassword = { error: 'That is too long to be a master password.' };
      for (const [name, body, want] of [
        ['recover', { code: long, new: 'new-password-1' }, { error: 'That is too long to be a recovery code.' }],
        ['recover', { code: 'ABCD-EFGH', new: long }, tooLongPassword],
        ['unlock', { password: long }, tooLongPassword],
      ]) {
        const r = await y.api(name, body);
        assert.deepEqual([r.status, r.json], [400, want], `${name} ${Object.keys(body)}`);
      }
      assert.equal((await y.api('unlock', { password: 'correct horse battery' })).status, 200);
      for (const [name, body] of [['change-master', { current: 'correct horse battery', new: long }], ['create', { password: long }]]) {
        const r = await y.api(name, body);
        assert.equal(r.status, 400, name);
        assert.doesNotMatch(r.json.error, /[/\\]/, `${name}: no path in the answer`);
      }
    } finally {
      await y.stop();
    }
  });

  test('a request with two Host headers is refused', async () => {
    for (const second of [z.host, 'evil.example']) {
      const r = await exchange(z.port, `GET / HTTP/1.1\r\nHost: ${z.host}\r\nHost: ${second}\r\nCookie: ${z.cookie}\r\n\r\n`, { quietMs: 1000 });
      assert.deepEqual(answers(r.text), ['HTTP/1.1 400'], second);
    }
    assert.equal((await page()).status, 200);
  });

  test('everything made for the user is private to the user', async (t) => {
    if (underWine(z)) return t.skip('Windows keeps others out through the profile folder ACLs');
    assert.equal((await z.api('create', { password: 'correct horse battery' })).status, 200);
    await z.api('lock');
    assert.equal((await z.api('unlock', { password: 'correct horse battery' })).status, 200);
    assert.equal((await z.api('set-mode', { mode: 'light' })).status, 200);
    const roots = [path.join(z.env.XDG_CACHE_HOME), path.join(z.env.XDG_RUNTIME_DIR, 'zarn'), path.dirname(z.env.ZARN_VAULT)];
    const seen = [];
    const walk = (p) => {
      const st = fs.lstatSync(p);
      if (st.isSymbolicLink()) return;
      seen.push(p);
      const want = st.isDirectory() ? 0o700 : st.isSocket() ? null : 0o600;
      if (want !== null) assert.equal(st.mode & 0o777, want, `${p} is ${(st.mode & 0o777).toString(8)}`);
      if (st.isDirectory()) for (const e of fs.readdirSync(p)) walk(path.join(p, e));
    };
    for (const r of roots) walk(r);
    for (const must of ['Zarn/window/Default/Preferences', 'vault.json', 'settings.json', 'backups'])
      assert.ok(seen.some((p) => p.endsWith(must)), must);
  });
});

// A thread per connection: under an address-space limit the system runs out of threads long before
// sockets, and a connection that gets none must be closed, not end the process.
describe('a Zarn under an address-space limit', { skip: onWindows && 'RLIMIT_AS is a Linux limit' }, () => {
  test('half-sent requests past the threads the system gives are closed and Zarn stays up', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-as-'));
    const wrapper = path.join(dir, 'zarn-limited');
    fs.writeFileSync(wrapper, `#!/bin/sh\nexec prlimit --as=${3 * 1024 ** 3} -- ${JSON.stringify(exe)} "$@"\n`, { mode: 0o755 });
    const z = await startZarn({ program: wrapper });
    const held = [];
    try {
      await z.signIn();
      for (let i = 0; i < 1000; i++) {
        const s = net.connect(z.port, '127.0.0.1', () => s.write('GET / HTTP/1.1\r\nHost: '));
        s.on('error', () => {});
        held.push(s);
      }
      await waitFor(() => held.every((s) => s.connecting === false), { timeout: 60000, what: 'every socket to connect' });
      assert.equal(z.p.code, null, `Zarn ended: ${z.p.stderr}`);
    } finally {
      for (const s of held) s.destroy();
    }
    await waitFor(async () => (await z.request('GET', '/', { headers: { Cookie: z.cookie } }).catch(() => ({}))).status === 200,
      { timeout: 60000, interval: 250, what: 'the page once the sockets are gone' });
    assert.equal(z.p.code, null, `Zarn ended: ${z.p.stderr}`);
    assert.doesNotMatch(z.p.stderr, /terminate called/);
    await z.stop();
  });
});

describe('another local user', { skip: process.getuid?.() !== 0 && 'needs root to act as a second user' }, () => {
  // Runs a script as "nobody" and gives what it printed.
  function asNobody(script, args) {
    return new Promise((resolve) => {
      const p = spawn(process.execPath, ['-e', script, ...args], { uid: 65534, gid: 65534, stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      p.stdout.on('data', (d) => (out += d));
      p.on('exit', () => resolve(out.trim()));
    });
  }
  const tryLaunchURL = `
    const http = require('node:http');
    const [port, pathname, host] = process.argv.slice(1);
    const req = http.request({ host: '127.0.0.1', port, path: pathname, headers: { Host: host }, agent: false }, (res) => {
      console.log('answered ' + res.statusCode + ' ' + (res.headers['set-cookie'] ? 'cookie' : 'no-cookie'));
    });
    req.on('error', (e) => console.log('refused ' + e.code));
    req.end();`;

  test('a Zarn of another account keeps its memory to itself and leaves no core file', async (t) => {
    if (onWindows) return t.skip('Windows keeps crash dumps out through Windows Error Reporting');
    // Inside the build folder: the system's temporary folder may be closed to other accounts.
    const dir = fs.mkdtempSync(path.join(path.dirname(exe), 'other-account-'));
    fs.chmodSync(dir, 0o755);
    const z = await startZarn({ dir, uid: 65534, env: { TMPDIR: dir } });
    try {
      const pid = z.p.proc.pid;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      assert.match(status, /^Uid:\s+65534\b/m, 'it runs as the other account');
      // The kernel hands a process that may not be dumped, and its /proc files, to root.
      assert.equal(fs.statSync(`/proc/${pid}/status`).uid, 0, 'its /proc files are not the account\'s own');
      assert.match(fs.readFileSync(`/proc/${pid}/limits`, 'utf8'), /^Max core file size\s+0\s+0\b/m);
      z.p.proc.kill('SIGABRT');
      await z.p.exited;
      const cores = (d) => fs.readdirSync(d).filter((f) => /^core(\.\d+)?$/.test(f));
      assert.deepEqual([...cores(dir), ...cores(process.cwd())], []);
    } finally {
      await z.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('redeeming the launch token first gets nothing, and the owner still gets in', async () => {
    const z = await startZarn();
    try {
      const out = await asNobody(tryLaunchURL, [String(z.port), z.launch.pathname + z.launch.search, z.host]);
      assert.match(out, /^refused (ECONNRESET|EPIPE)$/);
      const mine = await z.signIn();
      assert.equal(mine.status, 303);
      assert.equal((await z.api('status')).status, 200);
    } finally {
      await z.stop();
    }
  });
});
