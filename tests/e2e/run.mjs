// Runs the black-box suites against both builds and prints how each suite did on each:
//   node tests/e2e/run.mjs [--targets native,windows] [suite files...]
// Every tests/e2e/*.test.mjs runs for every target unless it opts out with a comment line
// "// skip-native: why" or "// skip-windows: why" near its top (see lib/zarn.mjs). The Windows
// target needs the run's Wine session and display (scripts/wine-session.sh under xvfb-run).
// One Chromium serves the page suites of both targets; each test process connects to it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { windowsUnavailable } from './lib/zarn.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const TARGETS = { native: 'native', windows: 'Zarn.exe' };
// Under Wine every start goes through the one wineserver. Measured on two cores, the Zarn.exe suites
// took 103 s one file at a time, 59 s two, 54 s four and 54 s six: four it is. The native build
// takes one file per core, at most eight.
const JOBS = {
  // Page suites each drive a browser: past eight at once they starve one another on a busy machine.
  native: Number(process.env.ZARN_E2E_JOBS_NATIVE) || Math.min(os.availableParallelism(), 8),
  windows: Number(process.env.ZARN_E2E_JOBS_WINDOWS) || 4,
};

let targets = Object.keys(TARGETS);
const files = [];
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  if (argv[i] === '--targets') targets = argv[++i].split(',');
  else files.push(path.resolve(argv[i]));
}
if (!files.length) {
  for (const f of fs.readdirSync(here).sort()) if (f.endsWith('.test.mjs')) files.push(path.join(here, f));
}

// A suite's reasons for not running against a target, from the comment lines near its top.
function optOuts(file) {
  const out = {};
  const head = fs.readFileSync(file, 'utf8').split('\n').slice(0, 40);
  for (const line of head) {
    const m = line.match(/^\/\/ skip-(native|windows): (.+)$/);
    if (m) out[m[1]] = m[2].trim();
  }
  return out;
}

function runTarget(t, list, env) {
  const counts = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zarn-counts-')), 'counts.json');
  // The time-out only catches a suite that hangs: a page suite under Wine on two cores takes minutes.
  const args = ['--test', `--test-concurrency=${JOBS[t]}`, '--test-timeout=600000',
    '--test-reporter=spec', '--test-reporter-destination=stdout',
    `--test-reporter=${path.join(here, 'lib/count-reporter.mjs')}`, `--test-reporter-destination=${counts}`, ...list];
  return new Promise((resolve) => {
    const p = spawn(process.execPath, args, { stdio: 'inherit', env: { ...process.env, ...env, ZARN_TARGET: t } });
    p.on('exit', (code) => {
      let c = {};
      try { c = JSON.parse(fs.readFileSync(counts, 'utf8')); } catch { /* the run died before reporting */ }
      resolve({ code, counts: c });
    });
  });
}

const suites = files.map((f) => ({ file: f, name: path.basename(f, '.test.mjs'), skip: optOuts(f) }));
const server = await chromium.launchServer({ executablePath: process.env.ZARN_CHROMIUM || '/usr/bin/chromium' });
const results = {};
let failed = false;
try {
  for (const t of targets) {
    const started = Date.now();
    const unavailable = t === 'windows' ? windowsUnavailable() : '';
    if (unavailable) {
      results[t] = { unavailable };
      failed = true;
      continue;
    }
    const list = suites.filter((s) => !s.skip[t]).map((s) => s.file);
    console.log(`== black-box suites against ${TARGETS[t]} (${list.length} files, ${JOBS[t]} at a time)`);
    const r = await runTarget(t, list, { ZARN_CHROMIUM_WS: server.wsEndpoint() });
    results[t] = { ...r, seconds: Math.round((Date.now() - started) / 1000) };
    if (r.code !== 0) failed = true;
  }
} finally {
  await server.close();
}

// The summary: one row per suite, its count of passed tests per target.
function cell(s, t) {
  const r = results[t];
  if (!r) return '-';
  if (r.unavailable) return `not run: ${r.unavailable}`;
  if (s.skip[t]) return 'opts out (below)';
  const c = r.counts[s.file];
  if (!c) return r.code === 0 ? 'no tests' : 'FAILED (no report)';
  let text = `${c.pass} passed`;
  if (c.fail) text += `, ${c.fail} FAILED`;
  if (c.skip) text += `, ${c.skip} skipped`;
  return text;
}
const width = Math.max(...suites.map((s) => s.name.length), 5);
const cols = targets.map((t) => TARGETS[t]);
const colWidth = Math.max(20, ...suites.flatMap((s) => targets.map((t) => cell(s, t).length)));
console.log('\n== black-box summary');
console.log(['suite'.padEnd(width), ...cols.map((c) => c.padEnd(colWidth))].join('  ').trimEnd());
for (const s of suites) console.log([s.name.padEnd(width), ...targets.map((t) => cell(s, t).padEnd(colWidth))].join('  ').trimEnd());
const totals = targets.map((t) => {
  const r = results[t];
  if (!r || r.unavailable) return '-';
  const sum = Object.values(r.counts).reduce((a, c) => ({ pass: a.pass + c.pass, fail: a.fail + c.fail }), { pass: 0, fail: 0 });
  const ran = suites.filter((s) => !s.skip[t]).length;
  return `${sum.pass} passed${sum.fail ? `, ${sum.fail} FAILED` : ''} in ${ran} suites, ${r.seconds}s`;
});
console.log(['total'.padEnd(width), ...totals.map((c) => c.padEnd(colWidth))].join('  ').trimEnd());
for (const s of suites) for (const t of targets) if (s.skip[t]) console.log(`${s.name} does not run against ${TARGETS[t]}: ${s.skip[t]}`);
process.exit(failed ? 1 : 0);
