// Default drawings of the main area and the list. Screens of later features replace them:
//   VIEWS.home / view / edit / new / health / trash / codes / gen / multi   (mainEl) => void
//   HOOKS.renderList()            draws #list from entries, query, showFilter, sortMode, activeTag
//   HOOKS.contextMenu(t, x, y, kb) right-click on the list, a detail row or a code card
//   HOOKS.discardGuard()          async, false keeps an unsaved edit on screen
//   HOOKS.newItem(type)           opens the editor for a new item
//   HOOKS.openSettings(tab, opts) opens the settings dialog
//   HOOKS.reloadItem(name)        redraws the shown item from the server after a sync
//   HOOKS.copyShortcut(which)     Ctrl+C ('primary') / Ctrl+B ('secondary') on the shown item
//   HOOKS.stopTotp, forgetGenHistory, refreshHealthCount, checkIcons, iconQuestion, loadTfaHints,
//   HOOKS.onLock, langChanged, backupSaved, drawCursor
function drawPlaceholder(main) {
  main.innerHTML = `<div class="placeholder"><div class="ph-ic">${icon('sparkle')}</div><p>This screen is on its way.</p>
    <button type="button" class="btn" id="phback">${icon('back')}<span>All items</span></button></div>`;
  main.querySelector('#phback').addEventListener('click', () => go('empty'));
}

function renderListPlaceholder() {
  const list = $('#list');
  list.innerHTML = entries.length
    ? entries.map((e) => `<div class="row${e.name === selected ? ' sel' : ''}" role="option" data-name="${esc(e.name)}"><span class="avatar">${esc((e.name || '?')[0].toUpperCase())}</span><span class="name">${esc(e.name)}</span></div>`).join('')
    : '<div class="list-empty"><p>Your vault is empty.</p><p class="muted">Press + to add your first item.</p></div>';
  $('#count').textContent = entries.length === 1 ? '1 item' : `${entries.length} items`;
}

VIEWS.welcome = (main) => {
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
  main.querySelector('#wlimport').addEventListener('click', () => HOOKS.openSettings ? HOOKS.openSettings('backup') : toast('Settings are not available yet'));
  main.querySelector('#wlhealth').addEventListener('click', () => go('health'));
};
