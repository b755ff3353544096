// What the popup and the background worker share: talking to Zarn through the native host,
// translations, escaping and which pages Zarn fills at all.
var ZARN_HOST = 'com.zarn.bridge';
var ZARN_EXT_VERSION = chrome.runtime.getManifest().version;
// The oldest bridge protocol this extension understands.
var ZARN_PROTO = 1;

// One native message. Never rejects: every failure becomes a state the popup can show.
function send(message) {
  return new Promise((resolve) => {
    try {
      chrome.runtime.sendNativeMessage(ZARN_HOST, { ...message, ext: ZARN_EXT_VERSION, proto: ZARN_PROTO }, (answer) => {
        const err = chrome.runtime.lastError;
        if (err) {
          const text = String(err.message || err);
          // The host isn't registered for this browser, or this extension isn't on its list.
          const missing = /not found|forbidden|not allowed/i.test(text);
          resolve({ state: missing ? 'missing' : 'off', error: text });
          return;
        }
        if (!answer || typeof answer !== 'object') {
          resolve({ state: 'off' });
          return;
        }
        resolve(answer);
      });
    } catch (e) {
      resolve({ state: 'missing', error: String((e && e.message) || e) });
    }
  });
}

function zarnLanguage() {
  const lang = String((chrome.i18n && chrome.i18n.getUILanguage && chrome.i18n.getUILanguage()) || navigator.language || 'en');
  return lang.slice(0, 2).toLowerCase();
}

// The translation of an English text, with {word} placeholders filled from `values`.
function t(text, values) {
  const table = ZARN_STRINGS[zarnLanguage()];
  const s = (table && table[text]) || text;
  return s.replace(/\{(\w+)\}/g, (m, k) => (values && values[k] !== undefined ? String(values[k]) : m));
}

function esc(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// https anywhere; plain http only on this computer.
function fillablePage(url) {
  let u;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol === 'https:') return true;
  return u.protocol === 'http:' && ['localhost', '127.0.0.1', '[::1]'].includes(u.hostname);
}

// The host as Zarn names sites: lower case, without a leading www label.
function siteOf(url) {
  try {
    return new URL(url).hostname.toLowerCase().replace(/^www\./, '').replace(/\.$/, '');
  } catch {
    return '';
  }
}
