// The import dialog, the export dialog, sharing an item and QR codes in real Chromium against the
// real executable. Fixture files are written by the tests; a fake file chooser stands first on
// PATH, and the QR pictures come from an encoder outside the page.
// skip-windows: the export and share-file checks go through Zarn.exe's comdlg32 dialog, which nothing can answer under Wine
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import QRCode from 'qrcode';
import { after, before, describe, test } from 'node:test';
import { expectNoSeriousAxe, missingRows } from './lib/axe.mjs';
import { animationsDone, closeBrowser, nextGenerated, openZarn, passwordSettled, sharedBrowser, unlockInPage } from './lib/browser.mjs';
import { fakeChooser } from './lib/chooser.mjs';
import { tempDir, waitFor } from './lib/zarn.mjs';

before(sharedBrowser);
after(closeBrowser);

const MASTER = 'import-page-master';
const SHOTS = process.env.ZARN_SHOTS || '';

// Zarn with a fake chooser and clipboard on PATH, unlocked through the page.
async function openApp({ locale = 'en-US', viewport } = {}) {
  const dir = tempDir();
  const chooser = fakeChooser(dir);
  fs.writeFileSync(path.join(chooser.bin, 'wl-copy'), '#!/bin/sh\ncat > /dev/null\n', { mode: 0o755 });
  const s = await openZarn({ locale, viewport, zarn: { dir, env: { PATH: chooser.path, WAYLAND_DISPLAY: 'wayland-test' } } });
  await s.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  assert.equal((await s.apiFromOutside('create', { password: MASTER })).status, 200);
  await unlockInPage(s, MASTER);
  s.dir = dir;
  s.choose = chooser.choose;
  s.item = async (name) => (await s.apiFromOutside('item', { name })).json;
  s.reveal = async (name, field) => (await s.apiFromOutside('reveal', { name, field })).json.value;
  s.names = async () => (await s.apiFromOutside('entries')).json.entries.map((e) => e.name).sort();
  return s;
}

async function shoot(page, name) {
  if (!SHOTS) return;
  fs.mkdirSync(SHOTS, { recursive: true });
  await animationsDone(page);
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

// Opens the import dialog and reads a file: the result line, or the share form.
async function choose(page, file) {
  if (!(await page.locator('#impfile').count())) await page.evaluate(() => openImport());
  await page.setInputFiles('#impfile', file);
}
async function resultLine(page) {
  const line = page.locator('#impout .imp-line').first();
  await line.waitFor();
  return (await line.textContent()).trim();
}
async function importShown(page) {
  await page.click('#impgo');
  await page.locator('#impout .imp-line.ok').waitFor();
  return (await page.locator('#impout').innerText()).trim().replace(/\n+/g, '\n');
}

// A ZIP archive of one member, deflated or stored, the way 1Password writes its .1pux files.
function zipOf(name, data, { deflate = true } = {}) {
  const body = deflate ? zlib.deflateRawSync(data) : data;
  const nameBytes = Buffer.from(name);
  const crc = zlib.crc32 ? zlib.crc32(data) : 0;
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(20, 4);
  local.writeUInt16LE(deflate ? 8 : 0, 8);
  local.writeUInt32LE(crc >>> 0, 14);
  local.writeUInt32LE(body.length, 18);
  local.writeUInt32LE(data.length, 22);
  local.writeUInt16LE(nameBytes.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt16LE(deflate ? 8 : 0, 10);
  central.writeUInt32LE(crc >>> 0, 16);
  central.writeUInt32LE(body.length, 20);
  central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(nameBytes.length, 28);
  central.writeUInt32LE(0, 42);
  const other = Buffer.from('other member');
  const cdStart = local.length + nameBytes.length + body.length;
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + nameBytes.length, 12);
  end.writeUInt32LE(cdStart, 16);
  void other;
  return Buffer.concat([local, nameBytes, body, central, nameBytes, end]);
}

const ONEPUX = {
  accounts: [{ vaults: [{ items: [
    { categoryUuid: '001', favIndex: 1, overview: { title: 'GitLab', url: 'https://gitlab.com', tags: ['dev'] },
      details: { loginFields: [{ designation: 'username', value: 'gl-user' }, { designation: 'password', value: 'gl-pass' }], notesPlain: 'my notes',
        sections: [{ title: 'Security', fields: [
          { title: 'one-time password', id: 'TOTP_1', value: { totp: 'otpauth://totp/GitLab:gl-user?secret=JBSWY3DPEHPK3PXP' } },
          { title: 'Recovery word', id: 'rw', value: { concealed: 'banana' } },
        ] }] } },
    { categoryUuid: '002', overview: { title: 'Amex' }, details: { sections: [{ fields: [
      { id: 'ccnum', value: { creditCardNumber: '378282246310005' } }, { id: 'expiry', value: { monthYear: 203104 } }, { id: 'cvv', value: { concealed: '1234' } }] }] } },
    { state: 'archived', categoryUuid: '001', overview: { title: 'Old one' }, details: { password: 'x' } },
  ] }] }],
};

const BITWARDEN = {
  encrypted: false,
  folders: [{ id: 'f1', name: 'Money' }],
  items: [
    { type: 3, name: 'Visa BW', folderId: 'f1', card: { cardholderName: 'Ann', number: '4111111111111111', expMonth: '3', expYear: '2031', code: '321' } },
    { type: 3, name: 'Month only', card: { number: '5500000000000004', expMonth: '7' } },
    { type: 1, name: 'BW login', login: { username: 'u', password: 'p', uris: [{ uri: 'https://bw.example' }], totp: 'JBSWY3DPEHPK3PXP' },
      fields: [{ name: 'Secret Q', value: 'blue', type: 1 }] },
  ],
};

describe('import dialog', () => {
  test('every edge case of the readers, through the dialog into the vault', async () => {
    const s = await openApp();
    const { page } = s;
    const d = path.join(s.dir, 'files');
    fs.mkdirSync(d);
    const write = (name, data) => { const p = path.join(d, name); fs.writeFileSync(p, data); return p; };
    try {
      await page.click('#wlimport');
      await page.locator('#impchoose').waitFor();
      // A capitalised header after a byte-order mark, and a quoted field over two lines.
      await choose(page, write('Chrome Passwords.csv', '\uFEFFName,URL,Username,Password,Note\r\nMail,https://mail.example,ann,pw-1,"line one\r\nline two"\r\n,https://www.shop.example/x,bob,pw-2,\r\n'));
      assert.equal(await resultLine(page), 'Found 2 items in “Chrome Passwords.csv”.');
      assert.equal((await page.textContent('#impgo')).trim(), 'Import 2 items');
      assert.match(await importShown(page), /^Imported 2 items\.\nNow delete “Chrome Passwords\.csv”\. It isn’t encrypted/);
      assert.equal((await s.item('Mail')).notes, 'line one\r\nline two');
      assert.ok((await s.names()).includes('shop.example'));
      await page.locator('#list .row', { hasText: 'Mail' }).first().waitFor({ timeout: 10000 }); // the list reloads

      // Our own export: no password column, but a type column; a LastPass secure note.
      await choose(page, write('zarn.csv', 'name,type,cardholder,card_number,expiry,tags\nMy Visa,card,A. Person,4111 1111,08/29,"Cards, Travel"\n'));
      assert.equal(await resultLine(page), 'Found 1 item in “zarn.csv”.');
      await importShown(page);
      const visa = await s.item('My Visa');
      assert.deepEqual([visa.type, visa.extra.cardholder, await s.reveal('My Visa', 'x:number'), visa.tags], ['card', 'A. Person', '4111 1111', ['Cards', 'Travel']]);
      await choose(page, write('lastpass.csv', 'url,username,password,totp,extra,name,grouping,fav\nhttp://sn,,,,Locker 12 code 4711,Gym locker,Personal/Sport,1\n'));
      assert.equal(await resultLine(page), 'Found 1 item in “lastpass.csv”.');
      assert.match(await importShown(page), /^Imported 1 item\./);
      const note = await s.item('Gym locker');
      assert.deepEqual([note.type, note.url, note.notes, note.tags, note.favorite], ['note', '', 'Locker 12 code 4711', ['Personal', 'Sport'], true]);

      // Bitwarden: card expiry from month and year, none from a month alone; a folder as tag.
      await choose(page, write('bitwarden.json', JSON.stringify(BITWARDEN)));
      assert.equal(await resultLine(page), 'Found 3 items in “bitwarden.json”.');
      await importShown(page);
      const bw = await s.item('Visa BW');
      assert.deepEqual([bw.type, bw.extra.expiry, bw.tags, await s.reveal('Visa BW', 'x:cvv')], ['card', '03/31', ['Money'], '321']);
      assert.equal((await s.item('Month only')).extra.expiry, undefined);
      const bwl = await s.item('BW login');
      assert.deepEqual([bwl.url, bwl.hasTotp, bwl.fields.map((f) => [f.label, f.hidden])], ['https://bw.example', true, [['Secret Q', true]]]);

      // 1Password: the one-time-password field of a section becomes the 2FA secret.
      await choose(page, write('export.1pux', zipOf('export.data', Buffer.from(JSON.stringify(ONEPUX)))));
      assert.equal(await resultLine(page), 'Found 2 items in “export.1pux”.');
      await importShown(page);
      const gl = await s.item('GitLab');
      assert.deepEqual([gl.type, gl.username, gl.hasTotp, gl.fields.map((f) => f.label), gl.tags, gl.favorite, gl.notes], ['login', 'gl-user', true, ['Recovery word'], ['dev'], true, 'my notes']);
      assert.equal(await s.reveal('GitLab', 'x:totp'), 'otpauth://totp/GitLab:gl-user?secret=JBSWY3DPEHPK3PXP');
      const amex = await s.item('Amex');
      assert.deepEqual([amex.type, amex.extra.expiry, await s.reveal('Amex', 'x:cvv')], ['card', '04/31', '1234']);
      await choose(page, write('stored.1pux', zipOf('export.data', Buffer.from(JSON.stringify(ONEPUX)), { deflate: false })));
      assert.equal(await resultLine(page), 'Found 2 items in “stored.1pux”.');
      assert.match(await importShown(page), /Skipped 2 you already had\./);

      // Refusals show as a red line and send nothing.
      for (const [name, data, msg] of [
        ['x.csv', 'name,user\nA,b\n', 'Couldn’t find a “password” column. Export a CSV from your browser or password manager and try again.'],
        ['one.csv', 'name,password\n', 'That file has no logins in it.'],
        ['enc.json', '{"encrypted":true,"data":"..."}', 'This Bitwarden export is encrypted, so Zarn can’t read it. In Bitwarden, export again and choose “.json” instead of “.json (Encrypted)”.'],
        ['bad.json', '{not json', 'That JSON file couldn’t be read.'],
        ['bad.1pux', 'not a zip at all, just some text that is long enough', 'That file isn’t a 1Password export (.1pux).'],
      ]) {
        await choose(page, write(name, data));
        await page.locator('#impout .imp-line.bad').waitFor();
        assert.equal((await page.textContent('#impout .imp-line.bad')).trim(), msg, name);
      }
      assert.deepEqual(await missingRows(page, '#mbox'), []);
      await expectNoSeriousAxe(page, 'import dialog with an error', { include: '#mbox' });
      for (const format of ['csv', 'movo']) {
        await page.evaluate((f) => exportFlow(f), format);
        assert.deepEqual(await missingRows(page, '#mbox'), [], `export dialog (${format})`);
      }
      assert.deepEqual(s.errors, []);
    } finally { await s.close(); }
  });
});

describe('sharing', () => {
  test('a share file made by one vault opens in another vault’s page with its code', async () => {
    const a = await openApp();
    const b = await openApp();
    try {
      assert.equal((await a.apiFromOutside('save', { name: 'Router admin', username: 'admin', password: 'r0uter!', url: 'http://192.168.1.1', notes: 'in the hall',
        extra: { totp: 'JBSWY3DPEHPK3PXP' }, fields: [{ label: 'PIN', value: '2468', hidden: true }], tags: [] })).status, 200);
      const file = path.join(a.dir, 'router.zarnshare');
      a.choose(file);
      await a.page.evaluate(() => load().then(() => openItem('Router admin')));
      await a.page.click('#dshare');
      await a.page.locator('#shmake').waitFor();
      assert.deepEqual(await missingRows(a.page, '#mbox'), []);
      await expectNoSeriousAxe(a.page, 'share dialog', { include: '#mbox' });
      await a.page.click('#shmake');
      await a.page.locator('#shcode').waitFor();
      const code = (await a.page.textContent('#shcode')).trim();
      assert.match(code, /^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){4}$/);
      const sealed = JSON.parse(fs.readFileSync(file, 'utf8'));
      assert.deepEqual(Object.keys(sealed), ['zarn', 'v', 'iter', 'salt', 'iv', 'data']);
      assert.deepEqual([sealed.zarn, sealed.v, sealed.iter], ['share', 1, 300000]);
      assert.ok(!fs.readFileSync(file, 'utf8').includes('r0uter'));
      await expectNoSeriousAxe(a.page, 'share code', { include: '#mbox' });

      const { page } = b;
      await page.evaluate(() => {
        window.decrypts = 0;
        const real = crypto.subtle.decrypt.bind(crypto.subtle);
        crypto.subtle.decrypt = (...args) => { window.decrypts++; return real(...args); };
      });
      await choose(page, file);
      await page.locator('#impcode').waitFor();
      assert.equal((await page.textContent('#impshare .imp-line')).trim(), '“router.zarnshare” is a Zarn share file. Type the code the sender gave you.');
      await page.fill('#impcode', code.replaceAll('-', '').slice(0, 19));
      await page.click('#impopen');
      await page.locator('#impcodeerr:not(:empty)').waitFor();
      assert.equal((await page.textContent('#impcodeerr')).trim(), 'The code is 20 letters and numbers, like ABCD-EFGH-JKLM-NPQR-STUV.');
      assert.equal(await page.evaluate(() => window.decrypts), 0, 'a short code is refused without decrypting');
      const wrongCode = (code[0] === 'A' ? 'B' : 'A') + code.slice(1);
      await page.fill('#impcode', wrongCode.toLowerCase().replaceAll('-', ' '));
      await page.click('#impopen');
      await waitFor(async () => (await page.textContent('#impcodeerr')).includes('doesn’t open'), { what: 'a wrong code refused' });
      await page.fill('#impcode', code.toLowerCase().replaceAll('-', '  '));
      await page.click('#impopen');
      assert.equal(await resultLine(page), 'Found 1 item in “router.zarnshare”.');
      assert.match(await importShown(page), /^Imported 1 item\.\nYou can delete the share file now\.$/);
      const got = await b.item('Router admin');
      assert.deepEqual([got.username, got.url, got.notes, got.hasTotp, got.fields.map((f) => f.label)], ['admin', 'http://192.168.1.1', 'in the hall', false, ['PIN']]);
      assert.equal(await b.reveal('Router admin', 'password'), 'r0uter!');
      assert.equal(await b.reveal('Router admin', 'f:0'), '2468');
      assert.deepEqual([...a.errors, ...b.errors], []);
    } finally { await a.close(); await b.close(); }
  });
});

describe('QR codes', () => {
  test('a Wi-Fi code with an escaped semicolon fills the form; a 2FA code keeps the name and replaces the secret', async () => {
    const s = await openApp();
    const { page } = s;
    const wifiPng = path.join(s.dir, 'wifi.png');
    await QRCode.toFile(wifiPng, 'WIFI:T:WPA;S:Cafe Net;P:semi\\;colon;;', { width: 360 });
    const totpPng = path.join(s.dir, 'totp.png');
    await QRCode.toFile(totpPng, 'otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example', { width: 360 });
    const textPng = path.join(s.dir, 'text.png');
    await QRCode.toFile(textPng, 'just some words', { width: 300 });
    try {
      await page.keyboard.press('Control+n');
      await page.click('#typemenu [data-type="wifi"]');
      await page.locator('.ed .qrrow').waitFor();
      await page.setInputFiles('.qrpick input', wifiPng);
      await page.locator('#toast.ok').waitFor();
      assert.equal((await page.textContent('#toast')).trim(), 'Wi-Fi “Cafe Net” filled in. Save to keep it.');
      assert.deepEqual([await page.inputValue('#essid'), await page.inputValue('#ename'), await page.inputValue('#epw'), await page.inputValue('#esec'), await page.getAttribute('#epw', 'type')],
        ['Cafe Net', 'Cafe Net', 'semi;colon', 'WPA2', 'text']);
      assert.deepEqual(await missingRows(page), []);
      await expectNoSeriousAxe(page, 'Wi-Fi form with its QR row', { include: '#main' });
      await page.setInputFiles('.qrpick input', totpPng);
      await waitFor(async () => (await page.textContent('#toast')).includes('2FA QR code'), { what: 'the wrong-form message' });
      assert.equal((await page.textContent('#toast')).trim(), 'That’s a 2FA QR code. Add it to a login item instead.');

      await page.evaluate(() => { dropForm(); go('empty'); });
      const made = nextGenerated(page);
      await page.keyboard.press('Control+n');
      await page.click('#typemenu [data-type="login"]');
      await page.locator('.ed .qrrow').waitFor();
      await passwordSettled(page, await made);
      await page.fill('#ename', 'My own name');
      await page.fill('#etotp', 'OLDSECRETOLDSECRET');
      await page.setInputFiles('.qrpick input', totpPng);
      await waitFor(async () => (await page.textContent('#toast')).startsWith('2FA added'), { what: 'the 2FA toast' });
      assert.equal((await page.textContent('#toast')).trim(), '2FA added for Example (ann@example.com). Save to keep it.');
      assert.deepEqual([await page.inputValue('#ename'), await page.inputValue('#euser'), await page.inputValue('#etotp')],
        ['My own name', 'ann@example.com', 'otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example']);
      // A picture pasted anywhere is read as a 2FA code in this form; one dropped on the form too.
      const send = (how, file) => page.evaluate(([how, b64]) => {
        const dt = new DataTransfer();
        dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'shot.png', { type: 'image/png' }));
        if (how === 'paste') document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
        else $('.ed').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, [how, fs.readFileSync(file).toString('base64')]);
      await send('paste', wifiPng);
      await waitFor(async () => (await page.textContent('#toast')).includes('Wi-Fi QR code'), { what: 'the pasted Wi-Fi code refused' });
      assert.equal((await page.textContent('#toast')).trim(), 'That’s a Wi-Fi QR code. Create a Wi-Fi item to save it.');
      await page.fill('#etotp', '');
      await send('drop', totpPng);
      await waitFor(async () => (await page.inputValue('#etotp')).startsWith('otpauth://'), { what: 'the dropped code' });
      // A large screenshot is searched at about 2.5 megapixels first.
      const passes = await page.evaluate(async (b64) => {
        const qr = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
        const big = document.createElement('canvas');
        big.width = 4000; big.height = 2500;
        const g = big.getContext('2d');
        g.fillStyle = '#fff'; g.fillRect(0, 0, big.width, big.height);
        g.drawImage(qr, 2900, 1600, 720, 720);
        const seen = [];
        const real = window.jsQR;
        window.jsQR = (d, w, h, o) => { seen.push(w * h); return real(d, w, h, o); };
        try { return { text: await findQR(big.toDataURL('image/png')), seen }; } finally { window.jsQR = real; }
      }, fs.readFileSync(totpPng).toString('base64'));
      assert.match(passes.text, /^otpauth:\/\/totp\/Example/);
      assert.ok(passes.seen[0] <= 2600000 && passes.seen[0] >= 2400000, String(passes.seen));
      await page.setInputFiles('.qrpick input', textPng);
      await waitFor(async () => (await page.textContent('#toast')).startsWith('That QR code isn’t'), { what: 'the other-code toast' });
      assert.equal((await page.textContent('#toast')).trim(), 'That QR code isn’t for 2FA. It says: just some words');
      assert.deepEqual(s.errors, []);
    } finally { await s.close(); }
  });
});

describe('export dialog and the screens in German', () => {
  test('export: a wrong password in the dialog, a cancel, then the file; every dialog in both themes at 420 x 640', async () => {
    const s = await openApp({ locale: 'de-DE', viewport: { width: 420, height: 640 } });
    const { page } = s;
    try {
      assert.equal((await s.apiFromOutside('save', { name: 'Bank', username: 'me', password: 'pw-bank', tags: [], fields: [], extra: {} })).status, 200);
      await page.evaluate(() => load().then(render));
      for (const theme of ['dark', 'light']) {
        await page.evaluate((t) => { document.documentElement.dataset.theme = t; syncTitleBar(); closeModal(true); }, theme);
        await page.evaluate(() => exportFlow('csv'));
        await page.fill('#exppw', 'wrong password here');
        await page.click('#expgo');
        await page.locator('#experr:not(:empty)').waitFor();
        assert.equal((await page.textContent('#experr')).trim(), 'Das ist nicht dein Master-Passwort');
        await expectNoSeriousAxe(page, `export dialog (${theme})`, { include: '#mbox' });
        await shoot(page, `export-${theme}`);
        await page.evaluate(() => openImport());
        await page.setInputFiles('#impfile', { name: 'Passwörter.csv', mimeType: 'text/csv', buffer: Buffer.from('name,password\nA,1\nB,2\n') });
        await page.locator('#impgo').waitFor();
        assert.equal((await page.textContent('#impout .imp-line')).trim(), '2 Einträge in „Passwörter.csv“ gefunden.');
        await expectNoSeriousAxe(page, `import dialog (${theme})`, { include: '#mbox' });
        await shoot(page, `import-${theme}`);
        await page.setInputFiles('#impfile', { name: 'von Ann.zarnshare', mimeType: 'application/json', buffer: Buffer.from('{}') });
        await page.locator('#impcode').waitFor();
        await shoot(page, `share-open-${theme}`);
        await page.evaluate(() => shareItem('Bank'));
        await page.locator('#shmake').waitFor();
        await expectNoSeriousAxe(page, `share dialog (${theme})`, { include: '#mbox' });
        await shoot(page, `share-${theme}`);
        await page.evaluate(() => showShareCode('ABCD-EFGH-JKLM-NPQR-STUV'));
        await expectNoSeriousAxe(page, `share code (${theme})`, { include: '#mbox' });
        await shoot(page, `share-code-${theme}`);
        await page.evaluate(() => { closeModal(true); newEntry('login'); });
        await page.locator('.ed .qrrow').waitFor();
        await page.evaluate(() => $('.ed .qrrow').scrollIntoView({ block: 'center' }));
        await shoot(page, `qr-login-${theme}`);
        await page.evaluate(() => { dropForm(); go('empty'); });
      }
      await page.evaluate(() => exportFlow('movo'));
      s.choose(null);
      await page.fill('#exppw', MASTER);
      await page.click('#expgo');
      await waitFor(async () => !(await page.locator('#expgo').isDisabled()), { what: 'the button back after a cancel' });
      assert.equal(await page.locator('#expform').count(), 1, 'a cancel keeps the dialog');
      const out = path.join(s.dir, 'copy.zarn');
      s.choose(out);
      await page.click('#expgo');
      await page.locator('#toast.ok').waitFor();
      assert.equal((await page.textContent('#toast')).trim(), '1 Eintrag exportiert');
      assert.equal(await page.locator('#modal').isHidden(), true);
      assert.ok(fs.existsSync(out));
      assert.deepEqual(s.errors, []);
    } finally { await s.close(); }
  });
});
