// The tool screens in real Chromium against the real executable: the generator and its history,
// the 2FA codes page, password health with the breach check (a range service on 127.0.0.1), 2FA
// suggestions (a directory service on 127.0.0.1), merging duplicates, and the trash. Each screen
// is driven from the keyboard, checked with axe and for untranslated text in de, fr and es.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { expectNoSeriousAxe, missingRows } from './lib/axe.mjs';
import { animationsDone, closeBrowser, openZarn, sharedBrowser } from './lib/browser.mjs';
import { waitFor } from './lib/zarn.mjs';

before(sharedBrowser);
after(closeBrowser);

const MASTER = 'tools-master-pw';
const SECRET = 'JBSWY3DPEHPK3PXP';
const sha1 = (s) => crypto.createHash('sha1').update(s).digest('hex').toUpperCase();

// A breach range service: `counts` maps a full SHA-1 to how often it was seen.
function rangeService() {
  const svc = { counts: new Map(), requests: 0 };
  svc.server = http.createServer((req, res) => {
    svc.requests++;
    const prefix = req.url.replace(/^\/range\//, '');
    const lines = [...svc.counts].filter(([h]) => h.startsWith(prefix)).map(([h, n]) => `${h.slice(5)}:${n}`);
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end([...lines, `${'0'.repeat(35)}:0`].join('\r\n'));
  });
  return new Promise((resolve) => svc.server.listen(0, '127.0.0.1', () => resolve(svc)));
}

// A 2FA directory: ten filler sites and the ones a test lists.
function directoryService(sites) {
  const doc = [...sites, ...Array.from({ length: 10 }, (_, i) => [`Filler ${i}`, { domain: `filler${i}.example` }])];
  const svc = { requests: 0 };
  svc.server = http.createServer((req, res) => {
    svc.requests++;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(doc));
  });
  return new Promise((resolve) => svc.server.listen(0, '127.0.0.1', () => resolve(svc)));
}

let hibp, tfa;
before(async () => {
  hibp = await rangeService();
  tfa = await directoryService([['Example Mail', { domain: 'mail.example', documentation: 'https://mail.example/help/2fa' }]]);
});
after(() => { hibp?.server.close(); tfa?.server.close(); });

// Zarn with a clipboard the test reads as other programs would, the two local services, these
// items, unlocked in the page.
async function openApp(items = [], { locale = 'en-US', viewport, prepare } = {}) {
  const env = {
    ZARN_HIBP_URL: `http://127.0.0.1:${hibp.server.address().port}/range/`,
    ZARN_2FA_URL: `http://127.0.0.1:${tfa.server.address().port}/v3/totp.json`,
  };
  const s = await openZarn({ locale, viewport, zarn: { env, clipboard: true } });
  s.call = async (name, body) => {
    const r = await s.apiFromOutside(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  await s.call('create', { password: MASTER });
  for (const it of items) await s.call('save', { type: 'login', password: 'Quite-Long-Pass-12!', ...it });
  await prepare?.(s.call);
  await s.call('lock');
  await unlock(s.page);
  s.clipboard = () => s.z.clipboard.read();
  s.calls = (name) => s.requests.filter((u) => u.endsWith(`/api/${name}`)).length;
  return s;
}

async function unlock(page) {
  await page.evaluate(() => showLock());
  await page.locator('#mp2wrap').waitFor({ state: 'hidden' });
  await page.fill('#mp', MASTER);
  await page.keyboard.press('Enter');
  await page.locator('#app').waitFor();
  // The app moves the focus to the search box as it opens, before its main view is drawn: a key
  // pressed earlier could land there instead of on the button the test focused.
  await page.waitForFunction(() => $('#main').childElementCount > 0);
  await page.evaluate(() => closeModal(true));
}

// Opens a tool screen from the sidebar with the keyboard.
async function openTool(page, nav, ready) {
  // In one column a screen covers the sidebar: its "All items" button leads back.
  if (!(await page.locator(nav).isVisible())) {
    await page.locator('#main [data-back]').first().click();
    await page.locator(nav).waitFor();
  }
  await page.focus(nav);
  await page.keyboard.press('Enter');
  await page.locator(ready).first().waitFor();
}

// The counters and the score ring rise for a moment after the page opens: wait until they rest at their values.
function healthCounted(page) {
  return waitFor(() => page.evaluate(async () => {
    const root = document.querySelector('.health-page');
    if (!root) return false;
    const nums = [...root.querySelectorAll('.hc-n')].filter((n) => n.dataset.to);
    if (nums.some((n) => n.textContent !== String(+n.dataset.to))) return false;
    const now = () => [...root.querySelectorAll('.hc-n, .hl-score')].map((n) => n.textContent).join('|') + root.querySelector('.hl-ring .rf')?.getAttribute('stroke-dasharray');
    const was = now();
    for (let i = 0; i < 3; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      if (now() !== was) return false;
    }
    return true;
  }), { timeout: 30000, what: 'the health counters at their values' });
}

const toastText = (page) => page.locator('#toast .t-msg').textContent();
async function toastSays(page, want) {
  await waitFor(async () => (await page.locator('#toast .t-msg').count()) && want.test(await toastText(page)),
    { what: `a toast matching ${want} (has ${await page.locator('#toast .t-msg').textContent().catch(() => '')})` });
}
// Presses Tab until the element matching `sel` has the focus.
async function tabTo(page, sel, max = 60) {
  for (let i = 0; i < max; i++) {
    if (await page.evaluate((q) => document.activeElement?.matches(q), sel)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${sel}`);
}
const histRows = (page) => page.locator('#gphist .gp-hrow .mono').allTextContents();
const shown = (page) => page.locator('#gpout').textContent();
// The decode effect changes the text each frame until it is done: wait until a password other
// than `before` is shown and holds still over a few frames.
function settled(page, before = '') {
  return waitFor(() => page.evaluate(async (old) => {
    const text = () => document.querySelector('#gpout')?.textContent;
    const t = text();
    if (!t || t === old) return null;
    for (let i = 0; i < 4; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      if (text() !== t) return null;
    }
    return t;
  }, before), { timeout: 30000, what: 'the new password to settle' });
}

describe('the generator', () => {
  test('five copied passwords without repeats, newest first, forgotten at the lock; words; save as a login', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await openTool(page, '#navgen', '#gpout');
      const first = await settled(page);
      assert.equal([...first].length, 20, 'twenty characters by default');
      await tabTo(page, '#gpcopy');
      await page.keyboard.press('Enter');
      // What the page shows lasts seconds; a clipboard read under Wine on two cores can take longer.
      await toastSays(page, /^Password copied · clears in 20 seconds$/);
      await page.locator('#clipbar .cb-label', { hasText: 'Password' }).waitFor();
      await waitFor(async () => (await s.clipboard()) === first, { interval: 100, what: 'the first password on the clipboard' });
      await page.evaluate(() => hideToast(true));
      await page.keyboard.press('Enter');
      // The history is drawn with the toast of this second copy.
      await toastSays(page, /^Password copied/);
      assert.deepEqual(await histRows(page), [first], 'the same password twice is kept once');
      const made = [first];
      for (let i = 0; i < 6; i++) {
        await page.click('#gpagain');
        made.unshift(await settled(page, made[0]));
        await page.click('#gpcopy');
        await waitFor(async () => (await s.clipboard()) === made[0], { interval: 100, timeout: 20000, what: `password ${i + 2} on the clipboard` });
      }
      assert.equal(new Set(made).size, 7);
      await waitFor(async () => JSON.stringify(await histRows(page)) === JSON.stringify(made.slice(0, 5)), { what: 'the five newest in the history' });
      // A copy from the history does not reorder it.
      await page.locator('#gphist [data-hist="3"]').click();
      await waitFor(async () => (await s.clipboard()) === made[3], { interval: 100, what: 'the history copy' });
      assert.deepEqual(await histRows(page), made.slice(0, 5));
      assert.deepEqual(await missingRows(page), []);
      // The length slider from the keyboard: each step makes a new password of that length.
      await page.focus('#gplen');
      await page.keyboard.press('ArrowRight');
      await waitFor(async () => [...(await shown(page))].length === 21, { what: 'a 21-character password' });
      assert.equal(await page.locator('#gplenv').textContent(), '21');
      await page.keyboard.press('Control+l');
      await page.locator('#lockform').waitFor();
      await unlock(page);
      await openTool(page, '#navgen', '#gpout');
      assert.equal(await page.locator('#gphist .gp-hrow').count(), 0, 'the lock forgot the history');
      // Words: five from the list, joined by the chosen separator, with capitals and a number.
      await page.locator('.gp-opts [data-mode="words"]').focus();
      const chars = await settled(page);
      await page.keyboard.press('Enter');
      const words = (await settled(page, chars)).split('-');
      assert.equal(words.length, 5);
      const known = new Set(await page.evaluate(() => WORDS));
      assert.ok(words.every((w) => known.has(w)), `words from the list: ${words}`);
      await page.selectOption('#gpsep', '.');
      await page.check('#gpcap');
      await page.check('#gpnum');
      const phrase = await settled(page, words.join('-'));
      assert.match(phrase, /^([A-Z][a-z]+\d?\.){4}[A-Z][a-z]+\d?$/);
      assert.equal(phrase.replace(/\D/g, '').length, 1, 'one digit');
      assert.equal(await page.evaluate(() => localStorage.getItem('movo-gen')), 'words');
      // Save as a new login: the form holds this password.
      await page.click('#gpsave');
      await page.locator('.ed #epw').waitFor();
      await waitFor(async () => (await page.inputValue('#epw')) === phrase, { what: 'the phrase in the new login' });
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
});

describe('the 2FA codes page', () => {
  test('cards with live codes, search, copy from the keyboard, the card menu, and the empty page', async () => {
    const s = await openApp([
      { name: 'Bank', url: 'https://bank.example', username: 'ann', extra: { totp: SECRET } },
      { name: 'Mail', username: 'ann@mail.example', extra: { totp: `otpauth://totp/x?secret=${SECRET}&digits=8` } },
      { name: 'No code' },
    ]);
    const { page } = s;
    try {
      await openTool(page, '#navcodes', '.cd-card');
      assert.deepEqual(await page.locator('.cd-card .name').allTextContents(), ['Bank', 'Mail']);
      const codes = (await s.call('totp-all')).codes;
      const on = await page.locator('.cd-card .cd-code').allTextContents();
      assert.match(on[0], /^\d{3} \d{3}$/);
      assert.match(on[1], /^\d{4} \d{4}$/);
      assert.equal(on[1].replace(' ', ''), codes[1].code);
      assert.equal(await page.locator('.cd-card').first().getAttribute('title'), 'Copy the code for Bank');
      const secs = Number(await page.locator('.cd-card .r-n').first().textContent());
      assert.ok(secs >= 1 && secs <= 30, `seconds left: ${secs}`);
      // The sidebar's search filters the cards as it is typed.
      await page.keyboard.press('Control+f');
      await page.keyboard.type('#ANN@');
      await waitFor(async () => (await page.locator('.cd-card:visible').count()) === 1, { what: 'one card left' });
      assert.equal(await page.locator('.cd-card:visible .name').textContent(), 'Mail');
      await page.keyboard.type('zzz');
      await page.locator('#cdnone:visible', { hasText: 'No 2FA codes match your search.' }).waitFor();
      await page.fill('#q', '');
      await page.dispatchEvent('#q', 'input');
      await waitFor(async () => (await page.locator('.cd-card:visible').count()) === 2, { what: 'both cards back' });
      // Enter on a card copies its code; the overlay says so.
      await page.locator('.cd-card').first().focus();
      await page.keyboard.press('Enter');
      await page.locator('.cd-card .cd-done', { hasText: 'Copied' }).waitFor();
      await toastSays(page, /^2FA code copied/);
      await waitFor(async () => /^\d{6}$/.test(await s.clipboard()), { interval: 100, what: 'a code on the clipboard' });
      // The menu key opens the card's menu; "Open item" shows the item.
      await page.locator('.cd-card').nth(1).focus();
      await page.keyboard.press('Shift+F10');
      await page.locator('#ctxmenu .m-head', { hasText: 'Mail' }).waitFor();
      assert.deepEqual(await page.locator('#ctxmenu .m-label').allTextContents(), ['Copy 2FA code', 'Open item', 'Edit']);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await page.locator('.detail-view .dh-title', { hasText: 'Mail' }).waitFor();
      // Without codes: the explanation and a way to a new login.
      await s.call('bulk', { names: ['Bank', 'Mail'], op: 'trash' });
      await page.evaluate(async () => { await load(); });
      await openTool(page, '#navcodes', '.cd-empty');
      assert.equal(await page.locator('.codes-page > .muted').textContent(), 'Codes from your logins show up here, all in one place.');
      await page.locator('#cdnew').focus();
      await page.keyboard.press('Enter');
      await page.locator('.ed #ename').waitFor();
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
});

// The health vault: a breached login, a weak one, two sharing a password, a card expiring this
// month, three duplicates, and a login whose site the directory lists.
const SHARED = 'Shared-Password-123!';
const HEALTH_ITEMS = [
  { name: 'Breached', password: 'Breached-Password-9!' },
  { name: 'Tiny', password: 'abc' },
  { name: 'Twin A', password: SHARED },
  { name: 'Twin B', password: SHARED },
  { name: 'Webmail', url: 'https://mail.example', username: 'ann' },
  { name: 'Mail', username: 'same@x.example', password: 'Mail-Pass-One-111!' },
  { name: 'Mail (2)', username: 'same@x.example', password: 'Mail-Pass-Two-222!' },
  { name: 'Mail (3)', username: 'same@x.example', password: 'Mail-Pass-Three-3!' },
];
function cardThisMonth() {
  const d = new Date();
  return { name: 'Visa', type: 'card', password: '', extra: { number: '4111111111111111', expiry: `${String(d.getMonth() + 1).padStart(2, '0')}/${String(d.getFullYear() % 100).padStart(2, '0')}` } };
}

describe('the health page', () => {
  test('before and after a breach check, issues, reminders, 2FA suggestions on request, merging three', async () => {
    hibp.counts.set(sha1('Breached-Password-9!'), 1234);
    const s = await openApp([...HEALTH_ITEMS, cardThisMonth()]);
    const { page } = s;
    try {
      await openTool(page, '#navhealth', '.health-page');
      await healthCounted(page);
      assert.equal(await page.locator('#hcbreach').textContent(), '?', 'no breach check yet');
      assert.equal(await page.locator('#hlbreach').textContent(), 'Check now');
      assert.equal(await page.locator('#hcweak').textContent(), '1');
      assert.equal(await page.locator('#hcreused').textContent(), '2');
      assert.deepEqual(await page.locator('.hl-list').first().locator('.name').allTextContents(), ['Visa']);
      assert.match(await page.locator('.hl-list').first().locator('.hl-sub').textContent(), /^Card expires .+ (today|tomorrow|in \d+ days)$/);
      // With suggestions off: the panel, and no directory call until it is asked for.
      await page.locator('#hltfa', { hasText: 'Which of your sites offer 2FA?' }).waitFor();
      assert.equal(s.calls('2fa-update'), 0);
      assert.equal(tfa.requests, 0);
      // The breach check, from the keyboard.
      await page.focus('#hlbreach');
      await page.keyboard.press('Enter');
      await toastSays(page, /^1 password found in breaches$/);
      await waitFor(async () => (await page.locator('#hcbreach').textContent()) === '1', { what: 'the breached counter' });
      assert.equal(await page.locator('#hlbreach').textContent(), 'Check again');
      assert.match(await page.locator('.hl-breach .muted').textContent(), / Last checked .+\.$/);
      const fix = page.locator('.hl-sec', { hasText: 'to fix' });
      assert.equal(await fix.locator('.tl-h').textContent(), '4 to fix');
      const fixes = await fix.locator('.hl-who > .name').allTextContents();
      assert.deepEqual(fixes.slice(0, 2), ['Breached', 'Tiny'], 'breached first, then weak');
      assert.deepEqual(fixes.slice(2).sort(), ['Twin A', 'Twin B']);
      assert.equal(await fix.locator('.hl-row').first().locator('.hx-chip').textContent(), 'Found in 1,234 breaches');
      const issue = (name) => fix.locator('.hl-row').filter({ has: page.locator('.hl-who > .name', { hasText: new RegExp(`^${name}$`) }) });
      assert.equal(await issue('Tiny').locator('.hx-chip').textContent(), 'Weak');
      assert.equal(await issue('Twin A').locator('.hx-chip').textContent(), 'Same as Twin B');
      await expectNoSeriousAxe(page, 'health after a check', { include: '#main' });
      assert.deepEqual(await missingRows(page), []);
      // "Check my sites" turns the setting on and downloads the list.
      await tabTo(page, '#tfago');
      await page.keyboard.press('Enter');
      await page.locator('#hltfa .hl-row .name', { hasText: 'Webmail' }).waitFor();
      assert.equal(s.calls('2fa-update'), 1);
      assert.equal((await s.call('status')).prefs.twoFAHints, true);
      assert.equal(await page.locator('#hltfa .hl-sub').textContent(), 'Example Mail supports authenticator apps');
      assert.equal(await page.locator('#hltfa [data-site]').getAttribute('data-site'), 'https://mail.example/help/2fa');
      assert.deepEqual(await missingRows(page), []);
      // Merge the three: keep the second, chosen with the arrow keys.
      const group = page.locator('.dp-card');
      const names = await group.locator('.hl-who > .name').allTextContents();
      assert.deepEqual([...names].sort(), ['Mail', 'Mail (2)', 'Mail (3)']);
      assert.equal(await group.locator('input[type=radio]').first().isChecked(), true, 'the first is chosen');
      await group.locator('input[type=radio]').first().focus();
      await page.keyboard.press('ArrowDown');
      await tabTo(page, '.dp-card [data-merge]');
      await page.keyboard.press('Enter');
      await toastSays(page, new RegExp(`^Merged into “${names[1].replace(/[()]/g, '\\$&')}”\\. 2 moved to the trash\\.$`));
      const trash = (await s.call('trash-list')).trash.map((t) => t.name).sort();
      assert.deepEqual(trash, [names[0], names[2]].sort());
      await waitFor(async () => (await page.locator('.dp-card').count()) === 0, { what: 'the group gone' });
      // "Fix" opens the item's form in fix mode.
      await page.locator('[data-fix="Tiny"]').focus();
      await page.keyboard.press('Enter');
      await page.locator('.ed .fixbox').waitFor();
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      hibp.counts.clear();
      await s.close();
    }
  });

  test('with suggestions on, an unlock loads the hints and asks for a refresh; the login shows its tip', async () => {
    const s = await openApp([{ name: 'Webmail', url: 'https://mail.example' }], { prepare: (call) => call('set-prefs', { twoFAHints: true }) });
    const { page } = s;
    try {
      await waitFor(() => s.calls('2fa-update') === 1 && s.calls('2fa-hints') === 2, { what: 'hints, a refresh, hints again' });
      await page.evaluate(() => openItem('Webmail'));
      await page.locator('.tfa-tip', { hasText: 'Example Mail offers two-factor sign-in.' }).waitFor();
      await openTool(page, '#navhealth', '#hltfa .hl-row');
      assert.equal(s.calls('2fa-update'), 1, 'the page itself downloads nothing');
      // "Set up" opens the form with the focus on the 2FA box.
      await page.locator('#hltfa [data-setup="Webmail"]').focus();
      await page.keyboard.press('Enter');
      await waitFor(() => page.evaluate(() => document.activeElement?.id === 'etotp'), { what: 'the 2FA box focused' });
    } finally {
      await s.close();
    }
  });

  test('an empty vault, and a vault with nothing to fix', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await openTool(page, '#navhealth', '.health-page');
      assert.equal(await page.locator('.hl-score').textContent(), '–');
      assert.equal(await page.locator('.hl-head .muted').textContent(), 'Add some logins to see how strong your passwords are.');
      await s.call('save', { name: 'Fine', password: 'A-Very-Good-Password-42' });
      await openTool(page, '#navtrash', '.trash-page');
      await openTool(page, '#navhealth', '.hl-good');
      assert.equal(await page.locator('.hl-head .muted').textContent(), '100% of your 1 password has no problems.');
      assert.equal(await page.locator('.hl-good .muted').textContent(), 'No weak, reused or old passwords.');
      await page.click('#hlbreach');
      await toastSays(page, /^None of your passwords were found in breaches$/);
      await page.locator('.hl-good .muted', { hasText: 'No weak, reused or old passwords, and none found in breaches.' }).waitFor();
    } finally {
      await s.close();
    }
  });
});

describe('the trash page', () => {
  test('restore, a restore after the trash was emptied elsewhere, delete forever and empty', async () => {
    const s = await openApp([{ name: 'One' }, { name: 'Two' }, { name: 'Three' }, { name: 'Four' }], {
      prepare: (call) => call('bulk', { names: ['One', 'Two', 'Three', 'Four'], op: 'trash' }),
    });
    const { page } = s;
    try {
      await openTool(page, '#navtrash', '.tr-list');
      assert.equal(await page.locator('#trashcnt').textContent(), '4');
      assert.match(await page.locator('.tr-list .hl-row').first().locator('.hl-sub').textContent(), /^Login · deleted .+ · 30 days left$/);
      await page.locator('.tr-list [data-restore]').first().focus();
      const first = await page.locator('.tr-list .hl-row .name').first().textContent();
      await page.keyboard.press('Enter');
      await toastSays(page, new RegExp(`^Restored “${first}”$`));
      await waitFor(async () => (await page.locator('.tr-list .hl-row').count()) === 3, { what: 'three left' });
      assert.ok((await page.locator('#list .name').allTextContents()).includes(first), 'back in the list');
      // Delete forever, from the keyboard, through its question.
      await page.locator('.tr-list [data-purge]').first().focus();
      await page.keyboard.press('Enter');
      await page.locator('#mbox h2', { hasText: 'Delete forever?' }).waitFor();
      await expectNoSeriousAxe(page, 'the delete question');
      await tabTo(page, '#trdel');
      await page.keyboard.press('Enter');
      await waitFor(async () => (await page.locator('.tr-list .hl-row').count()) === 2, { what: 'two left' });
      // The trash emptied behind the page's back: the restore shows the server's message.
      await s.call('trash-empty');
      await page.locator('.tr-list [data-restore]').first().click();
      await toastSays(page, /^Not found$/);
      assert.equal(await page.locator('.tr-list [data-restore]').first().isEnabled(), true, 'the button is usable again');
      await s.call('save', { name: 'Five', password: 'pw' });
      await s.call('delete', { name: 'Five' });
      await openTool(page, '#navtrash', '.tr-list');
      // The screen was already open: wait for the fresh list, not the one drawn before.
      await waitFor(async () => (await page.locator('.tr-list .hl-row').count()) === 1, { what: 'the one item left' });
      await page.focus('#trempty');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('#mbox p').textContent(), '1 item will be deleted for good. This can’t be undone.');
      await tabTo(page, '#trall');
      await page.keyboard.press('Enter');
      await page.locator('.tr-empty', { hasText: 'The trash is empty.' }).waitFor();
      assert.equal(await page.locator('#trempty').count(), 0);
      assert.equal(await page.locator('#trashcnt').textContent(), '');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
});

// Every screen in each state worth looking at, for the translation, axe and screenshot passes.
async function tourTools(s, look) {
  const { page } = s;
  await openTool(page, '#navgen', '#gpout');
  const chars = await settled(page);
  await page.click('#gpcopy');
  await page.locator('#gphist .gp-hrow').waitFor();
  await look('generator');
  await page.click('.gp-opts [data-mode="words"]');
  await settled(page, chars);
  await look('generator, words');
  await page.click('.gp-opts [data-mode="chars"]');
  await openTool(page, '#navcodes', '.cd-card');
  await page.locator('.cd-card').first().click();
  await page.locator('.cd-done').waitFor();
  await look('codes');
  await page.locator('.cd-card').first().click({ button: 'right' });
  await look('the code menu');
  await page.keyboard.press('Escape');
  await openTool(page, '#navhealth', '.health-page');
  await healthCounted(page);
  await look('health');
  await page.click('#hlbreach');
  await page.locator('#hlbreach', { hasText: /./ }).waitFor();
  await waitFor(async () => !(await page.locator('#hlbreach').isDisabled()), { what: 'the check to end' });
  await page.click('#tfago');
  await page.locator('#hltfa .hl-row').waitFor();
  await look('health after a check, with suggestions');
  await openTool(page, '#navtrash', '.tr-list');
  await look('trash');
  await page.click('#trempty');
  await page.locator('#mbox h2').waitFor();
  await look('the empty question');
  await page.keyboard.press('Escape');
}

async function showcase(opts) {
  hibp.counts.set(sha1('Breached-Password-9!'), 3);
  return openApp([...HEALTH_ITEMS, cardThisMonth(), { name: 'Bank', url: 'https://bank.example', username: 'ann', extra: { totp: SECRET } }], {
    ...opts, prepare: async (call) => { await call('save', { name: 'Old note', type: 'note', notes: 'x' }); await call('delete', { name: 'Old note' }); },
  });
}

// Texts on screen, in the toast, the dialog and the menu, whose English has no row in the
// language, or that still show their English although they have one.
async function untranslated(page, lang) {
  return page.evaluate((lang) => {
    const d = dictionaryFor(lang);
    const known = (en) => {
      const k = normText(en);
      return !k || !/[A-Za-z]/.test(k) || d.exact.has(k) || d.patterns.some((p) => p.re.test(k));
    };
    const out = new Set();
    for (const root of ['#main', '#mbox', '#toast', '#ctxmenu', '#clipbar'].map((q) => document.querySelector(q))) {
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
      for (let n = walk.currentNode; n; n = walk.nextNode()) {
        if (n.nodeType === 3) {
          if (!n.parentElement || inSkipZone(n.parentElement) || n.parentElement.closest('kbd') || !n.parentElement.getClientRects().length) continue;
          const en = textMemo.get(n)?.en ?? n.nodeValue;
          if (!known(en)) out.add(en.trim());
          else if (normText(en) && /[A-Za-z]/.test(en) && n.nodeValue === en && translate(en, lang) !== en) out.add(`still English: ${en.trim()}`);
        } else if (!inSkipZone(n)) {
          for (const a of I18N_ATTRS) {
            if (!n.hasAttribute(a)) continue;
            const en = attrMemo.get(n)?.[a]?.en ?? n.getAttribute(a);
            if (!known(en)) out.add(`${a}: ${en}`);
          }
        }
      }
    }
    return [...out];
  }, lang);
}

describe('the tool screens in every language', () => {
  for (const [locale, lang] of [['de-DE', 'de'], ['fr-FR', 'fr'], ['es-ES', 'es']]) {
    test(`no English is left in ${lang}`, async () => {
      const s = await showcase({ locale });
      try {
        const left = new Map();
        await tourTools(s, async (state) => {
          await animationsDone(s.page);
          for (const t of await untranslated(s.page, lang)) if (!left.has(t)) left.set(t, state);
        });
        assert.deepEqual([...left].map(([t, state]) => `${t} (${state})`), []);
        assert.deepEqual(s.errors.map(String), []);
      } finally {
        hibp.counts.clear();
        await s.close();
      }
    });
  }
});

describe('the tool screens for everyone', () => {
  const shots = process.env.ZARN_SHOTS;
  for (const [theme, locale, viewport] of [['dark', 'en-US'], ['light', 'en-US'], ['dark', 'de-DE'], ['light', 'de-DE', { width: 420, height: 640 }]]) {
    const tag = `${theme}-${locale}${viewport ? '-small' : ''}`;
    test(`axe finds nothing serious: ${tag}${shots ? ', with screenshots' : ''}`, async () => {
      const s = await showcase({ locale, viewport });
      try {
        const { page } = s;
        await page.evaluate((t) => { document.documentElement.dataset.theme = t; }, theme);
        await tourTools(s, async (state) => {
          await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished.catch(() => {}))));
          if (shots) await page.screenshot({ path: path.join(shots, `tools-${tag}-${state.replace(/\W+/g, '-')}.png`) });
          // A toast fading out half-way through the run reports colours it never really shows.
          await page.evaluate(() => hideToast(true));
          await expectNoSeriousAxe(page, `${state} (${tag})`);
        });
        assert.deepEqual(s.errors.map(String), []);
      } finally {
        hibp.counts.clear();
        await s.close();
      }
    });
  }
});
