// Passphrases made in the page from the EFF long word list, with unbiased random numbers.

import { EFF_WORDS } from 'zarn:generated';

export const WORDS = EFF_WORDS;

// A uniform whole number below n from the browser's cryptographic source, without modulo bias.
function randInt(n) {
  const limit = Math.floor(2 ** 32 / n) * n;
  const buf = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(buf);
    if (buf[0] < limit) return buf[0] % n;
  }
}

export function genPassphrase(count, sep, capitals, number) {
  const words = Array.from({ length: count }, () => WORDS[randInt(WORDS.length)]);
  const out = capitals ? words.map((w) => w[0].toUpperCase() + w.slice(1)) : words;
  if (number) out[randInt(out.length)] += String(randInt(10));
  return out.join(sep);
}
