// The health report and the breach check through the real executable. The breach service is a
// small range service on 127.0.0.1 that records every request and counts how many overlap.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { onWindows, startZarn, tempDir, waitFor } from './lib/zarn.mjs';

const MASTER = 'correct horse battery';
const FAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';
const sha1 = (s) => crypto.createHash('sha1').update(s, 'utf8').digest('hex').toUpperCase();

function ymd(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
function daysFromToday(n) {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() + n);
  return d;
}
const midnight = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const dayDiff = (a, b) => Math.round((midnight(a) - midnight(b)) / 86400000);

async function signedIn(opts) {
  const z = await startZarn(opts);
  await z.signIn();
  z.ok = async (name, body) => {
    const r = await z.api(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  return z;
}
const byName = (report) => Object.fromEntries(report.items.map((i) => [i.name, i]));

describe('health report', () => {
  let z;
  before(async () => {
    z = await signedIn();
    assert.equal((await z.api('health')).status, 423);
    await z.ok('create', { password: MASTER });
  });
  after(() => z?.stop());

  test('an empty vault scores 100 with empty lists', async () => {
    const r = await z.api('health');
    assert.equal(r.status, 200);
    assert.deepEqual(r.json, { items: [], total: 0, weak: 0, reused: 0, old: 0, breached: 0, checkedAt: '', score: 100,
      reminders: [], duplicates: [] });
    assert.deepEqual(Object.keys(r.json), ['items', 'total', 'weak', 'reused', 'old', 'breached', 'checkedAt', 'score',
      'reminders', 'duplicates']);
  });

  test('reuse, strength, reminders, duplicates and the score', async () => {
    const shared = 'Kx9#mP2$vL7!qR4w';
    for (const name of ['Alpha', 'Beta', 'Gamma']) await z.ok('save', { name, username: name.toLowerCase(), password: shared });
    await z.ok('save', { name: 'Memo', type: 'note', password: shared, notes: 'not checkable' });
    await z.ok('save', { name: 'Home', type: 'wifi', password: 'aaaaaaaaaaaaaaaaaaaa', extra: { ssid: 'home' } });
    await z.ok('save', { name: 'Strong', username: 'me', password: 'aB3$eF6&hJ9!zY8%' });

    const now = new Date();
    const thisMonth = `${String(now.getMonth() + 1).padStart(2, '0')}/${String(now.getFullYear() % 100).padStart(2, '0')}`;
    const later = new Date(now.getFullYear(), now.getMonth() + 3, 1);
    const laterText = `${String(later.getMonth() + 1).padStart(2, '0')}/${later.getFullYear()}`;
    await z.ok('save', { name: 'Card now', type: 'card', extra: { number: '4111 1111 1111 1111', expiry: thisMonth } });
    await z.ok('save', { name: 'Card later', type: 'card', extra: { number: '5500 0000 0000 0004', expiry: laterText } });
    await z.ok('save', { name: 'Passport', type: 'identity', extra: { doctype: 'Passport', docexpires: ymd(daysFromToday(150)) } });
    await z.ok('save', { name: 'Shop', username: 'buyer', password: 'Tr0ub4dor&3xyzQW', expires: ymd(daysFromToday(-1)) });
    // Duplicates: a numbered copy of one login, and one card number written two ways.
    await z.ok('save', { name: 'Mail', username: 'Me@example.com', url: 'https://www.mail.example', password: 'Gh4%tY8!bN2#wE6r' });
    await z.ok('save', { name: 'Mail (2)', username: 'me@example.com ', password: 'Jk7&uI3@oP9$aS5d' });
    await z.ok('save', { name: 'Visa', type: 'card', extra: { number: '4000 1234 5678 9010' } });
    await z.ok('save', { name: 'Travel', type: 'card', extra: { number: '4000123456789010' } });

    const report = await z.ok('health');
    const items = byName(report);
    assert.deepEqual(Object.keys(items).sort(), ['Alpha', 'Beta', 'Gamma', 'Home', 'Mail', 'Mail (2)', 'Shop', 'Strong']);
    assert.deepEqual(items.Alpha.reusedWith.sort(), ['Beta', 'Gamma']);
    assert.deepEqual(items.Gamma.reusedWith.sort(), ['Alpha', 'Beta']);
    assert.deepEqual(items.Strong.reusedWith, []);
    assert.deepEqual(Object.keys(items.Alpha), ['name', 'type', 'sub', 'level', 'weak', 'reusedWith', 'ageDays', 'old', 'breached']);
    assert.deepEqual(items.Home, { name: 'Home', type: 'wifi', sub: 'home', level: 1, weak: true, reusedWith: [], ageDays: 0,
      old: false, breached: -1 });
    assert.equal(items.Strong.level, 4);
    for (const i of report.items) assert.equal(i.breached, -1, i.name);
    assert.equal(report.total, 8);
    assert.equal(report.weak, 1);
    assert.equal(report.reused, 3);
    assert.equal(report.old, 0);
    assert.equal(report.breached, 0);
    assert.equal(report.score, 50);  // Strong, Shop and the two Mail logins are clean

    const lastOfMonth = new Date(now.getFullYear(), now.getMonth() + 1, 0);
    assert.deepEqual(report.reminders, [
      { name: 'Shop', type: 'login', kind: 'date', date: ymd(daysFromToday(-1)), days: -1 },
      { name: 'Card now', type: 'card', kind: 'card', date: ymd(lastOfMonth), days: dayDiff(lastOfMonth, now) },
      { name: 'Passport', type: 'identity', kind: 'document', date: ymd(daysFromToday(150)), days: 150 },
    ].sort((a, b) => a.days - b.days));
    assert.equal((await z.ok('entries')).reminders, 3);

    // Newest first; within one second, by lower-case name.
    const updated = Object.fromEntries((await z.ok('entries')).entries.map((e) => [e.name, e.updated]));
    const order = (g) => g.sort((a, b) => (updated[b] > updated[a]) - (updated[b] < updated[a]) || (a.toLowerCase() > b.toLowerCase()) - (a.toLowerCase() < b.toLowerCase()));
    assert.deepEqual(report.duplicates.map((g) => g.map((m) => m.name)), [order(['Mail', 'Mail (2)']), order(['Visa', 'Travel'])]);
    assert.deepEqual(Object.keys(report.duplicates[0][0]), ['name', 'type', 'sub', 'updated']);
  });

  test('age counts from the last password change', { skip: (!fs.existsSync(FAKETIME) && 'no libfaketime') || (onWindows && 'libfaketime cannot move the clock of a program under Wine') }, async () => {
    // One Zarn 400 days in the past writes the item; a normal one reads it.
    const dir = tempDir();
    const past = await signedIn({ dir, env: { LD_PRELOAD: FAKETIME, FAKETIME: '-400d' } });
    await past.ok('create', { password: MASTER });
    await past.ok('save', { name: 'Old', username: 'me', password: 'Vq8#rT5!mZ2@pL9x' });
    await past.stop();
    fs.rmSync(`${dir}/browser-calls.txt`);
    const today = await signedIn({ dir });
    try {
      await today.ok('unlock', { password: MASTER });
      const before = byName(await today.ok('health')).Old;
      assert.ok(before.ageDays >= 399 && before.ageDays <= 401, `ageDays ${before.ageDays}`);
      assert.equal(before.old, true);
      assert.equal((await today.ok('health')).score, 0);
      await today.ok('save', { name: 'Old', originalName: 'Old', username: 'me', password: 'Wn3$kB7!cX5&hJ1q' });
      const changed = byName(await today.ok('health')).Old;
      assert.equal(changed.ageDays, 0);
      assert.equal(changed.old, false);
    } finally {
      await today.stop();
    }
  });
});

// A range service: answers each prefix from `counts` (full hash to count) with padding lines,
// or as `mode` says; records requests and the most that were in flight at once.
function rangeService() {
  const svc = { counts: new Map(), mode: 'ok', failPrefix: '', held: [], requests: [], inFlight: 0, maxInFlight: 0, delay: 40 };
  svc.server = http.createServer((req, res) => {
    const prefix = req.url.replace(/^\/range\//, '');
    svc.requests.push({ prefix, headers: req.headers });
    svc.inFlight++;
    svc.maxInFlight = Math.max(svc.maxInFlight, svc.inFlight);
    const answer = () => {
      svc.inFlight--;
      if (svc.mode === '429' || prefix === svc.failPrefix) {
        res.writeHead(svc.mode === '429' ? 429 : 503);
        return res.end();
      }
      const lines = [];
      for (const [hash, n] of svc.counts) if (hash.startsWith(prefix)) lines.push(`${hash.slice(5)}:${n}`);
      for (let i = 0; i < 5; i++) lines.push(`${crypto.randomBytes(18).toString('hex').slice(0, 35).toUpperCase()}:0`);
      lines.push('a line without a colon');
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(lines.sort().join('\r\n'));
    };
    if (svc.mode === 'hold') svc.held.push(answer);
    else setTimeout(answer, svc.delay);
  });
  svc.release = () => svc.held.splice(0).forEach((f) => f());
  svc.reset = () => { svc.requests = []; svc.maxInFlight = 0; };
  return new Promise((resolve) => svc.server.listen(0, '127.0.0.1', () => resolve(svc)));
}

test('a breach service whose certificate is not trusted is never asked', async () => {
  // A certificate for 127.0.0.1 itself, signed by nobody the system trusts.
  const dir = tempDir();
  const key = path.join(dir, 'key.pem'), cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  let asked = 0;
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => { asked++; res.end(''); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const z = await signedIn({ env: { ZARN_HIBP_URL: `https://127.0.0.1:${server.address().port}/range/` } });
  try {
    await z.ok('create', { password: MASTER });
    await z.ok('save', { name: 'One', password: 'some-password-Qw7' });
    const r = await z.api('breach-check');
    assert.equal(r.status, 500, r.text);
    assert.match(r.json.error, /^couldn't reach the breach-check service/);
    assert.equal(asked, 0, 'no request went over the untrusted connection');
    assert.equal(byName(await z.ok('health')).One.breached, -1);
  } finally {
    await z.stop();
    server.close();
  }
});

describe('breach check', () => {
  let z;
  let svc;
  const passwords = Array.from({ length: 12 }, (_, i) => `breach-test-${i}-Qw7!`);
  before(async () => {
    svc = await rangeService();
    z = await signedIn({ env: { ZARN_HIBP_URL: `http://127.0.0.1:${svc.server.address().port}/range/` } });
    await z.ok('create', { password: MASTER });
    await z.ok('save', { name: 'One', password: 'shared-secret-1' });
    await z.ok('save', { name: 'Two', password: 'shared-secret-1' });
    await z.ok('save', { name: 'Note', type: 'note', password: 'never-sent' });
    for (const [i, pw] of passwords.entries()) await z.ok('save', { name: `Item ${i}`, password: pw });
  });
  after(async () => {
    await z?.stop();
    svc?.release();
    svc?.server.close();
  });

  test('each distinct prefix is asked once, at most four at a time, padding counts as not found', async () => {
    assert.equal(byName(await z.ok('health')).One.breached, -1);
    svc.counts.set(sha1('shared-secret-1'), 42);
    svc.counts.set(sha1(passwords[0]), 0);  // listed as padding
    svc.counts.set(sha1(passwords[1]), 3);
    svc.reset();
    const report = await z.ok('breach-check');
    const prefixes = svc.requests.map((r) => r.prefix);
    const want = new Set(['shared-secret-1', ...passwords].map((p) => sha1(p).slice(0, 5)));
    assert.equal(prefixes.length, want.size);
    assert.deepEqual(new Set(prefixes), want);
    assert.ok(!prefixes.includes(sha1('never-sent').slice(0, 5)) || want.has(sha1('never-sent').slice(0, 5)));
    for (const r of svc.requests) {
      assert.match(r.prefix, /^[0-9A-F]{5}$/);
      assert.equal(r.headers['add-padding'], 'true');
      assert.equal(r.headers['user-agent'], 'Zarn-password-manager');
    }
    assert.ok(svc.maxInFlight <= 4, `max in flight ${svc.maxInFlight}`);
    assert.ok(svc.maxInFlight >= 2, `requests ran one by one (${svc.maxInFlight})`);
    const items = byName(report);
    assert.equal(items.One.breached, 42);
    assert.equal(items.Two.breached, 42);
    assert.equal(items['Item 0'].breached, 0);
    assert.equal(items['Item 1'].breached, 3);
    assert.equal(items['Item 5'].breached, 0);
    assert.equal(report.breached, 3);
    assert.match(report.checkedAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.deepEqual(await z.ok('health'), report);
  });

  test('a 429 for every prefix fails with the code and reason, keeping the last check', async () => {
    const before = await z.ok('health');
    svc.mode = '429';
    const r = await z.api('breach-check');
    svc.mode = 'ok';
    assert.equal(r.status, 500);
    assert.deepEqual(r.json, { error: "couldn't reach the breach-check service. Check your internet connection. " +
      '(the breach service answered 429 Too Many Requests)' });
    assert.deepEqual(await z.ok('health'), before);
  });

  test('one failing prefix among good ones still answers', async () => {
    await z.ok('save', { name: 'Fresh', password: 'fresh-password-Zx9' });
    svc.failPrefix = sha1('fresh-password-Zx9').slice(0, 5);
    svc.counts.set(sha1(passwords[1]), 5);
    const report = await z.ok('breach-check');
    svc.failPrefix = '';
    const items = byName(report);
    assert.equal(items.Fresh.breached, -1);
    assert.equal(items['Item 1'].breached, 5);
    assert.equal(items.One.breached, 42);
  });

  test('locking during the check stores the counts and answers 423; unlocking keeps them', async () => {
    svc.mode = 'hold';
    svc.counts.set(sha1('shared-secret-1'), 7);
    svc.reset();
    const pending = z.api('breach-check');
    await waitFor(() => svc.held.length > 0, { what: 'a held request' });
    // The server's lock is free while requests are out: other calls go through.
    await z.ok('lock');
    svc.mode = 'ok';
    svc.release();
    const r = await pending;
    assert.equal(r.status, 423);
    assert.deepEqual(r.json, { error: 'Vault is locked' });
    assert.ok(svc.maxInFlight <= 4);
    await z.ok('unlock', { password: MASTER });
    const items = byName(await z.ok('health'));
    assert.equal(items.One.breached, 7);
    assert.equal(items['Item 0'].breached, 0);
  });
});
