// Translation: the page is written in English and rewritten into the chosen language after drawing.

import { store } from './store.js';
import { ROOT } from './state.js';
import { TRANSLATIONS } from './translations.js';
import { drawClock } from './lock.js';
import { langChanged } from './home.js';

export const LANG_COLUMNS = ['es', 'fr', 'de'];
export const LANGS = { en: 'English', es: 'Español', fr: 'Français', de: 'Deutsch' };
// User data is never translated: names, values, notes, paths, codes.
const I18N_SKIP = [
  '[translate="no"]', 'script', 'style', 'textarea', 'svg', 'code',
  '.name', '.subtitle', '.value', '.notetext', '.mono', '.weblink', '.dh-title', '.chip',
  '.rcode', '#printarea', '.path', '.oldval', '.avatar',
].join(',');
export const I18N_ATTRS = ['placeholder', 'title', 'aria-label'];

const dictionaries = {};
const SENTENCE_END = /[.!?…]$/;

// Ordinary white space only: no-break spaces stay, they group the digits of a number.
export const normText = (s) => s.trim().replace(/'/g, '’').replace(/[ \t\n\r\f\v]+/g, ' ');

function compilePattern(key) {
  const names = [];
  let src = '';
  let last = 0;
  for (const m of key.matchAll(/\{(\w+)\}/g)) {
    src += key.slice(last, m.index).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    src += m[1] === 'n' ? '(\\d[\\d.,\\u00A0\\u202F]*)' : '(.*?)';
    names.push(m[1]);
    last = m.index + m[0].length;
  }
  src += key.slice(last).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  // A key that ends in a placeholder is a short label ("Use {color}"): it must not swallow a
  // sentence. Only a message ("Could not save: {msg}") may end a key with a whole sentence.
  const open = last === key.length && names[names.length - 1] !== 'msg';
  return { re: new RegExp('^' + src + '$', 's'), names, words: names.filter((n) => n !== 'n').length, open };
}

export function dictionaryFor(lang) {
  if (dictionaries[lang]) return dictionaries[lang];
  const col = LANG_COLUMNS.indexOf(lang);
  const exact = new Map();
  const patterns = [];
  for (const [key, row] of Object.entries(TRANSLATIONS)) {
    const text = row[col];
    if (!text) continue;
    const k = normText(key);
    if (!k.includes('{')) exact.set(k, text);
    else patterns.push({ ...compilePattern(k), text });
  }
  // Array sort is stable, so the table's order holds among equals.
  patterns.sort((a, b) => a.words - b.words);
  return (dictionaries[lang] = { exact, patterns, misses: new Set() });
}

function fillPattern(p, m, lang) {
  const seen = {};
  return p.text.replace(/\{(\w+)\}/g, (whole, name) => {
    const k = seen[name] = (seen[name] ?? -1) + 1;
    const idx = p.names.map((n, i) => (n === name ? i : -1)).filter((i) => i >= 0);
    if (!idx.length) return whole;
    const v = m[1 + idx[Math.min(k, idx.length - 1)]];
    return name === 'label' || name === 'msg' ? translate(v, lang) : v;
  });
}

export function translate(text, lang = store.uiLang) {
  if (lang === 'en' || !text) return text;
  const t = normText(String(text));
  if (!t || t.length > 700 || !/[A-Za-z]/.test(t)) return text;
  const d = dictionaryFor(lang);
  let out = d.exact.get(t);
  if (out === undefined && !d.misses.has(t)) {
    const sentence = SENTENCE_END.test(t);
    for (const p of d.patterns) {
      if (p.open && sentence) continue;
      const m = p.re.exec(t);
      if (m) { out = fillPattern(p, m, lang); break; }
    }
    if (out === undefined) d.misses.add(t);
  }
  if (out === undefined) return text;
  const lead = /^\s*/.exec(text)[0];
  const trail = /\s*$/.exec(text)[0];
  return (/^[,.;:)]/.test(out) ? '' : lead) + out + trail;
}

// What each text node and attribute held in English, and what the page last put there.
export const textMemo = new WeakMap();
export const attrMemo = new WeakMap();

export function inSkipZone(el) {
  const zone = el.closest(I18N_SKIP);
  if (!zone) return false;
  const yes = el.closest('[translate="yes"]');
  return !(yes && zone.contains(yes) && yes !== zone);
}

function translateText(node) {
  const cur = node.nodeValue;
  let m = textMemo.get(node);
  if (!m || cur !== m.put) textMemo.set(node, (m = { en: cur, put: cur }));
  const out = store.uiLang === 'en' ? m.en : translate(m.en);
  m.put = out;
  if (out !== cur) node.nodeValue = out;
}

function translateAttr(el, name) {
  const cur = el.getAttribute(name);
  if (cur === null) return;
  let all = attrMemo.get(el);
  if (!all) attrMemo.set(el, (all = {}));
  let m = all[name];
  if (!m || cur !== m.put) all[name] = m = { en: cur, put: cur };
  const out = store.uiLang === 'en' ? m.en : translate(m.en);
  m.put = out;
  if (out !== cur) el.setAttribute(name, out);
}

// The English of what an element shows, even while another language is on screen.
export function enText(el) {
  return Array.from(el.childNodes).map((n) => (n.nodeType === 3 ? (textMemo.get(n)?.put === n.nodeValue ? textMemo.get(n).en : n.nodeValue) : enText(n))).join('');
}

function translateTree(root) {
  if (!root) return;
  if (root.nodeType === 3) {
    if (root.parentElement && !inSkipZone(root.parentElement)) translateText(root);
    return;
  }
  if (root.nodeType !== 1 || inSkipZone(root)) return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(n) {
      if (n.nodeType === 1 && n.matches(I18N_SKIP) && !n.matches('[translate="yes"]')) {
        // Skip the zone but still visit the page's own texts marked inside it.
        return n.querySelector('[translate="yes"]') ? NodeFilter.FILTER_SKIP : NodeFilter.FILTER_REJECT;
      }
      return NodeFilter.FILTER_ACCEPT;
    },
  });
  const visit = (n) => {
    if (n.nodeType === 3) { if (!inSkipZone(n.parentElement)) translateText(n); return; }
    if (inSkipZone(n)) return;
    for (const a of I18N_ATTRS) if (n.hasAttribute(a)) translateAttr(n, a);
  };
  visit(root);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) visit(n);
}

const i18nObserver = new MutationObserver((records) => {
  for (const r of records) {
    if (r.type === 'childList') {
      for (const n of r.addedNodes) if (n.isConnected) translateTree(n);
    } else if (r.type === 'characterData') {
      const n = r.target;
      if (n.isConnected && n.parentElement && !inSkipZone(n.parentElement)) translateText(n);
    } else if (r.type === 'attributes' && r.target.isConnected && !inSkipZone(r.target)) {
      translateAttr(r.target, r.attributeName);
    }
  }
});

function pickLang() {
  if (LANGS[store.langChoice]) return store.langChoice;
  for (const l of navigator.languages || [navigator.language || '']) {
    const two = String(l).slice(0, 2).toLowerCase();
    if (LANGS[two]) return two;
  }
  return 'en';
}

export function applyLang() {
  const lang = pickLang();
  if (lang === store.uiLang) return;
  store.uiLang = lang;
  ROOT.lang = lang;
  i18nObserver.disconnect();
  translateTree(document.body);
  if (lang !== 'en') {
    i18nObserver.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: I18N_ATTRS });
  }
  langChanged();
  drawClock();
}

// Dates and times in the chosen language; English uses the system's own format.
export const locale = () => (store.uiLang === 'en' ? undefined : store.uiLang);

export function fmtDate(ymd) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(ymd || '');
  if (!m) return ymd || '';
  return new Date(+m[1], m[2] - 1, +m[3]).toLocaleDateString(locale(), { day: 'numeric', month: 'short', year: 'numeric' });
}

export function dayCount(from, to = new Date()) {
  const mid = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
  return Math.round((mid(to) - mid(from)) / 86400000);
}

// A relative day: negative counts lie in the past.
export function relDay(n) {
  if (n === 0) return 'today';
  if (n === 1) return 'tomorrow';
  if (n === -1) return 'yesterday';
  return n > 1 ? `in ${n} days` : `${-n} days ago`;
}

export const fmtTime = (d) => d.toLocaleTimeString(locale(), { hour: 'numeric', minute: '2-digit' });
export const fmtDay = (d) => d.toLocaleDateString(locale(), { weekday: 'long', month: 'long', day: 'numeric' });
