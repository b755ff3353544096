// The item list in Debian's Chromium with 10,000 items: from the entries answer to the list
// painted, per search keystroke, and while scrolling. Run: node bench/list_bench.mjs
// (after building the native executable and running scripts/setup.sh).
import { closeBrowser, openZarn } from '../tests/e2e/lib/browser.mjs';

const N = 10000;
const PASSWORD = 'bench-password';
const TYPES = ['login', 'login', 'login', 'login', 'note', 'wifi', 'card', 'codes', 'sshkey', 'apikey', 'license', 'identity'];
const SITES = Array.from({ length: 300 }, (_, i) => [`site${i}.com`, `shop${i}.co.uk`, `mail${i}.org`][i % 3]);
const WORDS = ['Bank', 'Mail', 'Cloud', 'Forum', 'Game', 'Router', 'Work', 'School', 'Shop', 'Music', 'Photo', 'Travel'];

// 10,000 summaries: varied types and tags, 3,000 of them on 300 shared sites, sorted by the
// lower-case name as the server sends them.
function vault() {
  const lower = (e) => e.name.toLowerCase();
  return Array.from({ length: N }, (_, i) => {
    const type = TYPES[i % TYPES.length];
    const shared = i % 10 < 3;
    const site = shared ? SITES[i % SITES.length] : `${WORDS[i % WORDS.length].toLowerCase()}${i}.net`;
    const login = type === 'login';
    return {
      name: shared ? `${site} ${i}` : `${WORDS[i % WORDS.length]} ${i}`,
      type, sub: login ? `user${i}@example.com` : type, username: login ? `user${i}@example.com` : '',
      url: login ? `https://${site}/login` : '', favorite: i % 211 === 0,
      lastUsed: i % 3 ? '' : `2026-0${1 + (i % 9)}-1${i % 10} 12:00:00`, created: '', updated: '',
      tags: i % 4 ? [] : [['work', 'home', 'money', 'games', 'school'][i % 5]], ...(i % 13 === 0 ? { totp: true } : {}),
      ...(i % 29 === 0 ? { files: 2 } : {}), ...(login ? { icon: site } : {}),
    };
  }).sort((a, b) => (lower(a) < lower(b) ? -1 : lower(a) > lower(b) ? 1 : 0));
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (x) => `${x.toFixed(1)} ms`;

// A fresh Zarn and a fresh browser context (its own renderer process, nothing compiled or
// cached yet), unlocked through the lock screen.
async function unlocked() {
  const s = await openZarn({ viewport: { width: 1280, height: 800 } });
  const { page } = s;
  await s.apiFromOutside('create', { password: PASSWORD });
  await s.apiFromOutside('lock');
  await page.evaluate(() => showLock());
  await page.fill('#mp', PASSWORD);
  await page.click('#lockbtn');
  await page.locator('#app').waitFor();
  await page.waitForTimeout(800);
  await page.evaluate(() => closeModal(true));
  return s;
}

// Draws of the whole vault from the answer's text. After unlock (the main area empty, as the
// lock screen leaves it), as the app makes that draw: to the list drawn (parse, load, render,
// style and layout), to the next frame painted (which also holds the wait for the display's next
// refresh), and to the home view, drawn after that frame, painted in the one after. Otherwise a
// later draw, as after a change: the list and the main view together, then the list alone.
function draws(page, body, runs, afterUnlock) {
  return page.evaluate(async ({ body, runs, afterUnlock }) => {
    const nextPaint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    // The entries answer comes through the page's fetch, as what the page's api() reads of a
    // response: its status and its JSON, parsed from the text.
    const real = window.fetch;
    const out = [];
    for (let i = 0; i < runs; i++) {
      window.fetch = async (url, init) => (url === '/api/entries' ? { status: 200, json: async () => JSON.parse(body) } : real(url, init));
      query = '';
      if (afterUnlock) { view = 'empty'; $('#main').innerHTML = ''; }
      await nextPaint();
      const t0 = performance.now();
      await load();
      // Asked for before the home view's own wait, so this resolves first: at the list's frame.
      const painted = nextPaint();
      if (afterUnlock) renderListFirst(); else render();
      document.body.offsetHeight;
      const work = performance.now() - t0;
      await painted;
      const all = performance.now() - t0;
      if (afterUnlock) {
        await nextPaint();
        out.push({ all, work, home: performance.now() - t0, drawn: !!$('#main .home'), rows: $$('#list .row').length, model: listRows.length });
      } else {
        const t1 = performance.now();
        renderList();
        document.body.offsetHeight;
        out.push({ all, work, list: performance.now() - t1 });
      }
      window.fetch = real;
    }
    return out;
  }, { body, runs, afterUnlock });
}

const body = JSON.stringify({ entries: vault(), trashCount: 0, reminders: 0 });
const FRESH = 5;
const first = [];
for (let i = 0; i < FRESH; i++) {
  const s = await unlocked();
  try { first.push((await draws(s.page, body, 1, true))[0]); } finally { await s.close(); }
}

const s = await unlocked();
try {
  const { page } = s;
  const unlock = await draws(page, body, 7, true);
  const later = await draws(page, body, 7, false);
  const parse = await page.evaluate((body) => { const t0 = performance.now(); JSON.parse(body); return performance.now() - t0; }, body);

  // One keystroke: the list redrawn and painted for the new query.
  const keys = await page.evaluate(async () => {
    const nextPaint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const q = $('#q');
    const times = [];
    for (const text of ['g', 'gi', 'git', 'site', 'site1', 'site12', 'site1', 'site', '', 'u', 'us', 'user', 'user9', '', '#', '#w', '#wo', '#work', '', 'B', 'Ba', 'Ban', 'Bank', '']) {
      await nextPaint();
      const t0 = performance.now();
      q.value = text;
      q.dispatchEvent(new Event('input', { bubbles: true }));
      document.body.offsetHeight;
      const work = performance.now() - t0;
      await nextPaint();
      times.push({ work, paint: performance.now() - t0 });
    }
    return times;
  });

  // Scrolling the whole list: the slowest frame and any long task.
  const scroll = await page.evaluate(async () => {
    const long = [];
    const obs = new PerformanceObserver((l) => { for (const e of l.getEntries()) long.push(e.duration); });
    obs.observe({ type: 'longtask' });
    const list = $('#list');
    list.scrollTop = 0;
    const frames = [];
    let last = performance.now();
    for (let y = 0; y < list.scrollHeight; y += 900) {
      list.scrollTop = y;
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      frames.push(now - last);
      last = now;
    }
    await new Promise((r) => setTimeout(r, 100));
    obs.disconnect();
    return { steps: frames.length, slowest: Math.max(...frames), median: frames.sort((a, b) => a - b)[frames.length >> 1], long };
  });

  const all = later.map((r) => r.all);
  const work = later.map((r) => r.work);
  const list = later.map((r) => r.list);
  const keyWork = keys.map((k) => k.work);
  const keyPaint = keys.map((k) => k.paint);
  const again = unlock.slice(1);
  if (![...first, ...unlock].every((r) => r.drawn)) throw new Error('the home view was not drawn after the list');
  const range = (xs) => `median ${fmt(median(xs))}, ${fmt(Math.min(...xs))} to ${fmt(Math.max(...xs))}`;
  console.log(`items ${N}; rows in the model ${unlock[0].model}; rows drawn ${unlock[0].rows}`);
  console.log(`JSON.parse of the answer ${fmt(parse)} (${(body.length / 1e6).toFixed(1)} MB)`);
  console.log(`first draw after unlock, ${FRESH} fresh pages:`);
  console.log(`  answer → list drawn and laid out: ${range(first.map((r) => r.work))}`);
  console.log(`  answer → list painted: ${range(first.map((r) => r.all))}`);
  console.log(`  answer → home view painted: ${range(first.map((r) => r.home))}`);
  console.log(`the same draw again in one page, after its first (${again.length} runs):`);
  console.log(`  answer → list painted: ${range(again.map((r) => r.all))}`);
  console.log(`  answer → home view painted: ${range(again.map((r) => r.home))}`);
  console.log(`later draw, answer → list and home drawn and laid out: median ${fmt(median(work))}, max ${fmt(Math.max(...work))}`);
  console.log(`later draw, answer → next frame painted: median ${fmt(median(all))}, max ${fmt(Math.max(...all))}`);
  console.log(`the list alone redrawn and laid out: median ${fmt(median(list))}, max ${fmt(Math.max(...list))}`);
  console.log(`search keystroke → list drawn and laid out: median ${fmt(median(keyWork))}, max ${fmt(Math.max(...keyWork))} over ${keys.length} keys`);
  console.log(`search keystroke → next frame painted: median ${fmt(median(keyPaint))}, max ${fmt(Math.max(...keyPaint))}`);
  console.log(`scrolling ${scroll.steps} steps of 900 px: median frame ${fmt(scroll.median)}, slowest ${fmt(scroll.slowest)}, long tasks ${scroll.long.length ? scroll.long.map(fmt).join(', ') : 'none'}`);
} finally {
  await s.close();
  await closeBrowser();
}
