// The main area's screens by view name; drawMain draws the one of the current view ("empty" is the
// home screen of a non-empty vault, or the welcome of an empty one).

import { icon, LOGO } from './ui.js';
import { go, keyHints, openTypeMenu } from './shell.js';
import { renderView } from './detail.js';
import { renderEdit } from './editor.js';
import { openImport } from './import.js';
import { drawMulti, renderHome } from './home.js';
import { renderGen } from './generator.js';
import { renderCodes } from './codes.js';
import { renderHealth } from './health.js';
import { renderTrash } from './trash.js';

export const VIEWS = {
  welcome: drawWelcome, home: renderHome, multi: drawMulti,
  view: (main) => { renderView(main); },
  edit: (main) => { renderEdit(main); },
  new: (main) => { renderEdit(main); },
  gen: renderGen,
  codes: (main) => { renderCodes(main); },
  health: (main) => { renderHealth(main); },
  trash: (main) => { renderTrash(main); },
};

// A view without a screen.
export function drawPlaceholder(main) {
  main.innerHTML = `<div class="placeholder"><div class="ph-ic">${icon('sparkle')}</div><p>This screen is on its way.</p>
    <button type="button" class="btn" id="phback">${icon('back')}<span>All items</span></button></div>`;
  main.querySelector('#phback').addEventListener('click', () => go('empty'));
}

function drawWelcome(main) {
  main.innerHTML = `<div class="welcome">
    <div class="wl-logo">${LOGO}</div>
    <h1>Your vault is ready</h1>
    <p class="muted">Start by adding a password, or bring in the ones saved in your browser.</p>
    <div class="wl-cards">
      <button type="button" class="wl-card" id="wladd" data-newmenu>${icon('plus')}<b>Add an item</b><span>Login, card, note, Wi-Fi…</span></button>
      <button type="button" class="wl-card" id="wlimport">${icon('upload')}<b>Import</b><span>From Chrome, Edge, Firefox…</span></button>
      <button type="button" class="wl-card" id="wlhealth">${icon('shield')}<b>Password health</b><span>Find weak or reused ones</span></button>
    </div>
    ${keyHints()}
  </div>`;
  main.querySelector('#wladd').addEventListener('click', (e) => openTypeMenu(e.currentTarget));
  main.querySelector('#wlimport').addEventListener('click', () => openImport());
  main.querySelector('#wlhealth').addEventListener('click', () => go('health'));
}
