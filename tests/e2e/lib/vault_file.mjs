// Writes a vault file of the current format with node's own crypto, for items that no endpoint
// can make yet (attachments). The master copy is PBKDF2, which Zarn rewraps when it opens.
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

// `items`: name to stored item record; `trash`: list of trash records.
export function writeVault(file, password, items, trash = []) {
  const dek = crypto.randomBytes(32);
  const salt = crypto.randomBytes(16);
  const iterations = 10000;
  const kek = crypto.pbkdf2Sync(Buffer.from(password, 'utf8'), salt, iterations, 32, 'sha256');
  const wrapped = seal(kek, dek, 'movo:wrap:master');
  const payload = { items, ...(trash.length ? { trash } : {}) };
  const sealed = seal(dek, Buffer.from(JSON.stringify(payload), 'utf8'), 'movo:v4');
  const doc = {
    version: 4,
    master: { salt: b64(salt), iterations, nonce: b64(wrapped.nonce), key: b64(wrapped.body) },
    nonce: b64(sealed.nonce),
    ciphertext: b64(sealed.body),
  };
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(doc), { mode: 0o600 });
}

// One attachment record with these bytes.
export function attachment(name, text, added = '2024-01-01 10:00:00') {
  const data = Buffer.from(text, 'utf8');
  return { id: crypto.randomBytes(8).toString('hex'), name, mime: 'text/plain', size: data.length, added, data: b64(data) };
}
