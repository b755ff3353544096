// The page's state: one set of variables that outlives a drawing, shared by every screen.
const ROOT = document.documentElement;
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

let ST = { prefs: { autoLockMinutes: 5 } };
let entries = [];
let entryByName = new Map();
let view = 'empty';
let selected = '';
let curItem = null;
let query = '';
let showFilter = 'all';
let sortMode = 'name';
let activeTag = '';
let multiSel = new Set();
let fixMode = false;
let newType = '';
let pendingFocus = '';
let healthCache = null;
let trashCount = 0;
let remCount = 0;
let iconCache = new Map();
let tfaCache = null;
let uiLang = 'en';
let langChoice = ROOT.dataset.lang || '';
let creating = false;
let backupLater = false;

// Screens of later features register here; the shell falls back to a plain placeholder.
// VIEWS[name](mainEl) draws the main area for a view ("home" is the home screen of a non-empty vault).
const VIEWS = {};
// HOOKS: optional functions other screens provide (see views.js for the list).
const HOOKS = {};

const TYPES = [
  ['login', 'Login'], ['note', 'Secure note'], ['wifi', 'Wi-Fi password'], ['card', 'Credit card'],
  ['codes', '2FA backup codes'], ['sshkey', 'SSH key'], ['apikey', 'API key'],
  ['license', 'Software licence'], ['identity', 'ID document'],
];
const typeLabel = (t) => (TYPES.find(([k]) => k === t) || TYPES[0])[1];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Runs fn in the first task after the next frame has painted.
const afterPaint = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));
const appShown = () => !$('#app').hidden;
const lockShown = () => !$('#lock').hidden;
const dialogOpen = () => !$('#modal').hidden;

function esc(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// A text input, text area or editable element: the places where typing, selecting and the
// text menu belong.
function isEditable(el) {
  if (!el || el.nodeType !== 1) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  if (el.tagName !== 'INPUT') return false;
  return !['checkbox', 'radio', 'range', 'file', 'button', 'submit', 'reset', 'color', 'image'].includes(el.type);
}

// Local time in the vault's timestamp form: "2026-05-31 14:03:09".
function nowStamp() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}
