// The service worker: the opt-in save offer (its page script and host permissions) and the logins
// that wait for the user's answer in the save bar, kept in memory-only session storage.
importScripts('strings.js', 'shared.js');

const OFFER_ORIGINS = ['https://*/*', 'http://localhost/*'];
const OFFER_SCRIPT = 'zarn-save-offer';
const WAIT_MS = 2 * 60 * 1000;

async function offerOn() {
  const { offer } = await chrome.storage.local.get('offer');
  return offer === true && chrome.permissions.contains({ origins: ['https://*/*'] });
}

// One change at a time: the switch and the browser's permission events may both ask at once.
let offerQueue = Promise.resolve();
function setOffer(on) {
  const run = offerQueue.then(() => applyOffer(on));
  offerQueue = run.catch(() => {});
  return run;
}

async function applyOffer(on) {
  await chrome.storage.local.set({ offer: on });
  const registered = await chrome.scripting.getRegisteredContentScripts({ ids: [OFFER_SCRIPT] });
  if (on) {
    if (!registered.length) {
      await chrome.scripting.registerContentScripts([{
        id: OFFER_SCRIPT,
        matches: OFFER_ORIGINS,
        js: ['strings.js', 'page.js', 'content.js'],
        runAt: 'document_idle',
        allFrames: false,
        persistAcrossSessions: true,
      }]);
    }
    return;
  }
  if (registered.length) await chrome.scripting.unregisterContentScripts({ ids: [OFFER_SCRIPT] });
  await chrome.permissions.remove({ origins: OFFER_ORIGINS }).catch(() => {});
}

const pendingKey = (tabId) => `pending-${tabId}`;

async function pending(tabId, take) {
  const key = pendingKey(tabId);
  const { [key]: p } = await chrome.storage.session.get(key);
  if (p && (take || Date.now() - p.at > WAIT_MS)) await chrome.storage.session.remove(key);
  if (!p || Date.now() - p.at > WAIT_MS) return null;
  return p;
}

const prompt = (p) => ({ site: p.site, username: p.username, update: p.update, locked: p.locked });

// Messages from the popup are from this extension's own page; the save bar's come from a tab.
const fromPopup = (sender) => !sender.tab && sender.url && sender.url.startsWith(chrome.runtime.getURL(''));
const fromTab = (sender) => sender.tab && sender.tab.id >= 0 && sender.frameId === 0;

const handlers = {
  async 'offer-state'(msg, sender) {
    if (!fromPopup(sender)) return undefined;
    return { on: await offerOn() };
  },
  async 'offer-set'(msg, sender) {
    if (!fromPopup(sender)) return undefined;
    await setOffer(msg.on === true);
    return { ok: true };
  },
  async captured(msg, sender) {
    const url = sender.url || '';
    if (!fromTab(sender) || !(await offerOn()) || !msg.password || !fillablePage(url)) return undefined;
    const username = String(msg.username || '');
    const password = String(msg.password);
    const check = await send({ type: 'check', url, username, password });
    if (check.state === 'ok' && check.known) return undefined;
    if (check.state !== 'ok' && check.state !== 'locked') return undefined;
    const p = { url, site: siteOf(url), username, password, update: check.update || '', locked: check.state === 'locked', at: Date.now() };
    await chrome.storage.session.set({ [pendingKey(sender.tab.id)]: p });
    return prompt(p);
  },
  async pending(msg, sender) {
    if (!fromTab(sender)) return undefined;
    const p = await pending(sender.tab.id, false);
    return p ? prompt(p) : undefined;
  },
  async resolve(msg, sender) {
    if (!fromTab(sender)) return undefined;
    const p = await pending(sender.tab.id, true);
    if (!p || msg.save !== true) return undefined;
    const saved = await send({ type: 'save', url: p.url, username: p.username, password: p.password });
    p.password = '';
    if (saved.state === 'locked') {
      await send({ type: 'open' });
      return { error: t('Zarn is locked. Unlock it, then use Save login in the Zarn button.') };
    }
    if (saved.state === 'ok' && !saved.error) return { name: saved.name, updated: saved.updated === true };
    return { error: saved.error || t('Zarn isn’t running.') };
  },
};

chrome.runtime.onMessage.addListener((msg, sender, reply) => {
  const handler = msg && Object.prototype.hasOwnProperty.call(handlers, msg.type) && handlers[msg.type];
  if (!handler) return false;
  handler(msg, sender).then(reply, () => reply(undefined));
  return true;
});

// A browser that loads the extension afresh (a restart with it given on the command line, an
// update) may have forgotten the page script while the offer is still on.
async function keepOffer() {
  if (await offerOn()) await setOffer(true);
}
chrome.runtime.onStartup.addListener(keepOffer);
chrome.runtime.onInstalled.addListener(keepOffer);

chrome.tabs.onRemoved.addListener((tabId) => {
  chrome.storage.session.remove(pendingKey(tabId));
});

// The browser may close the popup while it asks for the permission, before the switch can report
// back; granting the permission is then the user's yes. Taking it back in the browser is a no.
chrome.permissions.onAdded.addListener((p) => {
  if (p.origins && p.origins.includes('https://*/*')) setOffer(true);
});
chrome.permissions.onRemoved.addListener(async (p) => {
  if (p.origins && p.origins.includes('https://*/*') && (await chrome.storage.local.get('offer')).offer) setOffer(false);
});
