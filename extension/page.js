// Runs inside a web page, only when the user asked for it in the popup (or the save-offer script
// reads what was typed). Fill writes only into fields a person can actually see there: a page can
// hide, fade, move away or cover a field to harvest what an extension puts in it.

function zarnPageHost() {
  return location.hostname.toLowerCase().replace(/^www\./, '').replace(/\.$/, '');
}

// Has a layout box and isn't hidden by `visibility`.
function zarnShown(el) {
  if (!el.getClientRects().length) return false;
  const v = getComputedStyle(el).visibility;
  return v !== 'hidden' && v !== 'collapse';
}

// Seen by the user right now: of real size, not (nearly) transparent, inside the viewport, not
// clipped away by a scrolling or overflow-hidden ancestor, and the topmost thing at its centre.
function zarnInSight(el) {
  const r = el.getBoundingClientRect();
  if (r.width < 2 || r.height < 2) return false;
  let opacity = 1;
  for (let n = el; n && n.nodeType === 1; n = n.parentElement || (n.getRootNode() && n.getRootNode().host)) {
    opacity *= parseFloat(getComputedStyle(n).opacity);
  }
  if (!(opacity >= 0.1)) return false;
  let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  for (let n = el.parentElement; n; n = n.parentElement) {
    const s = getComputedStyle(n);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const c = n.getBoundingClientRect();
    box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top), right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
  }
  if (box.right - box.left < 2 || box.bottom - box.top < 2) return false;
  const x = (box.left + box.right) / 2;
  const y = (box.top + box.bottom) / 2;
  const vw = document.documentElement.clientWidth || innerWidth;
  const vh = document.documentElement.clientHeight || innerHeight;
  if (x < 0 || y < 0 || x >= vw || y >= vh) return false;
  const root = el.getRootNode();
  const hit = (root.elementFromPoint ? root : document).elementFromPoint(x, y);
  if (!hit) return false;
  if (hit === el || el.contains(hit)) return true;
  // A floating label over its own field is part of the field.
  const label = hit.closest && hit.closest('label');
  return !!(label && label.control === el);
}

function zarnFillable(el) {
  return zarnShown(el) && !el.disabled && !el.readOnly && zarnInSight(el);
}

function zarnTextish(el) {
  return el.type === 'text' || el.type === 'email' || el.type === 'tel';
}

function zarnAuto(el) {
  return String(el.getAttribute('autocomplete') || '').toLowerCase();
}

function zarnLooksLikeUser(el) {
  const words = [el.name, el.id, el.getAttribute('placeholder')].join(' ').toLowerCase();
  return /user|mail|login|account|ident/.test(words);
}

function zarnBefore(a, b) {
  return !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
}

function zarnInputs(scope) {
  return Array.from(scope.querySelectorAll('input'));
}

// Sets a value the way typing would, so page frameworks notice.
function zarnSet(el, value) {
  el.focus();
  let proto = Object.getPrototypeOf(el);
  let desc;
  while (proto && !(desc = Object.getOwnPropertyDescriptor(proto, 'value'))) proto = Object.getPrototypeOf(proto);
  if (desc && desc.set) desc.set.call(el, value);
  else el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
}

function zarnFillLogin(username, password, host) {
  if (zarnPageHost() !== host) return { ok: false, why: 'page-changed' };
  const pw = zarnInputs(document).find((el) => el.type === 'password' && zarnFillable(el)) || null;
  const scope = (pw && pw.form) || document;
  const candidates = zarnInputs(scope).filter((el) => zarnTextish(el) && zarnFillable(el));
  let user = candidates.find((el) => /username|email/.test(zarnAuto(el)));
  if (!user && pw) user = candidates.filter((el) => zarnBefore(el, pw)).pop();
  if (!user) user = candidates.find(zarnLooksLikeUser);
  if (!user && !pw && candidates.length === 1) user = candidates[0];
  let userFilled = false;
  if (user && username) {
    zarnSet(user, username);
    userFilled = true;
  }
  if (pw && password) zarnSet(pw, password);
  if (!pw && !userFilled) return { ok: false, why: 'no-form' };
  (pw || user).focus();
  return { ok: true };
}

function zarnReadLogin(host) {
  if (host && zarnPageHost() !== host) return { ok: false, why: 'page-changed' };
  const pws = zarnInputs(document).filter((el) => el.type === 'password' && zarnShown(el) && el.value);
  if (!pws.length) return { ok: false, why: 'no-password' };
  const pw = pws.find((el) => zarnAuto(el).includes('new-password')) || (pws.length > 2 ? pws[1] : pws[0]);
  const typed = zarnInputs(pw.form || document).filter((el) => zarnTextish(el) && zarnShown(el) && el.value.trim());
  const user = typed.find((el) => /username|email/.test(zarnAuto(el))) ||
    typed.find(zarnLooksLikeUser) || typed.filter((el) => zarnBefore(el, pw)).pop();
  return { ok: true, username: user ? user.value.trim() : '', password: pw.value, host: zarnPageHost() };
}

function zarnFillNewPassword(password, host) {
  if (zarnPageHost() !== host) return { ok: false, why: 'page-changed' };
  const all = zarnInputs(document).filter((el) => el.type === 'password' && zarnFillable(el));
  let boxes = all.filter((el) => zarnAuto(el).includes('new-password'));
  if (!boxes.length) boxes = all.length === 3 ? all.slice(1) : all.filter((el) => !zarnAuto(el).includes('current-password'));
  if (!boxes.length) return { ok: false, why: 'no-password-box' };
  for (const el of boxes) zarnSet(el, password);
  return { ok: true, filled: boxes.length };
}
