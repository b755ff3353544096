// The page's entry, which the build bundles from: every module is reached from here. Importing them
// runs their own top-level wiring; start() then wires the rest and shows the lock screen.

import { store } from './store.js';
import { $, esc, TYPES } from './state.js';
import { applyLang } from './i18n.js';
import { bindEyes, drawIcons, initGuards, initModal } from './ui.js';
import {
  go, initTheme, initTypeMenu, onShortcut, openEvents, openSite, ping, startSplash, syncTitleBar,
} from './shell.js';
import { drawClock, initLock, showLock } from './lock.js';
import { openSettings } from './settings.js';
import { nameCmp } from './list_model.js';
import { renderList } from './list_draw.js';
import { initList } from './list_input.js';
import './probe.js';

// Start of the page, in order.
function start() {
  initGuards();
  drawIcons();
  applyLang();
  drawClock();
  setInterval(drawClock, 1000);
  initTheme();
  initModal();
  initTypeMenu();
  initLock();
  document.addEventListener('keydown', onShortcut);
  document.addEventListener('click', (e) => {
    const w = e.target.closest('.weblink[data-url], [data-site]');
    if (w) { e.preventDefault(); openSite(w.dataset.url || w.dataset.site); }
  });
  $('#settingsbtn').addEventListener('click', () => openSettings());
  $('#navhealth').addEventListener('click', () => go('health'));
  $('#navcodes').addEventListener('click', () => go('codes'));
  $('#navgen').addEventListener('click', () => go('gen'));
  $('#navtrash').addEventListener('click', () => go('trash'));
  $('#q').addEventListener('input', () => { store.query = $('#q').value; renderList(); });
  $('#fsort').addEventListener('change', () => { store.sortMode = $('#fsort').value; renderList(); });
  $('#fshow').innerHTML = [['all', 'All items'], ['fav', '★ Favorites'], ...TYPES].map(([k, l]) => `<option value="${k}">${esc(l)}</option>`).join('');
  $('#fshow').addEventListener('change', () => { store.showFilter = $('#fshow').value; renderList(); });
  setInterval(ping, 5000);
  openEvents();
  addEventListener('pagehide', () => navigator.sendBeacon('/api/bye'));
  startSplash();
  bindEyes();
  syncTitleBar();
  showLock();
}
// The list's own wiring comes first: its handlers of the search box run before the shell's.
initList();
nameCmp();
start();
