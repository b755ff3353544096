// The system's file chooser is the process boundary: a zenity stand-in first on PATH answers with
// the text the test chose (cancels when none), after waiting the seconds in `wait` when that file
// exists; every call's arguments are appended to `calls`, each call ended by a "---" line.
// Zarn.exe shows comdlg32's own open-file dialog instead: windowsDialog answers it through
// wintest.exe, as the same Windows user on the same desktop.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { runWintest, startZarn, waitFor, winPath } from './zarn.mjs';

export function fakeChooser(dir) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const t = { bin, answer: path.join(dir, 'answer'), wait: path.join(dir, 'wait'), calls: path.join(dir, 'calls') };
  fs.writeFileSync(path.join(bin, 'zenity'), `#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a"; done >> '${t.calls}'; echo --- >> '${t.calls}'
[ -f '${t.wait}' ] && sleep "$(cat '${t.wait}')"
[ -f '${t.answer}' ] || exit 1
cat '${t.answer}'; echo
`, { mode: 0o755 });
  // PATH with the stand-ins first, for the environment Zarn starts with.
  t.path = `${bin}:${process.env.PATH}`;
  t.choose = (p) => (p === null ? fs.rmSync(t.answer, { force: true }) : fs.writeFileSync(t.answer, p));
  t.count = () => (fs.existsSync(t.calls) ? fs.readFileSync(t.calls, 'utf8').split('---\n').length - 1 : 0);
  t.lastCall = () => fs.readFileSync(t.calls, 'utf8').split('---\n').filter(Boolean).at(-1).trimEnd().split('\n');
  return t;
}

// Zarn with the stand-ins first on PATH, signed in, with `z.ok` for calls that must answer 200.
// A restart in the same folder clears the recorder's earlier launches first.
export async function startWithChooser(dir, tools, env = {}) {
  fs.rmSync(path.join(dir, 'browser-calls.txt'), { force: true });
  const z = await startZarn({ dir, env: { PATH: tools.path, ...env } });
  await z.signIn();
  z.ok = async (name, body) => {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  return z;
}

// Zarn.exe's open-file dialog titled `title`, answered with `file` (a Linux path; null: Cancel).
// shown() waits until the dialog is on screen and gives the first file type it offers; answer()
// types the file name in (or cancels) and waits until the dialog has closed.
export function windowsDialog(z, title, file) {
  const run = runWintest(z.env, ['dialog', title, ...(file === null ? [] : [winPath(file)])], { stdin: 'pipe' });
  const failed = () => run.code !== null && run.code !== 0 && `the dialog "${title}": wintest ended with ${run.code} (5: none shown, 6: stayed open)`;
  return {
    async shown() {
      await waitFor(() => {
        if (failed()) throw new Error(failed());
        return run.stdout.includes('\n');
      }, { what: `the dialog "${title}"`, timeout: 30000 });
      return run.stdout.trim();
    },
    async answer() {
      run.proc.stdin.end();
      await run.exited;
      assert.equal(run.code, 0, failed() || '');
      return run.stdout.trim();
    },
  };
}
