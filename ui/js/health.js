// The health screen ("health"): the score, the four counters, reminders, the breach check, the
// passwords to fix, 2FA suggestions from the public directory, and merging duplicates.

import { store } from './store.js';
import { $, $$, appShown, esc, sleep, typeLabel } from './state.js';
import { fmtDate, locale, relDay } from './i18n.js';
import { drawIcons, icon, toast } from './ui.js';
import { api, discardOk, openItem, render, transition } from './shell.js';
import { load } from './lock.js';
import { backBtn } from './detail.js';
import { dropForm, editItem } from './editor.js';
import { avatar, renderList } from './list_draw.js';
import { refreshHealthBadge } from './home.js';

const TFA_SITE = 'https://2fa.directory/';
let healthRun = 0;
let breachBusy = false;
let tfaBusy = false;

// ---- 2FA hints
async function loadTfa() {
  try { store.tfaCache = await api('2fa-hints'); } catch { /* the section shows what it had */ }
  return store.tfaCache;
}
export function tfaFor(item) {
  if (!store.tfaCache?.on || !Array.isArray(store.tfaCache.hints)) return null;
  return store.tfaCache.hints.find((h) => h.name === item?.name) || null;
}
// After an unlock with suggestions on: what is cached, then a refresh if the server's copy is old.
export async function loadTfaHints() {
  await loadTfa();
  try { await api('2fa-update', {}); } catch { return; }
  await loadTfa();
  if (store.view === 'health' && appShown()) redrawHealth();
}

// ---- the page
export async function renderHealth(main = $('#main')) {
  const run = ++healthRun;
  let h;
  try {
    [h] = await Promise.all([api('health'), loadTfa()]);
  } catch (e) {
    if (e.message !== 'Locked' && run === healthRun) toast(e.message);
    return;
  }
  if (run !== healthRun || store.view !== 'health' || !main.isConnected) return;
  store.healthCache = h;
  drawHealth(main, h, true);
  refreshHealthBadge();
}

// Draws again from what is known, without counting up, keeping the scroll position.
function redrawHealth() {
  const main = $('#main');
  if (!store.healthCache || !main.querySelector('.health-page')) return;
  const top = main.scrollTop;
  drawHealth(main, store.healthCache, false);
  drawIcons(main);
  main.scrollTop = top;
}

const scoreLook = (s) => (s >= 80 ? 'strong' : s >= 50 ? 'fair' : 'weak');
const fmtNum = (n) => Number(n).toLocaleString(locale());

function issuesOf(h) {
  const list = (h.items || []).filter((i) => i.weak || i.old || (i.breached || 0) > 0 || (i.reusedWith || []).length);
  const key = (i) => [(i.breached || 0) > 0 ? 0 : 1, i.weak ? 0 : 1, -(i.reusedWith || []).length];
  return list.sort((a, b) => {
    const x = key(a), y = key(b);
    return x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
  });
}

function drawHealth(main, h, animate) {
  const total = h.total || 0;
  const score = Math.max(0, Math.min(100, h.score ?? 100));
  const checked = !!h.checkedAt;
  const issues = issuesOf(h);
  const c = 2 * Math.PI * 52;
  const counter = (label, n, look, id) => `<div class="hc-box${n && look ? ' ' + look : ''}"><b class="hc-n" data-to="${n ?? ''}" id="${id}">${n === null ? '?' : animate ? 0 : n}</b><span>${label}</span></div>`;
  main.innerHTML = `<div class="tool health-page${animate ? '' : ' still'}">
    ${backBtn()}
    <div class="hl-top">
      <div class="hl-ring ${total ? scoreLook(score) : ''}" role="img" aria-label="${total ? `${score}%` : '–'}">
        <svg viewBox="0 0 120 120" aria-hidden="true"><circle class="rb" cx="60" cy="60" r="52"/><circle class="rf" cx="60" cy="60" r="52" stroke-dasharray="${animate || !total ? 0 : (c * score) / 100} ${c}"/></svg>
        <b class="hl-score" aria-hidden="true">${total ? (animate ? 0 : score) : '–'}</b></div>
      <div class="hl-head"><h1>Password health</h1>
        <p class="muted">${total ? esc(total === 1 ? `${score}% of your ${total} password has no problems.` : `${score}% of your ${total} passwords have no problems.`) : 'Add some logins to see how strong your passwords are.'}</p></div>
    </div>
    <div class="hc-row">
      ${counter('Weak', h.weak || 0, 'bad', 'hcweak')}${counter('Reused', h.reused || 0, 'warn', 'hcreused')}
      ${counter('Over a year old', h.old || 0, '', 'hcold')}${counter('In data breaches', checked ? h.breached || 0 : null, 'bad', 'hcbreach')}
    </div>
    ${remindersBlock(h.reminders || [])}
    <section class="tl-panel hl-breach">
      <h2>Check for data breaches</h2>
      <p class="muted"><span>Zarn checks your passwords against</span> <b translate="no">Have I Been Pwned</b><span>${esc(`, a free service that lists over 900 million passwords leaked in breaches. Your passwords never leave this PC: only the first 5 characters of a scrambled fingerprint (hash) of each one are sent, which matches hundreds of unrelated passwords.${checked ? ` Last checked ${fmtStamp(h.checkedAt)}.` : ''}`)}</span></p>
      <button type="button" class="btn primary" id="hlbreach"${breachBusy ? ' disabled' : ''}>${icon('shield')}<span>${breachBusy ? 'Checking…' : checked ? 'Check again' : 'Check now'}</span></button>
    </section>
    ${issuesBlock(issues, total, checked)}
    ${tfaSection()}
    ${dupBlock(h.duplicates || [])}
  </div>`;
  const page = main.querySelector('.health-page');
  $$('.hl-list > *, .dp-card', page).forEach((el, i) => { el.style.animationDelay = `${Math.min(i, 10) * 35}ms`; });
  page.querySelector('#hlbreach').addEventListener('click', (e) => runBreach(e.currentTarget));
  page.addEventListener('click', (e) => {
    const t = e.target.closest('[data-fix], [data-open], [data-setup], [data-merge]');
    if (!t) return;
    if (t.dataset.fix !== undefined) fixItem(t.dataset.fix);
    else if (t.dataset.open !== undefined) openItem(t.dataset.open);
    else if (t.dataset.setup !== undefined) { store.pendingFocus = 'totp'; editItem(t.dataset.setup); }
    else mergeGroup(t);
  });
  wireTfa(page);
  if (animate) countUp(page, total ? score : null, c);
}

// The ring and the counters rise from 0 in 700 ms, easing out.
function countUp(page, score, c) {
  const start = performance.now();
  const nums = $$('.hc-n', page).filter((n) => n.dataset.to !== '');
  const ring = page.querySelector('.hl-ring .rf');
  const label = page.querySelector('.hl-score');
  const frame = (t) => {
    if (!page.isConnected) return;
    const p = matchMedia('(prefers-reduced-motion: reduce)').matches ? 1 : Math.min(1, (t - start) / 700);
    const k = 1 - (1 - p) ** 3;
    for (const n of nums) n.textContent = String(Math.round(+n.dataset.to * k));
    if (score !== null) {
      ring.setAttribute('stroke-dasharray', `${(c * score * k) / 100} ${c}`);
      label.textContent = String(Math.round(score * k));
    }
    if (p < 1) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// "2026-05-31 14:03:09" as a date and a time to the minute in the page's language.
function fmtStamp(s) {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(s || '');
  if (!m) return s || '';
  return new Date(+m[1], m[2] - 1, +m[3], +m[4], +m[5]).toLocaleString(locale(), { dateStyle: 'medium', timeStyle: 'short' });
}

function reminderText(r) {
  const d = fmtDate(r.date);
  const past = (r.days ?? 0) < 0;
  if (r.kind === 'card') return past ? `Card expired ${d}` : `Card expires ${d}`;
  if (r.kind === 'document') return past ? `Expired ${d} · renew in good time` : `Expires ${d} · renew in good time`;
  return `Reminder · ${d}`;
}

function remindersBlock(list) {
  if (!list.length) return '';
  return `<section class="hl-sec"><h2 class="tl-h">Coming up</h2><div class="hl-list">${list.map((r) => {
    const days = r.days ?? 0;
    const look = days < 0 ? 'overdue' : days <= 14 ? 'soon' : '';
    return `<div class="hl-row">${avatar(r.name, false, r.type)}
      <span class="hl-who"><span class="name">${esc(r.name)}</span><span class="hl-sub"><span>${esc(reminderText(r))}</span> <span class="rel ${look}">${esc(relDay(days))}</span></span></span>
      <button type="button" class="btn small" data-open="${esc(r.name)}">Open</button></div>`;
  }).join('')}</div></section>`;
}

function chipsOf(i) {
  const out = [];
  if ((i.breached || 0) > 0) out.push(`<span class="hx-chip bad">${esc(i.breached === 1 ? `Found in ${fmtNum(1)} breach` : `Found in ${fmtNum(i.breached)} breaches`)}</span>`);
  if (i.weak) out.push(`<span class="hx-chip ${i.level === 1 ? 'bad' : 'warn'}">${i.level === 1 ? 'Weak' : 'Could be stronger'}</span>`);
  const same = i.reusedWith || [];
  if (same.length) {
    out.push(`<span class="hx-chip warn" translate="no" title="${esc(same.join(', '))}"><span translate="yes">${esc(`Same as ${same[0]}`)}</span>${same.length > 1 ? ` +${same.length - 1}` : ''}</span>`);
  }
  if (i.old) {
    const y = Math.floor((i.ageDays || 0) / 365);
    out.push(`<span class="hx-chip">${esc(i.ageDays >= 730 ? `${y}+ years old` : `${y}+ year old`)}</span>`);
  }
  return out.join('');
}

function issuesBlock(issues, total, checked) {
  if (!issues.length) {
    if (!total) return '';
    return `<section class="tl-panel hl-good"><b>✓ Everything looks good.</b>
      <p class="muted"><span>No weak, reused or old passwords</span>${checked ? '<span>, and none found in breaches</span>' : ''}<span>.</span></p></section>`;
  }
  return `<section class="hl-sec"><h2 class="tl-h">${esc(`${issues.length} to fix`)}</h2><div class="hl-list">${issues.map((i) => `<div class="hl-row">
      ${avatar(i.name, false, i.type)}
      <span class="hl-who"><span class="name">${esc(i.name)}</span>${i.sub ? `<span class="subtitle">${esc(i.sub)}</span>` : ''}</span>
      <span class="hx-chips">${chipsOf(i)}</span>
      <button type="button" class="btn small" data-fix="${esc(i.name)}">Fix</button></div>`).join('')}</div></section>`;
}

async function fixItem(name) {
  if (!(await discardOk())) return;
  dropForm();
  store.fixMode = true;
  store.selected = name;
  store.view = 'edit';
  transition(render);
}

async function runBreach(btn) {
  if (breachBusy) return;
  breachBusy = true;
  btn.disabled = true;
  btn.querySelector('span').textContent = 'Checking…';
  let r;
  try {
    r = await api('breach-check');
  } catch (e) {
    breachBusy = false;
    if (btn.isConnected) { btn.disabled = false; btn.querySelector('span').textContent = store.healthCache?.checkedAt ? 'Check again' : 'Check now'; }
    if (e.message !== 'Locked') toast(e.message);
    return;
  }
  breachBusy = false;
  store.healthCache = r;
  if (store.view === 'health') redrawHealth();
  refreshHealthBadge();
  const n = r.breached || 0;
  toast(n ? `${n} ${n === 1 ? 'password' : 'passwords'} found in breaches` : 'None of your passwords were found in breaches');
}

// ---- 2FA suggestions
function tfaSection() {
  const t = store.tfaCache;
  if (!t?.on) {
    return `<section class="tl-panel hl-tfa" id="hltfa"><h2>Which of your sites offer 2FA?</h2>
      <p class="muted">Zarn can download the public list of sites that work with authenticator apps (about 1 MB from 2FA Directory) and compare it with your logins here on this PC. Nothing about your vault is sent; everyone downloads the same list.</p>
      <button type="button" class="btn primary" id="tfago" data-act="enable"${tfaBusy ? ' disabled' : ''}>${tfaBusy ? 'Downloading the list…' : 'Check my sites'}</button></section>`;
  }
  if (!t.fetched) {
    return `<section class="tl-panel hl-tfa" id="hltfa"><h2>2FA suggestions</h2><p class="muted">Getting the 2FA list…</p>
      <button type="button" class="btn" id="tfago" data-act="download"${tfaBusy ? ' disabled' : ''}>${tfaBusy ? 'Downloading the list…' : 'Try again'}</button></section>`;
  }
  const hints = Array.isArray(t.hints) ? t.hints : [];
  const credit = `<p class="hl-credit"><span>Data sourced from</span> <button type="button" class="weblink" data-url="${TFA_SITE}">2FA Directory</button> <span>by 2factorauth.</span>
    <span>List updated</span> <span translate="no">${esc(fmtStamp(localStamp(t.fetched)))}</span></p>`;
  if (!hints.length) {
    return `<section class="hl-sec hl-tfa" id="hltfa"><h2 class="tl-h">Turn on two-factor sign-in</h2>
      <p class="muted"><b>✓ Nothing to add.</b> <span>None of your other sites are on the list, or you already saved their 2FA.</span></p>${credit}</section>`;
  }
  return `<section class="hl-sec hl-tfa" id="hltfa"><h2 class="tl-h"><span>Turn on two-factor sign-in</span> <span>(${hints.length})</span></h2>
    <p class="muted">These sites let you add a second step with an authenticator app, but Zarn has no 2FA code saved for them. Your most important accounts (email, bank, school) matter most.</p>
    <div class="hl-list">${hints.map((x) => `<div class="hl-row">${avatar(x.name, false, 'login')}
      <span class="hl-who"><span class="name">${esc(x.name)}</span><span class="hl-sub"><span class="name">${esc(x.site)}</span> <span>supports authenticator apps</span></span></span>
      <span class="hl-btns">${x.doc ? `<button type="button" class="btn small" data-site="${esc(x.doc)}">How</button>` : ''}<button type="button" class="btn small primary" data-setup="${esc(x.name)}">Set up</button></span></div>`).join('')}</div>
    ${credit}</section>`;
}

// The directory's time is UTC ("…Z"); shown in local time like every other date.
function localStamp(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

function wireTfa(page) {
  const b = page.querySelector('#tfago');
  if (!b) return;
  b.addEventListener('click', async () => {
    if (tfaBusy) return;
    if (b.dataset.act === 'enable') {
      try {
        const r = await api('set-prefs', { twoFAHints: true });
        if (r.prefs) store.ST.prefs = r.prefs;
      } catch (e) {
        if (e.message !== 'Locked') toast(e.message);
        return;
      }
    }
    tfaBusy = true;
    b.disabled = true;
    b.textContent = 'Downloading the list…';
    try {
      await api('2fa-update', { on: true });
    } catch (e) {
      tfaBusy = false;
      if (e.message === 'Locked') return;
      await loadTfa();
      if (store.view === 'health') redrawHealth();
      toast(e.message);
      const again = $('#tfago');
      if (again) again.textContent = 'Try again';
      return;
    }
    tfaBusy = false;
    await loadTfa();
    if (store.view === 'health') redrawHealth();
  });
}

// ---- duplicates
function dupBlock(groups) {
  if (!groups.length) return '';
  return `<section class="hl-sec"><h2 class="tl-h">${esc(`Possible duplicates (${groups.length})`)}</h2>
    <p class="muted">These look like the same account saved more than once. Pick the one to keep. The others go to the trash (you can restore them for 30 days), and their tags, files and 2FA secret move to the one you keep.</p>
    ${groups.map((g, gi) => `<div class="dp-card" role="radiogroup" aria-label="${esc(`Possible duplicates (${groups.length})`)}">${g.map((d, i) => `<div class="dp-row">
        <label class="dp-pick"><input type="radio" name="dup${gi}" value="${esc(d.name)}"${i ? '' : ' checked'}>${avatar(d.name, false, d.type)}
          <span class="hl-who"><span class="name">${esc(d.name)}</span><span class="hl-sub">${d.sub ? `<span class="subtitle">${esc(d.sub)}</span>` : `<span>${esc(typeLabel(d.type))}</span>`}${d.updated ? ` · <span>changed</span> <span translate="no">${esc(fmtDate(String(d.updated).slice(0, 10)))}</span>` : ''}</span></span></label>
        <button type="button" class="btn small ghost" data-open="${esc(d.name)}">View</button></div>`).join('')}
      <div class="dp-foot"><span class="muted">${esc(`Keep the selected one, move ${g.length - 1} to the trash.`)}</span>
        <button type="button" class="btn small primary" data-merge="${gi}">Merge</button></div></div>`).join('')}
  </section>`;
}

async function mergeGroup(btn) {
  const card = btn.closest('.dp-card');
  const g = (store.healthCache?.duplicates || [])[+btn.dataset.merge];
  if (!g || !card) return;
  const keep = card.querySelector('input[type=radio]:checked')?.value || g[0].name;
  btn.disabled = true;
  let r;
  try {
    r = await api('merge', { keep, names: g.map((d) => d.name) });
  } catch (e) {
    btn.disabled = false;
    if (e.message !== 'Locked') toast(e.message);
    return;
  }
  card.classList.add('fade-out');
  await sleep(240);
  try { await load(); } catch (e) { toast(e.message); }
  renderList();
  toast(`Merged into “${keep}”. ${r.moved ?? g.length - 1} moved to the trash.`);
  if (store.view === 'health') renderHealth();
}
