// Writes a vault file of the current format with node's own crypto, for items that no endpoint
// can make yet (attachments). The master copy is PBKDF2, which Zarn rewraps when it opens.
// Also copies of one vault that no Zarn would write (names a save refuses, a payload that opens
// but is not JSON), and reading a file back with its DEK.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const b64 = (b) => Buffer.from(b).toString('base64');

function seal(key, plain, aad) {
  const nonce = crypto.randomBytes(12);
  const c = crypto.createCipheriv('aes-256-gcm', key, nonce);
  c.setAAD(Buffer.from(aad));
  const body = Buffer.concat([c.update(plain), c.final(), c.getAuthTag()]);
  return { nonce, body };
}

// `items`: name to stored item record; `trash`: list of trash records. Returns the vault's keys,
// { dek, master }: given back as `keys`, a later file is another copy of the same vault (same DEK
// and master record). `version` is the format the file claims (its payload AAD follows it), and
// `plaintext`, when given, is sealed as the payload in place of the items.
export function writeVault(file, password, items, trash = [], { keys, version = 4, plaintext } = {}) {
  let dek = keys?.dek;
  let master = keys?.master;
  if (!keys) {
    dek = crypto.randomBytes(32);
    const salt = crypto.randomBytes(16);
    const iterations = 10000;
    const kek = crypto.pbkdf2Sync(Buffer.from(password, 'utf8'), salt, iterations, 32, 'sha256');
    const wrapped = seal(kek, dek, 'movo:wrap:master');
    master = { salt: b64(salt), iterations, nonce: b64(wrapped.nonce), key: b64(wrapped.body) };
  }
  const payload = { items, ...(trash.length ? { trash } : {}) };
  const plain = plaintext === undefined ? Buffer.from(JSON.stringify(payload), 'utf8') : Buffer.from(plaintext);
  const sealed = seal(dek, plain, `movo:v${version}`);
  const doc = {
    version,
    master,
    nonce: b64(sealed.nonce),
    ciphertext: b64(sealed.body),
  };
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(doc), { mode: 0o600 });
  return { dek, master };
}

// The payload of a vault file of format 3 or later, opened with the vault's DEK.
export function readVault(file, dek) {
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  const body = Buffer.from(doc.ciphertext, 'base64');
  const d = crypto.createDecipheriv('aes-256-gcm', dek, Buffer.from(doc.nonce, 'base64'));
  d.setAAD(Buffer.from(`movo:v${doc.version}`));
  d.setAuthTag(body.subarray(body.length - 16));
  const plain = Buffer.concat([d.update(body.subarray(0, body.length - 16)), d.final()]);
  return JSON.parse(plain.toString('utf8'));
}

// One attachment record with these bytes.
export function attachment(name, text, added = '2024-01-01 10:00:00') {
  const data = Buffer.from(text, 'utf8');
  return { id: crypto.randomBytes(8).toString('hex'), name, mime: 'text/plain', size: data.length, added, data: b64(data) };
}
