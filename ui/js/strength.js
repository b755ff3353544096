// The strength estimate the page shows for passwords, and its four-bar meter.

import { EFF_WORDS } from 'zarn:generated';

const COMMON = /pass|123456|qwerty|letmein|admin|iloveyou|welcome|abc123|111111/i;
let wordSet = null;

export function strength(pw) {
  pw = String(pw ?? '');
  if (!pw) return { level: 0, label: '', bits: 0 };
  const chars = [...pw];
  let pool = 0;
  if (/[a-z]/.test(pw)) pool += 26;
  if (/[A-Z]/.test(pw)) pool += 26;
  if (/[0-9]/.test(pw)) pool += 10;
  if (/[^a-zA-Z0-9]/.test(pw)) pool += 33;
  let bits = chars.length * Math.log2(pool || 1);
  if (chars.every((c) => c === chars[0])) bits = Math.min(bits, 10);
  if (chars.length < 16 && COMMON.test(pw)) bits = Math.min(bits, 25);
  const parts = pw.split(/[-_. ]/).map((p) => p.toLowerCase().replace(/\d+$/, ''));
  if (parts.length >= 3) {
    wordSet ??= new Set(EFF_WORDS);
    if (parts.every((p) => wordSet.has(p))) bits = Math.min(bits, parts.length * Math.log2(EFF_WORDS.length) + (/\d/.test(pw) ? 3.3 : 0));
  }
  const level = bits < 40 ? 1 : bits < 60 ? 2 : bits < 80 ? 3 : 4;
  return { level, label: ['', 'Weak', 'Fair', 'Strong', 'Very strong'][level], bits };
}

export function meter(el, pw) {
  if (!el) return;
  const s = strength(pw);
  el.hidden = !s.level;
  if (!s.level) return;
  const look = ['', 'weak', 'fair', 'strong', 'strong'][s.level];
  if (!el.querySelector('.bars')) el.innerHTML = '<div class="bars"><i></i><i></i><i></i><i></i></div><span class="pill"></span>';
  el.dataset.look = look;
  el.querySelectorAll('.bars i').forEach((b, i) => b.classList.toggle('on', i < s.level));
  const pill = el.querySelector('.pill');
  if (pill.dataset.en !== s.label) {
    pill.dataset.en = s.label;
    pill.textContent = s.label;
  }
}
