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
  $('#settingsbtn').addEventListener('click', () => HOOKS.openSettings ? HOOKS.openSettings() : toast('Settings are not available yet'));
  $('#navhealth').addEventListener('click', () => go('health'));
  $('#navcodes').addEventListener('click', () => go('codes'));
  $('#navgen').addEventListener('click', () => go('gen'));
  $('#navtrash').addEventListener('click', () => go('trash'));
  $('#q').addEventListener('input', () => { query = $('#q').value; (HOOKS.renderList || renderListPlaceholder)(); });
  $('#fsort').addEventListener('change', () => { sortMode = $('#fsort').value; (HOOKS.renderList || renderListPlaceholder)(); });
  $('#fshow').innerHTML = [['all', 'All items'], ['fav', '★ Favorites'], ...TYPES].map(([k, l]) => `<option value="${k}">${esc(l)}</option>`).join('');
  $('#fshow').addEventListener('change', () => { showFilter = $('#fshow').value; (HOOKS.renderList || renderListPlaceholder)(); });
  setInterval(ping, 5000);
  openEvents();
  addEventListener('pagehide', () => navigator.sendBeacon('/api/bye'));
  startSplash();
  bindEyes();
  syncTitleBar();
  showLock();
}
start();
