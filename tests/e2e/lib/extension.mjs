// Real Chromium with the extension that a running Zarn wrote out: the profile lives where Zarn
// registered its native host (XDG_CONFIG_HOME/chromium, whose NativeMessagingHosts folder the
// browser reads), so the browser itself starts the real executable as host. Chromium is started
// here with a debugging port, because clicking the extension's toolbar button (which is what grants
// the popup its access to the tab) is a browser-level DevTools command Playwright doesn't wrap.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { waitFor } from './zarn.mjs';

// Playwright leaves the popup (a target of type "other") alone unless told to treat it as a page.
process.env.PW_CHROMIUM_ATTACH_TO_OTHER = '1';

export const EXTENSION_ID = 'nmlbpecgbmejedgekmikanmlibeejpja';
const chromiumPath = process.env.ZARN_CHROMIUM || '/usr/bin/chromium';

async function startChromium(z, { lang = 'en' } = {}) {
  const extDir = path.join(path.dirname(z.env.ZARN_BRIDGE), 'extension');
  const profile = path.join(z.env.XDG_CONFIG_HOME, 'chromium');
  fs.rmSync(path.join(profile, 'DevToolsActivePort'), { force: true });
  const args = [
    '--headless', `--user-data-dir=${profile}`, '--remote-debugging-port=0', '--enable-unsafe-extension-debugging',
    `--disable-extensions-except=${extDir}`, `--load-extension=${extDir}`, '--no-first-run', '--no-default-browser-check',
    `--lang=${lang}`, `--accept-lang=${lang}`, '--window-size=1000,800', 'about:blank',
  ];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  const env = { ...z.env, LANGUAGE: lang, LANG: lang === 'en' ? 'C.UTF-8' : `${lang}_${lang.toUpperCase()}.UTF-8` };
  // Its own process group: Debian's launcher script starts the browser as a child, and both must go.
  const proc = spawn(chromiumPath, args, { env, stdio: 'ignore', detached: true });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const port = await waitFor(() => {
    try {
      return fs.readFileSync(path.join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0];
    } catch {
      return '';
    }
  }, { what: 'Chromium to start', timeout: 20000 });
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const context = browser.contexts()[0];
  const worker = context.serviceWorkers().find((w) => w.url().startsWith(`chrome-extension://${EXTENSION_ID}/`)) ??
    await context.waitForEvent('serviceworker', { predicate: (w) => w.url().startsWith(`chrome-extension://${EXTENSION_ID}/`), timeout: 20000 });
  const cdp = await browser.newBrowserCDPSession();
  return {
    browser, context, worker, cdp, profile,
    async close() {
      await cdp.send('Browser.close').catch(() => {});
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      try {
        process.kill(-proc.pid, 'SIGKILL');
      } catch {
        // already gone
      }
      await exited;
    },
  };
}

// The user's "Allow" to the extension's optional site access, written into the profile while the
// browser is closed (a headless browser shows its permission question to no one).
function grantSiteAccess(profile) {
  const file = path.join(profile, 'Default', 'Preferences');
  const prefs = JSON.parse(fs.readFileSync(file, 'utf8'));
  const s = prefs.extensions.settings[EXTENSION_ID];
  const hosts = ['https://*/*', 'http://localhost/*'];
  for (const k of ['granted_permissions', 'runtime_granted_permissions', 'active_permissions']) {
    s[k] ??= { api: [], explicit_host: [], manifest_permissions: [], scriptable_host: [] };
    s[k].explicit_host = hosts;
  }
  fs.writeFileSync(file, JSON.stringify(prefs));
}

export async function extensionBrowser(z, { lang = 'en', siteAccess = false } = {}) {
  let b = await startChromium(z, { lang });
  if (siteAccess) {
    await b.close();
    grantSiteAccess(b.profile);
    b = await startChromium(z, { lang });
  }
  return {
    ...b,
    // Clicks the extension's toolbar button on the page's tab and gives the popup that opens.
    async openPopup(page) {
      const { targetInfos } = await b.cdp.send('Target.getTargets', { filter: [{ type: 'tab' }] });
      const tab = targetInfos.filter((ti) => ti.url === page.url()).pop();
      if (!tab) throw new Error(`no tab for ${page.url()}`);
      const popup = b.context.waitForEvent('page', { predicate: (p) => p.url().endsWith('/popup.html'), timeout: 10000 });
      await b.cdp.send('Extensions.triggerAction', { id: EXTENSION_ID, targetId: tab.targetId });
      const p = await popup;
      await p.waitForLoadState();
      return p;
    },
  };
}

// The save bar's buttons and text, read through DevTools, which sees into closed shadow roots.
export async function saveBar(page) {
  const s = await page.context().newCDPSession(page);
  try {
    const { root } = await s.send('DOM.getDocument', { depth: -1, pierce: true });
    const find = (n, pred) => {
      if (pred(n)) return n;
      for (const c of [...(n.children || []), ...(n.shadowRoots || []), ...(n.contentDocument ? [n.contentDocument] : [])]) {
        const f = find(c, pred);
        if (f) return f;
      }
      return null;
    };
    const host = find(root, (n) => n.nodeName === 'ZARN-OFFER');
    if (!host) return null;
    const shadow = host.shadowRoots?.[0];
    const text = (n) => (n.nodeType === 3 ? n.nodeValue : (n.nodeName === 'STYLE' ? '' : (n.children || []).map(text).join(' ')));
    const buttons = [];
    const walk = (n) => {
      if (n.nodeName === 'BUTTON') buttons.push(n);
      for (const c of n.children || []) walk(c);
    };
    walk(shadow);
    const out = { shadowMode: shadow?.shadowRootType, text: text(shadow).replace(/\s+/g, ' ').trim(), buttons: {} };
    for (const btn of buttons) {
      // The bar may change while it is being read; a button gone meanwhile is simply left out.
      const box = await s.send('DOM.getBoxModel', { nodeId: btn.nodeId }).catch(() => null);
      if (!box) continue;
      const q = box.model.border;
      out.buttons[text(btn).trim()] = { x: (q[0] + q[4]) / 2, y: (q[1] + q[5]) / 2 };
    }
    return out;
  } finally {
    await s.detach().catch(() => {});
  }
}
