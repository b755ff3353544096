// The sidebar's item list: search, the show filter and sort, the tag bar, grouping by site with
// letter headers, windowed drawing, keyboard navigation, multi-selection and the item menu.
Object.assign(ICON_PATHS, {
  clip: '<path d="M20.5 11.5 12 20a5 5 0 0 1-7-7l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4L15 7.6"/>',
  chev: '<path d="m9 6 6 6-6 6"/>',
  x: '<path d="M6 6l12 12M18 6 6 18"/>',
  pen: '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="m13.5 6.5 4 4"/>',
  share: '<circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="6" r="2.5"/><circle cx="18" cy="18" r="2.5"/><path d="m8.2 10.8 7.6-3.6M8.2 13.2l7.6 3.6"/>',
  image: '<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="2"/><path d="m4 19 6-6 4 4 3-3 3 3"/>',
});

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
const COPY_SUFFIX = /\s*\((?:restored )?\d+\)$/;
const HOSTLIKE = /^[a-z0-9-]+(?:\.[a-z0-9-]+)+$/;
const PRIVATE_TLDS = new Set(['local', 'lan', 'home', 'internal']);

// Plural labels of the show filter.
const SHOW_LABELS = {
  all: 'All items', fav: '★ Favorites', login: 'Logins', note: 'Secure notes', wifi: 'Wi-Fi', card: 'Cards',
  codes: '2FA codes', sshkey: 'SSH keys', apikey: 'API keys', license: 'Software licences', identity: 'ID documents',
};
// The field Ctrl+C (primary) and Ctrl+B (secondary) copy, by type.
const MENU_FIELDS = {
  login: [['password', 'Password'], ['username', 'Username']],
  wifi: [['password', 'Password'], ['x:ssid', 'Network name']],
  card: [['x:number', 'Card number'], ['x:cardholder', 'Cardholder']],
  codes: [['x:codes', 'Backup codes'], ['username', 'Account']],
  note: [['notes', 'Note'], null],
  sshkey: [['x:privkey', 'Private key'], ['username', 'User and host']],
  apikey: [['password', 'Secret key'], ['username', 'Key ID or client ID']],
  license: [['x:licensekey', 'Licence key'], ['x:product', 'Product']],
  identity: [['x:docnumber', 'Document number'], ['x:fullname', 'Full name']],
};
const SERVER_SUBS = new Set(['Secure note', 'Card', 'Wi-Fi network', 'SSH key', 'API key', 'Software licence', 'ID document']);
const menuFields = (type) => MENU_FIELDS[type] || MENU_FIELDS.login;

const ROW_H = 46, ROW_H_COMPACT = 36, HEAD_H = 26;
const OVERSCAN = 460;   // pixels drawn above and below the visible part of the list
const PAGE_ROWS = 8;
const OPEN_DELAY = 90;

let openGroups = new Map();  // domain → true (opened) or false (closed by the user)
let lastPick = '';
let multiFrom = '';
let staggerNext = false;
let iconsLoaded = false;
let iconFetchTried = new Set();
let iconBusy = false;
let gliding = '';

// ---- sites
// By the text the site comes from, so that the next answer of the vault finds most of them known.
const siteMemo = new Map();
function siteOf(e) {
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
function uiPref(k) {
  const v = ST.prefs?.ui?.[k];
  return typeof v === 'boolean' ? v : UI_DEFAULTS[k];
}
async function setUiPref(k, on) {
  try {
    const r = await api('set-prefs', { ui: { [k]: !!on } });
    if (r.prefs) ST.prefs = r.prefs;
  } catch (e) { toast(e.message); }
  applyUiPrefs();
}
function applyUiPrefs() {
  $('#app').classList.toggle('compact', uiPref('compact'));
  renderList();
}
const rowH = () => ($('#app').classList.contains('compact') ? ROW_H_COMPACT : ROW_H);

// ---- matching, filtering and sorting
let collator = null, collLang = null;
function nameCmp() {
  if (!collator || collLang !== uiLang) { collator = new Intl.Collator(locale(), { sensitivity: 'base' }); collLang = uiLang; }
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
function matches(e, q = query) { return matchesQ(e, String(q ?? '').trim().toLowerCase()); }

function recentCmp(a, b) {
  const la = a.lastUsed || '', lb = b.lastUsed || '';
  if (la === lb) return 0;
  if (!la) return 1;
  if (!lb) return -1;
  return la < lb ? 1 : -1;
}

// The whole vault in the chosen order, kept until the entries, the order or the language change.
let sortMemo = null;
function sortedEntries() {
  const m = sortMemo;
  if (m && m.src === entries && m.mode === sortMode && m.lang === uiLang && m.n === entries.length
      && (sortMode !== 'recent' || entries.every((e, i) => (e.lastUsed || '') === m.used[i]))) return m.order;
  const cmp = nameCmp();
  // Names the collator finds equal ("bank", "Bank") fall back to their code units: names are
  // unique, so the order is total and the grouped list can rely on it.
  const byName = (a, b) => cmp(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  const order = entries.slice();
  order.sort(sortMode === 'recent'
    ? (a, b) => (!!b.favorite - !!a.favorite) || recentCmp(a, b) || byName(a, b)
    : (a, b) => (!!b.favorite - !!a.favorite) || byName(a, b));
  sortMemo = { src: entries, mode: sortMode, lang: uiLang, n: entries.length, order, used: sortMode === 'recent' ? entries.map((e) => e.lastUsed || '') : null };
  return order;
}

function filtered() {
  const q = query.trim().toLowerCase();
  const tag = activeTag.toLowerCase();
  const all = sortedEntries();
  if (!q && showFilter === 'all' && !tag) return all;
  return all.filter((e) => (showFilter === 'all' || (showFilter === 'fav' ? !!e.favorite : e.type === showFilter))
    && (!tag || hayOf(e).tags.includes(tag)) && matchesQ(e, q));
}

const isPlain = () => sortMode !== 'name' || !!query.trim() || showFilter !== 'all' || !!activeTag || (!uiPref('group') && !uiPref('headers'));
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
  if (m && m.src === list && m.grouping === grouping && m.lang === uiLang) return m;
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
  return (unitMemo = { src: list, grouping, lang: uiLang, favs, units: merged });
}

// ---- the model: a listRows list of rows in sections, each row at a known height
let listRows = [];
let listSecs = [];
let listHeight = 0;
let animKids = '';

const rowKey = (r) => (r.k === 'group' ? 'g:' + r.g.domain : (r.k === 'child' ? 'c:' : 'i:') + r.e.name);
const groupOpen = (g) => openGroups.get(g.domain) ?? g.items.some((e) => e.name === selected);

function buildModel() {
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
  listRows = rows;
  listSecs = secs.filter((s) => s.end > s.start);
  listHeight = y;
}

// ---- drawing
let drawnA = 0, drawnB = -1;
let tabIdx = 0;

function focusedRowKey() {
  const a = document.activeElement;
  const list = $('#list');
  if (!list.contains(a)) return null;
  if (a === list) return { list: true, key: listRows[focusIdxNow]?.k ? rowKey(listRows[focusIdxNow]) : '' };
  const r = listRows[+a.dataset.i];
  return r ? { key: rowKey(r) } : null;
}
let focusIdxNow = -1;

// With rowsFirst the counts and the tag bar follow once the rows have painted.
let sideGen = 0;
function renderList(rowsFirst) {
  const list = $('#list');
  const had = focusedRowKey();
  buildModel();
  const rh = rowH();
  const cur = (view === 'view' || view === 'edit') && selected;
  const selIdx = cur ? listRows.findIndex((r) => r.k !== 'group' && r.e.name === selected) : -1;
  tabIdx = selIdx >= 0 ? selIdx : 0;
  focusIdxNow = -1;
  if (had?.key) focusIdxNow = listRows.findIndex((r) => rowKey(r) === had.key);
  // The selected row is kept in view when the drawing is not the user's own scrolling.
  if (selIdx >= 0 && !had) {
    const y = listRows[selIdx].y;
    if (y < list.scrollTop || y + rh > list.scrollTop + list.clientHeight) list.scrollTop = Math.max(0, y - list.clientHeight / 3);
  }
  drawWindow(true, true);
  if (had) {
    const el = focusIdxNow >= 0 && rowEl(focusIdxNow);
    quietFocus(el || list);
  }
  staggerNext = false;
  animKids = '';
  // A newer drawing draws the counts itself.
  const gen = ++sideGen;
  if (rowsFirst) afterPaint(() => { if (gen === sideGen) drawSide(); });
  else drawSide();
  for (const [id, v] of [['navhealth', 'health'], ['navtrash', 'trash'], ['navcodes', 'codes'], ['navgen', 'gen']]) {
    const b = document.getElementById(id);
    b.classList.toggle('on', view === v);
    if (view === v) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
  }
}

const rowEl = (i) => $(`#list .row[data-i="${i}"]`);
const spacer = (h) => (h > 0 ? `<div class="gap" style="height:${h}px" aria-hidden="true"></div>` : '');

// A long list draws only the rows in view first and the overscan below them once that frame is
// painted: half the rows' first style and layout is off the way to the screen.
const LEAN_ROWS = 200;
let drawGen = 0, drawnI0 = 0, drawnI1 = 0;

function rowRange(a, b, rh) {
  let lo = 0, hi = listRows.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (listRows[mid].y + rh <= a) lo = mid + 1; else hi = mid; }
  const i0 = lo;
  hi = listRows.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (listRows[mid].y < b) lo = mid + 1; else hi = mid; }
  return [i0, Math.max(i0 + 1, lo)];
}

// Sections' markup for the rows i0 to i1, from the height at down to the list's end; `open` is
// the section the first row continues in, already drawn with its header.
function windowHtml(i0, i1, at, open) {
  const rh = rowH();
  let html = '';
  for (const s of listSecs) {
    if (s.end <= i0 || s.start >= i1) continue;
    const r0 = Math.max(s.start, i0), r1 = Math.min(s.end, i1);
    if (s !== open) {
      html += spacer(s.top - at);
      html += `<div class="sec" role="group"${s.star ? ' aria-label="Favorites"' : ''}>`;
      if (s.head) html += `<div class="lh" aria-hidden="true" translate="no">${s.star ? icon('star', 'fill') + '<span translate="yes">Favorites</span>' : esc(s.head)}</div>`;
      html += spacer(listRows[r0].y - s.rowsTop);
    }
    for (let i = r0; i < r1; i++) html += rowHtml(listRows[i], i);
    html += spacer(s.bottom - (listRows[r1 - 1].y + rh));
    if (s !== open) html += '</div>';
    at = s.bottom;
  }
  return { html, at };
}

function drawWindow(force, lean) {
  const list = $('#list');
  drawGen++;
  // An empty tree is not a tree: the message stands alone.
  list.setAttribute('role', listRows.length ? 'tree' : 'group');
  if (listRows.length) list.setAttribute('aria-multiselectable', 'true'); else list.removeAttribute('aria-multiselectable');
  if (!listRows.length) {
    drawnA = 0; drawnB = -1;
    list.tabIndex = -1;
    list.innerHTML = emptyMarkup();
    return;
  }
  const rh = rowH();
  const top = list.scrollTop, h = list.clientHeight || innerHeight;
  if (!force && top >= drawnA && top + h <= drawnB) { drawGen--; return; }
  const later = lean && listRows.length >= LEAN_ROWS;
  const [i0, i1] = rowRange(Math.max(0, top - OVERSCAN), top + h + (later ? 0 : OVERSCAN), rh);
  const { html: rows, at } = windowHtml(i0, i1, 0, null);
  const html = rows + spacer(listHeight - at);
  drawnI0 = i0; drawnI1 = i1;
  drawnA = i0 ? listRows[i0].y : 0;
  drawnB = i1 >= listRows.length ? Infinity : listRows[i1 - 1].y + rh;
  const keep = focusedRowKey();
  list.innerHTML = html;
  // One row is always reachable with Tab: the list itself stands in while that row is not drawn.
  list.tabIndex = tabIdx >= i0 && tabIdx < i1 ? -1 : 0;
  if (keep && !force) {
    const i = listRows.findIndex((r) => rowKey(r) === keep.key);
    const el = i >= 0 && rowEl(i);
    quietFocus(el || list);
  }
  if (later && i1 < listRows.length) {
    const gen = drawGen;
    afterPaint(() => { if (gen === drawGen) growWindow(); });
  }
}

// The overscan below a lean drawing, added after the rows already there.
function growWindow() {
  const list = $('#list');
  const rh = rowH();
  const top = list.scrollTop, h = list.clientHeight || innerHeight;
  const [, i1] = rowRange(Math.max(0, top - OVERSCAN), top + h + OVERSCAN, rh);
  const last = rowEl(drawnI1 - 1);
  if (i1 <= drawnI1 || !last) return;
  const sec = last.parentElement;
  // What follows the last row: its section's bottom spacer, then the spacers after it.
  while (last.nextSibling) last.nextSibling.remove();
  while (sec.nextSibling) sec.nextSibling.remove();
  const open = listSecs.find((s) => s.start <= drawnI1 - 1 && drawnI1 - 1 < s.end);
  const mine = windowHtml(drawnI1, Math.min(i1, open.end), 0, open);
  last.insertAdjacentHTML('afterend', mine.html);
  const rest = i1 > open.end ? windowHtml(open.end, i1, open.bottom, null) : { html: '', at: open.bottom };
  sec.insertAdjacentHTML('afterend', rest.html + spacer(listHeight - rest.at));
  drawnI1 = i1;
  drawnB = i1 >= listRows.length ? Infinity : listRows[i1 - 1].y + rh;
  list.tabIndex = tabIdx >= drawnI0 && tabIdx < i1 ? -1 : 0;
}

// Focus moved by a drawing, not by the user: the list's own focus handler leaves it alone.
let focusQuiet = false;
function quietFocus(el) {
  focusQuiet = true;
  try { el.focus({ preventScroll: true }); } finally { focusQuiet = false; }
}

function emptyMarkup() {
  if (!entries.length) return '<div class="list-empty"><p>Your vault is empty.</p><p class="muted">Press + to add your first item.</p></div>';
  const q = query.trim();
  const msg = q ? `No matches for “${q}”` : activeTag ? `Nothing tagged #${activeTag} here.` : 'Nothing here yet.';
  return `<div class="list-empty"><p>${esc(msg)}</p></div>`;
}

function rowMarks(e) {
  let m = '';
  if (e.totp) m += `<span class="mk" title="Has 2FA codes">${icon('clock')}</span>`;
  if (e.files) m += `<span class="mk" title="${e.files} attached ${e.files > 1 ? 'files' : 'file'}">${icon('clip')}</span>`;
  if (e.favorite) m += `<span class="mk star" aria-label="Favorite" role="img">${icon('star', 'fill')}</span>`;
  return m;
}

function rowHtml(r, i) {
  const tab = i === tabIdx ? 0 : -1;
  const stag = staggerNext ? ` stag" style="animation-delay:${Math.min(i, 15) * 28}ms` : '';
  if (r.k === 'group') {
    const g = r.g, open = groupOpen(g), first = g.items[0];
    return `<div class="row grp${open ? ' open' : ''}${stag}" role="treeitem" aria-level="1" aria-expanded="${open}" aria-selected="false" data-i="${i}" tabindex="${tab}">`
      + `${avatarOf(first, first.name, false, first.type, g.label)}<div class="rt"><div class="name">${esc(g.label)}</div><div class="gsub">${g.items.length} accounts</div></div>`
      + `${icon('chev', 'chev')}</div>`;
  }
  const e = r.e, child = r.k === 'child';
  const cur = (view === 'view' || view === 'edit') && e.name === selected;
  const picked = multiSel.has(e.name);
  const main = child ? e.username || e.name : e.name;
  const sub = child ? e.name : e.sub || '—';
  // The server's words for a subtitle without data in it are the page's to translate.
  const subHtml = !child && SERVER_SUBS.has(sub) ? `<span translate="yes">${esc(sub)}</span>` : esc(sub);
  const cls = 'row' + (child ? ' kid' : '') + (cur ? ' sel' : '') + (picked ? ' picked' : '') + (child && animKids === r.g.domain ? ' kid-in' : '');
  return `<div class="${cls}${stag}" role="treeitem" aria-level="${child ? 2 : 1}" aria-selected="${cur || picked}"${cur ? ' aria-current="true"' : ''} data-i="${i}" tabindex="${tab}">`
    + `${avatarOf(e, e.name, false, e.type)}<div class="rt"><div class="name">${esc(main)}</div><div class="subtitle">${subHtml}</div></div>`
    + `<span class="marks">${rowMarks(e)}</span></div>`;
}

// ---- avatars
function hue(name) {
  let h = 0;
  for (const ch of String(name ?? '').toLowerCase()) h = (h * 31 + ch.codePointAt(0)) % 360;
  return h;
}
function inkOn(hex) {
  if (typeof inkFor === 'function') return inkFor(hex);
  const n = parseInt(String(hex).slice(1), 16);
  const lin = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
  const L = 0.2126 * lin((n >> 16) & 255) + 0.7152 * lin((n >> 8) & 255) + 0.0722 * lin(n & 255);
  return (L + 0.05) / 0.05 > 1.05 / (L + 0.05) ? '#000000' : '#ffffff';
}

function avatar(name, big, type, label) {
  return avatarOf(entryByName.get(name) || {}, name, big, type, label);
}
// The list's rows hold their items already: they need no look-up by name.
function avatarOf(e, name, big, type, label) {
  const cls = 'avatar' + (big ? ' big' : '');
  const glide = big && gliding && gliding === name ? ' style="view-transition-name:avatar"' : '';
  let src = '', own = false;
  if (e.pic) { src = 'data:image/png;base64,' + e.pic; own = true; }
  else if (ST.prefs?.siteIcons && e.icon && iconCache.get(e.icon)) src = iconCache.get(e.icon);
  if (src) return `<span class="${cls} pic${own ? ' own' : ''}"${glide}><img src="${esc(src)}" alt=""></span>`;
  const text = label ?? name;
  const glyph = label === undefined && type && type !== 'login' && TICON[type]
    ? TICON[type] : esc((Array.from(String(text ?? '').trim())[0] || '?').toUpperCase());
  const color = label === undefined && /^#[0-9a-f]{6}$/i.test(e.color || '') ? e.color : '';
  if (color) return `<span class="${cls}" style="background:${color};color:${inkOn(color)}"${glide} aria-hidden="true">${glyph}</span>`;
  return `<span class="${cls} ${hue(text) % 2 ? 'fill' : 'ring'}"${glide} aria-hidden="true">${glyph}</span>`;
}

// ---- counts, show filter, tag bar
function drawSide() {
  drawCounts();
  renderTagbar();
  drawTagnote();
}

let countsKey = '';
// What the counts, the show filter and the tag bar need, in one pass per vault answer.
let statsMemo = null;
function entryStats() {
  if (statsMemo?.src === entries) return statsMemo;
  // Types are counted in a Map: an object keyed by each new type changes shape as it grows.
  const types = new Map();
  const tagMap = new Map();
  let codes = 0, fav = 0;
  for (const e of entries) {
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
  const by = { all: entries.length, fav };
  for (const [t, n] of types) by[t] = n;
  return (statsMemo = { src: entries, by, codes, tagMap, tags: null, tagLang: null });
}

function drawCounts() {
  const n = entries.length;
  $('#count').textContent = n === 1 ? '1 item' : `${n} items`;
  const { by, codes } = entryStats();
  $('#codescnt').textContent = codes ? String(codes) : '';
  const key = JSON.stringify(by) + showFilter;
  if (key === countsKey) return;
  countsKey = key;
  const sel = $('#fshow');
  sel.innerHTML = ['all', 'fav', ...TYPES.map(([k]) => k)].map((k) => {
    const c = by[k] || 0;
    return `<option value="${k}">${esc(c ? `${SHOW_LABELS[k]} (${c})` : SHOW_LABELS[k])}</option>`;
  }).join('');
  sel.value = showFilter;
  sel.setAttribute('aria-label', 'Show');
}

let tagbarKey = '';
// Every tag in the vault as it was first written, with how many items carry it, by name.
function tagCounts() {
  const st = entryStats();
  if (st.tags && st.tagLang === uiLang) return st.tags;
  const cmp = nameCmp();
  st.tagLang = uiLang;
  return (st.tags = [...st.tagMap.values()].sort((a, b) => cmp(a.tag, b.tag)));
}
function allTags() { return tagCounts().map((t) => t.tag); }

function renderTagbar() {
  const tags = tagCounts();
  const on = activeTag.toLowerCase();
  const key = on + '\n' + tags.map((t) => t.tag + '\t' + t.n).join('\n');
  if (key === tagbarKey) return;
  tagbarKey = key;
  $('#tagbar').innerHTML = tags.length ? tags.map((t) => {
    const pressed = t.tag.toLowerCase() === on;
    return `<button type="button" class="tagb${pressed ? ' on' : ''}" data-tag="${esc(t.tag)}" aria-pressed="${pressed}"><span class="chip">#${esc(t.tag)}</span><span class="tn">${t.n}</span></button>`;
  }).join('') : '';
}

function drawTagnote() {
  const note = $('#tagnote');
  const want = activeTag ? 'on:' + activeTag : '';
  if (note.dataset.k === want) return;
  note.dataset.k = want;
  note.innerHTML = activeTag ? `<span class="chip">#${esc(activeTag)}</span><button type="button" class="link" id="tagren">Rename</button><span class="grow"></span>`
    + `<button type="button" class="ibtn small" id="tagclr" title="Show all" aria-label="Show all">${icon('x')}</button>` : '';
}

function setTag(tag) {
  activeTag = activeTag.toLowerCase() === String(tag).toLowerCase() ? '' : tag;
  staggerNext = true;
  $('#list').scrollTop = 0;
  renderList();
}

// ---- keyboard and pointer
let moveTimer = 0;

function editBusy() {
  if (view !== 'edit' && view !== 'new') return false;
  return HOOKS.editDirty ? !!HOOKS.editDirty() : true;
}

function scrollToRow(i) {
  const list = $('#list');
  const r = listRows[i];
  if (!r) return;
  const rh = rowH();
  const cover = !isPlain() && uiPref('headers') ? HEAD_H : 0;
  const pad = parseFloat(getComputedStyle(list).paddingTop) || 0;
  const y = r.y + pad;
  if (y - cover < list.scrollTop) list.scrollTop = Math.max(0, y - cover);
  else if (y + rh > list.scrollTop + list.clientHeight) list.scrollTop = y + rh + pad - list.clientHeight;
  drawWindow();
}

function focusRow(i, open) {
  if (!listRows.length) return;
  i = Math.max(0, Math.min(listRows.length - 1, i));
  focusIdxNow = i;
  scrollToRow(i);
  quietFocus(rowEl(i) || $('#list'));
  clearTimeout(moveTimer);
  const r = listRows[i];
  if (!open || r.k === 'group') return;
  const key = rowKey(r);
  moveTimer = setTimeout(() => {
    if (focusedRowKey()?.key !== key || editBusy()) return;
    if (view === 'view' && selected === r.e.name) return;
    multiSel.clear();
    openItem(r.e.name);
  }, OPEN_DELAY);
}

function currentIdx() {
  const a = document.activeElement;
  if (a?.dataset?.i !== undefined && a.closest('#list')) return +a.dataset.i;
  return focusIdxNow >= 0 ? focusIdxNow : tabIdx;
}

function toggleGroup(g, want) {
  const open = groupOpen(g);
  const next = want ?? !open;
  if (next === open) return;
  openGroups.set(g.domain, next);
  if (next) animKids = g.domain;
  renderList();
}

function activateRow(r, ev = {}) {
  if (!r) return;
  if (r.k === 'group') return toggleGroup(r.g);
  const name = r.e.name;
  if (ev.ctrlKey || ev.metaKey) return pickToggle(name);
  if (ev.shiftKey) return pickRange(name);
  clearTimeout(moveTimer);
  multiSel.clear();
  lastPick = name;
  const av = rowEl(listRows.indexOf(r))?.querySelector('.avatar');
  glideFrom(name, av);
  openItem(name);
}

// The avatar glides from its row into the detail header during the page transition.
function glideFrom(name, el) {
  if (!el || !document.startViewTransition) return;
  el.style.viewTransitionName = 'avatar';
  gliding = name;
  setTimeout(() => { if (gliding === name) gliding = ''; }, 600);
}

function onListKey(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl || e.altKey) return;
  const i = currentIdx();
  const r = listRows[i];
  const moves = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: listRows.length - 1, PageDown: i + PAGE_ROWS, PageUp: i - PAGE_ROWS };
  if (e.key in moves) {
    e.preventDefault();
    if (e.key === 'ArrowUp' && i <= 0) { $('#q').focus(); return; }
    if (e.key === 'PageUp' && i <= 0) return;
    focusRow(moves[e.key], true);
    return;
  }
  if (!r) return;
  if (e.key === 'ArrowRight') {
    e.preventDefault();
    if (r.k === 'group') return toggleGroup(r.g, true);
    if (view === 'view' && selected === r.e.name) {
      const main = $('#main');
      const to = main.querySelector('.copy, [data-copy], .act button, button.primary') || focusables(main)[0];
      to?.focus();
    }
    return;
  }
  if (e.key === 'ArrowLeft') {
    e.preventDefault();
    if (r.k === 'group') return toggleGroup(r.g, false);
    if (r.k === 'child') { const gi = listRows.findIndex((x) => x.k === 'group' && x.g === r.g); if (gi >= 0) focusRow(gi); }
    return;
  }
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    activateRow(r, { shiftKey: e.shiftKey });
    return;
  }
  if (e.key === 'Escape') {
    e.preventDefault();
    const q = $('#q');
    q.focus();
    q.select();
  }
}

function selectAllShown() {
  const names = filtered().map((e) => e.name);
  if (!names.length) return;
  multiSel = new Set(names);
  multiFrom = view === 'view' ? selected : '';
  view = 'multi';
  selected = '';
  curItem = null;
  render();
}

// ---- multi-selection
function startMulti(name) {
  if (multiSel.size) return;
  multiFrom = view === 'view' ? selected : '';
  if (view === 'view' && selected && selected !== name) multiSel.add(selected);
}
function pickToggle(name) {
  startMulti(name);
  if (multiSel.has(name)) multiSel.delete(name); else multiSel.add(name);
  lastPick = name;
  afterPick();
}
function pickRange(name) {
  const anchor = lastPick || selected;
  startMulti(name);
  const order = listRows.filter((r) => r.k !== 'group').map((r) => r.e.name);
  const a = order.indexOf(anchor), b = order.indexOf(name);
  if (a < 0 || b < 0) multiSel.add(name);
  else for (let k = Math.min(a, b); k <= Math.max(a, b); k++) multiSel.add(order[k]);
  lastPick = name;
  afterPick();
}
function afterPick() {
  clearTimeout(moveTimer);
  if (multiSel.size) {
    view = 'multi';
    selected = '';
    curItem = null;
    render();
    return;
  }
  if (multiFrom && entryByName.has(multiFrom)) { const n = multiFrom; multiFrom = ''; openItem(n); return; }
  view = 'empty';
  render();
}

// ---- the item menu
function itemMenu(name, x, y, anchor) {
  const e = entryByName.get(name);
  if (!e) return;
  const [prim, second] = menuFields(e.type);
  const shown = view === 'view' && selected === name;
  const items = [{ label: 'Open', icon: 'arrow', fn: () => openItem(name) }];
  if (second && ((e.type !== 'login' && e.type !== 'codes') || e.username)) {
    items.push({ label: `Copy ${second[1].toLowerCase()}`, icon: 'copy', hint: shown ? 'Ctrl+B' : '', fn: () => copyField(name, second[0], second[1]) });
  }
  if (prim && e.type !== 'note') items.push({ label: `Copy ${prim[1].toLowerCase()}`, icon: 'copy', hint: shown ? 'Ctrl+C' : '', fn: () => copyField(name, prim[0], prim[1]) });
  if (e.totp) items.push({ label: 'Copy 2FA code', icon: 'clock', fn: () => copyField(name, 'totp', '2FA code') });
  const site = (e.type || 'login') === 'login' ? safeUrl(e.url) : '';
  if (site) items.push({ label: 'Open website', icon: 'globe', fn: () => openSite(site) });
  items.push('-',
    { label: e.favorite ? 'Remove from favorites' : 'Add to favorites', icon: 'star', fn: () => favoriteFromList(name, !e.favorite) },
    { label: 'Edit', icon: 'pen', fn: () => editFromList(name) },
    { label: 'Change icon…', icon: 'image', off: typeof changeIcon !== 'function', fn: () => changeIcon(name) },
    { label: 'Share safely…', icon: 'share', off: !HOOKS.shareItem, fn: () => HOOKS.shareItem(name) },
    '-',
    { label: 'Move to trash', icon: 'trash', danger: true, fn: () => trashFromList(name) });
  showCtx(items, x, y, name, anchor);
}

async function editFromList(name) {
  if (!(await discardOk())) return;
  selected = name;
  fixMode = false;
  view = 'edit';
  transition(render);
}

async function favoriteFromList(name, on) {
  try { await api('favorite', { name, on }); } catch (e) { toast(e.message); return; }
  try { await load(); } catch (e) { toast(e.message); }
  if (view === 'view' && selected === name) render(); else { renderList(); if (view === 'empty') redrawHome(); }
}

async function trashFromList(name) {
  const i = listRows.findIndex((r) => r.k !== 'group' && r.e.name === name);
  const el = i >= 0 && rowEl(i);
  if (el) { el.classList.add('out'); await sleep(220); }
  let r;
  try { r = await api('delete', { name }); } catch (e) { el?.classList.remove('out'); toast(e.message); return; }
  if (selected === name) { selected = ''; curItem = null; if (view === 'view' || view === 'edit') view = 'empty'; }
  multiSel.delete(name);
  try { await load(); } catch (e) { toast(e.message); }
  render();
  refreshHealthBadge();
  if (r.id) toast2('Moved to trash', () => undoTrash([r.id]));
  else toast('Moved to trash');
}

// A toast with "Undo".
function toast2(msg, undo, kind) {
  toast(msg, kind, { label: 'Undo', fn: undo });
}

async function undoTrash(ids) {
  const names = [];
  for (const id of ids) names.push((await api('trash-restore', { id })).name);
  try { await load(); } catch (e) { toast(e.message); }
  if (names.length === 1 && names[0] && entryByName.has(names[0])) {
    selected = names[0];
    view = 'view';
  }
  render();
  refreshHealthBadge();
  toast(names.length === 1 ? `“${names[0]}” is back` : `${names.length} items are back`, 'ok');
}

// ---- wiring
// The weights and sizes the sidebar and the home view write in. Laid out once, hidden, while the
// lock screen waits, they are loaded before the first draw after unlock needs them; one that
// drifts from the style sheet only costs its first use again.
const APP_FONTS = ['700 17px', '400 12.5px', '600 12px', '700 12px', '750 11px', '700 13px', '600 13.5px', '400 12px',
  '550 13px', '700 11px', '400 11.5px', '650 28px', '400 14px', '750 13px', '700 14px', '650 13px', '600 11.5px'];
function warmFonts() {
  const d = document.createElement('div');
  d.setAttribute('aria-hidden', 'true');
  d.style.cssText = 'position:absolute;left:-9999px;top:0;visibility:hidden;white-space:nowrap';
  d.innerHTML = APP_FONTS.map((f) => `<span style="font:${f} var(--font)">Aa0 ·—•</span>`).join('');
  document.body.append(d);
  d.offsetWidth;
  d.remove();
}

function initList() {
  (window.requestIdleCallback || setTimeout)(warmFonts, { timeout: 2000 });
  const list = $('#list');
  list.addEventListener('click', (e) => {
    const el = e.target.closest('.row');
    if (!el) return;
    activateRow(listRows[+el.dataset.i], e);
  });
  // A Shift-click would otherwise select the page's text between the rows.
  list.addEventListener('mousedown', (e) => { if (e.shiftKey) e.preventDefault(); });
  list.addEventListener('keydown', onListKey);
  // Tab into the list while its current row is not drawn: bring that row in.
  list.addEventListener('focus', (e) => {
    if (focusQuiet || e.target !== list || !listRows.length) return;
    focusRow(focusIdxNow >= 0 ? focusIdxNow : tabIdx);
  });
  list.addEventListener('scroll', () => drawWindow(), { passive: true });
  addEventListener('resize', () => drawWindow(true));
  // Ctrl+A in the list selects the items; the window guard below would swallow it.
  addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.code === 'KeyA' && appShown() && !dialogOpen()
        && document.activeElement?.closest?.('#list')) {
      e.preventDefault();
      selectAllShown();
    }
  }, true);

  const q = $('#q');
  q.addEventListener('input', () => {
    query = q.value;
    $('#list').scrollTop = 0;
    // The codes page filters by the same box; the shell redraws only the list.
    if (view === 'codes') HOOKS.filterCodes?.();
  });
  q.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); openFirstMatch(); }
    else if (e.key === 'ArrowDown') { e.preventDefault(); focusRow(0); }
  });
  $('#fsort').addEventListener('change', async () => {
    staggerNext = true;
    try { const r = await api('set-prefs', { sort: $('#fsort').value }); if (r.prefs) ST.prefs = r.prefs; } catch { /* the order still applies to this session */ }
  });
  $('#tagbar').addEventListener('click', (e) => {
    const b = e.target.closest('[data-tag]');
    if (b) setTag(b.dataset.tag);
  });
  $('#tagnote').addEventListener('click', (e) => {
    if (e.target.closest('#tagclr')) { activeTag = ''; renderList(); $('#q').focus(); }
    else if (e.target.closest('#tagren')) renameTag(activeTag);
  });
  $('#side .brand').addEventListener('click', () => go('empty'));

  const otherMenu = HOOKS.contextMenu;
  HOOKS.contextMenu = (t, x, y, kb) => {
    const row = t?.closest?.('#list .row');
    if (!row) return otherMenu?.(t, x, y, kb);
    const r = listRows[+row.dataset.i];
    if (r && r.k !== 'group') itemMenu(r.e.name, x, y, row);
  };
  HOOKS.renderList = renderList;
  // An item changed in place (a favourite toggled on its page): the counts are taken again.
  HOOKS.entriesChanged = () => { statsMemo = null; };
}

function openFirstMatch() {
  const r = listRows.find((x) => x.k !== 'group') || null;
  const e = r?.e || filtered()[0];
  if (!e) return;
  multiSel.clear();
  openItem(e.name);
}

initList();
nameCmp();
