// The generator screen ("gen"): a password from the server or a passphrase from the word list,
// its strength, copying with the clipboard countdown, and the last five copied until the next lock.

import { store } from './store.js';
import { $, esc } from './state.js';
import { icon, toast } from './ui.js';
import { api, clipBar, clipSeconds } from './shell.js';
import { meter } from './strength.js';
import { decodeEffect } from './notes.js';
import { genPassphrase } from './passphrase.js';
import { backBtn } from './detail.js';
import { GEN_KEY, genMode, newEntry } from './editor.js';

let genHist = [];
let genRun = 0;
let genShown = '';
let genFx = null;
// The options outlive a visit to another screen, not a reload of the page.
const genOpts = { length: 20, symbols: true, words: 5, sep: '-', capitals: false, number: false };

export function forgetGenHistory() { genHist = []; genShown = ''; }

export function renderGen(main) {
  const words = genMode() === 'words';
  const o = genOpts;
  main.innerHTML = `<div class="tool gen-page">
    ${backBtn()}
    <h1>Password generator</h1>
    <p class="muted">Make a strong password to use anywhere. Nothing is saved unless you choose to.</p>
    <div class="gp-card">
      <div class="gp-out"><output id="gpout" class="gp-pw mono" aria-live="off"></output>
        <button type="button" class="ibtn" id="gpagain" title="Make another" aria-label="Make another">${icon('dice')}</button></div>
      <div id="gpmeter" class="meter" hidden></div>
      <div class="gp-acts"><button type="button" class="btn primary" id="gpcopy">${icon('copy')}<span>Copy</span></button>
        <button type="button" class="btn" id="gpsave">${icon('plus')}<span>Save as a new login</span></button></div>
    </div>
    <div class="gen gp-opts">
      <div class="seg" role="group" aria-label="Generator type"><button type="button" data-mode="chars" aria-pressed="${!words}">Characters</button><button type="button" data-mode="words" aria-pressed="${words}">Words</button></div>
      <div class="gen-opts" data-for="chars"${words ? ' hidden' : ''}>
        <label class="rng"><span>Length</span> <input type="range" id="gplen" min="8" max="64" value="${o.length}"><b id="gplenv">${o.length}</b></label>
        <label class="check small"><input type="checkbox" id="gpsym"${o.symbols ? ' checked' : ''}><span>Symbols</span></label>
      </div>
      <div class="gen-opts" data-for="words"${words ? '' : ' hidden'}>
        <label class="rng"><span>Number of words</span> <input type="range" id="gpwords" min="3" max="10" value="${o.words}"><b id="gpwordsv">${o.words}</b></label>
        <select id="gpsep" aria-label="Separator">${[['-', 'dash -'], ['.', 'dot .'], ['_', 'underscore _'], [' ', 'space']].map(([v, l]) => `<option value="${v}"${v === o.sep ? ' selected' : ''}>${l}</option>`).join('')}</select>
        <label class="check small"><input type="checkbox" id="gpcap"${o.capitals ? ' checked' : ''}><span>Capitals</span></label>
        <label class="check small"><input type="checkbox" id="gpnum"${o.number ? ' checked' : ''}><span>Number</span></label>
        <p class="hint credit">Words from the EFF long word list (CC BY 3.0).</p>
      </div>
    </div>
    <div id="gphist"></div>
  </div>`;
  const page = main.querySelector('.gen-page');
  page.querySelector('#gpagain').addEventListener('click', () => makeGen(page));
  page.querySelector('#gpcopy').addEventListener('click', (e) => copyGen(genShown, e.currentTarget));
  page.querySelector('#gpsave').addEventListener('click', () => {
    if (!genShown) return;
    store.pendingPw = genShown;
    newEntry('login');
  });
  page.querySelectorAll('.seg [data-mode]').forEach((b) => b.addEventListener('click', () => {
    localStorage.setItem(GEN_KEY, b.dataset.mode);
    page.querySelectorAll('.seg [data-mode]').forEach((x) => x.setAttribute('aria-pressed', String(x === b)));
    page.querySelectorAll('.gen-opts').forEach((x) => { x.hidden = x.dataset.for !== b.dataset.mode; });
    makeGen(page);
  }));
  for (const [id, key] of [['gplen', 'length'], ['gpwords', 'words']]) {
    const r = page.querySelector('#' + id);
    r.addEventListener('input', () => { page.querySelector(`#${id}v`).textContent = r.value; });
    r.addEventListener('change', () => { genOpts[key] = +r.value; makeGen(page); });
  }
  for (const [id, key] of [['gpsym', 'symbols'], ['gpcap', 'capitals'], ['gpnum', 'number']]) {
    page.querySelector('#' + id).addEventListener('change', (e) => { genOpts[key] = e.target.checked; makeGen(page); });
  }
  page.querySelector('#gpsep').addEventListener('change', (e) => { genOpts.sep = e.target.value; makeGen(page); });
  page.querySelector('#gphist').addEventListener('click', (e) => {
    const b = e.target.closest('[data-hist]');
    if (b) copyGen(genHist[+b.dataset.hist], b);
  });
  drawGenHist(page);
  makeGen(page);
}

async function makeGen(page) {
  const run = ++genRun;
  let made;
  if (genMode() === 'words') {
    made = genPassphrase(genOpts.words, genOpts.sep, genOpts.capitals, genOpts.number);
  } else {
    try {
      made = (await api('generate', { length: genOpts.length, symbols: genOpts.symbols })).password;
    } catch (e) {
      if (run === genRun) toast(e.message);
      return;
    }
  }
  // A later request, or another screen, took over meanwhile.
  if (run !== genRun || !page.isConnected) return;
  genShown = made;
  const out = page.querySelector('#gpout');
  meter(page.querySelector('#gpmeter'), made);
  genFx?.stop();
  genFx = decodeEffect(made, 300, (s) => { if (out.isConnected) out.textContent = s; });
}

async function copyGen(text, btn) {
  if (!text) return;
  try {
    await api('copy-text', { text, on: true });
  } catch (e) {
    toast(e.message === 'Locked' ? 'Locked' : `Could not copy: ${e.message}`);
    return;
  }
  toast(`Password copied · clears in ${clipSeconds()} seconds`);
  clipBar('Password');
  if (btn && !btn.classList.contains('copied')) {
    const old = Array.from(btn.childNodes);
    const iconOnly = !btn.textContent.trim();
    btn.classList.add('copied');
    btn.innerHTML = icon('check') + (iconOnly ? '' : '<span> Copied</span>');
    setTimeout(() => { btn.replaceChildren(...old); btn.classList.remove('copied'); }, 1300);
  }
  // Only the password on screen joins the history, once, newest first.
  if (text === genShown && !genHist.includes(text)) {
    genHist = [text, ...genHist].slice(0, 5);
    const page = $('#main .gen-page');
    if (page) drawGenHist(page);
  }
}

function drawGenHist(page) {
  const box = page.querySelector('#gphist');
  if (!genHist.length) { box.innerHTML = ''; return; }
  box.innerHTML = `<h2 class="tl-h">Made earlier <span class="muted">· forgotten when Zarn locks</span></h2>
    <div class="gp-hist">${genHist.map((p, i) => `<div class="gp-hrow"><span class="mono">${esc(p)}</span>
      <button type="button" class="btn small" data-hist="${i}">${icon('copy')}<span>Copy</span></button></div>`).join('')}</div>`;
}
