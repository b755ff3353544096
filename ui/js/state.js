// What every screen uses: the page's root, DOM look-ups, the item types, timing helpers, escaping
// and the vault's timestamps. The shared state itself is in store.js.
export const ROOT = document.documentElement;
export const $ = (sel, root = document) => root.querySelector(sel);
export const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

export const TYPES = [
  ['login', 'Login'], ['note', 'Secure note'], ['wifi', 'Wi-Fi password'], ['card', 'Credit card'],
  ['codes', '2FA backup codes'], ['sshkey', 'SSH key'], ['apikey', 'API key'],
  ['license', 'Software licence'], ['identity', 'ID document'],
];
export const typeLabel = (t) => (TYPES.find(([k]) => k === t) || TYPES[0])[1];

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Runs fn in the first task after the next frame has painted.
export const afterPaint = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));
export const appShown = () => !$('#app').hidden;
export const lockShown = () => !$('#lock').hidden;
export const dialogOpen = () => !$('#modal').hidden;

export function esc(s) {
  return bidiClosed(String(s ?? '')).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// A text whose direction overrides, embeddings and isolates all end where it ends: a name with a
// right-to-left override must not reverse the text shown after it.
export function bidiClosed(s) {
  const embeds = (s.match(/[\u202A\u202B\u202D\u202E]/g) || []).length;
  const isolates = (s.match(/[\u2066-\u2068]/g) || []).length;
  return embeds || isolates ? s + '\u202C'.repeat(embeds) + '\u2069'.repeat(isolates) : s;
}

// A text input, text area or editable element: the places where typing, selecting and the
// text menu belong.
export function isEditable(el) {
  if (!el || el.nodeType !== 1) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  if (el.tagName !== 'INPUT') return false;
  return !['checkbox', 'radio', 'range', 'file', 'button', 'submit', 'reset', 'color', 'image'].includes(el.type);
}

// Local time in the vault's timestamp form: "2026-05-31 14:03:09".
export function nowStamp() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}
