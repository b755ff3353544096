// Starts the real Zarn executable in a temporary home with a recorder script as its browser,
// and talks plain HTTP to it over 127.0.0.1.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../..');
export const exe = process.env.ZARN_EXE || path.join(root, 'build/native/zarn');

// Windows mode: the cross-built Zarn.exe under Wine, one prefix for the whole run.
const winBuild = path.join(root, 'build/windows');
export const win = {
  exe: path.join(winBuild, 'Zarn.exe'),
  envrun: path.join(winBuild, 'tests/e2e/envrun.exe'),
  recorder: path.join(winBuild, 'tests/e2e/recorder.exe'),
  wine: '/usr/lib/wine/wine64',
  prefix: process.env.WINEPREFIX || path.join(winBuild, 'wineprefix'),
};
// Why the Windows tests cannot run here, or '' when they can.
export function windowsUnavailable() {
  for (const f of [win.exe, win.envrun, win.recorder, win.wine]) if (!fs.existsSync(f)) return `no ${f}`;
  if (!process.env.DISPLAY) return 'no display for Wine (run under xvfb-run)';
  return '';
}
// A Linux path as Wine's Windows programs see it.
export function winPath(p) {
  return 'Z:' + path.resolve(p).replaceAll('/', '\\');
}

// The headers the guard adds to every answer.
export const SECURITY_HEADERS = {
  'content-security-policy':
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
  'x-content-type-options': 'nosniff',
  'x-frame-options': 'DENY',
  'referrer-policy': 'no-referrer',
  'cache-control': 'no-store',
};

export function tempDir(prefix = 'zarn-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A browser stand-in: every start appends its arguments, one per line, after a "--call--" line.
export function makeRecorder(dir) {
  const log = path.join(dir, 'browser-calls.txt');
  const script = path.join(dir, 'recorder.sh');
  fs.writeFileSync(script, `#!/bin/sh\n{ echo --call--; for a in "$@"; do echo "$a"; done; } >> '${log}'\n`, { mode: 0o755 });
  return { script, log };
}

export function browserCalls(log) {
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').split('--call--\n').filter(Boolean).map((c) => c.trimEnd().split('\n'));
}

export async function waitFor(fn, { timeout = 10000, interval = 25, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// The environment of one Windows user: its own folders and vault, and the recorder installed as
// Edge under its own Program Files. Wine takes these folders from its registry for a program it
// starts from Linux, so envrun.exe sets them (ProgramW6432 becomes ProgramFiles in 64-bit programs).
function userEnvWindows(dir, extra) {
  const folders = { pf: path.join(dir, 'pf'), pf86: path.join(dir, 'pf86'), local: path.join(dir, 'local') };
  const edgeDir = path.join(folders.pf, 'Microsoft', 'Edge', 'Application');
  for (const d of [folders.pf86, folders.local, edgeDir, path.join(dir, 'no-bin')]) fs.mkdirSync(d, { recursive: true });
  fs.copyFileSync(win.recorder, path.join(edgeDir, 'msedge.exe'));
  const set = [
    `ProgramFiles=${winPath(folders.pf)}`,
    `ProgramW6432=${winPath(folders.pf)}`,
    `ProgramFiles(x86)=${winPath(folders.pf86)}`,
    `LOCALAPPDATA=${winPath(folders.local)}`,
  ];
  const env = {
    // No Linux programs for Wine to reach: a fallback to the default browser opens nothing real.
    PATH: path.join(dir, 'no-bin'),
    HOME: process.env.HOME,
    DISPLAY: process.env.DISPLAY,
    ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
    WINEPREFIX: win.prefix,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    ZARN_VAULT: winPath(path.join(dir, 'vault', 'vault.json')),
    ENVRUN_SET: set.join('\n'),
    ...extra,
  };
  return { env, rec: { log: path.join(edgeDir, 'browser-calls.txt') }, folders };
}

// The environment of one user: its own home, runtime folder, vault and browser.
export function userEnv(dir, extra = {}, { windows = false } = {}) {
  if (windows) return userEnvWindows(dir, extra);
  const rec = makeRecorder(dir);
  const env = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_RUNTIME_DIR: path.join(dir, 'run'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    ZARN_VAULT: path.join(dir, 'vault', 'vault.json'),
    ZARN_BROWSER: rec.script,
    ...extra,
  };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  return { env, rec };
}

// `program` runs a copy of the executable kept elsewhere (a portable folder, say).
export function run(args, env, program = exe) {
  const proc = env.ENVRUN_SET === undefined
    ? spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(win.wine, [win.envrun, win.exe, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '', code: null };
  proc.stdout.on('data', (d) => (out.stdout += d));
  proc.stderr.on('data', (d) => (out.stderr += d));
  out.exited = new Promise((resolve) => proc.on('exit', (code) => resolve((out.code = code))));
  out.proc = proc;
  return out;
}

// Starts Zarn and waits until the recorder got its launch URL.
export async function startZarn({ dir = tempDir(), env: extra = {}, args = [], windows = false, program = exe } = {}) {
  const { env, rec, folders } = userEnv(dir, extra, { windows });
  const p = run(args, env, program);
  const calls = await waitFor(() => browserCalls(rec.log).length > 0 && browserCalls(rec.log),
    { what: 'the browser launch', timeout: windows ? 30000 : 10000 });
  const launch = new URL(calls[0][0].replace(/^--app=/, ''));
  const z = {
    dir, env, rec, p, folders,
    launch,
    host: launch.host,
    port: Number(launch.port),
    cookie: '',
    async stop() {
      if (p.code === null) {
        p.proc.kill('SIGTERM');
        await p.exited;
      }
    },
    // Raw request: the caller chooses every header, Host included.
    request(method, pathname, { headers = {}, body, host = launch.host, agent } = {}) {
      const h = host === null ? { ...headers } : { Host: host, ...headers };
      return request({ port: z.port, method, path: pathname, headers: h, body, agent });
    },
    // A JSON API call with the frame's headers and the session cookie.
    api(name, body = {}, headers = {}) {
      return z.request('POST', `/api/${name}`, {
        headers: { 'X-Zarn': '1', 'Content-Type': 'application/json', Cookie: z.cookie, ...headers },
        body: typeof body === 'string' ? body : JSON.stringify(body),
      });
    },
    // Redeems the launch token and keeps the cookie.
    async signIn() {
      const r = await z.request('GET', launch.pathname + launch.search);
      const set = r.headers['set-cookie'];
      if (!set) throw new Error(`no cookie from the launch URL (status ${r.status})`);
      z.cookie = set[0].split(';')[0];
      return r;
    },
  };
  return z;
}

// Opens the event stream; `events` collects the texts of "data:" events as they arrive.
export function openEvents(z, { cookie = z.cookie } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: z.port, method: 'GET', path: '/api/events', agent: false, setHost: false,
      headers: { Host: z.host, Cookie: cookie } }, (res) => {
      const stream = { status: res.statusCode, headers: res.headers, raw: '', events: [], res,
        close() { req.destroy(); } };
      res.setEncoding('utf8');
      res.on('data', (d) => {
        stream.raw += d;
        stream.events = [...stream.raw.matchAll(/^data: (.*)\n\n/gm)].map((m) => m[1]);
      });
      res.on('error', () => {});
      resolve(stream);
    });
    req.on('error', reject);
    req.end();
  });
}

export function request({ port, method, path: p, headers, body, agent }) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (body !== undefined && h['Content-Length'] === undefined) h['Content-Length'] = Buffer.byteLength(body);
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers: h, agent: agent ?? false, setHost: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}
