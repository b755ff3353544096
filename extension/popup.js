// The popup: the logins Zarn holds for the current tab's site, filling one, saving what the user
// typed, a new strong password for sign-up forms, and the switch for the save offer.
const main = document.getElementById('main');
let tab = null;
let site = '';

const REASONS = {
  'page-changed': 'The page changed. Open Zarn again.',
  'no-form': 'Couldn’t find a login form on this page.',
  'no-password': 'Type your username and password on the page first, then click Save.',
  'no-password-box': 'Couldn’t find a box for a new password on this page.',
  blocked: 'The browser doesn’t let extensions work on this page.',
};
const reasonText = (why) => t(REASONS[why] || REASONS['no-form']);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Replaces the screen; the first button or input gets the focus.
function show(html) {
  main.innerHTML = html;
  const first = main.querySelector('button, input');
  if (first) first.focus();
}
function on(id, fn) {
  const el = document.getElementById(id);
  if (el) el.addEventListener('click', fn);
}
function say(text, cls = '') {
  show(`<p class="${cls}">${esc(text)}</p>`);
}
// A reason, with "Back" to start over.
function sayBack(text) {
  show(`<p class="error">${esc(text)}</p><button id="back" class="ghost">${esc(t('Back'))}</button>`);
  on('back', start);
}

async function start() {
  say(t('Checking Zarn…'), 'muted');
  [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
  if (!tab || !tab.url || !fillablePage(tab.url)) {
    tab = null;
    say(t('Open a website’s login page, then click Zarn.'));
    return;
  }
  site = siteOf(tab.url);
  document.getElementById('site').textContent = site;
  render(await send({ type: 'logins', url: tab.url }));
}

// Asks again every 1.2 seconds until `test` passes or the time is up.
async function poll(test, seconds) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    await sleep(1200);
    const answer = await send({ type: 'logins', url: tab.url });
    if (test(answer)) return answer;
  }
  return null;
}

function render(answer) {
  const state = answer.state;
  if ((state === 'ok' || state === 'locked') && !(answer.proto >= 1)) {
    show(`<p>${t('<b>Zarn needs an update</b> to work with this version of the extension (Zarn {app}, extension {ext}). Update Zarn, then try again.',
      { app: esc(answer.app || '1.1'), ext: esc(ZARN_EXT_VERSION) })}</p><button id="open">${esc(t('Open Zarn'))}</button>`);
    on('open', async () => {
      await send({ type: 'open' });
      window.close();
    });
  } else if (state === 'missing') {
    show(`<p>${t('<b>Zarn isn’t connected to this browser yet.</b> Open Zarn, go to Settings → Windows → Browser autofill and turn it on. Then reopen this.')}</p>`);
  } else if (state === 'off') {
    show(`<p>${t('<b>Zarn isn’t running</b>, or Browser autofill is turned off in its settings.')}</p><button id="startapp">${esc(t('Start Zarn'))}</button>`);
    on('startapp', startApp);
  } else if (state === 'locked') {
    show(`<p>${t('<b>Zarn is locked.</b> Unlock it, and your logins for this site will show here.')}</p><button id="unlock">${esc(t('Unlock Zarn'))}</button>`);
    on('unlock', unlock);
  } else if (state === 'unsafe') {
    say(t('Zarn only fills pages that use https.'), 'error');
  } else if (state === 'starting') {
    say(t('Starting Zarn…'), 'muted');
  } else if (state === 'ok') {
    list(Array.isArray(answer.logins) ? answer.logins : []);
  } else {
    say(answer.error || t('Something went wrong talking to Zarn.'), 'error');
  }
}

async function startApp() {
  say(t('Starting Zarn…'), 'muted');
  const started = await send({ type: 'start' });
  if (started.state === 'error') {
    render(started);
    return;
  }
  render((await poll((a) => a.state !== 'off' && a.state !== 'missing', 20)) || { state: 'off' });
}

async function unlock() {
  await send({ type: 'open' });
  say(t('Waiting for you to unlock Zarn…'), 'muted');
  render((await poll((a) => a.state === 'ok' || a.state === 'unsafe', 90)) || { state: 'locked', proto: 1 });
}

function initial(name) {
  const c = [...String(name || '').trim()][0];
  return c ? c.toUpperCase() : '?';
}

function loginButton(login, i) {
  const related = login.exact ? '' : `<span class="tag" title="${esc(t('Saved for another part of this site'))}">related</span>`;
  return `<button class="login" data-i="${i}"><span class="initial" aria-hidden="true">${esc(initial(login.name))}</span>` +
    `<span class="who"><span class="name">${esc(login.name)}</span>` +
    `<span class="user">${esc(login.username || t('No username'))}</span></span>${related}</button>`;
}

function list(logins) {
  const search = logins.length > 5
    ? `<input id="q" type="search" placeholder="${esc(t('Search'))}" aria-label="${esc(t('Search logins'))}" autocomplete="off">` : '';
  const empty = logins.length ? '' : `<p>${t('No logins saved for <b>{site}</b>.', { site: esc(site) })}</p>`;
  show(`${search}${empty}<div id="logins"></div>
    <button id="savepage" class="ghost">${esc(t('Save login from this page'))}</button>
    <button id="newpw" class="ghost">${esc(t('Fill a new strong password'))}</button>
    <label class="switch"><input id="offer" type="checkbox"><span>${esc(t('Offer to save new logins after you sign in'))}</span></label>`);
  const box = document.getElementById('logins');
  const draw = (query) => {
    const q = query.trim().toLowerCase();
    box.innerHTML = logins.map((l, i) => (`${l.name} ${l.username || ''}`.toLowerCase().includes(q) ? loginButton(l, i) : '')).join('');
  };
  draw('');
  box.addEventListener('click', (e) => {
    const b = e.target.closest('button.login');
    if (b) fill(logins[Number(b.dataset.i)].name);
  });
  const q = document.getElementById('q');
  if (q) q.addEventListener('input', () => draw(q.value));
  on('savepage', savePage);
  on('newpw', newPassword);
  offerSwitch(document.getElementById('offer'));
  const first = main.querySelector('button, input');
  if (first) first.focus();
}

// Runs one of page.js's functions in the tab's top frame, in the very document the popup was opened
// on: a tab that went to another origin meanwhile (another port of the same host too) is left alone.
async function runInPage(fn, args) {
  const origin = new URL(tab.url).origin;
  const changed = async () => {
    const now = await chrome.tabs.get(tab.id).catch(() => null);
    return !now || !now.url || new URL(now.url).origin !== origin;
  };
  try {
    const [doc] = await chrome.scripting.executeScript({ target: { tabId: tab.id }, func: () => location.origin });
    if (!doc || doc.result !== origin) return { ok: false, why: 'page-changed' };
    const target = { tabId: tab.id, documentIds: [doc.documentId] };
    await chrome.scripting.executeScript({ target, files: ['page.js'] });
    const [r] = await chrome.scripting.executeScript({ target, func: (name, a) => globalThis[name](...a), args: [fn, args] });
    return r && r.result && typeof r.result === 'object' ? r.result : { ok: false, why: 'no-form' };
  } catch {
    return { ok: false, why: (await changed()) ? 'page-changed' : 'blocked' };
  }
}

async function fill(name) {
  say(t('Filling…'), 'muted');
  let answer = await send({ type: 'fill', url: tab.url, name });
  if (answer.state !== 'ok') {
    render(answer);
    return;
  }
  if (answer.error) {
    say(answer.error, 'error');
    return;
  }
  const result = await runInPage('zarnFillLogin', [answer.username || '', answer.password || '', answer.host || '']);
  const totp = answer.totp;
  answer = null;
  if (!result.ok) {
    say(reasonText(result.why), 'error');
    return;
  }
  if (!totp) {
    window.close();
    return;
  }
  show(`<p>${t('Filled <b>{name}</b>. This site also uses a 2FA code:', { name: esc(name) })}</p>
    <div class="code">${esc(totp)}</div><button id="copy">${esc(t('Copy'))}</button>`);
  on('copy', async (e) => {
    const b = e.currentTarget;
    try {
      await navigator.clipboard.writeText(String(totp));
      b.textContent = t('Copied');
      setTimeout(() => window.close(), 700);
    } catch {
      b.textContent = t('Copy failed');
    }
  });
}

async function savePage() {
  const read = await runInPage('zarnReadLogin', [site]);
  if (!read.ok) {
    sayBack(reasonText(read.why));
    return;
  }
  confirmSave(read.username, read.password, t('Save this login to Zarn?'));
}

async function newPassword() {
  const gen = await send({ type: 'generate', url: tab.url });
  if (gen.state !== 'ok' || !gen.password) {
    render(gen.state === 'ok' ? { state: 'error', error: gen.error } : gen);
    return;
  }
  const filled = await runInPage('zarnFillNewPassword', [gen.password, site]);
  if (!filled.ok) {
    sayBack(reasonText(filled.why));
    return;
  }
  const read = await runInPage('zarnReadLogin', [site]);
  confirmSave(read.ok ? read.username : '', gen.password,
    t('New password filled in. Save it to Zarn now, so it isn’t lost if the sign-up fails?'));
}

async function confirmSave(username, password, question) {
  const check = await send({ type: 'check', url: tab.url, username, password });
  if (check.state !== 'ok') {
    render(check);
    return;
  }
  if (check.known) {
    show(`<p>${esc(t('This login is already saved in Zarn.'))}</p><button id="done">${esc(t('Done'))}</button>`);
    on('done', () => window.close());
    return;
  }
  const update = check.update || '';
  const what = update
    ? t('This replaces the password of <b>{name}</b>. The old one stays in its history.', { name: esc(update) })
    : t('It’s saved as a new login for <b>{site}</b>.', { site: esc(site) });
  show(`<p><b>${esc(question)}</b></p><p class="muted">${what}</p>
    <input id="user" class="field" value="${esc(username)}" placeholder="${esc(t('Username or email'))}" aria-label="${esc(t('Username'))}" autocomplete="off">
    <div class="row"><button id="dosave">${esc(t(update ? 'Update password' : 'Save'))}</button>
    <button id="notnow" class="ghost">${esc(t('Not now'))}</button></div>`);
  on('notnow', () => window.close());
  on('dosave', async () => {
    const user = document.getElementById('user').value.trim();
    const saved = await send({ type: 'save', url: tab.url, username: user, password });
    password = '';
    if (saved.state !== 'ok') {
      render(saved);
      return;
    }
    if (saved.error) {
      say(saved.error, 'error');
      return;
    }
    show(`<p>${saved.updated
      ? t('Updated <b>{name}</b> in Zarn.', { name: esc(saved.name) })
      : t('Saved as <b>{name}</b> in Zarn.', { name: esc(saved.name) })}</p>`);
    setTimeout(() => window.close(), 1400);
  });
}

function offerSwitch(box) {
  chrome.runtime.sendMessage({ type: 'offer-state' }).then((r) => {
    box.checked = !!(r && r.on);
  }, () => {});
  box.addEventListener('change', () => {
    if (!box.checked) {
      chrome.runtime.sendMessage({ type: 'offer-set', on: false }).catch(() => {});
      return;
    }
    // Asked straight from the click: the browser allows the question only during a user action.
    chrome.permissions.request({ origins: ['https://*/*', 'http://localhost/*'] }).then((granted) => {
      if (!granted) {
        box.checked = false;
        return;
      }
      return chrome.runtime.sendMessage({ type: 'offer-set', on: true });
    }, () => {
      box.checked = false;
    });
  });
}

document.documentElement.lang = zarnLanguage();
start();
