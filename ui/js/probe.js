// The names the black-box suites (tests/e2e) and the list benchmark (bench/list_bench.mjs) reach in
// the page through page.evaluate, on the window as they were when the page was one classic script:
// functions and constants as they are, the shared state as live properties of the store. The page
// itself never reads them from the window.

import { EFF_WORDS } from 'zarn:generated';
import { store } from './store.js';
import { $, $$, esc } from './state.js';
import { sameFolded } from './fold.js';
import {
  applyLang, attrMemo, dictionaryFor, I18N_ATTRS, inSkipZone, LANG_COLUMNS, normText, textMemo,
  translate,
} from './i18n.js';
import { TRANSLATIONS } from './translations.js';
import { closeModal, hideToast, modal, toast } from './ui.js';
import {
  ACCENTS, api, go, lockedOut, lockMsg, openItem, refreshStatus, render, renderListFirst, safeUrl,
  syncTitleBar,
} from './shell.js';
import { strength } from './strength.js';
import { load, showKit, showLock, updateBanner } from './lock.js';
import { md } from './notes.js';
import { WORDS } from './passphrase.js';
import { dropForm, newEntry } from './editor.js';
import { shareItem, showShareCode } from './share.js';
import { findQR } from './qr.js';
import { exportFlow, openImport } from './import.js';
import { accentHex, applyMode } from './appearance.js';
import { siteOf } from './list_model.js';
import { hue, renderList, setUiPref } from './list_draw.js';

const FUNCTIONS_AND_CONSTANTS = {
  $, $$, accentHex, ACCENTS, api, applyLang, applyMode, attrMemo, closeModal, dictionaryFor,
  dropForm, EFF_WORDS, esc, exportFlow, findQR, go, hideToast, hue, I18N_ATTRS, inSkipZone,
  LANG_COLUMNS, load, lockedOut, lockMsg, md, modal, newEntry, normText, openImport, openItem,
  refreshStatus, render, renderList, renderListFirst, safeUrl, sameFolded, setUiPref, shareItem,
  showKit, showLock, showShareCode, siteOf, strength, syncTitleBar, textMemo, toast, translate,
  TRANSLATIONS, updateBanner, WORDS,
};
const STATE = ['entries', 'langChoice', 'listRows', 'multiSel', 'query', 'selected', 'ST', 'view'];

for (const [name, value] of Object.entries(FUNCTIONS_AND_CONSTANTS)) {
  Object.defineProperty(globalThis, name, { value, writable: true, configurable: true });
}
for (const name of STATE) {
  Object.defineProperty(globalThis, name, {
    get: () => store[name],
    set: (value) => { store[name] = value; },
    configurable: true,
  });
}
