// The save offer on pages (only while the user has it turned on): notices a sign-in, asks the
// background whether Zarn already knows that login, and shows the save bar. The bar lives in a
// closed shadow root in the browser's top layer, so the page can neither read, restyle nor cover it,
// and it answers only real clicks.
(() => {
  if (window.__zarnOffer) return;
  window.__zarnOffer = true;

  const DEBOUNCE_MS = 1500;
  let lastSent = 0;
  let bar = null;

  const lang = String(navigator.language || 'en').slice(0, 2).toLowerCase();
  const t = (text, values) => {
    const table = (typeof ZARN_STRINGS === 'object' && ZARN_STRINGS[lang]) || {};
    return (table[text] || text).replace(/\{(\w+)\}/g, (m, k) => (values && values[k] !== undefined ? String(values[k]) : m));
  };
  const hasPassword = (scope) => !!(scope && scope.querySelector('input[type=password]'));

  function capture() {
    const now = Date.now();
    if (now - lastSent < DEBOUNCE_MS) return;
    const read = zarnReadLogin('');
    if (!read.ok) return;
    lastSent = now;
    chrome.runtime.sendMessage({ type: 'captured', username: read.username, password: read.password })
      .then((p) => { if (p) showBar(p); }, () => {});
  }

  document.addEventListener('submit', (e) => {
    if (e.target instanceof HTMLFormElement && hasPassword(e.target)) capture();
  }, true);
  document.addEventListener('click', (e) => {
    if (!e.isTrusted || !(e.target instanceof Element)) return;
    const b = e.target.closest('button, input[type=submit], [role=button]');
    if (!b) return;
    const form = b.form || b.closest('form');
    if (hasPassword(form || document)) capture();
  }, true);
  document.addEventListener('keydown', (e) => {
    if (!e.isTrusted || e.key !== 'Enter' || !(e.target instanceof HTMLInputElement)) return;
    if (hasPassword(e.target.form)) capture();
  }, true);

  const HOST_STYLE = 'all: initial !important; position: fixed !important; right: 16px !important; bottom: 16px !important;' +
    ' left: auto !important; top: auto !important; margin: 0 !important; padding: 0 !important; border: 0 !important;' +
    ' width: 320px !important; height: auto !important; display: block !important; overflow: visible !important;' +
    ' background: transparent !important; opacity: 1 !important; visibility: visible !important; transform: none !important;' +
    ' z-index: 2147483647 !important; pointer-events: auto !important;';
  const CSS = `
    :host { all: initial; }
    .bar { box-sizing: border-box; width: 320px; padding: 12px 14px; border-radius: 12px; background: #090d0b; color: #ecfdf5;
      border: 1px solid #1f3028; border-left: 4px solid #10b981; box-shadow: 0 8px 28px rgba(0,0,0,.45);
      font: 13.5px/1.4 "Segoe UI", system-ui, -apple-system, Arial, sans-serif; user-select: none; }
    .q { font-weight: 700; margin: 0 0 2px; }
    .who { color: #86a899; margin: 0 0 10px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
    .row { display: flex; gap: 8px; }
    button { flex: 1; font: inherit; font-weight: 600; border-radius: 8px; padding: 6px 10px; cursor: pointer;
      border: 1px solid #10b981; background: #10b981; color: #052e16; }
    button.ghost { background: transparent; color: #ecfdf5; border-color: #1f3028; }
    button:disabled { opacity: .6; cursor: default; }
    .error { color: #f87171; }`;

  function showBar(p) {
    if (bar) bar.remove();
    const host = document.createElement('zarn-offer');
    host.setAttribute('style', HOST_STYLE);
    const root = host.attachShadow({ mode: 'closed' });
    const style = document.createElement('style');
    style.textContent = CSS;
    const box = document.createElement('div');
    box.className = 'bar';
    box.setAttribute('role', 'dialog');
    const q = document.createElement('p');
    q.className = 'q';
    q.textContent = p.update ? t('Update the password in Zarn?') : t('Save this login to Zarn?');
    const who = document.createElement('p');
    who.className = 'who';
    who.textContent = [p.username, p.site].filter(Boolean).join(' · ') + (p.locked ? ' · ' + t('Zarn is locked') : '');
    const row = document.createElement('div');
    row.className = 'row';
    const yes = document.createElement('button');
    yes.textContent = p.update ? t('Update') : t('Save');
    const no = document.createElement('button');
    no.className = 'ghost';
    no.textContent = t('Not now');
    row.append(yes, no);
    box.append(q, who, row);
    root.append(style, box);

    const remove = () => {
      guard.disconnect();
      host.remove();
      if (bar === host) bar = null;
    };
    const choose = (save) => (e) => {
      if (!e.isTrusted) return;
      yes.disabled = true;
      no.disabled = true;
      const answer = chrome.runtime.sendMessage({ type: 'resolve', save });
      if (!save) {
        remove();
        return;
      }
      answer.then((r) => {
        row.remove();
        if (!r) {
          remove();
          return;
        }
        q.className = r.error ? 'q error' : 'q';
        q.textContent = r.error || (r.updated ? t('Updated in Zarn') : t('Saved in Zarn as {name}', { name: r.name }));
        setTimeout(remove, r.error ? 6000 : 2500);
      }, remove);
    };
    yes.addEventListener('click', choose(true));
    no.addEventListener('click', choose(false));

    // The page may rewrite the element's own style; put it back.
    const guard = new MutationObserver(() => {
      if (host.getAttribute('style') !== HOST_STYLE) host.setAttribute('style', HOST_STYLE);
    });
    guard.observe(host, { attributes: true, attributeFilter: ['style', 'class', 'hidden'] });

    (document.body || document.documentElement).append(host);
    // The top layer lies above anything the page can stack with z-index.
    try {
      host.popover = 'manual';
      host.showPopover();
    } catch {
      // Older browsers: the fixed position and the highest z-index still hold.
    }
    bar = host;
  }

  chrome.runtime.sendMessage({ type: 'pending' }).then((p) => { if (p) showBar(p); }, () => {});
})();
