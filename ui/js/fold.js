// Full Unicode case folding with the server's own table (CaseFolding.txt, inlined by the build as
// CASE_FOLD), so that searching, sorting and tag matching in the page treat letter case exactly as
// the server does for names and tags: "Straße" finds "STRASSE", "ấn" finds "Ấn", in any locale.

import { CASE_FOLD } from 'zarn:generated';

let foldTable = null;

function foldCase(text) {
  const s = String(text);
  // eslint-disable-next-line no-control-regex -- all of ASCII, from U+0000
  if (/^[\x00-\x7f]*$/.test(s)) return s.toLowerCase();
  if (!foldTable) {
    foldTable = new Map();
    for (const row of CASE_FOLD.split(' ')) {
      const from = String.fromCodePoint(row.codePointAt(0));
      foldTable.set(from, row.slice(from.length));
    }
  }
  let out = '';
  for (const ch of s) out += foldTable.get(ch) ?? ch;
  return out;
}

// Texts equal without regard to letter case.
export function sameFolded(a, b) { return foldCase(a) === foldCase(b); }
