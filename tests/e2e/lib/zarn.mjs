// The black-box harness: starts a real Zarn executable for one test user and talks plain HTTP to
// it over 127.0.0.1. Every suite is written once against startZarn and runs against both builds:
//
//   native   build/native/zarn, with a temporary HOME and XDG folders and a recorder script as its
//            browser;
//   windows  build/windows/Zarn.exe under the run's one Wine prefix and wineserver (started by
//            scripts/wine-session.sh under Xvfb), through envrun.exe with a temporary LOCALAPPDATA,
//            APPDATA and ProgramFiles, the recorder installed there as msedge.exe and the vault in a
//            temporary folder named by its Wine drive path (Z:\...).
//
// ZARN_TARGET=windows picks Zarn.exe for every startZarn of the run; `windows: true` asks for it in
// one call. Under Wine each test user gets its own named objects and its own desktop, so users of
// concurrent tests never meet as "second starts"; without `tray: true` that desktop lies in a
// window station of its own, which has no shell, so Zarn.exe runs without a tray icon there, as the
// Linux build always does. With `tray: true` it runs on a desktop of the visible window station,
// whose shell takes the icon.
//
// z.vault is the vault file as Linux names it; z.env.ZARN_VAULT is what the server was given and
// reports. Path variables given as Linux paths are handed to Zarn.exe as Wine paths.
//
// Opting out: scripts/test.sh runs every tests/e2e/*.test.mjs for both targets. A suite that cannot
// run against one says so in a comment line of its own near the top, with the reason, e.g.
//   // skip-windows: the Linux desktop's clipboard tools stand in for the clipboard here
//   // skip-native: the tray, the hotkey and the session messages exist only in Zarn.exe
// and the run's summary prints that reason in place of the count. A single test that cannot run
// on one target skips itself with `{ skip: onWindows && 'why' }`.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../..');
export const exe = process.env.ZARN_EXE || path.join(root, 'build/native/zarn');
export const target = process.env.ZARN_TARGET === 'windows' ? 'windows' : 'native';
export const onWindows = target === 'windows';

// Zarn.exe under Wine, one prefix for the whole run.
const winBuild = path.join(root, 'build/windows');
export const win = {
  exe: path.join(winBuild, 'Zarn.exe'),
  envrun: path.join(winBuild, 'tests/e2e/envrun.exe'),
  recorder: path.join(winBuild, 'tests/e2e/recorder.exe'),
  wintest: path.join(winBuild, 'tests/e2e/wintest.exe'),
  wine: '/usr/lib/wine/wine64',
  prefix: process.env.WINEPREFIX || path.join(winBuild, 'wineprefix'),
};
// Why Zarn.exe cannot run here, or '' when it can.
export function windowsUnavailable() {
  for (const f of [win.exe, win.envrun, win.recorder, win.wintest, win.wine]) if (!fs.existsSync(f)) return `no ${f}`;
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

// Each Windows test user is a session number of its own: its named objects (the single-instance
// mutex) and its desktop are its own, under the one wineserver.
let users = 0;
function nextWindowsUser() {
  users = (users + 1) % 1000;
  return String(process.pid * 1000 + users);
}

const PATH_VARS = ['ZARN_VAULT', 'ZARN_LOCATION', 'ZARN_BRIDGE'];

// The environment of one Windows user: its own folders and vault, and the recorder installed as
// Edge under its own Program Files. Wine takes these folders from its registry for a program it
// starts from Linux, so envrun.exe sets them (ProgramW6432 becomes ProgramFiles in 64-bit programs).
function userEnvWindows(dir, extra, { tray }) {
  const folders = { pf: path.join(dir, 'pf'), pf86: path.join(dir, 'pf86'), local: path.join(dir, 'local'), roaming: path.join(dir, 'roaming') };
  const edgeDir = path.join(folders.pf, 'Microsoft', 'Edge', 'Application');
  for (const d of [folders.pf86, folders.local, folders.roaming, edgeDir, path.join(dir, 'no-bin')]) fs.mkdirSync(d, { recursive: true });
  fs.copyFileSync(win.recorder, path.join(edgeDir, 'msedge.exe'));
  const set = [
    `ProgramFiles=${winPath(folders.pf)}`,
    `ProgramW6432=${winPath(folders.pf)}`,
    `ProgramFiles(x86)=${winPath(folders.pf86)}`,
    `LOCALAPPDATA=${winPath(folders.local)}`,
    `APPDATA=${winPath(folders.roaming)}`,
  ];
  const user = nextWindowsUser();
  const given = { ...extra };
  for (const k of PATH_VARS) if (given[k]?.startsWith('/')) given[k] = winPath(given[k]);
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
    ENVRUN_SESSION: user,
    ENVRUN_DESKTOP: tray ? `WinSta0\\zarn-${user}` : `zarn-${user}\\Default`,
    ...given,
  };
  const vault = extra.ZARN_VAULT?.startsWith('/') ? extra.ZARN_VAULT : path.join(dir, 'vault', 'vault.json');
  const profile = { seen: `${winPath(folders.local)}\\Zarn\\window`, linux: path.join(folders.local, 'Zarn', 'window') };
  return { env, rec: { log: path.join(edgeDir, 'browser-calls.txt') }, folders, vault, profile, clipboard: windowsClipboard(env) };
}

// The clipboard as the user's other programs see it. Under Wine it is the real one of the user's
// window station; on Linux, stand-ins for wl-copy and wl-paste first on PATH keep it in a file.
function windowsClipboard(env) {
  return {
    async read() {
      const r = await runWintest(env, ['clip-get']);
      return r.code === 0 ? r.stdout : '';
    },
    async write(text) {
      const r = await runWintest(env, ['clip-set', text]);
      if (r.code !== 0) throw new Error('could not set the clipboard');
    },
  };
}
function linuxClipboard(dir) {
  const tools = path.join(dir, 'tools');
  const clip = path.join(tools, 'clip');
  fs.mkdirSync(tools, { recursive: true });
  fs.writeFileSync(path.join(tools, 'wl-copy'), `#!/bin/sh\ncat > '${clip}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(tools, 'wl-paste'), `#!/bin/sh\n[ -s '${clip}' ] || exit 1\ncat '${clip}'\n`, { mode: 0o755 });
  return {
    env: { PATH: `${tools}:${process.env.PATH}`, WAYLAND_DISPLAY: 'wayland-test' },
    async read() { return fs.existsSync(clip) ? fs.readFileSync(clip, 'utf8') : ''; },
    async write(text) { fs.writeFileSync(clip, text); },
  };
}

// Runs wintest.exe as the same Windows user (named objects, desktop) as the Zarn.exe of `env`.
export function runWintest(env, args, { stdin = 'ignore' } = {}) {
  const proc = spawn(win.wine, [win.envrun, win.wintest, ...args], { env, stdio: [stdin, 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '', code: null, proc };
  proc.stdout.on('data', (d) => (out.stdout += d));
  proc.stderr.on('data', (d) => (out.stderr += d));
  out.exited = new Promise((resolve) => proc.on('exit', (code) => resolve((out.code = code))));
  if (stdin === 'pipe') return out;
  return out.exited.then(() => out);
}

function chownTree(p, uid) {
  fs.chownSync(p, uid, uid);
  if (fs.lstatSync(p).isDirectory()) for (const e of fs.readdirSync(p)) chownTree(path.join(p, e), uid);
}

// The environment of one user: its own home, runtime folder, vault and browser.
export function userEnv(dir, extra = {}, { windows = onWindows, tray = false, clipboard = false } = {}) {
  if (windows) return userEnvWindows(dir, extra, { tray });
  const rec = makeRecorder(dir);
  const clip = clipboard ? linuxClipboard(dir) : null;
  const env = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_RUNTIME_DIR: path.join(dir, 'run'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    ZARN_VAULT: path.join(dir, 'vault', 'vault.json'),
    ZARN_BROWSER: rec.script,
    ...clip?.env,
    ...extra,
  };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const profile = { seen: path.join(env.XDG_CACHE_HOME, 'Zarn', 'window'), linux: path.join(env.XDG_CACHE_HOME, 'Zarn', 'window') };
  return { env, rec, vault: env.ZARN_VAULT, profile, clipboard: clip };
}

// `program` runs a copy of the executable kept elsewhere (a portable folder, say); `uid` runs it as
// another account (the native build, from a test run as root).
export function run(args, env, program = exe, uid = undefined) {
  const as = uid === undefined ? {} : { uid, gid: uid };
  const proc = env.ENVRUN_SET === undefined
    ? spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'], ...as })
    : spawn(win.wine, [win.envrun, win.exe, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '', code: null };
  proc.stdout.on('data', (d) => (out.stdout += d));
  proc.stderr.on('data', (d) => (out.stderr += d));
  out.exited = new Promise((resolve) => proc.on('exit', (code) => resolve((out.code = code))));
  out.proc = proc;
  return out;
}

// Starts Zarn and waits until the recorder got its launch URL (with `launch: false`, until the
// test calls z.waitLaunch(), for a start that opens no window). `tray: true` gives Zarn.exe a
// shell to put its icon in; `clipboard: true` gives the native build a clipboard (Zarn.exe always
// has one). z.clipboard reads and writes it as the user's other programs would.
export async function startZarn({ dir = tempDir(), env: extra = {}, args = [], windows = onWindows, tray = false,
  clipboard = false, launch: waitLaunch = true, program = exe, uid } = {}) {
  const { env, rec, folders, vault, profile, clipboard: clip } = userEnv(dir, extra, { windows, tray, clipboard });
  if (uid !== undefined) chownTree(dir, uid);
  const p = run(args, env, program, uid);
  const z = {
    dir, env, rec, p, folders, vault, profile, windows, clipboard: clip,
    launch: null,
    host: '',
    port: 0,
    cookie: '',
    // Waits for the n-th window the process opened (1: the first) and takes its launch URL.
    async waitLaunch(n = 1) {
      const calls = await waitFor(() => {
        if (p.code !== null) throw new Error(`Zarn ended (code ${p.code}${windows ? '; envrun: 126 no session, 127 no start' : ''}) before opening its window: ${p.stderr}`);
        return browserCalls(rec.log).length >= n && browserCalls(rec.log);
      }, { what: 'the browser launch', timeout: windows ? 30000 : 10000 });
      z.launch = new URL(calls[n - 1][0].replace(/^--app=/, ''));
      z.host = z.launch.host;
      z.port = Number(z.launch.port);
      return z.launch;
    },
    async stop() {
      if (p.code === null) {
        p.proc.kill('SIGTERM');
        await p.exited;
      }
    },
    // Raw request: the caller chooses every header, Host included.
    request(method, pathname, { headers = {}, body, host = z.host, agent } = {}) {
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
      const r = await z.request('GET', z.launch.pathname + z.launch.search);
      const set = r.headers['set-cookie'];
      if (!set) throw new Error(`no cookie from the launch URL (status ${r.status})`);
      z.cookie = set[0].split(';')[0];
      return r;
    },
    // Zarn.exe only: wintest.exe as this user (post a message to the hidden window, use the menu).
    wintest(...a) {
      return runWintest(env, a);
    },
  };
  if (waitLaunch) await z.waitLaunch();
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
    // A server that never answers fails the test instead of holding the run.
    req.setTimeout(60000, () => req.destroy(new Error(`no answer to ${method} ${p} within 60 s`)));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}
