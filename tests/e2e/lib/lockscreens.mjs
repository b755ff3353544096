// Every state the lock screens can be in, reached on one page. The server's status is real but
// may be amended (a vault that exists, Windows Hello ready, a missing vault); the system's file
// dialog is stood in for at the HTTP boundary.
import { waitFor } from './zarn.mjs';

export const KIT_CODE = 'QX7MZ-R4KWD-8HNVB-T2PLC-J9SFG-YE5UA';

export async function lockScreenDriver(page) {
  let amend = {};
  await page.route('**/api/status', async (route) => {
    const res = await route.fetch();
    await route.fulfill({ response: res, json: { ...(await res.json()), ...amend } });
  });
  await page.route('**/api/restore-pick', (route) => route.fulfill({ json: { name: 'zarn-backup-2026-01-31-101500.zarn' } }));
  await page.route('**/api/restore', (route) => route.fulfill({ status: 401, json: { error: 'Wrong master password' } }));
  // A card takes its focus a moment after it is drawn: the state is whole once the focus is in.
  const focused = (sel, what) => waitFor(() => page.evaluate((q) => {
    const el = document.querySelector(q);
    return !!el && document.activeElement === el;
  }, sel), { what });
  const show = async (status, message = '') => {
    amend = status;
    // Blurred first, so the focus seen after is the one this card gave.
    await page.evaluate((m) => { document.activeElement?.blur(); return showLock(m); }, message);
    await focused('#mp', 'the lock card and its focus');
  };
  const altShown = () => focused('#altform:not([hidden]) input', 'the alternate card and its focus');
  const setup = { exists: false, missingVault: '', helloReady: false };
  const unlock = { exists: true, missingVault: '', helloReady: false };
  // A card still sliding in (or a meter just shown) moves the button under the pointer.
  const still = () => page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished.catch(() => {}))));
  // Every submit below is refused: the state is whole once its error line speaks. A click that
  // missed (the card still moving) shows no error; the caller sees that and makes it again.
  const submit = async (sel) => {
    await still();
    await page.locator(sel).click();
    await waitFor(() => page.locator('#lock .err:not(:empty):visible').count(), { what: 'the error line' }).catch(() => {});
  };
  return [
    { name: 'setup', run: () => show(setup) },
    {
      name: 'setup, too short, Caps Lock on',
      run: async () => {
        await show(setup);
        await page.fill('#mp', 'Tr0ub4');
        await page.dispatchEvent('#mp', 'keyup', { key: 'A', modifierCapsLock: true });
        await submit('#lockbtn');
      },
    },
    {
      name: 'setup, passwords differ',
      run: async () => {
        await show(setup);
        await page.fill('#mp', 'correct horse battery');
        await page.fill('#mp2', 'correct horse batter');
        await submit('#lockbtn');
      },
    },
    { name: 'unlock', run: () => show(unlock) },
    { name: 'unlock, locked because of sleep', run: () => show(unlock, 'Locked because your PC went to sleep.') },
    { name: 'unlock, Windows Hello', run: () => show({ ...unlock, helloReady: true }) },
    { name: 'missing vault', run: () => show({ ...setup, missingVault: 'C:\\Users\\Anna Lindqvist\\OneDrive\\Dokumente\\Zarn\\vault.zarn' }) },
    {
      name: 'recovery',
      run: async () => { await show(unlock); await page.click('#forgotlink'); await altShown(); },
    },
    {
      name: 'recovery, code too short',
      run: async () => {
        await show(unlock);
        await page.click('#forgotlink');
        await page.fill('#rcode', 'QX7MZ-R4KWD-8HNVB');
        await page.fill('#rnew', 'new-password-1');
        await page.dispatchEvent('#rnew', 'input');
        await submit('#altform button.primary');
      },
    },
    {
      name: 'restore',
      run: async () => { await show(setup); await page.click('#restorelink'); await page.locator('#rpw').waitFor(); await altShown(); },
    },
    {
      name: 'restore, wrong password',
      run: async () => {
        await show(setup);
        await page.click('#restorelink');
        await page.fill('#rpw', 'not-it');
        await submit('#altform button.primary');
        await page.locator('#altform .alterr:not(:empty)').waitFor();
      },
    },
    {
      name: 'recovery kit',
      run: async () => {
        await show(setup);
        await page.evaluate((c) => showKit(c, () => {}, 'Your vault is ready. Save your recovery kit'), KIT_CODE);
        await page.locator('#mbox .rcode').waitFor();
      },
    },
    {
      name: 'new recovery kit',
      run: async () => {
        await show(unlock);
        await page.evaluate((c) => showKit(c, () => {}, 'You’re back in. Here’s your new recovery kit'), KIT_CODE);
        await page.locator('#mbox .rcode').waitFor();
      },
    },
  ];
}

// What does not fit: the lock section or the dialog needing to scroll, a clipped recovery code.
export function overflowOf(page) {
  return page.evaluate(() => {
    const out = [];
    const lock = document.querySelector('#lock');
    if (!lock.hidden && lock.scrollHeight > lock.clientHeight + 1) out.push(`lock screen ${lock.scrollHeight - lock.clientHeight}px too tall`);
    if (!lock.hidden && lock.scrollWidth > lock.clientWidth + 1) out.push(`lock screen ${lock.scrollWidth - lock.clientWidth}px too wide`);
    const box = document.querySelector('#mbox');
    if (!document.querySelector('#modal').hidden && box.scrollHeight > box.clientHeight + 1) out.push(`dialog ${box.scrollHeight - box.clientHeight}px too tall`);
    for (const line of document.querySelectorAll('#mbox .rcode span')) {
      const code = line.parentElement.getBoundingClientRect();
      const r = line.getBoundingClientRect();
      if (line.scrollWidth > line.clientWidth + 1 || r.left < code.left || r.right > code.right) out.push('the recovery code overflows its box');
    }
    return out;
  });
}

export async function setLang(page, lang) {
  await page.evaluate((l) => { langChoice = l; applyLang(); }, lang);
}
export async function setTheme(page, theme) {
  await page.evaluate((t) => { document.documentElement.dataset.theme = t; syncTitleBar(); }, theme);
}

// The page's own texts now on the lock screen or in the dialog, each with its English: text nodes
// and the translated attributes, outside the user-data zones, of elements that are rendered.
export function shownTexts(page) {
  return page.evaluate(() => {
    const out = [];
    const roots = [document.querySelector('#lock'), document.querySelector('#modal')].filter((r) => !r.hidden);
    const rendered = (el) => el.checkVisibility({ visibilityProperty: true });
    for (const root of roots) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const el = n.parentElement;
        // The clock is drawn in the chosen language by the browser itself.
        if (!/[A-Za-z]/.test(n.nodeValue) || inSkipZone(el) || !rendered(el) || el.closest('#lkclock')) continue;
        const m = textMemo.get(n);
        out.push({ en: m && m.put === n.nodeValue ? m.en : n.nodeValue, shown: n.nodeValue });
      }
      for (const el of root.querySelectorAll('[placeholder], [title], [aria-label]')) {
        if (inSkipZone(el) || !rendered(el)) continue;
        for (const a of I18N_ATTRS) {
          const v = el.getAttribute(a);
          if (!v || !/[A-Za-z]/.test(v)) continue;
          const m = attrMemo.get(el)?.[a];
          out.push({ en: m && m.put === v ? m.en : v, shown: v });
        }
      }
    }
    return out;
  });
}

// Words that read the same in the other languages: names, and a few loanwords.
const SAME_WORDS = new Set(['zarn', 'windows', 'hello', 'onedrive', 'dropbox', 'aes', 'usb', 'pc', 'exe', 'pin', 'kit', 'code', 'master']);
// What is still English in a translation: the whole text when it came back unchanged, else each
// run of three English words in a row, two of them telling (a half-translated sentence keeps such runs).
export function englishLeft(en, shown) {
  const words = (t) => t.toLowerCase().match(/\p{L}[\p{L}’']*|\d+/gu) || [];
  const eng = words(en);
  if (!eng.some((w) => /\p{L}{3}/u.test(w) && !SAME_WORDS.has(w))) return [];
  if (shown.trim() === en.trim()) return [en.trim()];
  const seq = ` ${words(shown).join(' ')} `;
  const left = [];
  const telling = (w) => /\p{L}{3}/u.test(w) && !SAME_WORDS.has(w);
  for (let i = 0; i + 3 <= eng.length; i++) {
    const run = eng.slice(i, i + 3);
    if (run.filter(telling).length >= 2 && seq.includes(` ${run.join(' ')} `)) left.push(run.join(' '));
  }
  return left;
}
