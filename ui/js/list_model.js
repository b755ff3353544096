// The item list's model: site keys, the list's preferences, matching, filtering, sorting, grouping
// by site with letter sections, the rows at their heights, and the vault's counts and tags.

import { store } from './store.js';
import { $ } from './state.js';
import { locale } from './i18n.js';

// A Map: looking a host's label up among an object's keys costs far more than a Map's get.
const SITE_NAMES = new Map(Object.entries({
  google: 'Google', gmail: 'Google', youtube: 'YouTube', microsoftonline: 'Microsoft', microsoft: 'Microsoft',
  live: 'Microsoft', outlook: 'Microsoft', office: 'Microsoft', xbox: 'Xbox', steampowered: 'Steam',
  steamcommunity: 'Steam', ubisoft: 'Ubisoft', meta: 'Meta', facebook: 'Facebook', instagram: 'Instagram',
  whatsapp: 'WhatsApp', crunchyroll: 'Crunchyroll', discord: 'Discord', github: 'GitHub', gitlab: 'GitLab',
  paypal: 'PayPal', linkedin: 'LinkedIn', playstation: 'PlayStation', sony: 'Sony', epicgames: 'Epic Games',
  ea: 'EA', amazon: 'Amazon', apple: 'Apple', icloud: 'Apple', netflix: 'Netflix', spotify: 'Spotify',
  twitch: 'Twitch', reddit: 'Reddit', twitter: 'X', x: 'X', tiktok: 'TikTok', snapchat: 'Snapchat',
  roblox: 'Roblox', minecraft: 'Minecraft', nintendo: 'Nintendo', battle: 'Battle.net', blizzard: 'Blizzard',
  riotgames: 'Riot Games', chase: 'Chase', bankofamerica: 'Bank of America', wellsfargo: 'Wells Fargo',
  capitalone: 'Capital One', venmo: 'Venmo', cash: 'Cash App', dropbox: 'Dropbox', adobe: 'Adobe',
  instructure: 'Canvas', zoom: 'Zoom', slack: 'Slack', notion: 'Notion', openai: 'OpenAI', chatgpt: 'ChatGPT',
  anthropic: 'Anthropic', claude: 'Claude', powerschool: 'PowerSchool', classlink: 'ClassLink',
  cinemark: 'Cinemark', bhvr: 'Behaviour', hulu: 'Hulu', disneyplus: 'Disney+', hbomax: 'Max',
  primevideo: 'Prime Video', ebay: 'eBay', etsy: 'Etsy', walmart: 'Walmart', target: 'Target',
  bestbuy: 'Best Buy', uber: 'Uber', lyft: 'Lyft', doordash: 'DoorDash', airbnb: 'Airbnb', yahoo: 'Yahoo',
  proton: 'Proton', duolingo: 'Duolingo', pinterest: 'Pinterest', quizlet: 'Quizlet', chegg: 'Chegg',
  coinbase: 'Coinbase', robinhood: 'Robinhood', fidelity: 'Fidelity', vanguard: 'Vanguard', verizon: 'Verizon',
  att: 'AT&T', 't-mobile': 'T-Mobile', xfinity: 'Xfinity', spectrum: 'Spectrum',
}));
const SECOND_LEVEL = new Set(['co', 'com', 'org', 'net', 'ac', 'gov', 'edu']);
// Import and restore name their copies "x (2)" or "x (restored 1)".
export const COPY_SUFFIX = /\s*\((?:restored )?\d+\)$/;
const HOSTLIKE = /^[a-z0-9-]+(?:\.[a-z0-9-]+)+$/;
const PRIVATE_TLDS = new Set(['local', 'lan', 'home', 'internal']);

export const ROW_H = 46, ROW_H_COMPACT = 36, HEAD_H = 26;

// ---- sites
// By the text the site comes from, so that the next answer of the vault finds most of them known.
export const siteMemo = new Map();
export function siteOf(e) {
  // A name stands in for a missing address only when it reads as a host; most names are turned
  // away before the memo, which would only cost them a key.
  const text = String(e?.url || '').trim() || hostlikeName(e?.name);
  if (!text) return null;
  let s = siteMemo.get(text);
  if (s === undefined) {
    if (siteMemo.size > 60000) siteMemo.clear();
    siteMemo.set(text, (s = computeSite(text)));
  }
  return s;
}

// Import and restore name their copies "x (2)": the name without that suffix, in lower case.
function hostlikeName(name) {
  let n = String(name || '').trim();
  if (!n.includes('.')) return '';
  if (n.endsWith(')')) n = n.replace(COPY_SUFFIX, '');
  // A space never lower-cases away, and no host holds one.
  if (n.includes(' ')) return '';
  n = n.toLowerCase();
  return HOSTLIKE.test(n) ? n : '';
}

// The length of "scheme://" at the text's start (a letter, then letters, digits, "+", "-" or
// "."), or 0.
function schemeLength(text) {
  const c0 = text.charCodeAt(0) | 32;
  if (c0 < 97 || c0 > 122) return 0;
  for (let i = 1; i < text.length; i++) {
    const c = text.charCodeAt(i), l = c | 32;
    if (c === 58) return text.charCodeAt(i + 1) === 47 && text.charCodeAt(i + 2) === 47 ? i + 3 : 0;
    if (!((l >= 97 && l <= 122) || (c >= 48 && c <= 57) || c === 43 || c === 45 || c === 46)) return 0;
  }
  return 0;
}

// The host of "http(s)://host[:port][/?#…]" in plain ASCII, read by hand, or '' for any other
// shape: on the first draw after unlock a regular expression still runs interpreted, and this
// runs once for every address in the vault.
function plainHost(text, p) {
  const h = (i) => text.charCodeAt(i) | 32;
  if (!(h(0) === 104 && h(1) === 116 && h(2) === 116 && h(3) === 112 && (p === 7 || h(4) === 115))) return '';
  let i = p;
  for (; i < text.length; i++) {
    const c = text.charCodeAt(i), l = c | 32;
    if (!((l >= 97 && l <= 122) || (c >= 48 && c <= 57) || c === 45 || c === 46)) break;
  }
  if (i === p) return '';
  const end = i;
  if (text.charCodeAt(i) === 58) {
    const d = ++i;
    while (i < text.length && i - d < 6 && text.charCodeAt(i) >= 48 && text.charCodeAt(i) <= 57) i++;
    if (i - d > 5) return '';
  }
  if (i < text.length) {
    const c = text.charCodeAt(i);
    if (c !== 47 && c !== 63 && c !== 35) return '';
    for (; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c <= 32 || c >= 127) return '';
    }
  }
  return text.slice(p, end).toLowerCase();
}

function hostOf(text) {
  let p = schemeLength(text);
  if (!p) { text = 'https://' + text; p = 8; }
  const plain = (p === 7 || p === 8) && plainHost(text, p);
  if (plain) return plain;
  // Other shapes: spaces, other letters, other schemes.
  const m = /^https?:\/\/([a-z0-9.-]+)(?::\d{0,5})?(?:[/?#]\S*)?$/i.exec(text);
  if (m) return m[1].toLowerCase();
  try { return new URL(text).hostname.toLowerCase(); } catch { return ''; }
}

function computeSite(text) {
  let host = hostOf(text);
  if (host.startsWith('www.')) host = host.slice(4);
  // One pass over the host: the browser's parser accepts hosts no website has (it escapes
  // spaces, for one), so only letters, digits, "-" and dots between labels that are not empty
  // pass; the last three dots mark the labels the domain is made of.
  let dots = 0, digitsOnly = true, prev = 46, d1 = -1, d2 = -1, d3 = -1;
  for (let i = 0; i < host.length; i++) {
    const c = host.charCodeAt(i);
    if (c === 46) {
      if (prev === 46) return null;
      dots++; d3 = d2; d2 = d1; d1 = i;
    } else if ((c >= 97 && c <= 122) || c === 45) digitsOnly = false;
    else if (c < 48 || c > 57) return null;
    prev = c;
  }
  if (prev === 46 || !dots || digitsOnly) return null;
  const tld = host.slice(d1 + 1);
  if (PRIVATE_TLDS.has(tld)) return null;
  const cc = dots > 1 && tld.length === 2 && /^[a-z]{2}$/.test(tld) && SECOND_LEVEL.has(host.slice(d2 + 1, d1));
  const domain = host.slice((cc ? d3 : d2) + 1);
  const label = domain.slice(0, domain.indexOf('.'));
  // An ASCII first letter is raised by hand: toUpperCase costs a microsecond a call.
  const c = label.charCodeAt(0);
  const cap = c >= 97 && c <= 122 ? String.fromCharCode(c - 32) + label.slice(1) : label.charAt(0).toUpperCase() + label.slice(1);
  return { host, domain, name: SITE_NAMES.get(label) || cap };
}

// ---- preferences of the list
const UI_DEFAULTS = { group: true, headers: true, compact: false };
export function uiPref(k) {
  const v = store.ST.prefs?.ui?.[k];
  return typeof v === 'boolean' ? v : UI_DEFAULTS[k];
}
export const rowH = () => ($('#app').classList.contains('compact') ? ROW_H_COMPACT : ROW_H);

// ---- matching, filtering and sorting
let collator = null, collLang = null;
export function nameCmp() {
  if (!collator || collLang !== store.uiLang) { collator = new Intl.Collator(locale(), { sensitivity: 'base' }); collLang = store.uiLang; }
  return collator.compare;
}

const hayMemo = new WeakMap();
function hayOf(e) {
  let h = hayMemo.get(e);
  if (!h) {
    const tags = (e.tags || []).map((t) => String(t).toLowerCase());
    h = { text: [e.name, e.username, e.url, e.sub, ...tags].join('\n').toLowerCase(), tags };
    hayMemo.set(e, h);
  }
  return h;
}
function matchesQ(e, q) {
  if (!q) return true;
  const h = hayOf(e);
  if (q[0] === '#') { const rest = q.slice(1); return !rest || h.tags.some((t) => t.startsWith(rest)); }
  return h.text.includes(q);
}

export function recentCmp(a, b) {
  const la = a.lastUsed || '', lb = b.lastUsed || '';
  if (la === lb) return 0;
  if (!la) return 1;
  if (!lb) return -1;
  return la < lb ? 1 : -1;
}

// The whole vault in the chosen order, kept until the entries, the order or the language change.
let sortMemo = null;
export function sortedEntries() {
  const m = sortMemo;
  if (m && m.src === store.entries && m.mode === store.sortMode && m.lang === store.uiLang && m.n === store.entries.length
      && (store.sortMode !== 'recent' || store.entries.every((e, i) => (e.lastUsed || '') === m.used[i]))) return m.order;
  const cmp = nameCmp();
  // Names the collator finds equal ("bank", "Bank") fall back to their code units: names are
  // unique, so the order is total and the grouped list can rely on it.
  const byName = (a, b) => cmp(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  const order = store.entries.slice();
  order.sort(store.sortMode === 'recent'
    ? (a, b) => (!!b.favorite - !!a.favorite) || recentCmp(a, b) || byName(a, b)
    : (a, b) => (!!b.favorite - !!a.favorite) || byName(a, b));
  sortMemo = { src: store.entries, mode: store.sortMode, lang: store.uiLang, n: store.entries.length, order, used: store.sortMode === 'recent' ? store.entries.map((e) => e.lastUsed || '') : null };
  return order;
}

export function filtered() {
  const q = store.query.trim().toLowerCase();
  const tag = store.activeTag.toLowerCase();
  const all = sortedEntries();
  if (!q && store.showFilter === 'all' && !tag) return all;
  return all.filter((e) => (store.showFilter === 'all' || (store.showFilter === 'fav' ? !!e.favorite : e.type === store.showFilter))
    && (!tag || hayOf(e).tags.includes(tag)) && matchesQ(e, q));
}

export const isPlain = () => store.sortMode !== 'name' || !!store.query.trim() || store.showFilter !== 'all' || !!store.activeTag || (!uiPref('group') && !uiPref('headers'));
const initialOf = (label) => {
  const t = String(label);
  const a = t.charCodeAt(0) | 32;  // an ASCII letter, in lower case, needs no trimming or casing
  if (a >= 97 && a <= 122) return String.fromCharCode(a - 32);
  const c = t.trim().charAt(0).toUpperCase();
  return /^[A-Z]$/.test(c) ? c : '#';
};

// Units of the grouped list (single items and site groups) in label order, kept per vault answer;
// `list` is the vault in name order (sortedEntries).
let unitMemo = null;
function groupedUnits(list) {
  const grouping = uiPref('group');
  const m = unitMemo;
  if (m && m.src === list && m.grouping === grouping && m.lang === store.uiLang) return m;
  const favs = [], units = [], groups = new Map();
  for (const e of list) {
    if (e.favorite) { favs.push(e); continue; }
    const s = grouping ? siteOf(e) : null;
    if (!s) { units.push({ e, label: e.name, at: units.length }); continue; }
    let g = groups.get(s.domain);
    if (!g) { g = { domain: s.domain, label: s.name, items: [], at: units.length }; groups.set(s.domain, g); units.push(g); }
    g.items.push(e);
  }
  const cmp = nameCmp();
  const order = (a, b) => cmp(a.label, b.label) || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0) || a.at - b.at;
  // Single items come in the list's order, which is already this one: their labels are their
  // names, in name order with code units breaking ties, and names are unique. Only the groups
  // need a sort; merged by the same order (ties by first appearance), the result is the stable
  // sort of all units.
  const singles = [], multi = [];
  for (const u of units) {
    if (!u.items) singles.push(u);
    else if (u.items.length === 1) singles.push({ e: u.items[0], label: u.items[0].name, at: u.at });
    else multi.push(u);
  }
  multi.sort(order);
  const merged = new Array(units.length);
  let i = 0, j = 0, k = 0;
  while (i < singles.length && j < multi.length) merged[k++] = order(singles[i], multi[j]) <= 0 ? singles[i++] : multi[j++];
  while (i < singles.length) merged[k++] = singles[i++];
  while (j < multi.length) merged[k++] = multi[j++];
  return (unitMemo = { src: list, grouping, lang: store.uiLang, favs, units: merged });
}

// ---- the model: a listRows list of rows in sections, each row at a known height

export const rowKey = (r) => (r.k === 'group' ? 'g:' + r.g.domain : (r.k === 'child' ? 'c:' : 'i:') + r.e.name);
export const groupOpen = (g) => store.openGroups.get(g.domain) ?? g.items.some((e) => e.name === store.selected);

export function buildModel() {
  const list = filtered();
  const rh = rowH();
  // Rows go straight into the list with their height: no section arrays, no shape changes.
  const rows = [], secs = [];
  let y = 0, cur = null;
  const section = (head, star) => {
    if (cur) cur.end = rows.length, cur.bottom = y;
    cur = { head, star, top: y, start: 0, rowsTop: 0, end: 0, bottom: 0 };
    if (head) y += HEAD_H;
    cur.start = rows.length;
    cur.rowsTop = y;
    secs.push(cur);
  };
  const item = (e) => { rows.push({ k: 'item', e, g: null, y }); y += rh; };
  if (isPlain()) {
    section('', false);
    for (const e of list) item(e);
  } else {
    const { favs, units } = groupedUnits(list);
    const headers = uiPref('headers');
    // A unit's rows: the item, or the group and its open children.
    const unit = (u) => {
      if (!u.items) return item(u.e);
      rows.push({ k: 'group', e: null, g: u, y });
      y += rh;
      if (groupOpen(u)) for (const e of u.items) { rows.push({ k: 'child', e, g: u, y }); y += rh; }
    };
    if (!headers) {
      section('', false);
      for (const e of favs) item(e);
      for (const u of units) unit(u);
    } else {
      if (favs.length) { section('Favorites', true); for (const e of favs) item(e); }
      let head = null;
      for (const u of units) {
        const ch = initialOf(u.label);
        if (head !== ch) section((head = ch), false);
        unit(u);
      }
    }
  }
  if (cur) cur.end = rows.length, cur.bottom = y;
  store.listRows = rows;
  store.listSecs = secs.filter((s) => s.end > s.start);
  store.listHeight = y;
}

// ---- counts and tags
// What the counts, the show filter and the tag bar need, in one pass per vault answer.
let statsMemo = null;
// An item changed in place (a favourite toggled on its page): the counts are taken again.
export function entriesChanged() { statsMemo = null; }
export function entryStats() {
  if (statsMemo?.src === store.entries) return statsMemo;
  // Types are counted in a Map: an object keyed by each new type changes shape as it grows.
  const types = new Map();
  const tagMap = new Map();
  let codes = 0, fav = 0;
  for (const e of store.entries) {
    if (e.favorite) fav++;
    types.set(e.type, (types.get(e.type) || 0) + 1);
    if (e.totp) codes++;
    const tags = e.tags;
    if (tags && tags.length) for (const t of tags) {
      const k = String(t).toLowerCase();
      const c = tagMap.get(k);
      if (c) c.n++; else tagMap.set(k, { tag: t, n: 1 });
    }
  }
  const by = { all: store.entries.length, fav };
  for (const [t, n] of types) by[t] = n;
  return (statsMemo = { src: store.entries, by, codes, tagMap, tags: null, tagLang: null });
}

// Every tag in the vault as it was first written, with how many items carry it, by name.
export function tagCounts() {
  const st = entryStats();
  if (st.tags && st.tagLang === store.uiLang) return st.tags;
  const cmp = nameCmp();
  st.tagLang = store.uiLang;
  return (st.tags = [...st.tagMap.values()].sort((a, b) => cmp(a.tag, b.tag)));
}
export function allTags() { return tagCounts().map((t) => t.tag); }
