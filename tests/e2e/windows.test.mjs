// Zarn.exe's tray, hotkey and Windows session signals under Wine, driven through its hidden window
// by wintest.exe as another program of the same user would.
// skip-native: the tray, the global hotkey and the Windows session and power messages exist only in Zarn.exe
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { browserCalls, openEvents, run, runWintest, startZarn, waitFor, windowsUnavailable } from './lib/zarn.mjs';

const skip = windowsUnavailable() || false;

const WM_HOTKEY = 0x312;
const WM_POWERBROADCAST = 0x218;
const WM_WTSSESSION_CHANGE = 0x2b1;
const TRAY_CALLBACK = 0x8001;
const SHOW = 0x8002;
const QUIT = 0x8005;
const MENU = { open: 1, lock: 2, quit: 3 };  // the items' places in the tray menu

async function ok(z, name, body) {
  const r = await z.api(name, body);
  assert.equal(r.status, 200, `${name}: ${r.text}`);
  return r.json;
}

async function post(z, msg, wp = 0, lp = 0) {
  const r = await z.wintest('post', String(msg), String(wp), String(lp));
  assert.equal(r.code, 0, `posting ${msg.toString(16)} to the hidden window`);
}

async function menu(z, item) {
  const r = await z.wintest('menu', String(item));
  assert.equal(r.code, 0, `choosing item ${item} of the tray menu`);
}

// A Zarn.exe with its tray icon, signed in, with a vault created and unlocked.
async function trayZarn() {
  const z = await startZarn({ windows: true, tray: true });
  await z.signIn();
  await ok(z, 'create', { password: 'correct horse battery' });
  return z;
}

describe('Zarn.exe in the tray', { skip }, () => {
  test('the icon is added where a shell takes it; without one the status says so', async () => {
    const withShell = await startZarn({ windows: true, tray: true });
    const without = await startZarn({ windows: true });
    try {
      await withShell.signIn();
      await without.signIn();
      const a = (await ok(withShell, 'status'));
      assert.deepEqual([a.tray, a.hotkeyOK], [true, true]);
      const b = (await ok(without, 'status'));
      assert.equal(b.tray, false);
    } finally {
      await withShell.stop();
      await without.stop();
    }
  });

  test('"Lock now" in the tray menu locks with "lock:manual", even with locking with Windows off', async () => {
    const z = await trayZarn();
    try {
      await ok(z, 'set-prefs', { lockWithWindows: false });
      const s = await openEvents(z);
      await waitFor(() => s.raw.includes(': hello'));
      await menu(z, MENU.lock);
      await waitFor(() => s.events.length, { what: 'the lock event' });
      assert.deepEqual(s.events, ['lock:manual']);
      assert.equal((await ok(z, 'status')).unlocked, false);
      s.close();
    } finally {
      await z.stop();
    }
  });

  test('session lock, disconnects and suspend lock only when locking with Windows is on', async () => {
    const WTS_CONSOLE_DISCONNECT = 2;
    const WTS_REMOTE_DISCONNECT = 4;
    const WTS_SESSION_LOCK = 7;
    const PBT_APMSUSPEND = 4;
    const locking = [
      [WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 'lock:windows'],
      [WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 'lock:windows'],
      [WM_WTSSESSION_CHANGE, WTS_REMOTE_DISCONNECT, 'lock:windows'],
      [WM_POWERBROADCAST, PBT_APMSUSPEND, 'lock:sleep'],
    ];
    const z = await trayZarn();
    try {
      const s = await openEvents(z);
      await waitFor(() => s.raw.includes(': hello'));
      for (const [msg, wp, event] of locking) {
        const seen = s.events.length;
        await post(z, msg, wp);
        await waitFor(() => s.events.length > seen, { what: event });
        assert.equal(s.events.at(-1), event, `message ${msg.toString(16)} ${wp}`);
        await ok(z, 'unlock', { password: 'correct horse battery' });
      }

      // Off: the same messages, and the ones that never lock (unlock, resume), change nothing.
      await ok(z, 'set-prefs', { lockWithWindows: false });
      const seen = s.events.length;
      const calls = browserCalls(z.rec.log).length;
      for (const [msg, wp] of [...locking, [WM_WTSSESSION_CHANGE, 8], [WM_POWERBROADCAST, 7]]) await post(z, msg, wp);
      // The hidden window handles its messages in order: once the window opens, all were handled.
      await post(z, SHOW);
      await waitFor(() => browserCalls(z.rec.log).length > calls, { what: 'the window after the messages' });
      // Time is the test: no lock event follows within a moment.
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(s.events.slice(seen).filter((e) => e.startsWith('lock:')), []);
      assert.equal((await ok(z, 'status')).unlocked, true);
      s.close();
    } finally {
      await z.stop();
    }
  });

  test('a click on the icon, "Open Zarn", the hotkey and a second start each open the window', async () => {
    const z = await trayZarn();
    try {
      const actions = [
        ['left click', () => post(z, TRAY_CALLBACK, 1, 0x202)],
        ['Open Zarn', () => menu(z, MENU.open)],
        ['hotkey', () => post(z, WM_HOTKEY, 1, 0x4b0006)],
        ['show message', () => post(z, SHOW)],
        ['second start', async () => assert.equal(await run([], z.env).exited, 0)],
      ];
      for (const [what, act] of actions) {
        const before = browserCalls(z.rec.log).length;
        await act();
        await waitFor(() => browserCalls(z.rec.log).length === before + 1, { what });
        assert.match(browserCalls(z.rec.log).at(-1)[0], /^--app=http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{64}$/, what);
      }
      const tokens = browserCalls(z.rec.log).map((c) => c[0]);
      assert.equal(new Set(tokens).size, tokens.length, 'a fresh launch token each time');
    } finally {
      await z.stop();
    }
  });

  test('a second start restores and raises the minimised window of a connected page', async () => {
    const z = await trayZarn();
    const win = runWintest(z.env, ['window'], { stdin: 'pipe' });
    try {
      await waitFor(() => win.stdout.includes('minimised'), { what: 'the stand-in window' });
      const s = await openEvents(z);
      await waitFor(() => s.raw.includes(': hello'));
      const calls = browserCalls(z.rec.log).length;
      assert.equal(await run([], z.env).exited, 0);
      await waitFor(() => s.events.includes('focus'), { what: 'the focus event' });
      await waitFor(() => win.stdout.includes('restored') && win.stdout.includes('foreground'), { what: 'the window restored and raised' });
      assert.equal(browserCalls(z.rec.log).length, calls, 'no second window');
      s.close();
    } finally {
      win.proc.stdin.end();
      await win.exited;
      await z.stop();
    }
  });

  test('the hotkey: switched off and on, and taken by another program meanwhile', async () => {
    const z = await trayZarn();
    const hotkeyOK = async (want) => waitFor(async () => (await ok(z, 'status')).hotkeyOK === want, { what: `hotkeyOK ${want}` });
    let holder;
    try {
      assert.equal((await runWintest(z.env, ['hotkey'])).code, 1, 'Zarn holds Ctrl+Shift+K');
      await ok(z, 'set-prefs', { hotkey: false });
      await hotkeyOK(false);
      holder = runWintest(z.env, ['hotkey'], { stdin: 'pipe' });
      await waitFor(() => holder.stdout.includes('held'), { what: 'the other program to take the hotkey' });
      await ok(z, 'set-prefs', { hotkey: true });
      // Registration fails; the status says so and everything else goes on.
      // Time is the test: a moment after it is asked for, hotkeyOK has still not turned true.
      await new Promise((r) => setTimeout(r, 300));
      await hotkeyOK(false);
      assert.equal((await ok(z, 'status')).tray, true);
      holder.proc.stdin.end();
      await holder.exited;
      await ok(z, 'set-prefs', { hotkey: false });
      await ok(z, 'set-prefs', { hotkey: true });
      await hotkeyOK(true);
    } finally {
      holder?.proc.stdin.end();
      await z.stop();
    }
  });

  test('"Quit Zarn" in the menu and the quit message from another program end the process', async () => {
    for (const quit of [(z) => menu(z, MENU.quit), (z) => post(z, QUIT)]) {
      const z = await trayZarn();
      try {
        const s = await openEvents(z);
        await waitFor(() => s.raw.includes(': hello'));
        await quit(z);
        assert.equal(await z.p.exited, 0);
        assert.ok(s.events.includes('lock:quit'), s.events.join());
      } finally {
        await z.stop();
      }
    }
  });
});
