// axe-core on the page as it is drawn right now. Every screen's page test calls
// expectNoSeriousAxe(page, 'what is shown') on each of its states, in both themes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Runs axe on the whole document (or only `include`, a CSS selector) and returns its violations
// as { id, impact, help, nodes: [selector…] }. Evaluated over the DevTools protocol, so the
// server's CSP does not stop it; the page is injected once per document.
export async function axeViolations(page, { include, disable = [] } = {}) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async ({ include, disable }) => {
    // Animations half-way through report colours that are not the page's: wait for them to end,
    // and for any that their ending starts (a toast that fades out, a view that fades in).
    for (let round = 0; round < 10; round++) {
      const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
      if (!finite.length) break;
      await Promise.all(finite.map((a) => a.finished.catch(() => {})));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }
    const rules = Object.fromEntries(disable.map((id) => [id, { enabled: false }]));
    const r = await window.axe.run(include ? { include: [include] } : document, { resultTypes: ['violations'], rules });
    return r.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}${n.failureSummary ? ` (${n.failureSummary.replace(/\s+/g, ' ').trim()})` : ''}`),
    }));
  }, { include, disable });
}

// Fails the test when axe finds a serious or critical violation; `what` names the state checked.
export async function expectNoSeriousAxe(page, what = 'the page', options = {}) {
  const serious = async () => (await axeViolations(page, options)).filter((v) => v.impact === 'serious' || v.impact === 'critical');
  let bad = await serious();
  // A slow machine can catch a state between two frames; what is wrong stays wrong, so it is
  // looked at again until it is right or a few seconds have shown it stays.
  for (const end = Date.now() + 3000; bad.length && Date.now() < end;) {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    bad = await serious();
  }
  assert.deepEqual(bad.map((v) => `${v.impact} ${v.id}: ${v.help}\n    ${v.nodes.join('\n    ')}`), [], `axe on ${what}`);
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
