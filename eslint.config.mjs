// ESLint for the page (ui/) and the browser extension (extension/): the recommended rules, with
// unused variables, undefined names and a let that could be a const as errors. Run by
// scripts/lint_js.sh (ESLint and these packages come from package.json, installed by setup.sh).
import js from '@eslint/js';
import globals from 'globals';

const strict = {
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none', ignoreRestSiblings: true }],
  'no-undef': 'error',
  'prefer-const': 'error',
};

export default [
  { ignores: ['**/node_modules/**', 'build/**'] },
  js.configs.recommended,
  { linterOptions: { reportUnusedDisableDirectives: 'error' }, rules: strict },
  // The page: ES modules bundled into one classic script; jsQR is the page's other script.
  {
    files: ['ui/js/**/*.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: { ...globals.browser, jsQR: 'readonly' } },
  },
  // The page's build step runs in Node.
  {
    files: ['ui/build.mjs'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: globals.node },
  },
  // The extension: classic scripts sharing globals. strings.js and shared.js run in the popup and
  // the service worker; strings.js and page.js are injected into pages before content.js, and the
  // popup calls page.js's functions there by name.
  ...extensionScripts(),
];

function extensionScripts() {
  const defined = {
    'extension/strings.js': ['ZARN_STRINGS'],
    'extension/shared.js': ['ZARN_HOST', 'ZARN_EXT_VERSION', 'ZARN_PROTO', 'send', 'zarnLanguage', 't', 'esc', 'fillablePage', 'siteOf'],
    'extension/page.js': ['zarnFillLogin', 'zarnReadLogin', 'zarnFillNewPassword'],
  };
  const uses = {
    'extension/shared.js': ['extension/strings.js'],
    'extension/popup.js': ['extension/strings.js', 'extension/shared.js'],
    'extension/background.js': ['extension/strings.js', 'extension/shared.js'],
    'extension/content.js': ['extension/strings.js', 'extension/page.js'],
  };
  const own = { ...globals.browser, ...globals.webextensions };
  const worker = { ...globals.serviceworker, ...globals.webextensions };
  const readonly = (files) => Object.fromEntries(files.flatMap((f) => defined[f]).map((n) => [n, 'readonly']));
  return [
    { files: ['extension/**/*.js'], languageOptions: { ecmaVersion: 'latest', sourceType: 'script' } },
    { files: ['extension/**/*.js'], ignores: ['extension/background.js'], languageOptions: { globals: own } },
    ...Object.entries(uses).map(([file, from]) => ({
      files: [file],
      languageOptions: { globals: { ...(file === 'extension/background.js' ? worker : {}), ...readonly(from) } },
    })),
    // What a file defines for the others is used there, not in the file itself.
    ...Object.entries(defined).map(([file, names]) => ({
      files: [file],
      rules: { 'no-unused-vars': ['error', { ...strict['no-unused-vars'][1], varsIgnorePattern: `^(?:${names.join('|')})$` }] },
    })),
  ];
}
