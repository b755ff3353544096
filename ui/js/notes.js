// The notes formatter and the decode effect. A note is escaped line by line before any rule runs,
// so the only tags it can ever produce are the ones written here.

import { esc } from './state.js';

export const MD_HINT = '# Heading · **bold** · *italic* · `code` · - list · 1. list · - [ ] checklist · --- line';

// Inline rules on an escaped line: code, bold, italic (* and _), struck through, web links.
function mdInline(s) {
  const codes = [];
  s = s.replace(/`([^`]+)`/g, (_, c) => `\u0000${codes.push(c) - 1}\u0000`);
  s = s.replace(/\*\*(?!\s)(.+?)\*\*/g, '<b>$1</b>');
  s = s.replace(/(^|[^\p{L}\p{N}_*])\*(?![\s*])([^*]+?)\*(?![\p{L}\p{N}_*])/gu, '$1<i>$2</i>');
  s = s.replace(/(^|[^\p{L}\p{N}_])_(?![\s_])([^_]+?)_(?![\p{L}\p{N}_])/gu, '$1<i>$2</i>');
  s = s.replace(/~~(.+?)~~/g, '<s>$1</s>');
  // An address runs to a blank, a tag or an escaped quote, and never ends in sentence punctuation.
  s = s.replace(/https?:\/\/(?:(?!&quot;|&#39;|&lt;|&gt;)[^\s<])+/gi, (url) => {
    const m = /^(.*?)([.,;:!?)\]]*)$/s.exec(url);
    const u = m[1];
    if (/^https?:\/\/$/i.test(u)) return url;
    return `<button type="button" class="weblink" data-url="${u}">${u}</button>${m[2]}`;
  });
  // eslint-disable-next-line no-control-regex -- the code spans' markers, U+0000 around an index
  return s.replace(/\u0000(\d+)\u0000/g, (_, i) => `<code>${codes[+i]}</code>`);
}

// Notes text to markup. Check-list boxes carry the index of their line, for ticking.
export function md(text) {
  const lines = String(text ?? '').split('\n');
  const out = [];
  let list = '';
  const open = (tag, cls = '') => {
    const want = tag + cls;
    if (list === want) return;
    close();
    out.push(cls ? `<${tag} class="${cls}">` : `<${tag}>`);
    list = want;
  };
  const close = () => {
    if (!list) return;
    out.push(list.startsWith('ol') ? '</ol>' : '</ul>');
    list = '';
  };
  lines.forEach((raw, i) => {
    const line = esc(raw.replace(/\r$/, ''));
    let m;
    if ((m = /^\s*[-*] \[([ xX])\](?: (.*))?$/.exec(line))) {
      open('ul', 'checks');
      const done = m[1] !== ' ';
      out.push(`<li${done ? ' class="done"' : ''}><label><input type="checkbox" data-line="${i}"${done ? ' checked' : ''}><span>${mdInline(m[2] || '')}</span></label></li>`);
    } else if ((m = /^\s*[-*] (.*)$/.exec(line))) {
      open('ul');
      out.push(`<li>${mdInline(m[1])}</li>`);
    } else if ((m = /^\s*\d+[.)] (.*)$/.exec(line))) {
      open('ol');
      out.push(`<li>${mdInline(m[1])}</li>`);
    } else {
      close();
      if ((m = /^(#{1,3}) (.*)$/.exec(line))) {
        const h = 'h' + m[1].length;
        out.push(`<div class="mdh"><${h}>${mdInline(m[2])}</${h}></div>`);
      } else if (/^\s*(?:-\s*){3,}$/.test(line) || /^\s*(?:\*\s*){3,}$/.test(line)) out.push('<hr>');
      else if (!line.trim()) out.push('<p class="gap"></p>');
      else out.push(`<p>${mdInline(line)}</p>`);
    }
  });
  close();
  return out.join('');
}

// Rewrites the marker of one check-list line to ticked or not.
export function tickLine(text, index, on) {
  const lines = String(text ?? '').split('\n');
  if (index < 0 || index >= lines.length) return text;
  lines[index] = lines[index].replace(/^(\s*[-*] )\[[ xX]\]/, `$1[${on ? 'x' : ' '}]`);
  return lines.join('\n');
}

// Random characters settle into the real text from left to right; separators stay in place.
const DECODE_CHARS = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789#$%&*+?';
function scramble(text, settled) {
  const chars = [...text];
  return chars.map((c, i) => (i < settled || /[\s\-._]/.test(c) ? c : DECODE_CHARS[Math.floor(Math.random() * DECODE_CHARS.length)])).join('');
}

// Plays the effect on an element's text (set) or an input's value; `stop()` ends it at the real text.
export function decodeEffect(text, ms, set) {
  const n = [...text].length;
  const start = performance.now();
  let live = true;
  const frame = (t) => {
    if (!live) return;
    const done = Math.min(1, (t - start) / ms);
    if (done >= 1 || matchMedia('(prefers-reduced-motion: reduce)').matches) { live = false; set(text); return; }
    set(scramble(text, Math.floor(done * n)));
    requestAnimationFrame(frame);
  };
  set(scramble(text, 0));
  requestAnimationFrame(frame);
  // cancel() ends it where it is, for when the user's own typing has replaced the text.
  return { stop() { if (live) { live = false; set(text); } }, cancel() { live = false; }, get live() { return live; } };
}
