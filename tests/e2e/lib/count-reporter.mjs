// A node:test reporter that counts the passed, failed and skipped tests of each file and writes
// them as one JSON object: { "<file>": { "pass": n, "fail": n, "skip": n } }.
export default async function* countReporter(source) {
  const counts = {};
  const add = (data, key) => {
    if (data.details?.type === 'suite') return;  // a describe block is not a test of its own
    const file = data.file ?? '(unknown)';
    counts[file] ??= { pass: 0, fail: 0, skip: 0 };
    counts[file][key]++;
  };
  for await (const { type, data } of source) {
    if (type === 'test:pass') add(data, data.skip || data.todo ? 'skip' : 'pass');
    else if (type === 'test:fail') add(data, 'fail');
  }
  yield JSON.stringify(counts);
}
