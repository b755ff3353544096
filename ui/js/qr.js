// QR codes into the edit forms: 2FA setup codes into logins and Wi-Fi codes into Wi-Fi items,
// read with jsQR from the screen, a picture, a paste or a drop.

import { $, dialogOpen, lockShown, sleep } from './state.js';
import { icon, toast } from './ui.js';
import { api } from './shell.js';

const QR_FIRST_PIXELS = 2500000;

async function decodePicture(src) {
  try {
    if (typeof src === 'string') {
      const img = new Image();
      img.src = src;
      await img.decode();
      return img;
    }
    return await createImageBitmap(src);
  } catch {
    throw new Error('That isn’t a picture Zarn can read');
  }
}

// The text of the first QR code in a picture (a Blob or a data URL), or '' when there is none.
// A large picture is searched small first, then larger.
export async function findQR(src) {
  const img = await decodePicture(src);
  const w = img.naturalWidth || img.width, h = img.naturalHeight || img.height;
  if (!w || !h) throw new Error('That isn’t a picture Zarn can read');
  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const first = Math.min(1, Math.sqrt(QR_FIRST_PIXELS / (w * h)));
  const scales = [first];
  if (first < 1) scales.push(Math.min(1, first * 2));
  if (scales.at(-1) < 1) scales.push(1);
  for (const scale of scales) {
    canvas.width = Math.max(1, Math.round(w * scale));
    canvas.height = Math.max(1, Math.round(h * scale));
    ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
    const px = ctx.getImageData(0, 0, canvas.width, canvas.height);
    const found = jsQR(px.data, px.width, px.height, { inversionAttempts: 'attemptBoth' });
    px.data.fill(0);
    if (found?.data) { img.close?.(); return found.data; }
  }
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  img.close?.();
  return '';
}

// The key and value pairs of a "WIFI:" code; a backslash makes the next character plain.
function wifiFromQR(text) {
  const body = String(text).replace(/^WIFI:/i, '');
  const out = {};
  let i = 0;
  while (i < body.length) {
    const colon = body.indexOf(':', i);
    if (colon < 0) break;
    const key = body.slice(i, colon).toUpperCase();
    let value = '';
    let j = colon + 1;
    for (; j < body.length && body[j] !== ';'; j++) {
      if (body[j] === '\\' && j + 1 < body.length) j++;
      value += body[j];
    }
    if (key) out[key] = value;
    i = j + 1;
    while (body[i] === ';') i++;
  }
  return out;
}

function fillBox(form, sel, value, { replace = false } = {}) {
  const el = form.querySelector(sel);
  if (!el || (!replace && el.value.trim())) return false;
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.classList.remove('flash');
  void el.offsetWidth;
  el.classList.add('flash');
  return true;
}

// Puts a decoded code into the form; the message to show, or an error for a code that does not fit.
function useQR(text, formType, form) {
  const t = String(text);
  if (/^otpauth-migration:/i.test(t)) throw new Error('That’s an export code from Google Authenticator, which Zarn can’t read. On the website, set up 2FA again (or choose “add authenticator”) and scan the new QR code.');
  if (/^otpauth:\/\/hotp\//i.test(t)) throw new Error('That QR code is for counter-based (HOTP) codes, which Zarn doesn’t support. Most sites use time-based codes; look for an “authenticator app” option.');
  if (/^otpauth:\/\/totp\//i.test(t)) {
    if (formType === 'wifi') throw new Error('That’s a 2FA QR code. Add it to a login item instead.');
    let u, label;
    try {
      u = new URL(t);
      label = decodeURIComponent(u.pathname.replace(/^\//, ''));
    } catch { throw new Error('That 2FA QR code looks damaged. Try scanning it again.'); }
    if (!u.searchParams.get('secret')) throw new Error('That 2FA QR code has no secret key in it.');
    const colon = label.indexOf(':');
    const issuer = (u.searchParams.get('issuer') || (colon > 0 ? label.slice(0, colon) : '')).trim();
    const account = (colon >= 0 ? label.slice(colon + 1) : label).trim();
    fillBox(form, '#etotp', t, { replace: true });
    if (issuer) fillBox(form, '#ename', issuer);
    const usedAccount = !!account && account !== issuer && fillBox(form, '#euser', account);
    return `2FA added${issuer ? ` for ${issuer}` : ''}${usedAccount ? ` (${account})` : ''}. Save to keep it.`;
  }
  if (/^WIFI:/i.test(t)) {
    if (formType !== 'wifi') throw new Error('That’s a Wi-Fi QR code. Create a Wi-Fi item to save it.');
    const w = wifiFromQR(t);
    if (w.S !== undefined) {
      fillBox(form, '#essid', w.S, { replace: true });
      fillBox(form, '#ename', w.S);
    }
    if (w.P !== undefined) {
      const pw = form.querySelector('#epw');
      fillBox(form, '#epw', w.P, { replace: true });
      if (pw) {
        pw.type = 'text';
        const eye = form.querySelector('[data-eye="epw"]');
        if (eye) { eye.innerHTML = icon('eyeoff'); eye.setAttribute('aria-label', 'Hide password'); eye.title = 'Hide password'; }
      }
    }
    const sec = { WPA: 'WPA2', WPA2: 'WPA2', SAE: 'WPA3', WPA3: 'WPA3', WEP: 'WEP', NOPASS: 'None' }[String(w.T ?? '').toUpperCase()];
    const select = form.querySelector('#esec');
    if (sec && select) select.value = sec;
    return w.S ? `Wi-Fi “${w.S}” filled in. Save to keep it.` : 'Wi-Fi “network” filled in. Save to keep it.';
  }
  const said = t.length > 70 ? t.slice(0, 70) + '…' : t;
  throw new Error(`That QR code isn’t for ${formType === 'wifi' ? 'Wi-Fi' : '2FA'}. It says: ${said}`);
}

// One scan: the button shows that it works, the picture is read, the code applied, the outcome told.
async function scanQR(btn, getPicture, notFound, formType, form) {
  const label = btn ? Array.from(btn.childNodes) : null;
  if (btn) {
    btn.disabled = true;
    btn.classList.add('scanning');
    if (btn.tagName === 'BUTTON') btn.innerHTML = `${icon('sparkle')}<span>Scanning…</span>`;
  }
  try {
    const picture = await getPicture();
    if (!picture) return;
    await sleep(30);
    const text = await findQR(picture);
    if (!text) throw new Error(notFound);
    toast(useQR(text, formType, form), 'ok');
  } catch (e) {
    if (e.message !== 'Locked') toast(e.message, 'err');
  } finally {
    if (btn) {
      btn.disabled = false;
      btn.classList.remove('scanning');
      if (btn.tagName === 'BUTTON') btn.replaceChildren(...label);
    }
  }
}

const NOT_FOUND = {
  screen: 'No QR code found on your screen. Make sure the whole code is visible and not covered by another window, then try again.',
  picture: 'No QR code found in that picture. Try a sharper or bigger picture of it.',
  paste: 'No QR code found in the pasted picture.',
  drop: 'No QR code found in that picture.',
};

// The QR row of a login's or a Wi-Fi item's edit form, after its 2FA box or network name.
export function wireQR(form, type) {
  if (type !== 'login' && type !== 'wifi') return;
  const anchor = form.querySelector(type === 'login' ? '#etotp' : '#essid')?.closest(type === 'login' ? '.fld' : '.two');
  if (!anchor || form.querySelector('.qrrow')) return;
  const row = document.createElement('div');
  row.className = 'qrrow';
  row.innerHTML = `<button type="button" class="btn small" data-qr="screen">${icon('search')}<span>Scan QR code on screen</span></button>
    <label class="btn small qrpick" tabindex="0" role="button"><input type="file" accept="image/*" hidden data-noguard="1">${icon('file')}<span>From a picture…</span></label>
    <span class="hint">or paste a screenshot (Ctrl+V)</span>`;
  (type === 'login' ? anchor.querySelector('.pw') : anchor).after(row);
  form.dataset.qr = type;
  form.dataset.qrdrop = '1';
  const screenBtn = row.querySelector('[data-qr="screen"]');
  screenBtn.addEventListener('click', () => scanQR(screenBtn, async () => 'data:image/png;base64,' + (await api('scan-screen')).png, NOT_FOUND.screen, type, form));
  const pick = row.querySelector('.qrpick');
  const input = pick.querySelector('input');
  pick.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); input.click(); } });
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.value = '';
    if (file) scanQR(pick, async () => file, NOT_FOUND.picture, type, form);
  });
  form.addEventListener('dragover', (e) => { if (e.dataTransfer?.types?.includes('Files')) { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; } });
  form.addEventListener('drop', (e) => {
    const file = Array.from(e.dataTransfer?.files || []).find((f) => f.type.startsWith('image/'));
    e.preventDefault();
    if (file) scanQR(null, async () => file, NOT_FOUND.drop, type, form);
  });
}

// A picture pasted anywhere while such a form is open.
document.addEventListener('paste', (e) => {
  const form = $('#main .ed[data-qr]');
  if (!form || dialogOpen() || lockShown()) return;
  const item = Array.from(e.clipboardData?.items || []).find((i) => i.kind === 'file' && i.type.startsWith('image/'));
  const file = item?.getAsFile();
  if (!file) return;
  e.preventDefault();
  scanQR(null, async () => file, NOT_FOUND.paste, form.querySelector('#etotp') ? 'login' : 'wifi', form);
});
