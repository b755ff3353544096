// The item list in real Chromium against the real executable: grouping by site, search, sort,
// tags, multi-selection, undoing a move to the trash, tidy names, the keyboard, translations,
// accessibility, and drawing only the rows in view of a long list.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { expectNoSeriousAxe } from './lib/axe.mjs';
import { animationsDone, closeBrowser, hasEndpoint, openZarn, sharedBrowser } from './lib/browser.mjs';
import { startZarn, tempDir, waitFor } from './lib/zarn.mjs';

const PASSWORD = 'list-test-password';

async function probe() {
  const z = await startZarn();
  try {
    await z.signIn();
    return (await Promise.all(['create', 'save', 'delete', 'trash-restore', 'favorite'].map((n) => hasEndpoint(z, n)))).every(Boolean);
  } finally {
    await z.stop();
  }
}
const ready = await probe();
const skip = !ready && 'the item endpoints are not in this build';
before(sharedBrowser);
after(closeBrowser);

// A clipboard stand-in on PATH: copying a password is what marks an item as used.
function clipboardHome() {
  const dir = tempDir();
  const tools = path.join(dir, 'tools');
  fs.mkdirSync(tools);
  fs.writeFileSync(path.join(tools, 'wl-copy'), `#!/bin/sh\ncat > '${tools}/clip'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(tools, 'wl-paste'), `#!/bin/sh\ncat '${tools}/clip'\n`, { mode: 0o755 });
  return { dir, env: { PATH: `${tools}:${process.env.PATH}`, WAYLAND_DISPLAY: 'wayland-test' } };
}

// A vault with these items, unlocked in the page, with the tour and the kit out of the way.
async function withItems(items, { favorites = [], locale, viewport, before: prepare } = {}) {
  const s = await openZarn({ locale, viewport, zarn: clipboardHome() });
  const call = async (name, body) => {
    const r = await s.apiFromOutside(name, body);
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return r.json;
  };
  await call('create', { password: PASSWORD });
  for (const it of items) await call('save', { type: 'login', password: 'pw', ...it });
  for (const name of favorites) await call('favorite', { name, on: true });
  await prepare?.(call);
  await call('lock');
  const { page } = s;
  await page.evaluate(() => showLock());
  await page.locator('#lockbtn', { hasText: /./ }).waitFor();
  await page.fill('#mp', PASSWORD);
  await page.click('#lockbtn');
  await page.locator('#app').waitFor();
  await page.locator('#list .row, #list .list-empty').first().waitFor();
  return { ...s, call };
}

// What the list shows, top to bottom: headers as "# X", groups as "> Site (n)", rows by their text.
function listed(page) {
  return page.evaluate(() => $$('#list .lh, #list .row').map((el) => {
    if (el.classList.contains('lh')) return `# ${el.textContent.trim()}`;
    const name = el.querySelector('.name').textContent;
    if (el.classList.contains('grp')) return `> ${name} (${el.querySelector('.gsub').textContent})`;
    return (el.classList.contains('kid') ? '  ' : '') + name;
  }));
}

function noOutsideCalls(s) {
  const origin = `http://${s.z.host}/`;
  assert.deepEqual(s.requests.filter((u) => !u.startsWith(origin) && !u.startsWith('data:')), [], 'every request stays on 127.0.0.1');
  assert.deepEqual(s.requests.filter((u) => /\/api\/icons/.test(u)), [], 'no icon calls with website icons off');
  assert.deepEqual(s.errors.map(String), [], 'no script errors');
}

const GROUPING = [
  { name: 'example.com' },
  { name: 'example.com (2)', username: 'second@example.com' },
  { name: 'example.com (restored 1)' },
  { name: 'News', url: 'https://www.bbc.co.uk/news' },
  { name: 'Sounds', url: 'sounds.bbc.co.uk' },
  { name: 'Router', url: 'http://192.168.1.1' },
  { name: 'Router admin', url: '192.168.1.1:8080' },
  { name: 'NAS', url: 'https://nas.local' },
  { name: 'NAS backup', url: 'nas.local/backup' },
  { name: 'Solo', url: 'https://github.com/login' },
];

describe('the item list', { skip }, () => {
  test('sites: what groups and what stays alone', async () => {
    const s = await openZarn();
    try {
      const cases = [
        [{ url: 'https://www.bbc.co.uk/news' }, ['bbc.co.uk', 'Bbc']],
        [{ url: 'accounts.google.com' }, ['google.com', 'Google']],
        [{ url: 'https://login.microsoftonline.com/x' }, ['microsoftonline.com', 'Microsoft']],
        [{ url: 'http://shop.example.com.au' }, ['example.com.au', 'Example']],
        [{ url: 'https://a.b.example.org' }, ['example.org', 'Example']],
        [{ url: '', name: 'GitHub.com (restored 2)' }, ['github.com', 'GitHub']],
        [{ url: '', name: 'my bank' }, null],
        [{ url: 'http://192.168.1.1' }, null],
        [{ url: 'https://nas.local' }, null],
        [{ url: 'printer.lan' }, null],
        [{ url: 'https://intranet' }, null],
        [{ url: 'http://[::1]:8080' }, null],
        [{ url: 'https://exa mple.com' }, null],
        [{ url: 'HTTPS://WWW.Example.COM/x' }, ['example.com', 'Example']],
        [{ url: 'http://shop.example.com:8443/a?b#c' }, ['example.com', 'Example']],
        [{ url: 'https://example.com:123456' }, null],
        [{ url: 'example.com/a b' }, ['example.com', 'Example']],
        [{ url: 'ftp://files.example.net' }, ['example.net', 'Example']],
      ];
      const got = await s.page.evaluate((cs) => cs.map(([e]) => { const r = siteOf({ name: 'x', ...e }); return r && [r.domain, r.name]; }), cases);
      assert.deepEqual(got, cases.map((c) => c[1]));
      const hues = await s.page.evaluate(() => [hue(''), hue('a'), hue('Ab'), hue('ab')]);
      assert.deepEqual(hues, [0, 97, (97 * 31 + 98) % 360, (97 * 31 + 98) % 360]);
    } finally {
      await s.close();
    }
  });

  test('grouping by site: the three copies, the country-code site, addresses that form no group, a group of one', async () => {
    const s = await withItems(GROUPING);
    try {
      const { page } = s;
      assert.deepEqual(await listed(page), [
        '# B', '> Bbc (2 accounts)',
        '# E', '> Example (3 accounts)',
        '# N', 'NAS', 'NAS backup',
        '# R', 'Router', 'Router admin',
        '# S', 'Solo',
      ]);
      await page.locator('#list .grp', { hasText: 'Example' }).click();
      assert.deepEqual((await listed(page)).slice(3, 7), ['> Example (3 accounts)', '  example.com', '  second@example.com', '  example.com (restored 1)']);
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('grp')), true, 'the group keeps the focus');
      await page.fill('#q', 'example');
      assert.deepEqual(await listed(page), ['example.com', 'example.com (2)', 'example.com (restored 1)']);
      await page.fill('#q', 'zzz');
      assert.equal(await page.locator('#list .list-empty').textContent(), 'No matches for “zzz”');
      await page.fill('#q', '');
      // The layout switches, saved through the server: no groups, then no headers either (a plain list).
      await page.evaluate(() => setUiPref('group', false));
      const ungrouped = await listed(page);
      assert.ok(!ungrouped.some((x) => x.startsWith('>')) && ungrouped.includes('# E'), ungrouped.join(', '));
      await page.evaluate(() => setUiPref('headers', false));
      assert.deepEqual(await listed(page), ['example.com', 'example.com (2)', 'example.com (restored 1)', 'NAS', 'NAS backup', 'News', 'Router', 'Router admin', 'Solo', 'Sounds']);
      await page.evaluate(() => setUiPref('group', true));
      assert.deepEqual((await listed(page)).slice(0, 2), ['> Bbc (2 accounts)', '> Example (3 accounts)']);
      await page.evaluate(() => setUiPref('compact', true));
      assert.equal(await page.evaluate(() => [$('#app').classList.contains('compact'), $('#list .row').offsetHeight].join()), 'true,36');
      assert.deepEqual((await s.call('status')).prefs.ui, { compact: true, group: true, headers: false });
      assert.equal(await page.locator('#count').textContent(), '10 items');
      assert.equal(await page.locator('#fshow option[value="login"]').textContent(), 'Logins (10)');
      assert.equal(await page.locator('#fshow option[value="card"]').textContent(), 'Cards');
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });

  test('single items and groups share one order by label; names the locale finds equal keep a fixed order', async () => {
    const s = await withItems([
      { name: 'Résumé', type: 'note' }, { name: 'bank', type: 'note' }, { name: 'Apple pie', type: 'note' },
      { name: 'Joint', url: 'https://bank.com' }, { name: 'Savings', url: 'online.bank.com' },
      { name: 'Resume', type: 'note' }, { name: 'iCloud', url: 'https://www.apple.com' }, { name: 'Store', url: 'apple.com' },
    ]);
    try {
      assert.deepEqual(await listed(s.page), [
        '# A', '> Apple (2 accounts)', 'Apple pie',
        '# B', '> Bank (2 accounts)', 'bank',
        '# R', 'Resume', 'Résumé',
      ]);
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });

  test('"Recently used": favourites first, then by last use, then never-used items by name; no headers or groups', async () => {
    const items = [{ name: 'Apple ID', url: 'apple.com' }, { name: 'apple.com' }, { name: 'Bank' }, { name: 'Cloud' }, { name: 'Dentist' }];
    const s = await withItems(items, {
      favorites: ['Dentist'],
      before: async (call) => {
        await call('copy', { name: 'Bank', field: 'password' });
        // Last use is kept to the second: the two copies must fall in different seconds.
        await new Promise((r) => setTimeout(r, 1100));
        await call('copy', { name: 'Cloud', field: 'password' });
      },
    });
    try {
      const { page } = s;
      assert.deepEqual(await listed(page), ['# Favorites', 'Dentist', '# A', '> Apple (2 accounts)', '# B', 'Bank', '# C', 'Cloud']);
      await page.selectOption('#fsort', 'recent');
      assert.deepEqual(await listed(page), ['Dentist', 'Cloud', 'Bank', 'Apple ID', 'apple.com']);
      // Sent when the order changes, and stored by the time the server answers it.
      await waitFor(async () => (await s.call('status')).prefs.sort === 'recent', { what: 'the saved sort' });
      // Home: favourites as tiles, then the recently used non-favourites, newest first.
      // The home view is drawn a frame after the list: wait for its tiles rather than catch it early.
      const tiles = () => page.evaluate(() => $$('.home .itiles').map((g) => $$('.it-open .name', g).map((n) => n.textContent)));
      await waitFor(async () => (await tiles()).length > 0, { what: 'the home tiles' });
      assert.deepEqual(await tiles(), [['Dentist'], ['Cloud', 'Bank']]);
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });

  test('"#" searches tags by their beginning, in any case; "#" alone shows everything; the tag bar filters', async () => {
    const items = [
      { name: 'Payroll', tags: ['Work'] }, { name: 'Workshop wiki', tags: ['workshop'] }, { name: 'Wool shop', tags: ['home'] },
      { name: 'Plain' },
    ];
    const s = await withItems(items);
    try {
      const { page } = s;
      const names = () => page.evaluate(() => $$('#list .row .name').map((n) => n.textContent));
      for (const [q, want] of [['#wo', ['Payroll', 'Workshop wiki']], ['#WORK', ['Payroll', 'Workshop wiki']], ['#', ['Payroll', 'Plain', 'Wool shop', 'Workshop wiki']], ['#hom', ['Wool shop']], ['wo', ['Payroll', 'Wool shop', 'Workshop wiki']], ['#x', []]]) {
        await page.fill('#q', q);
        assert.deepEqual(await names(), want, q);
      }
      await page.fill('#q', '');
      assert.deepEqual(await page.locator('#tagbar .tagb').allTextContents(), ['#home1', '#Work1', '#workshop1']);
      await page.locator('#tagbar .tagb', { hasText: 'Work1' }).click();
      assert.deepEqual(await names(), ['Payroll']);
      assert.match(await page.locator('#tagnote').textContent(), /#Work/);
      await page.click('#tagclr');
      assert.equal((await names()).length, 4);
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });

  test('Shift-click from inside an open group selects the rows as shown; Undo after moving 3 to the trash brings all three back', async () => {
    const items = [{ name: 'Alpha' }, { name: 'example.com' }, { name: 'example.com (2)' }, { name: 'example.com (3)' }, { name: 'Omega' }, { name: 'Zed' }];
    const s = await withItems(items);
    try {
      const { page } = s;
      await page.locator('#list .grp').click();
      await page.locator('#list .row.kid', { hasText: 'example.com (2)' }).click();
      await page.locator('#list .row', { hasText: 'Omega' }).click({ modifiers: ['Shift'] });
      await page.locator('#main .multi').waitFor();
      const picked = await page.evaluate(() => [...multiSel]);
      assert.deepEqual(picked.sort(), ['Omega', 'example.com (2)', 'example.com (3)']);
      assert.equal(await page.locator('#main .multi h1').textContent(), '3 items selected');
      assert.equal(await page.locator('#list .row.picked').count(), 3);
      // Ctrl-click adds one more and takes it away again.
      await page.locator('#list .row', { hasText: 'Zed' }).click({ modifiers: ['Control'] });
      assert.equal(await page.locator('#main .multi h1').textContent(), '4 items selected');
      await page.locator('#list .row', { hasText: 'Zed' }).click({ modifiers: ['Control'] });
      await page.locator('#main .multi [data-op="trash"]').click();
      assert.equal(await page.locator('#mbox h2').textContent(), 'Move 3 items to the trash?');
      await page.locator('#mtrash').click();
      await page.locator('#toast .t-msg', { hasText: 'Moved 3 to the trash' }).waitFor();
      assert.deepEqual(await page.evaluate(() => entries.map((e) => e.name)), ['Alpha', 'example.com', 'Zed']);
      assert.equal(await page.locator('#trashcnt').textContent(), '3');
      await page.locator('#toast .t-act').click();
      await page.locator('#toast .t-msg', { hasText: '3 items are back' }).waitFor();
      assert.equal((await s.call('entries')).entries.length, 6);
      assert.equal(await page.locator('#count').textContent(), '6 items');
      assert.equal(await page.locator('#trashcnt').textContent(), '');
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });

  test('a name with a right-to-left override ends its override where it ends, in the list, the detail and a toast', async () => {
    const evil = '\u202Eevil.com\u2067x';
    const s = await withItems([{ name: evil }, { name: 'Plain' }]);
    try {
      const { page } = s;
      const closed = `${evil}\u202C\u2069`;
      const row = page.locator('#list .row', { hasText: 'evil' });
      assert.equal(await row.locator('.name').textContent(), closed);
      await row.click();
      await page.locator('.detail-view .dh-title').waitFor();
      assert.equal(await page.locator('.detail-view .dh-title').textContent(), closed);
      await page.evaluate((name) => toast(`\u201C${name}\u201D is back`, 'ok'), evil);
      assert.equal(await page.locator('#toast .t-msg').textContent(), `\u201C${closed}\u201D is back`);
      assert.equal(await page.evaluate(() => esc('Plain')), 'Plain');
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });

  test('tidy names: a site name with each user, and " 2" when the site name is taken', async () => {
    const items = [
      { name: 'github.com', username: 'alice@example.com' }, { name: 'github.com (2)', username: ' bob @example.org' },
      { name: 'GitLab' }, { name: 'https://gitlab.com/users/sign_in', url: 'https://gitlab.com/users/sign_in' }, { name: 'Notes', url: 'https://example.com' },
    ];
    const s = await withItems(items);
    try {
      const { page } = s;
      assert.equal(await page.locator('.home .tidy b').textContent(), 'Tidy up 3 names');
      await page.click('#tidybtn');
      const rows = await page.evaluate(() => $$('#mbox .td-row').map((r) => [r.querySelector('label').textContent, r.querySelector('.td-new').value]));
      assert.deepEqual(rows, [
        ['github.com', 'GitHub · alice'], ['github.com (2)', 'GitHub · bob'], ['https://gitlab.com/users/sign_in', 'GitLab 2'],
      ]);
      assert.equal(await page.locator('#tdgo').textContent(), 'Rename 3 items');
      await page.uncheck('#td0');
      await page.uncheck('#td1');
      await page.uncheck('#td2');
      assert.ok(await page.locator('#tdgo').isDisabled());
      await page.check('#td2');
      assert.equal(await page.locator('#tdgo').textContent(), 'Rename 1 item');
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });

  test('the whole screen from the keyboard alone', async () => {
    const items = [{ name: 'Alpha', username: 'a@x.com' }, { name: 'example.com' }, { name: 'example.com (2)' }, { name: 'Mail', username: 'me@mail.test', url: 'mail.test' }, { name: 'Zed' }];
    const s = await withItems(items);
    try {
      const { page } = s;
      const active = () => page.evaluate(() => {
        const a = document.activeElement;
        return a.id || (a.classList.contains('row') ? 'row:' + a.querySelector('.name').textContent : a.tagName.toLowerCase());
      });
      await page.keyboard.press('Control+f');
      assert.equal(await active(), 'q');
      // Tab from the search box meets exactly one row of the list.
      const stops = [];
      for (let i = 0; i < 12; i++) { await page.keyboard.press('Tab'); stops.push(await active()); }
      assert.equal(stops.filter((x) => x.startsWith('row:')).length, 1, stops.join(' '));
      await page.keyboard.press('Control+f');
      await page.keyboard.press('ArrowDown');
      assert.equal(await active(), 'row:Alpha');
      await page.keyboard.press('ArrowDown');
      assert.equal(await active(), 'row:Example');
      await page.keyboard.press('ArrowRight');
      assert.equal(await page.locator('#list .kid').count(), 2);
      await page.keyboard.press('ArrowDown');
      await waitFor(() => page.evaluate(() => view === 'view' && selected === 'example.com'), { what: 'the detail 90 ms later' });
      assert.equal(await active(), 'row:example.com');
      await page.keyboard.press('End');
      assert.equal(await active(), 'row:Zed');
      await page.keyboard.press('Home');
      assert.equal(await active(), 'row:Alpha');
      await page.keyboard.press('ArrowUp');
      assert.equal(await active(), 'q');
      // The menu key opens the item menu; Escape gives the focus back.
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Shift+F10');
      await page.locator('#ctxmenu .m-head', { hasText: 'Alpha' }).waitFor();
      assert.deepEqual((await page.locator('#ctxmenu .m-label').allTextContents()).slice(0, 3), ['Open', 'Copy username', 'Copy password']);
      await page.keyboard.press('Escape');
      assert.ok(await page.locator('#ctxmenu').isHidden());
      await waitFor(async () => (await active()) === 'row:Alpha', { what: 'the focus back on the row' });
      await page.keyboard.press('Control+a');
      await page.locator('#main .multi h1', { hasText: '5 items selected' }).waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await active(), 'q');
      await waitFor(() => page.evaluate(() => view === 'empty' && multiSel.size === 0), { what: 'the multi-selection emptied' });
      await page.keyboard.type('mai');
      await page.keyboard.press('Enter');
      await waitFor(() => page.evaluate(() => selected === 'Mail'), { what: 'Enter opens the first match' });
      noOutsideCalls(s);
    } finally {
      await s.close();
    }
  });
});

// A long vault, answered by the page's own route for "entries": the real server would take
// minutes to save ten thousand items one by one, and the list only ever reads that answer.
function longVault(n) {
  const sites = ['github.com', 'google.com', 'amazon.co.uk', 'netflix.com', 'example.org'];
  return Array.from({ length: n }, (_, i) => {
    const shared = i % 10 === 0;
    return {
      name: shared ? `${sites[i % 5]} ${i}` : `Item ${String(i).padStart(5, '0')}`,
      type: i % 7 === 3 ? 'note' : 'login', sub: `user${i}`, username: `user${i}`,
      url: shared ? `https://${sites[i % 5]}` : '', favorite: i % 997 === 0, lastUsed: '', tags: i % 3 ? [] : ['t' + (i % 4)],
    };
  });
}
async function routeEntries(s, list) {
  await s.page.route('**/api/entries', (route) => route.fulfill({
    status: 200, contentType: 'application/json', body: JSON.stringify({ entries: list, trashCount: 0, reminders: 0 }),
  }));
  await s.page.evaluate(async () => { await load(); render(); });
}

describe('a long list', { skip }, () => {
  test('only the rows in view are drawn; keys, Shift-click ranges and Ctrl+A cover the whole list', async () => {
    const s = await withItems([{ name: 'Seed' }]);
    try {
      const { page } = s;
      await routeEntries(s, longVault(3000));
      const drawn = () => page.locator('#list .row').count();
      assert.ok(await drawn() < 100, `${await drawn()} rows drawn`);
      const total = await page.evaluate(() => listRows.length);
      assert.ok(total > 2500, `${total} rows in the model`);
      // The first row, then End: the last row is drawn, focused and inside the visible box.
      await page.locator('#list .row').first().click();
      await page.keyboard.press('End');
      const last = await page.evaluate(() => {
        const a = document.activeElement, l = $('#list').getBoundingClientRect(), r = a.getBoundingClientRect();
        return { i: +a.dataset.i, inside: r.top >= l.top && r.bottom <= l.bottom + 1 };
      });
      assert.deepEqual(last, { i: total - 1, inside: true });
      assert.ok(await drawn() < 100);
      // Page Up eight rows at a time, Home back to the top.
      await page.keyboard.press('PageUp');
      assert.equal(await page.evaluate(() => +document.activeElement.dataset.i), total - 9);
      await page.keyboard.press('Home');
      assert.equal(await page.evaluate(() => +document.activeElement.dataset.i), 0);
      // Shift-click from the first row to the last one picks every item row in between.
      await page.evaluate(() => { $('#list').scrollTop = 1e7; });
      await page.waitForFunction(() => $$('#list .row').some((r) => +r.dataset.i === listRows.length - 1));
      await page.locator(`#list .row[data-i="${total - 1}"]`).click({ modifiers: ['Shift'] });
      const items = await page.evaluate(() => listRows.filter((r) => r.k !== 'group').length);
      assert.equal(await page.evaluate(() => multiSel.size), items);
      await page.keyboard.press('Escape');
      await page.locator('#list .row').first().focus();
      await page.keyboard.press('Control+a');
      await page.locator('#main .multi h1', { hasText: '3000 items selected' }).waitFor();
      assert.equal(await page.locator('#main .ms-chips .chip').count(), 30);
      assert.equal(await page.locator('#main .ms-chips .more').textContent(), '+2970 more');
    } finally {
      await s.close();
    }
  });
});

// Every text a screen shows outside user data has a row in the language's table.
async function untranslated(page, lang) {
  return page.evaluate((lang) => {
    const d = dictionaryFor(lang);
    const known = (en) => {
      const k = normText(en);
      return !k || !/[A-Za-z]/.test(k) || d.exact.has(k) || d.patterns.some((p) => p.re.test(k));
    };
    const out = new Set();
    // The backup banner belongs to the lock screens; key caps need no words.
    const theirs = (el) => el.closest('#banner, kbd');
    for (const root of ['#app', '#ctxmenu', '#mbox', '#toast'].map((q) => document.querySelector(q))) {
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
      for (let n = walk.currentNode; n; n = walk.nextNode()) {
        if (n.nodeType === 3) {
          if (!n.parentElement || inSkipZone(n.parentElement) || theirs(n.parentElement) || !n.parentElement.getClientRects().length) continue;
          const en = textMemo.get(n)?.en ?? n.nodeValue;
          if (!known(en)) out.add(en.trim());
        } else if (!inSkipZone(n) && !theirs(n)) {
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

const SHOWCASE = [
  { name: 'github.com', username: 'alice@example.com', tags: ['work'] }, { name: 'github.com (2)', username: 'bob@example.com' },
  { name: 'Bank', url: 'https://bank.example', tags: ['money'], extra: { totp: 'JBSWY3DPEHPK3PXP' } },
  { name: 'Home Wi-Fi', type: 'wifi', extra: { ssid: 'Attic' } }, { name: 'Passport', type: 'identity', extra: { doctype: 'Passport' } },
  { name: 'Visa', type: 'card', extra: { number: '4111111111111234', expiry: '08/27' } }, { name: 'Diary', type: 'note', notes: 'x' },
];

// Walks the list screen through its states, calling `look` on each.
async function tour(s, look, { small = false } = {}) {
  const { page } = s;
  await look('home');
  await page.locator('#list .grp').click();
  await page.locator('#tagbar .tagb').first().click();
  await look('a tag filter');
  await page.click('#tagren');
  await look('the rename dialog');
  await page.keyboard.press('Escape');
  await page.click('#tagclr');
  await page.locator('#list .row', { hasText: 'Bank' }).click({ button: 'right' });
  await look('the item menu');
  await page.keyboard.press('Escape');
  await page.locator('#list .row', { hasText: 'Bank' }).click({ modifiers: ['Control'] });
  // In one column the panel takes the window, so a second pick is made from the keyboard's Ctrl+A.
  if (small) await page.evaluate(() => { multiSel.add('Visa'); render(); });
  else await page.locator('#list .row', { hasText: 'Visa' }).click({ modifiers: ['Control'] });
  await look('the multi-selection');
  await page.locator('#main [data-op="tag"]').click();
  await look('the tag dialog');
  await page.keyboard.press('Escape');
  await page.locator('#main [data-op="trash"]').click();
  await look('the trash question');
  await page.locator('#mtrash').click();
  await page.locator('#toast .t-act').waitFor();
  await look('the trash toast');
  await page.locator('#toast .t-act').click();
  await page.locator('#toast .t-msg', { hasText: /2/ }).waitFor();
  await look('the undo toast');
  // One column: home, with its tidy suggestion, is not on screen beside the list.
  if (small) return;
  await page.click('#tidybtn');
  await look('tidy names');
  await page.keyboard.press('Escape');
  await page.fill('#q', 'nothing like it');
  await look('no matches');
  await page.fill('#q', '');
}

describe('the list screen in every language', { skip }, () => {
  for (const [locale, lang] of [['de-DE', 'de'], ['fr-FR', 'fr'], ['es-ES', 'es']]) {
    test(`no English is left in ${lang}`, async () => {
      const s = await withItems(SHOWCASE, { locale, favorites: ['Visa'] });
      try {
        const left = new Map();
        await tour(s, async (state) => {
          await animationsDone(s.page);
          for (const t of await untranslated(s.page, lang)) if (!left.has(t)) left.set(t, state);
        });
        assert.deepEqual([...left].map(([t, state]) => `${t} (${state})`), []);
        // The server's fixed subtitles are the page's words too; names stay as they are.
        const diary = s.page.locator('#list .row', { hasText: 'Diary' });
        assert.equal(await diary.locator('.subtitle').textContent(), await s.page.evaluate((l) => translate('Secure note', l), lang));
        assert.equal(await diary.locator('.name').textContent(), 'Diary');
        noOutsideCalls(s);
      } finally {
        await s.close();
      }
    });
  }
});

describe('the list screen for everyone', { skip }, () => {
  test('axe finds nothing serious in either theme; screenshots of each look', async () => {
    const shots = process.env.ZARN_SHOTS;
    for (const [theme, locale, viewport] of [['dark', 'en-US'], ['light', 'en-US'], ['dark', 'de-DE'], ['light', 'en-US', { width: 420, height: 640 }]]) {
      const s = await withItems(SHOWCASE, { locale, viewport, favorites: ['Visa'] });
      try {
        const { page } = s;
        await page.evaluate((t) => { document.documentElement.dataset.theme = t; }, theme);
        const tag = `${theme}-${locale}${viewport ? '-small' : ''}`;
        await tour(s, async (state) => {
          if (!viewport) await expectNoSeriousAxe(page, `${state} (${tag})`);
          if (shots && ['home', 'the multi-selection', 'the item menu', 'tidy names', 'a tag filter'].includes(state)) {
            await animationsDone(page);
            await page.screenshot({ path: path.join(shots, `list-${tag}-${state.replace(/\W+/g, '-')}.png`) });
          }
        }, { small: !!viewport });
        noOutsideCalls(s);
      } finally {
        await s.close();
      }
    }
  });
});
