// The home screen, the multi-selection panel with its bulk actions, tidy names, tag renaming,
// the health counter and the optional website icons.

import { store } from './store.js';
import { $, $$, appShown, dialogOpen, esc, typeLabel } from './state.js';
import { dayCount, fmtDay, relDay } from './i18n.js';
import { closeModal, drawIcons, icon, modal, toast } from './ui.js';
import { api, copyField, go, keyHints, openItem, render } from './shell.js';
import { load } from './lock.js';
import { VIEWS } from './views.js';
import {
  allTags, COPY_SUFFIX, entryStats, nameCmp, recentCmp, siteMemo, siteOf, sortedEntries,
} from './list_model.js';
import { avatar, renderList } from './list_draw.js';
import { focusRow, menuFields, openFirstMatch, toast2, undoTrash } from './list_input.js';

// ---- health counter
export async function refreshHealthBadge() {
  let r;
  try { r = await api('health'); } catch { return; }
  store.healthCache = r;
  const c = $('#healthcnt');
  const total = r.total || 0;
  const fix = Math.round(total - ((r.score || 0) * total) / 100);
  c.classList.toggle('bad', total > 0 && fix > 0);
  c.textContent = !total ? '' : fix > 0 ? `${fix} to fix` : '✓';
  if (store.view === 'empty' && store.entries.length && appShown()) redrawHome();
}

// ---- home
function homeGreeting(h = new Date().getHours()) {
  return h < 5 ? 'Good night' : h < 12 ? 'Good morning' : h < 18 ? 'Good afternoon' : 'Good evening';
}

export function redrawHome() {
  const main = $('#main');
  if (!main.querySelector('.home')) return;
  const top = main.scrollTop;
  const typed = document.activeElement?.id === 'hq';
  renderHome(main);
  drawIcons(main);
  main.scrollTop = top;
  if (typed) { const hq = $('#hq'); hq.focus(); hq.setSelectionRange(hq.value.length, hq.value.length); }
}

function healthTile() {
  const h = store.healthCache;
  if (!h) return `<button type="button" class="tile" data-go="health"><span class="ring">…</span><b>Password health</b><span class="muted">Checking…</span></button>`;
  const total = h.total || 0, score = Math.max(0, Math.min(100, h.score || 0));
  const fix = Math.round(total - (score * total) / 100);
  const look = score >= 80 ? 'strong' : score >= 50 ? 'fair' : 'weak';
  const c = 2 * Math.PI * 20;
  return `<button type="button" class="tile" data-go="health"><span class="ring ${look}"><svg viewBox="0 0 48 48" aria-hidden="true"><circle cx="24" cy="24" r="20" class="rb"/><circle cx="24" cy="24" r="20" class="rf" stroke-dasharray="${(c * score) / 100} ${c}"/></svg><span class="rn">${score}</span></span>`
    + `<b>Password health</b><span class="muted">${fix > 0 ? `${fix} to fix` : 'All good'}</span></button>`;
}

function reminderTile() {
  const list = Array.isArray(store.healthCache?.reminders) ? store.healthCache.reminders : [];
  const n = list.length || store.remCount;
  const first = list[0];
  const when = first ? relDay(typeof first.days === 'number' ? first.days : dayCount(new Date(), new Date(first.date))) : '';
  return `<button type="button" class="tile" data-go="health">${icon('clock', 'tile-ic')}<b>${n ? `${n} coming up` : 'Nothing due'}</b>`
    + `<span class="muted">${first ? `<span class="name">${esc(first.name)}</span> · <span>${esc(when)}</span>` : n ? '' : 'Reminders and card expiry'}</span></button>`;
}

function itemTile(e) {
  const [prim] = menuFields(e.type);
  const copy = prim && e.type !== 'note'
    ? `<button type="button" class="ibtn small tcopy" data-copy="${esc(e.name)}" title="Copy ${esc(prim[1].toLowerCase())}" aria-label="Copy ${esc(prim[1].toLowerCase())}">${icon('copy')}</button>` : '';
  return `<div class="itile"><button type="button" class="it-open" data-open="${esc(e.name)}">${avatar(e.name, false, e.type)}`
    + `<span class="rt"><span class="name">${esc(e.name)}</span>${e.sub ? `<span class="subtitle">${esc(e.sub)}</span>` : `<span class="tsub">${esc(typeLabel(e.type))}</span>`}</span></button>${copy}</div>`;
}

// The k most recently used items that are not favourites, newest first, in one pass.
function newestUsed(k) {
  const top = [];
  for (const e of store.entries) {
    if (e.favorite || !e.lastUsed) continue;
    if (top.length === k && e.lastUsed <= top[k - 1].lastUsed) continue;
    let i = top.length === k ? k - 1 : top.length;
    while (i > 0 && recentCmp(e, top[i - 1]) < 0) i--;
    top.splice(i, 0, e);
    if (top.length > k) top.pop();
  }
  return top;
}

export function renderHome(main) {
  const n = store.entries.length;
  const date = fmtDay(new Date());
  const { codes } = entryStats();
  const favs = [];
  for (const e of sortedEntries()) { if (!e.favorite || favs.length === 8) break; favs.push(e); }
  const recent = newestUsed(8);
  const tidy = tidySuggestions();
  main.innerHTML = `<div class="home">
    <h1>${homeGreeting()}</h1>
    <p class="muted">${esc(n === 1 ? `${date} · ${n} item in your vault` : `${date} · ${n} items in your vault`)}</p>
    <div class="search hsearch">${icon('search')}<input id="hq" type="search" placeholder="Search your vault" aria-label="Search your vault"></div>
    <div class="tiles">
      ${healthTile()}
      <button type="button" class="tile" data-go="codes">${icon('clock', 'tile-ic')}<b>2FA codes</b><span class="muted">${codes ? `${codes} saved` : 'None yet'}</span></button>
      ${reminderTile()}
      <button type="button" class="tile" data-go="gen">${icon('dice', 'tile-ic')}<b>Generator</b><span class="muted">New password</span></button>
    </div>
    ${tidy.length ? `<div class="tidy"><div class="td-ic">${icon('sparkle')}</div><div class="td-body"><b>${tidy.length === 1 ? 'Tidy up 1 name' : `Tidy up ${tidy.length} names`}</b>
      <span class="muted">Some items are named after web addresses, like “accounts.google.com (2)”. Zarn can give them plain names.</span></div>
      <button type="button" class="btn small" id="tidybtn">Review…</button></div>` : ''}
    <h2 class="hh">Favorites</h2>
    ${favs.length ? `<div class="itiles">${favs.map(itemTile).join('')}</div>` : '<p class="muted hint">Star an item (☆ on its page, or right-click it in the list) to pin it here.</p>'}
    ${recent.length ? `<h2 class="hh">Recently used</h2><div class="itiles">${recent.map(itemTile).join('')}</div>` : ''}
    ${keyHints()}
  </div>`;
  $$('.tile, .itile', main).forEach((t, i) => { t.style.animationDelay = `${Math.min(i, 15) * 30}ms`; });
  const hq = main.querySelector('#hq');
  hq.value = $('#q').value;
  hq.addEventListener('input', () => {
    const q = $('#q');
    q.value = hq.value;
    store.query = hq.value;
    $('#list').scrollTop = 0;
    renderList();
  });
  hq.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); openFirstMatch(); }
    else if (e.key === 'ArrowDown') { e.preventDefault(); focusRow(0); }
  });
  main.querySelector('.home').addEventListener('click', (e) => {
    const t = e.target.closest('[data-go], [data-open], [data-copy], #tidybtn');
    if (!t) return;
    if (t.id === 'tidybtn') return showTidy();
    if (t.dataset.go) return go(t.dataset.go);
    if (t.dataset.open) return openItem(t.dataset.open);
    const name = t.dataset.copy;
    const [prim] = menuFields(store.entryByName.get(name)?.type);
    copyField(name, prim[0], prim[1], t);
  });
}
// ---- the multi-selection panel
export function drawMulti(main) {
  for (const n of [...store.multiSel]) if (!store.entryByName.has(n)) store.multiSel.delete(n);
  if (!store.multiSel.size) {
    store.view = 'empty';
    (store.entries.length ? VIEWS.home : VIEWS.welcome)(main);
    return;
  }
  const names = [...store.multiSel];
  const n = names.length;
  const allFav = names.every((x) => store.entryByName.get(x).favorite);
  main.innerHTML = `<div class="multi">
    <button type="button" class="btn ghost narrow-only" id="msback">${icon('back')}<span>All items</span></button>
    <div class="ms-stack">${names.slice(0, 3).map((x) => avatar(x, true, store.entryByName.get(x).type)).join('')}</div>
    <h1>${n === 1 ? '1 item selected' : `${n} items selected`}</h1>
    <p class="muted">Ctrl-click to add or remove items, Shift-click to select a range, Esc to clear.</p>
    <div class="ms-acts">
      <button type="button" class="btn" data-op="${allFav ? 'unfavorite' : 'favorite'}">${icon('star')}<span>${allFav ? 'Remove from favorites' : 'Add to favorites'}</span></button>
      <button type="button" class="btn" data-op="tag">${icon('plus')}<span>Add tag…</span></button>
      <button type="button" class="btn" data-op="untag">${icon('x')}<span>Remove tag…</span></button>
      <button type="button" class="btn danger" data-op="trash">${icon('trash')}<span>Move to trash</span></button>
    </div>
    <div class="ms-chips">${names.slice(0, 30).map((x) => `<span class="chip">${esc(x)}</span>`).join('')}${n > 30 ? `<span class="more">+${n - 30} more</span>` : ''}</div>
  </div>`;
  // In one column the panel covers the list: the way back empties the selection.
  main.querySelector('#msback').addEventListener('click', () => go('empty'));
  main.querySelector('.ms-acts').addEventListener('click', (e) => {
    const b = e.target.closest('[data-op]');
    if (!b) return;
    const op = b.dataset.op;
    if (op === 'tag' || op === 'untag') askBulkTag(op, names.length);
    else if (op === 'trash') confirmBulkTrash(names.length);
    else runBulk(op);
  });
}

function askBulkTag(op, n) {
  const add = op === 'tag';
  const title = add ? `Add a tag to ${n} items` : `Remove a tag from ${n} items`;
  modal(`<h2>${esc(title)}</h2>
    <form id="tagform" novalidate><label class="fl" for="mtag">Tag</label><input id="mtag" maxlength="30" list="mtags">
    <datalist id="mtags">${allTags().map((t) => `<option value="${esc(t)}"></option>`).join('')}</datalist>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="submit" class="btn primary">${add ? 'Add tag' : 'Remove tag'}</button></div></form>`,
  (box) => box.querySelector('#tagform').addEventListener('submit', (e) => {
    e.preventDefault();
    const tag = box.querySelector('#mtag').value.trim().replace(/^#/, '').trim();
    closeModal();
    if (tag) runBulk(op, tag);
  }));
}

function confirmBulkTrash(n) {
  modal(`<h2>${esc(`Move ${n} items to the trash?`)}</h2><p class="muted">You can restore them from the trash for 30 days.</p>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="button" class="btn danger" id="mtrash">Move to trash</button></div>`,
  (box) => box.querySelector('#mtrash').addEventListener('click', () => { closeModal(); runBulk('trash'); }));
}

async function bulkCall(names, op, tag) {
  try {
    return await api('bulk', { names, op, tags: tag ? [tag] : [] });
  } catch (e) {
    // A server without bulk edits answers with its plain 404 page: favourites and the trash can
    // still be done one item at a time.
    if (e.message !== 'Unexpected response' || !['trash', 'favorite', 'unfavorite'].includes(op)) throw e;
    const ids = [];
    for (const name of names) {
      if (op === 'trash') ids.push((await api('delete', { name })).id);
      else await api('favorite', { name, on: op === 'favorite' });
    }
    return { ids };
  }
}

async function runBulk(op, tag) {
  const names = [...store.multiSel];
  if (!names.length) return;
  let r;
  try { r = await bulkCall(names, op, tag); } catch (e) { toast(e.message); return; }
  if (op === 'trash') { store.multiSel.clear(); store.view = 'empty'; }
  try { await load(); } catch (e) { toast(e.message); }
  render();
  refreshHealthBadge();
  const again = async (back) => {
    await bulkCall(names, back, tag);
    await load();
    render();
    toast('Undone');
  };
  if (op === 'favorite') toast('Added to favorites', 'ok');
  else if (op === 'unfavorite') toast('Removed from favorites', 'ok');
  else if (op === 'tag') toast2(`Tagged #${tag}`, () => again('untag'), 'ok');
  else if (op === 'untag') toast2(`Removed #${tag}`, () => again('tag'), 'ok');
  else if (op === 'trash') {
    const ids = (r.ids || []).filter(Boolean);
    toast2(`Moved ${names.length} to the trash`, () => undoTrash(ids), 'ok');
  }
}

// ---- tidy names
const WEBNAME = /^(?:https?:\/\/\S+|[a-z0-9-]+(?:\.[a-z0-9-]+)+(?::\d+)?(?:\/\S*)?)$/i;

function tidySuggestions() {
  const cands = [];
  for (const e of store.entries) {
    const name = String(e.name);
    if (!name.includes('.')) continue;
    const base = name.endsWith(')') ? name.replace(COPY_SUFFIX, '') : name;
    if (!WEBNAME.test(base)) continue;
    const s = siteOf(e);
    if (s) cands.push({ e, site: s.name });
  }
  if (!cands.length) return [];
  const mine = new Set(cands.map((c) => c.e.name));
  const taken = new Set(store.entries.filter((e) => !mine.has(e.name)).map((e) => e.name.toLowerCase()));
  const bySite = new Map();
  for (const c of cands) { const l = bySite.get(c.site) || []; l.push(c); bySite.set(c.site, l); }
  const out = [];
  for (const [site, list] of bySite) {
    const personal = list.length > 1 || taken.has(site.toLowerCase());
    for (const c of list) {
      const user = String(c.e.username || '').split('@')[0].trim();
      let name = personal && user ? `${site} · ${user}` : site;
      if (taken.has(name.toLowerCase())) {
        let k = 2;
        while (taken.has(`${name} ${k}`.toLowerCase())) k++;
        name = `${name} ${k}`;
      }
      taken.add(name.toLowerCase());
      if (name !== c.e.name) out.push({ from: c.e.name, to: name });
    }
  }
  const cmp = nameCmp();
  return out.sort((a, b) => cmp(a.to, b.to));
}

function showTidy() {
  const list = tidySuggestions();
  if (!list.length) { toast('Your item names already look tidy', 'ok'); return; }
  const label = (n) => (n === 1 ? 'Rename 1 item' : `Rename ${n} items`);
  modal(`<h2>Tidy names</h2><p class="muted">These items are named after web addresses. Here are plainer names. Untick any you want to keep, or edit a new name.</p>
    <div class="tidy-list">${list.map((s, i) => `<div class="td-row"><input type="checkbox" id="td${i}" checked>
      <label class="name" for="td${i}">${esc(s.from)}</label>${icon('arrow')}<input type="text" class="td-new" data-i="${i}" maxlength="100" value="${esc(s.to)}" aria-label="New name"></div>`).join('')}</div>
    <div class="err" id="tderr" role="alert"></div>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="button" class="btn primary" id="tdgo">${label(list.length)}</button></div>`,
  (box) => {
    const go = box.querySelector('#tdgo');
    const ticked = () => list.map((s, i) => box.querySelector(`#td${i}`).checked);
    box.addEventListener('change', () => {
      const n = ticked().filter(Boolean).length;
      go.textContent = label(n);
      go.disabled = !n;
    });
    go.addEventListener('click', async () => {
      const on = ticked();
      const renames = list.map((s, i) => ({ from: s.from, to: box.querySelector(`.td-new[data-i="${i}"]`).value.trim() }))
        .filter((r, i) => on[i] && r.to && r.to !== r.from);
      if (!renames.length) { closeModal(); return; }
      let r;
      try { r = await api('rename-many', { renames }); } catch (e) {
        const err = box.querySelector('#tderr');
        err.textContent = e.message;
        err.classList.add('on');
        return;
      }
      closeModal();
      const moved = renames.find((x) => x.from === store.selected);
      if (moved) store.selected = moved.to;
      try { await load(); } catch (e) { toast(e.message); }
      render();
      const n = r.renamed ?? renames.length;
      toast2(n === 1 ? 'Renamed 1 item' : `Renamed ${n} items`, async () => {
        await api('rename-many', { renames: renames.map((x) => ({ from: x.to, to: x.from })) });
        const back = renames.find((x) => x.to === store.selected);
        if (back) store.selected = back.from;
        await load();
        render();
        toast('Names put back', 'ok');
      }, 'ok');
    });
  }, { wide: true });
}

// ---- renaming a tag
export function renameTag(tag) {
  const lower = String(tag).toLowerCase();
  const n = store.entries.filter((e) => (e.tags || []).some((t) => t.toLowerCase() === lower)).length;
  modal(`<h2>${esc(`Rename #${tag}`)}</h2>
    <p class="muted">${esc(n === 1 ? 'Changes the tag on 1 item. Leave it empty to remove the tag (the items stay).' : `Changes the tag on ${n} items. Leave it empty to remove the tag (the items stay).`)}</p>
    <form id="rtform" novalidate><label class="fl" for="rtname">New name</label><input id="rtname" maxlength="30">
    <div class="err" id="rterr" role="alert"></div>
    <div class="m-actions"><button type="button" class="btn" data-close>Cancel</button><button type="submit" class="btn primary">Save</button></div></form>`,
  (box) => {
    const input = box.querySelector('#rtname');
    input.value = tag;
    box.querySelector('#rtform').addEventListener('submit', async (e) => {
      e.preventDefault();
      const next = input.value.trim().replace(/^#/, '').trim();
      try { await api('rename-tag', { name: tag, new: next }); } catch (err) {
        const line = box.querySelector('#rterr');
        line.textContent = err.message;
        line.classList.add('on');
        return;
      }
      closeModal();
      store.activeTag = next;
      try { await load(); } catch (err) { toast(err.message); }
      render();
      toast(next ? `Renamed to #${next}` : `Removed #${tag}`, 'ok');
    });
  }, { nofocus: true });
  const input = $('#rtname');
  input.focus();
  input.select();
}

// ---- website icons (only ever asked for while the setting is on)
let iconsLoaded = false;
let iconFetchTried = new Set();
let iconBusy = false;

function fillIcons(map) {
  for (const [host, png] of Object.entries(map || {})) if (png) store.iconCache.set(host, 'data:image/png;base64,' + png);
}

export async function syncIcons(force) {
  if (!store.ST.prefs?.siteIcons || iconBusy) return null;
  iconBusy = true;
  try {
    if (!iconsLoaded || force) {
      fillIcons((await api('icons')).icons);
      iconsLoaded = true;
      refreshAvatars();
    }
    const hosts = [...new Set(store.entries.map((e) => e.icon).filter((h) => h && !store.iconCache.has(h) && !iconFetchTried.has(h)))];
    if (!hosts.length && !force) return null;
    for (const h of hosts) iconFetchTried.add(h);
    const r = await api('icons-fetch', { on: !!force });
    if (r.checked) {
      fillIcons((await api('icons')).icons);
      refreshAvatars();
    }
    return r;
  } catch (e) {
    if (force && e.message !== 'Locked') toast(e.message);
    return null;
  } finally {
    iconBusy = false;
  }
}

function refreshAvatars() {
  renderList();
  if (store.view === 'empty' && store.entries.length) redrawHome();
  if (store.view === 'codes' || store.view === 'health') render();
}

async function startIconFetch() {
  const hosts = new Set(store.entries.map((e) => e.icon).filter(Boolean));
  if (!hosts.size) { toast('Website icons are on. They’ll appear as you add logins.', 'ok'); return; }
  toast(hosts.size === 1 ? 'Getting icons for 1 website…' : `Getting icons for ${hosts.size} websites…`);
  const r = await syncIcons(true);
  if (r && !r.busy) toast(`Found icons for ${r.found || 0} of ${r.checked || 0} ${r.checked === 1 ? 'website' : 'websites'}`, 'ok');
}

// The one-time question about website icons. It is asked once the icon endpoints are in the
// server; until then nothing here is wired to the unlock.
export function askSiteIcons() {
  if (store.ST.prefs?.siteIconsAsked || !appShown() || dialogOpen()) return;
  const sample = (pics) => ['GitHub', 'Netflix', 'Spotify'].map((n, i) => `<span class="avatar ${pics ? 'fill' : i % 2 ? 'fill' : 'ring'}" aria-hidden="true">${n[0]}</span>`).join('');
  modal(`<h2>Show website icons?</h2>
    <div class="ask-cmp"><div class="ask-opt"><div class="ask-tiles">${sample(false)}</div><b>Letters</b><span class="muted">Zarn never goes online for this.</span></div>
    <div class="ask-opt"><div class="ask-tiles">${sample(true)}</div><b>Website icons</b><span class="muted">Easier to spot each site.</span></div></div>
    <p class="muted">Zarn asks each website in your vault for its icon once, directly. Those sites can see that someone fetched their icon; nothing else is sent and no other company is involved. Icons are stored encrypted in your vault. You can change this in Settings → Appearance.</p>
    <div class="m-actions"><button type="button" class="btn" id="askno">Stay offline</button><button type="button" class="btn primary" id="askyes">Show website icons</button></div>`,
  (box) => {
    const answer = async (on) => {
      closeModal(true);
      try { const r = await api('set-prefs', { siteIcons: on }); if (r.prefs) store.ST.prefs = r.prefs; } catch (e) { toast(e.message); return; }
      if (on) startIconFetch();
    };
    box.querySelector('#askyes').addEventListener('click', () => answer(true));
    box.querySelector('#askno').addEventListener('click', () => answer(false));
  }, { sticky: true });
}

// What the home screen and the list hold of the vault, forgotten on locking.
export function forgetHome() {
  iconsLoaded = false;
  iconFetchTried = new Set();
  siteMemo.clear();  // it holds the vault's addresses
  store.lastPick = '';
  store.multiFrom = '';
  store.healthCache = null;
  $('#healthcnt').textContent = '';
}
// The page's language changed: what is drawn in words or sorted by them is drawn again.
export function langChanged() {
  store.countsKey = '';
  store.tagbarKey = '';
  // The collator loads its language's rules on first use: not while the vault opens.
  nameCmp();
  if (appShown()) renderList();
}
