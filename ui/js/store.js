// The page's shared state: every variable that outlives a drawing and that more than one module
// reads or writes, as the properties of one object. A module's own state stays in the module.

import { ROOT } from './state.js';

export const store = {
  // ---- the server's answers
  ST: { prefs: { autoLockMinutes: 5 } },   // the session's state: preferences, vault path, backup status
  entries: [],                              // the vault's items, as the list shows them
  entryByName: new Map(),                   // the same, by name
  remCount: 0,                              // reminders due
  healthCache: null,                        // the last health answer
  tfaCache: null,                           // the last 2FA hints answer
  iconCache: new Map(),                     // website icon by host, as data: addresses

  // ---- what is shown
  view: 'empty',          // the main area's screen: empty (home), view, edit, new, multi, health, trash, codes, gen
  selected: '',           // the shown or edited item's name
  curItem: null,          // the shown item, as the server sent it
  multiSel: new Set(),    // names of the multi-selection
  fixMode: false,         // the editor was opened from the health screen to fix the password
  newType: '',            // the type of the item the "new" form makes
  pendingFocus: '',       // the field the next drawing of the form focuses
  pendingPw: '',          // a password from the generator for the next form

  // ---- the sidebar's search, filter, order and tag
  query: '',
  showFilter: 'all',
  sortMode: 'name',
  activeTag: '',

  // ---- the language
  uiLang: 'en',                         // the language the page is drawn in
  langChoice: ROOT.dataset.lang || '',  // the user's choice; '' follows the system

  // ---- appearance
  cursorOn: ROOT.dataset.cursor !== 'off',   // the themed mouse pointer

  // ---- the item list (list_model.js, list_draw.js, list_input.js) and the home screen
  listRows: [],            // the rows of the list, each at its height (buildModel)
  listSecs: [],            // the sections those rows are in
  listHeight: 0,           // the height of all rows
  openGroups: new Map(),   // domain → true (opened) or false (closed by the user)
  animKids: '',            // the group whose children slide in at the next drawing
  staggerNext: false,      // the next drawing staggers the rows in
  gliding: '',             // the item whose avatar glides into the detail header
  tabIdx: 0,               // the row reached with Tab
  focusIdxNow: -1,         // the focused row
  focusQuiet: false,       // the focus is being moved by a drawing, not by the user
  countsKey: '',           // what the counts were last drawn from
  tagbarKey: '',           // what the tag bar was last drawn from
  lastPick: '',            // the anchor of a Shift-click range
  multiFrom: '',           // the item shown when the multi-selection began
};
