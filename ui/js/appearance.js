// Appearance: the light or dark mode, the accent theme, the custom colour with its picker and
// contrast warning, and the themed mouse pointer. Everything applies to the page at once and is
// then saved on the server, which puts it in the page's opening tag at the next start.

import { store } from './store.js';
import { esc, ROOT } from './state.js';
import { icon, menuKeys, toast } from './ui.js';
import { api, syncTitleBar } from './shell.js';

// Premade themes in menu order: id, name in dark mode, name in light mode, tagline, swatch accent
// (dark, light) and swatch background (dark, light).
const THEMES = [
  ['green', 'Green & Black', 'Green & White', 'Zarn default · Vault & Terminal', '#10B981', '#10B981', '#090D0B', '#F6F7F9'],
  ['orange', 'Orange & Black', 'Orange & White', 'Warm & Bold', '#ff6b00', '#ff6b00', '#0b0b0b', '#F6F7F9'],
  ['blue', 'Blue & Black', 'Blue & White', 'Trust & Precision', '#3B82F6', '#3B82F6', '#0B0E14', '#F6F7F9'],
  ['purple', 'Purple & Black', 'Purple & White', 'Modern & Cryptographic', '#8B5CF6', '#8B5CF6', '#0C0A12', '#F6F7F9'],
  ['amber', 'Amber & Charcoal', 'Amber & Cream', 'Luxury Vault', '#F59E0B', '#F59E0B', '#0F0E0C', '#FBF7EF'],
  ['mono', 'Monochrome & White', 'Monochrome & Black', 'Swiss Minimalist', '#FFFFFF', '#0A0A0A', '#0A0A0A', '#F6F7F9'],
  ['crimson', 'Crimson & Black', 'Crimson & White', 'Stealth & Alert', '#F43F5E', '#F43F5E', '#0D0A0B', '#F6F7F9'],
  ['cyan', 'Cyan & Navy', 'Cyan & White', 'Cyber Clean', '#06B6D4', '#06B6D4', '#080F12', '#F6F7F9'],
].map(([id, dark, light, tagline, acD, acL, bgD, bgL]) => ({ id, dark, light, tagline, accent: [acD, acL], back: [bgD, bgL] }));
const themeById = (id) => THEMES.find((t) => t.id === id);
const PRESETS = ['#22C55E', '#EAB308', '#EC4899', '#14B8A6', '#F97316', '#6366F1', '#84CC16', '#E11D48'];
const HEX_COLOR = /^#[0-9A-Fa-f]{6}$/;

let customColor = HEX_COLOR.test(ROOT.dataset.custom || '') ? ROOT.dataset.custom.toUpperCase() : '#22C55E';
// The theme the server last accepted, and the premade one in use before the custom colour.
let savedTheme = ROOT.dataset.accent || 'green';
let lastPreset = themeById(savedTheme) ? savedTheme : 'green';
const picker = { h: 140, s: 0.8, v: 0.8 };
let customSaveTimer = 0;

const isLight = () => ROOT.dataset.theme === 'light';
const themeName = (t) => (isLight() ? t.light : t.dark);

// ---- colour arithmetic
function hsvToHex(h, s, v) {
  return '#' + [5, 3, 1].map((n) => {
    const k = (n + h / 60) % 6;
    const c = v - v * s * Math.max(0, Math.min(k, 4 - k, 1));
    return Math.max(0, Math.min(255, Math.round(c * 255))).toString(16).padStart(2, '0');
  }).join('').toUpperCase();
}

function rgbOf(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

// Hue is null for greys and black, where it is undefined.
function hexToHsv(hex) {
  const [r, g, b] = rgbOf(hex).map((c) => c / 255);
  const max = Math.max(r, g, b), d = max - Math.min(r, g, b);
  let h = null;
  if (d > 0) {
    if (max === r) h = 60 * (((g - b) / d) % 6);
    else if (max === g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
    if (h < 0) h += 360;
  }
  return { h, s: max ? d / max : 0, v: max };
}

function luminance(hex) {
  const [r, g, b] = rgbOf(hex).map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const la = luminance(a), lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export const inkFor = (c) => (contrast(c, '#0A0A0A') >= contrast(c, '#FFFFFF') ? '#0A0A0A' : '#FFFFFF');
const needsWarn = (c, light = isLight()) => (light ? contrast(c, '#FFFFFF') < 1.8 : contrast(c, '#0A0A0A') < 3);

// ---- theme and mode
function applyTheme(name) {
  if (!themeById(name) && name !== 'custom') name = 'green';
  ROOT.dataset.accent = name;
  if (name === 'custom') {
    ROOT.style.setProperty('--c', customColor);
    ROOT.style.setProperty('--accent-ink', inkFor(customColor));
  } else {
    ROOT.style.removeProperty('--c');
    ROOT.style.removeProperty('--accent-ink');
  }
  ROOT.dataset.custom = customColor;
  syncTitleBar();
}

async function setTheme(name) {
  const before = savedTheme;
  if (themeById(before)) lastPreset = before;
  clearTimeout(customSaveTimer);
  applyTheme(name);
  syncPicker();
  try {
    await api('set-theme', { theme: name, custom: customColor });
    savedTheme = name;
    if (themeById(name)) lastPreset = name;
  } catch (e) {
    applyTheme(before);
    toast(`Could not save theme: ${e.message}`);
  }
  syncPicker();
}

export function applyMode(mode) {
  ROOT.dataset.theme = mode === 'light' ? 'light' : 'dark';
  syncTitleBar();
}

async function setMode(mode) {
  const before = ROOT.dataset.theme || 'dark';
  applyMode(mode);
  syncPicker();
  try {
    await api('set-mode', { mode });
  } catch (e) {
    applyMode(before);
    syncPicker();
    toast(`Could not save: ${e.message}`);
  }
}

// A new custom colour: applied at once, saved 250 ms after the last change when asked to.
function previewCustom(c, save) {
  c = String(c || '').trim();
  if (!c.startsWith('#')) c = '#' + c;
  if (!HEX_COLOR.test(c)) return;
  customColor = c.toUpperCase();
  moveTo(customColor);
  applyTheme('custom');
  syncPicker();
  if (save) {
    clearTimeout(customSaveTimer);
    customSaveTimer = setTimeout(() => setTheme('custom'), 250);
  }
}

// The picker follows a colour; H, S and V stay when they already give it.
function moveTo(hex) {
  if (hsvToHex(picker.h, picker.s, picker.v) === hex) return;
  const { h, s, v } = hexToHsv(hex);
  if (h !== null) picker.h = h;
  picker.s = s;
  picker.v = v;
}

// ---- the themed pointer
function cursorSvg(body, accent) {
  const layer = (extra) => body.replace(/\/>/g, ` ${extra}/>`);
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" stroke-linejoin="round" stroke-linecap="round">`
    + layer('fill="none" stroke="#fff" stroke-opacity=".85" stroke-width="4"')
    + layer(`fill="${accent}" stroke="#0A0A0A" stroke-width="1.6"`)
    + '</svg>';
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}
const POINTERS = {
  arrow: '<path d="M4 3 4 19 8.6 14.8 11.6 21.2 14.4 20 11.5 13.6 17.5 13.6Z"/>',
  hand: '<path d="M9 11.5V4.5a1.5 1.5 0 0 1 3 0V10h.3a1.5 1.5 0 0 1 2.7 .8 1.5 1.5 0 0 1 2.6 .7 1.5 1.5 0 0 1 2.4 1.2V16a6 6 0 0 1-6 6h-1.2a6 6 0 0 1-4.6-2.2L5.3 16a1.6 1.6 0 0 1 2.4-2.1L9 15.2Z"/>',
};
// The beam is strokes only: its accent line is drawn over a dark outline and a white halo.
function beamSvg(accent) {
  const d = 'M8.5 4.5c2 0 3.5.7 3.5 2v11c0 1.3-1.5 2-3.5 2M15.5 4.5c-2 0-3.5.7-3.5 2v11c0 1.3 1.5 2 3.5 2M10 12h4';
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke-linecap="round">`
    + `<path d="${d}" stroke="#fff" stroke-opacity=".85" stroke-width="5"/><path d="${d}" stroke="#0A0A0A" stroke-width="3.2"/><path d="${d}" stroke="${accent}" stroke-width="1.6"/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

export function accentHex() {
  const probe = document.createElement('div');
  probe.style.cssText = 'position:absolute;visibility:hidden;color:var(--accent)';
  document.body.append(probe);
  const m = /rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(getComputedStyle(probe).color);
  probe.remove();
  return m ? '#' + m.slice(1, 4).map((v) => (+v).toString(16).padStart(2, '0')).join('') : '#22c55e';
}

export function syncCursor() {
  ROOT.dataset.cursor = store.cursorOn ? 'on' : 'off';
  if (!store.cursorOn) {
    for (const v of ['--cur', '--cur-link', '--cur-text']) ROOT.style.removeProperty(v);
    return;
  }
  const a = accentHex();
  ROOT.style.setProperty('--cur', `${cursorSvg(POINTERS.arrow, a)} 4 3, default`);
  ROOT.style.setProperty('--cur-link', `${cursorSvg(POINTERS.hand, a)} 10 2, pointer`);
  ROOT.style.setProperty('--cur-text', `${beamSvg(a)} 12 12, text`);
}
export function setCursorOn(on) {
  store.cursorOn = !!on;
  syncCursor();
}

// ---- the Appearance tab's theme section
function swatch(accent, back, cls = '') {
  return `<span class="swatch ${cls}" style="--sw-a:${accent};--sw-b:${back}" aria-hidden="true"><i></i></span>`;
}

function themePicker() {
  const custom = ROOT.dataset.accent === 'custom';
  const light = isLight();
  const cur = themeById(custom ? lastPreset : ROOT.dataset.accent) || THEMES[0];
  const mi = light ? 1 : 0;
  return `<div class="ap-mode" role="radiogroup" aria-label="Light or dark mode">
      <button type="button" role="radio" class="seg" data-mode="dark" aria-checked="${!light}">${icon('moon')}<span>Dark</span></button>
      <button type="button" role="radio" class="seg" data-mode="light" aria-checked="${light}">${icon('sun')}<span>Light</span></button>
    </div>
    <div class="ap-themes">
      <button type="button" class="th-big${custom ? ' on' : ''}" id="thcustom" aria-pressed="${custom}">
        ${swatch(customColor, light ? '#FFFFFF' : '#0A0A0A', 'big')}
        <span class="th-txt"><b>${light ? 'Custom &amp; White' : 'Custom &amp; Black'}</b>
        <span class="th-sub">${custom ? `<span class="path" translate="no">${esc(customColor)}</span> <span>${light ? 'on white' : 'on black'}</span>` : '<span>Pick any color</span>'}</span></span>
      </button>
      <div class="th-wrap">
        <button type="button" class="th-big${custom ? '' : ' on'}" id="thmenu" aria-haspopup="menu" aria-expanded="false">
          ${custom ? `<span class="swatch big multi" aria-hidden="true">${THEMES.slice(0, 4).map((t) => `<i style="background:${t.accent[mi]}"></i>`).join('')}</span>` : swatch(cur.accent[mi], cur.back[mi], 'big')}
          <span class="th-txt"><b>${custom ? 'Themes' : esc(themeName(cur))}</b><span class="th-sub">${custom ? '8 premade' : esc(cur.tagline)}</span></span>
          ${icon('chevron', 'th-chev')}
        </button>
        <div class="th-list menu" id="thlist" role="menu" aria-label="Premade themes" hidden>
          ${THEMES.map((t) => `<button type="button" role="menuitemradio" class="m-item th-item" data-theme="${t.id}" aria-checked="${t.id === cur.id}">
            ${swatch(t.accent[mi], t.back[mi])}<span class="th-txt"><b>${esc(themeName(t))}</b><span class="th-sub">${esc(t.tagline)}</span></span>
            ${t.id === cur.id ? icon('check', 'th-check') : '<span class="th-check"></span>'}</button>`).join('')}
        </div>
      </div>
    </div>
    ${custom ? customPicker() : ''}`;
}

function customPicker() {
  return `<div class="cp" id="cpicker">
    <div class="cp-sv" id="cpsv" role="slider" tabindex="0" aria-label="Saturation and brightness (arrow keys)" aria-valuemin="0" aria-valuemax="100">
      <i class="cp-thumb"></i></div>
    <div class="cp-side">
      <div class="cp-hue" id="cphue" role="slider" tabindex="0" aria-label="Hue" aria-valuemin="0" aria-valuemax="360"><i class="cp-thumb"></i></div>
      <div class="cp-row">
        <span class="cp-prev" id="cpprev" aria-hidden="true"></span>
        <input id="cphex" class="mono" maxlength="7" aria-label="Hex color" spellcheck="false">
        ${window.EyeDropper ? `<button type="button" class="ibtn" id="cpdrop" title="Pick a color from the screen" aria-label="Pick a color from the screen">${icon('drop')}</button>` : ''}
      </div>
      <div class="cp-presets">${PRESETS.map((p) => `<button type="button" class="cp-preset" data-preset="${p}" style="background:${p}" aria-label="Use ${p}" title="Use ${p}"></button>`).join('')}</div>
    </div>
    <p class="cp-warn" id="cpwarn" role="status" hidden></p>
  </div>`;
}

// Brings the drawn picker (when Settings shows it) up to date with the colour, mode and theme.
export function syncPicker() {
  const host = document.getElementById('aptheme');
  if (!host) return;
  const custom = ROOT.dataset.accent === 'custom';
  const hasPicker = !!host.querySelector('#cpicker');
  const focusId = document.activeElement && host.contains(document.activeElement) ? document.activeElement.id : '';
  const stale = host.dataset.look !== `${ROOT.dataset.theme}|${ROOT.dataset.accent}|${custom ? '' : lastPreset}` || custom !== hasPicker;
  if (stale) {
    host.innerHTML = themePicker();
    host.dataset.look = `${ROOT.dataset.theme}|${ROOT.dataset.accent}|${custom ? '' : lastPreset}`;
    wireThemePicker(host);
    if (focusId) document.getElementById(focusId)?.focus();
  }
  // The custom button's line follows the colour as it changes.
  const sub = host.querySelector('#thcustom .th-sub .path');
  if (sub) sub.textContent = customColor;
  host.querySelector('#thcustom .swatch')?.style.setProperty('--sw-a', customColor);
  if (!custom) return;
  const sv = host.querySelector('#cpsv'), hue = host.querySelector('#cphue');
  sv.style.setProperty('--hue', hsvToHex(picker.h, 1, 1));
  sv.querySelector('.cp-thumb').style.cssText = `left:${picker.s * 100}%;top:${(1 - picker.v) * 100}%`;
  sv.setAttribute('aria-valuenow', String(Math.round(picker.s * 100)));
  sv.setAttribute('aria-valuetext', customColor);
  hue.querySelector('.cp-thumb').style.left = `${(picker.h / 360) * 100}%`;
  hue.setAttribute('aria-valuenow', String(Math.round(picker.h)));
  host.querySelector('#cpprev').style.background = customColor;
  const hex = host.querySelector('#cphex');
  if (document.activeElement !== hex) hex.value = customColor;
  const warn = host.querySelector('#cpwarn');
  const w = needsWarn(customColor);
  warn.hidden = !w;
  warn.textContent = !w ? '' : isLight()
    ? 'This color is quite light, so buttons and highlights may be hard to see on white. You can try a darker shade to make sure you can see the buttons.'
    : 'This color is quite dark, so buttons and highlights may be hard to see on black. You can try a brighter shade to make sure you can see the buttons.';
}

function wireThemePicker(host) {
  for (const b of host.querySelectorAll('[data-mode]')) b.addEventListener('click', () => { if (ROOT.dataset.theme !== b.dataset.mode) setMode(b.dataset.mode); });
  host.querySelector('.ap-mode').addEventListener('keydown', (e) => {
    if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(e.key)) return;
    e.preventDefault();
    const next = isLight() ? 'dark' : 'light';
    setMode(next).then(() => host.querySelector(`[data-mode="${ROOT.dataset.theme}"]`)?.focus());
  });
  host.querySelector('#thcustom').addEventListener('click', () => {
    if (ROOT.dataset.accent !== 'custom') setTheme('custom');
    host.querySelector('#cphex')?.focus();
  });
  const btn = host.querySelector('#thmenu');
  const list = host.querySelector('#thlist');
  const closeList = (refocus) => {
    list.hidden = true;
    btn.setAttribute('aria-expanded', 'false');
    if (refocus) btn.focus();
  };
  btn.addEventListener('click', () => {
    if (!list.hidden) return closeList();
    list.hidden = false;
    btn.setAttribute('aria-expanded', 'true');
    (list.querySelector('[aria-checked="true"]') || list.querySelector('.th-item')).focus();
  });
  list.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeList(true); return; }
    if (e.key === 'Tab') { closeList(); return; }
    menuKeys(e, list, () => closeList(true));
  });
  list.addEventListener('click', (e) => {
    const it = e.target.closest('[data-theme]');
    if (!it) return;
    closeList();
    setTheme(it.dataset.theme).then(() => document.getElementById('thmenu')?.focus());
  });
  host.addEventListener('focusout', (e) => { if (!list.hidden && !host.querySelector('.th-wrap').contains(e.relatedTarget)) closeList(); });
  if (ROOT.dataset.accent === 'custom') wireCustomPicker(host);
}

function wireCustomPicker(host) {
  const sv = host.querySelector('#cpsv'), hue = host.querySelector('#cphue');
  const clamp = (x) => Math.max(0, Math.min(1, x));
  const fromHsv = (save) => previewCustom(hsvToHex(picker.h, picker.s, picker.v), save);
  const drag = (el, onMove) => {
    el.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      el.focus();
      el.setPointerCapture(e.pointerId);
      onMove(e);
      fromHsv(false);
      const move = (ev) => { onMove(ev); fromHsv(false); };
      const up = (ev) => {
        el.removeEventListener('pointermove', move);
        el.removeEventListener('pointerup', up);
        el.removeEventListener('pointercancel', up);
        onMove(ev);
        fromHsv(true);
      };
      el.addEventListener('pointermove', move);
      el.addEventListener('pointerup', up);
      el.addEventListener('pointercancel', up);
    });
  };
  drag(sv, (e) => {
    const r = sv.getBoundingClientRect();
    picker.s = clamp((e.clientX - r.left) / r.width);
    picker.v = clamp(1 - (e.clientY - r.top) / r.height);
  });
  drag(hue, (e) => {
    const r = hue.getBoundingClientRect();
    picker.h = clamp((e.clientX - r.left) / r.width) * 360;
  });
  sv.addEventListener('keydown', (e) => {
    const d = e.shiftKey ? 0.1 : 0.02;
    const k = { ArrowLeft: ['s', -d], ArrowRight: ['s', d], ArrowUp: ['v', d], ArrowDown: ['v', -d] }[e.key];
    if (!k) return;
    e.preventDefault();
    picker[k[0]] = clamp(picker[k[0]] + k[1]);
    fromHsv(true);
  });
  hue.addEventListener('keydown', (e) => {
    const d = e.shiftKey ? 15 : 3;
    const k = { ArrowLeft: -d, ArrowDown: -d, ArrowRight: d, ArrowUp: d }[e.key];
    if (!k) return;
    e.preventDefault();
    picker.h = (picker.h + k + 360) % 360;
    fromHsv(true);
  });
  const hex = host.querySelector('#cphex');
  hex.addEventListener('input', () => previewCustom(hex.value, true));
  hex.addEventListener('blur', () => { hex.value = customColor; });
  hex.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); hex.value = customColor; } });
  for (const p of host.querySelectorAll('[data-preset]')) p.addEventListener('click', () => previewCustom(p.dataset.preset, true));
  host.querySelector('#cpdrop')?.addEventListener('click', async () => {
    try {
      const r = await new window.EyeDropper().open();
      previewCustom(r.sRGBHex, true);
    } catch { /* cancelled */ }
  });
}
