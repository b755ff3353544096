// axe-core in the page under test: the serious and critical violations of what is on screen.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export async function axeViolations(page, selector = 'body') {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source);
  const found = await page.evaluate((sel) => window.axe.run(sel, { resultTypes: ['violations'] }).then((r) => r.violations), selector);
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 4).join(', ')}`);
}

// Texts on screen under `selector` that the translation table has no row for, in any of the
// three languages. The user's own data sits in the no-translate zones and is not looked at.
export async function missingRows(page, selector = '#main') {
  return page.evaluate((sel) => {
    const root = document.querySelector(sel);
    if (!root) return [];
    const texts = new Set();
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let n = walker.currentNode; n; n = walker.nextNode()) {
      if (n.nodeType === 3) { if (n.parentElement && !inSkipZone(n.parentElement)) texts.add(n.nodeValue); continue; }
      if (inSkipZone(n) || n.closest('[hidden]')) continue;
      for (const a of I18N_ATTRS) if (n.hasAttribute(a)) texts.add(n.getAttribute(a));
      if (n.tagName === 'OPTION') texts.add(n.textContent);
    }
    const has = (t, lang) => {
      const d = dictionaryFor(lang);
      return d.exact.has(t) || d.patterns.some((p) => p.re.test(t));
    };
    return [...texts].map((t) => normText(t)).filter((t) => t && t.length <= 700 && /[A-Za-z]/.test(t))
      .filter((t) => LANG_COLUMNS.some((l) => !has(t, l)));
  }, selector);
}
