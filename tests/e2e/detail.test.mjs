// The item detail and the edit form in real Chromium against the real executable: every type
// made through the form, shown, revealed, copied through the server's clipboard, edited, renamed,
// trashed and brought back; the notes formatter; the generator; the discard question.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { expectNoSeriousAxe, missingRows } from './lib/axe.mjs';
import { closeBrowser, nextGenerated, openZarn, passwordSettled, sharedBrowser, unlockInPage } from './lib/browser.mjs';
import { waitFor } from './lib/zarn.mjs';

before(sharedBrowser);
after(closeBrowser);

const MASTER = 'detail-master-pw';

// Zarn with a clipboard the test reads as other programs would, unlocked through the page.
async function openApp({ locale = 'en-US', viewport } = {}) {
  const s = await openZarn({ locale, viewport, zarn: { clipboard: true } });
  assert.equal((await s.apiFromOutside('create', { password: MASTER })).status, 200);
  await unlockInPage(s, MASTER);
  s.clipboard = () => s.z.clipboard.read();
  s.item = async (name) => (await s.apiFromOutside('item', { name })).json;
  return s;
}

async function newForm(page, type) {
  const made = type === 'login' ? nextGenerated(page) : null;
  await page.keyboard.press('Control+n');
  await page.click(`#typemenu [data-type="${type}"]`);
  await page.locator('.ed #ename').waitFor();
  // A new login gets a password at once; its decode effect must end before it is typed over.
  // In Words the page makes it itself, so there is no answer from the server to wait for.
  if (made) {
    const words = await page.locator('.ed .seg [data-mode="words"][aria-pressed="true"]').count();
    await passwordSettled(page, words ? undefined : await made);
  }
}

async function fillForm(page, fields) {
  for (const [sel, value] of Object.entries(fields)) {
    const el = page.locator(sel);
    if (await el.evaluate((e) => e.tagName === 'SELECT')) await el.selectOption(value);
    else await el.fill(value);
  }
}

async function save(page, name) {
  await page.click('#esave');
  await page.locator('.detail-view .dh-title', { hasText: name }).waitFor();
}

async function open(page, name) {
  await page.evaluate((n) => openItem(n), name);
  await page.locator('.detail-view .dh-title', { hasText: name }).waitFor();
}

const row = (page, key) => page.locator(`.dcard .drow[data-key="${key}"]`);
async function reveal(page, key) {
  await row(page, key).locator('[data-reveal]').click();
  const v = row(page, key).locator('.value');
  await waitFor(async () => (await v.getAttribute('class')).includes('shown'), { what: `${key} shown` });
  // The decode effect changes the text each frame until it is done: wait until it holds still.
  let last = null;
  await waitFor(async () => {
    const t = await v.textContent();
    const still = t === last;
    last = t;
    return still;
  }, { interval: 200, what: `${key} settled` });
  return v;
}
// `want` is the exact text, or a test of it (a live code may turn over while it is copied).
async function copied(s, button, want) {
  await button.click();
  const ok = typeof want === 'function' ? want : (t) => t === want;
  let has;
  await waitFor(async () => ok((has = await s.clipboard())), { timeout: 20000, interval: 100, what: `the clipboard to hold ${JSON.stringify(want)}` })
    .catch((e) => assert.fail(`${e.message} (has ${JSON.stringify(has)})`));
}

// One item of each type: what the form gets, what reveal shows, what copy puts on the clipboard.
const ITEMS = [
  { type: 'login', name: 'GitHub', form: { '#euser': 'octo@example.com', '#epw': 'Login-Secret-1', '#eurl': 'github.com', '#etotp': 'JBSWY3DPEHPK3PXP' },
    reveal: { password: 'Login-Secret-1' }, copy: { password: 'Login-Secret-1', username: 'octo@example.com' },
    bar: ['Copy password', 'Copy username', 'Copy 2FA code', 'Open website'] },
  { type: 'wifi', name: 'Home', form: { '#essid': 'HomeNet', '#epw': 'wifi pass 123', '#esec': 'WPA3' },
    reveal: { password: 'wifi pass 123' }, copy: { password: 'wifi pass 123', 'x:ssid': 'HomeNet' },
    bar: ['Copy password', 'Copy network name'] },
  { type: 'card', name: 'Visa', form: { '#ecardholder': 'A. Person', '#enumber': '41 11111 1111111 11', '#eexpiry': '08/29', '#ecvv': '123', '#epin': '9876' },
    reveal: { 'x:number': '4111 1111 1111 1111', 'x:cvv': '123', 'x:pin': '9876' }, copy: { 'x:number': '41 11111 1111111 11', 'x:cvv': '123' },
    bar: ['Copy card number', 'Copy cardholder'] },
  { type: 'codes', name: 'Google codes', form: { '#euser': 'me@gmail.com', '#ecodes': 'aaaa-1111\n bbbb-2222 \n\ncccc-3333' },
    copy: { 'x:codes': 'aaaa-1111\n bbbb-2222 \n\ncccc-3333', username: 'me@gmail.com' }, bar: ['Copy backup codes', 'Copy account'] },
  { type: 'note', name: 'Shopping', form: { '#enote': '<b>not bold</b> & "quoted"\n- [x] milk\n- [ ] eggs\nSee https://example.com/list.' },
    copy: { notes: '<b>not bold</b> & "quoted"\n- [x] milk\n- [ ] eggs\nSee https://example.com/list.' }, bar: [] },
  { type: 'sshkey', name: 'Server', form: { '#ef-username': 'me@host', '#ef-x-pubkey': 'ssh-ed25519 AAAAC3 me', '#ef-x-privkey': '-----BEGIN KEY-----\nabc\n-----END KEY-----', '#ef-password': 'phrase 1' },
    reveal: { 'x:privkey': '-----BEGIN KEY-----\nabc\n-----END KEY-----', password: 'phrase 1' }, copy: { 'x:privkey': '-----BEGIN KEY-----\nabc\n-----END KEY-----', 'x:pubkey': 'ssh-ed25519 AAAAC3 me' },
    bar: ['Copy private key', 'Copy user and host'] },
  { type: 'apikey', name: 'Stripe', form: { '#ef-username': 'key_123', '#ef-password': 'sk_live_abc', '#ef-url': 'dashboard.stripe.com' },
    reveal: { password: 'sk_live_abc' }, copy: { password: 'sk_live_abc', username: 'key_123' },
    bar: ['Copy secret key', 'Copy key id or client id', 'Open website'] },
  { type: 'apikey', name: 'Bare key', form: { '#ef-password': 'sk_only' }, reveal: { password: 'sk_only' }, copy: {}, bar: ['Copy secret key'] },
  { type: 'license', name: 'Office', form: { '#ef-x-product': 'Office 2024', '#ef-x-licensekey': 'ABCDE-12345', '#ef-username': 'Me', '#ef-x-purchased': '2024-05-01' },
    reveal: { 'x:licensekey': 'ABCDE-12345' }, copy: { 'x:licensekey': 'ABCDE-12345', 'x:product': 'Office 2024' }, bar: ['Copy licence key', 'Copy product'] },
  { type: 'identity', name: 'Passport', form: { '#ef-x-doctype': 'ID card', '#ef-x-fullname': 'Ann Example', '#ef-x-docnumber': 'X1234567', '#ef-x-country': 'Utopia', '#ef-x-docexpires': '2030-01-31' },
    reveal: { 'x:docnumber': 'X1234567' }, copy: { 'x:docnumber': 'X1234567', 'x:fullname': 'Ann Example' }, bar: ['Copy document number', 'Copy full name'] },
];

describe('item detail and editor', () => {
  test('every type: made in the form, reopened, revealed and copied, with no serious axe finding', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      for (const it of ITEMS) {
        await newForm(page, it.type);
        await fillForm(page, { '#ename': it.name, ...it.form });
        assert.deepEqual(await missingRows(page), [], `${it.type} form: every text has its three translations`);
        await expectNoSeriousAxe(page, `${it.type} form: axe`, { include: '#main' });
        await save(page, it.name);
      }
      assert.deepEqual((await s.apiFromOutside('entries')).json.entries.map((e) => e.name).sort(), ITEMS.map((i) => i.name).sort());
      for (const it of ITEMS) {
        await open(page, it.name);
        assert.deepEqual(await page.locator('.dacts .btn').allTextContents(), it.bar, `${it.name}: the action bar`);
        for (const [key, want] of Object.entries(it.reveal || {})) {
          const v = await reveal(page, key);
          assert.equal(await v.textContent(), want, `${it.name}: ${key} shown`);
          await row(page, key).locator('[data-reveal]').click();
          assert.equal(await v.textContent(), '••••••••••••', `${it.name}: ${key} masked again`);
        }
        for (const [key, want] of Object.entries(it.copy)) await copied(s, row(page, key).locator('[data-copy]'), want);
        await expectNoSeriousAxe(page, `${it.name}: axe`, { include: '#main' });
        assert.deepEqual(await missingRows(page), [], `${it.name}: every text has its three translations`);
      }
      // Backup codes show as a grid of trimmed lines; a secret copy starts the clipboard bar.
      await open(page, 'Google codes');
      assert.equal(await row(page, 'x:codes').locator('.dl').textContent(), 'Backup codes (3)');
      await reveal(page, 'x:codes');
      assert.deepEqual(await row(page, 'x:codes').locator('.value span').allTextContents(), ['aaaa-1111', 'bbbb-2222', 'cccc-3333']);
      await page.click('.dacts [data-copy="x:codes"]');
      await page.locator('#clipbar .cb-label', { hasText: 'Backup codes' }).waitFor();
      // The login's live code: two groups of three, and Ctrl+C copies the password.
      await open(page, 'GitHub');
      await waitFor(async () => /^\d{3} \d{3}$/.test(await row(page, 'totp').locator('.totp-code').textContent()), { what: 'the live code' });
      const before = await s.clipboard();
      await copied(s, page.locator('.dacts [data-copy="totp"]'), (t) => t !== before && /^\d{6}$/.test(t));
      await page.locator('#main').click({ position: { x: 5, y: 5 } });
      await page.keyboard.press('Control+b');
      await waitFor(async () => (await s.clipboard()) === 'octo@example.com', { interval: 100, what: 'Ctrl+B' });
      await page.keyboard.press('Control+c');
      await waitFor(async () => (await s.clipboard()) === 'Login-Secret-1', { interval: 100, what: 'Ctrl+C' });
      // The right-click menu of a secret row.
      await row(page, 'password').click({ button: 'right' });
      assert.deepEqual(await page.locator('#ctxmenu .m-label').allTextContents(), ['Copy password', 'Show']);
      await page.keyboard.press('Escape');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });

  test('notes: markup stays text, links lose the final point, check boxes rewrite their line', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      const text = '# Title\n<b>not bold</b> & **bold** `co*de*`\n- [x] milk\n- [X] tea\n- [ ] eggs\nSee https://example.com/list. Or (https://a.example/x).';
      await newForm(page, 'note');
      await fillForm(page, { '#ename': 'Shopping', '#enote': text });
      await save(page, 'Shopping');
      const md = page.locator('.md');
      assert.equal(await md.locator('.mdh h1').textContent(), 'Title');
      assert.match(await md.locator('p').first().textContent(), /^<b>not bold<\/b> & bold co\*de\*$/);
      assert.equal(await md.locator('b').count(), 1);
      assert.equal(await md.locator('code').textContent(), 'co*de*');
      assert.deepEqual(await md.locator('.weblink').evaluateAll((els) => els.map((e) => e.dataset.url)), ['https://example.com/list', 'https://a.example/x']);
      assert.deepEqual(await md.locator('ul.checks input').evaluateAll((els) => els.map((e) => e.checked)), [true, true, false]);
      await md.locator('ul.checks input').nth(0).uncheck();
      await waitFor(async () => (await s.item('Shopping')).notes.includes('- [ ] milk'), { what: 'the unticked line' });
      await md.locator('ul.checks input').nth(2).check();
      await waitFor(async () => (await s.item('Shopping')).notes === text.replace('- [x] milk', '- [ ] milk').replace('- [ ] eggs', '- [x] eggs'), { what: 'the ticked line' });
      const got = await page.evaluate(() => [md('a_b_c _it_ *it* x*y*'), md('1. one\n2) two\n\n---\n* dot'), md('<script>x</script>')]);
      assert.equal(got[0], '<p>a_b_c <i>it</i> <i>it</i> x*y*</p>');
      assert.equal(got[1], '<ol><li>one</li><li>two</li></ol><p class="gap"></p><hr><ul><li>dot</li></ul>');
      assert.equal(got[2], '<p>&lt;script&gt;x&lt;/script&gt;</p>');
    } finally {
      await s.close();
    }
  });

  test('edit, rename with history and versions following, trash and undo', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await newForm(page, 'login');
      await fillForm(page, { '#ename': 'Mail', '#euser': 'me', '#epw': 'first-pass' });
      await page.click('#eaddf');
      await page.locator('.cfrow .cf-label').fill('PIN');
      await page.locator('.cfrow .cf-value').fill('4321');
      await page.locator('.cfrow .cf-hide').check();
      await page.fill('#etagin', 'Work,');
      await save(page, 'Mail');
      assert.equal(await (await reveal(page, 'f:0')).textContent(), '4321');
      assert.deepEqual(await page.locator('.dh-tags .chip').allTextContents(), ['#Work']);
      await page.click('#dedit');
      await page.locator('.ed #ename').waitFor();
      assert.equal(await page.inputValue('#epw'), 'first-pass');
      assert.equal(await page.locator('#epw').getAttribute('type'), 'password');
      await fillForm(page, { '#ename': 'Mailbox', '#epw': 'second-pass', '#euser': 'me2' });
      await save(page, 'Mailbox');
      assert.equal(await page.evaluate(() => selected), 'Mailbox');
      assert.equal(await page.locator('#dhist').textContent(), 'Previous passwords (1)');
      assert.equal(await page.locator('#dvers').textContent(), 'Change history (1)');
      await page.click('#dvers');
      await page.locator('#mbox .vrow li').first().waitFor();
      const lines = await page.locator('#mbox .vrow li').allTextContents();
      assert.deepEqual(lines.map((l) => l.replace(/\s+/g, ' ')), ['Name changed was Mail', 'Username changed was me']);
      await expectNoSeriousAxe(page, '#mbox', { include: '#mbox' });
      assert.deepEqual(await missingRows(page, '#mbox'), []);
      await page.keyboard.press('Escape');
      await page.locator('#modal').waitFor({ state: 'hidden' });
      await page.click('#dhist');
      await page.locator('#mbox [data-show]').click();
      assert.equal(await page.locator('#mbox .hrow .value').textContent(), 'first-pass');
      await expectNoSeriousAxe(page, '#mbox', { include: '#mbox' });
      assert.deepEqual(await missingRows(page, '#mbox'), []);
      await page.click('#mbox [data-hrestore]');
      await page.locator('#toast', { hasText: 'Old password restored' }).waitFor();
      await waitFor(async () => (await s.apiFromOutside('reveal', { name: 'Mailbox', field: 'password' })).json.value === 'first-pass', { what: 'the restored password' });

      await page.click('#ddel');
      await page.locator('#toast', { hasText: 'Moved to trash' }).waitFor();
      assert.equal(await page.evaluate(() => view), 'empty');
      assert.deepEqual((await s.apiFromOutside('trash-list')).json.trash.map((t) => t.name), ['Mailbox']);
      await page.click('#toast .t-act');
      await page.locator('.detail-view .dh-title', { hasText: 'Mailbox' }).waitFor();
      assert.deepEqual((await s.apiFromOutside('trash-list')).json.trash, []);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });

  test('the discard question, the generator\'s words, and checks before sending', async () => {
    const s = await openApp();
    const { page } = s;
    try {
      await newForm(page, 'login');
      await fillForm(page, { '#ename': 'Bank', '#epw': 'bank-pass-1' });
      await save(page, 'Bank');
      await page.click('#dedit');
      await page.locator('.ed #ename').waitFor();
      await page.fill('#euser', 'changed');
      // Leaving through the list asks; Keep editing stays with the text typed.
      await page.evaluate(() => openItem('Bank'));
      await page.locator('#mbox h2', { hasText: 'Discard changes?' }).waitFor();
      await expectNoSeriousAxe(page, '#mbox', { include: '#mbox' });
      await page.click('#dckeep');
      await page.locator('#modal').waitFor({ state: 'hidden' });
      assert.equal(await page.inputValue('#euser'), 'changed');
      await page.evaluate(() => openItem('Bank'));
      await page.click('#dcdiscard');
      await waitFor(() => page.evaluate(() => view === 'empty' && !document.querySelector('.ed')), { what: 'home' });
      assert.equal((await s.item('Bank')).username, '');
      // An untouched new login leaves without asking.
      await newForm(page, 'login');
      await page.evaluate(() => go('empty'));
      await waitFor(() => page.evaluate(() => view === 'empty'), { what: 'home without a question' });
      assert.ok(await page.locator('#modal').isHidden());
      // Even while its new password is still decoding into the box, and a save then takes the real one.
      for (const leave of [true, false]) {
        await page.keyboard.press('Control+n');
        await page.click('#typemenu [data-type="login"]');
        await page.locator('.ed #ename').waitFor();
        if (leave) {
          assert.equal(await page.evaluate(() => { go('empty'); return !!document.querySelector('.ed #epw'); }), true);
          await waitFor(() => page.evaluate(() => view === 'empty'), { what: 'home while the password decodes' });
          assert.ok(await page.locator('#modal').isHidden());
        } else {
          await page.evaluate(() => { $('#ename').value = 'Decoding'; $('#esave').click(); });
          await waitFor(async () => (await s.apiFromOutside('item', { name: 'Decoding' })).status === 200, { timeout: 30000, interval: 100, what: 'the saved login' });
          const shown = await page.evaluate(() => $('#epw')?.value);
          const saved = (await s.apiFromOutside('reveal', { name: 'Decoding', field: 'password' })).json.value;
          assert.equal(saved.length, 20);
          if (shown) assert.equal(saved, shown);
        }
      }

      // Words make a passphrase at once, and the next login starts in Words.
      await newForm(page, 'login');
      assert.match(await page.inputValue('#epw'), /^.{20}$/);
      await page.click('.seg [data-mode="words"]');
      await waitFor(async () => /^[a-z]+(-[a-z]+){4}$/.test(await page.inputValue('#epw')), { what: 'a passphrase' });
      await page.locator('#gcap').check();
      await waitFor(async () => /^[A-Z][a-z]+(-[A-Z][a-z]+){4}$/.test(await page.inputValue('#epw')), { what: 'capitals' });
      const saves = () => s.requests.filter((u) => u.endsWith('/api/save')).length;
      const sent = saves();
      await page.fill('#ename', '');
      await page.click('#esave');
      assert.equal(await page.locator('#eerr').textContent(), 'Give this item a name.');
      await page.fill('#ename', 'Shop');
      await page.fill('#epw', '');
      await page.click('#esave');
      assert.equal(await page.locator('#eerr').textContent(), 'Enter or generate a password.');
      assert.equal(saves(), sent, 'the page\'s own checks send nothing');
      await page.evaluate(() => { dropForm(); go('empty'); });
      await newForm(page, 'login');
      assert.equal(await page.locator('.seg [data-mode="words"]').getAttribute('aria-pressed'), 'true');
      // The new password decodes into place: wait for it to settle into words.
      await waitFor(async () => /^[a-z]+(-[a-z]+){4}$/.test(await page.inputValue('#epw')), { what: 'a remembered passphrase' });
      await expectNoSeriousAxe(page, '#main', { include: '#main' });
    } finally {
      await s.close();
    }
  });

  test('a name already taken: the form stays and the message is in German', async () => {
    const s = await openApp({ locale: 'de-DE' });
    const { page } = s;
    try {
      await newForm(page, 'login');
      await fillForm(page, { '#ename': 'Mail', '#epw': 'pass-1' });
      await save(page, 'Mail');
      await newForm(page, 'login');
      await fillForm(page, { '#ename': 'mail', '#euser': 'someone', '#epw': 'pass-2' });
      await page.click('#esave');
      await page.locator('#eerr', { hasText: '„Mail“ existiert bereits' }).waitFor();
      assert.equal(await page.inputValue('#ename'), 'mail');
      assert.equal(await page.inputValue('#euser'), 'someone');
      assert.equal(await page.locator('#esave').textContent(), 'Speichern');
      assert.ok(await page.locator('#esave').isEnabled());
    } finally {
      await s.close();
    }
  });
});
