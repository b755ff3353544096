// One Chromium for the whole run (tests/e2e/run.mjs starts it and names it in ZARN_CHROMIUM_WS),
// or one per test process when run alone; each test gets its own Zarn and its own browser context
// (cookies, storage), and every request the page makes is recorded. Chromium runs on Linux for
// both targets: Zarn.exe's loopback port under Wine is the same 127.0.0.1.
import { chromium } from 'playwright-core';
import { startZarn, waitFor } from './zarn.mjs';

let browser = null;
export async function sharedBrowser() {
  const ws = process.env.ZARN_CHROMIUM_WS;
  browser ??= await (ws ? chromium.connect(ws) : chromium.launch({ executablePath: process.env.ZARN_CHROMIUM || '/usr/bin/chromium' }));
  return browser;
}
export async function closeBrowser() {
  if (browser) await browser.close();
  browser = null;
}

// Starts Zarn, opens its launch URL in a fresh context and waits for the page's first screen.
export async function openZarn({ locale = 'en-US', viewport = { width: 1060, height: 720 }, zarn = {} } = {}) {
  const z = await startZarn(zarn);
  const b = await sharedBrowser();
  const context = await b.newContext({ locale, viewport, serviceWorkers: 'block' });
  const requests = [];
  context.on('request', (r) => requests.push(r.url()));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(z.launch.href);
  await page.locator('#lockform').waitFor({ state: 'visible' });
  return {
    z, context, page, requests, errors,
    // An API call from outside the page, over the page's own session.
    async apiFromOutside(name, body = {}) {
      if (!z.cookie) {
        const c = (await context.cookies()).find((x) => x.name === 'zarn');
        z.cookie = `zarn=${c.value}`;
      }
      return z.api(name, body);
    },
    async close() {
      await context.close();
      await z.stop();
    },
  };
}

// Locks the vault from outside and opens it again through the lock screen, as a user would,
// with the first-run dialog closed.
export async function unlockInPage(s, password) {
  const { page } = s;
  await s.apiFromOutside('lock');
  await page.evaluate(() => showLock());
  await page.locator('#mp2wrap').waitFor({ state: 'hidden' });
  await page.fill('#mp', password);
  await page.click('#lockbtn');
  await page.locator('#app').waitFor();
  await page.evaluate(() => closeModal(true));
}

// Whether the running server knows an endpoint: an unknown one falls through to 404.
export async function hasEndpoint(z, name) {
  const r = await z.api(name, {});
  return r.status !== 404;
}

// Resolves once the page's running animations have ended, and those their ending starts.
export function animationsDone(page) {
  return page.evaluate(async () => {
    for (let round = 0; round < 10; round++) {
      const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
      if (!finite.length) break;
      await Promise.all(finite.map((a) => a.finished.catch(() => {})));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }
  });
}

// The password the page asks the server to make next; call before the action that makes it.
export function nextGenerated(page) {
  return page.waitForResponse((r) => r.url().endsWith('/api/generate')).then((r) => r.json()).then((j) => j.password).catch(() => null);
}

// The box holds the made password (given none, any password) and keeps it over a few frames:
// its decode effect has ended (a frame of the effect can match by chance).
export async function passwordSettled(page, password, sel = '.ed #epw') {
  if (password === null) throw new Error('no password was made');
  return waitFor(() => page.evaluate(async ({ pw, q }) => {
    const first = document.querySelector(q)?.value;
    if (!first || (pw !== undefined && first !== pw)) return false;
    for (let i = 0; i < 4; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      if (document.querySelector(q)?.value !== first) return false;
    }
    return true;
  }, { pw: password, q: sel }), { timeout: 30000, what: 'the made password settled' });
}
