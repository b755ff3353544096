// Private Syncthing nodes for black-box tests: the real sync app (Debian's `syncthing`) carrying a
// folder between two "PCs" on this machine. Every node has its own home (keys, config, database)
// in a temporary folder and talks only over 127.0.0.1:
//
//   GUI/REST    http://127.0.0.1:<free port>, with an API key chosen here;
//   listening   tcp://127.0.0.1:<free port>;
//   the peer    one device at tcp://127.0.0.1:<its port> (never "dynamic");
//   off         global and local discovery, relays, NAT traversal (UPnP/NAT-PMP), STUN, automatic
//               upgrades, usage reporting (urAccepted -1), crash reporting, announcing LAN
//               addresses; the report/upgrade/crash addresses point at 127.0.0.1:1 besides;
//   one folder  "zarn", sendreceive, rescanned every 2 s and watched (fsWatcher, 1 s delay), with a
//               .stignore that leaves out Zarn's temporary `.zarn-*.tmp` files.
//
// startPair(dirA, dirB) gives two such nodes, pair.a and pair.b, sharing dirA and dirB, started
// and connected; node.stop() ends one (a PC gone offline), node.start() starts it again on the
// same home. pair.idle() tells whether both are connected, idle and hold all the other has;
// pair.waitIdle() and pair.waitSame(file) wait for that, or for one file to hold the same bytes in
// both folders, polling, and fail with what each node was doing. Every process runs under
// `setpriv --pdeathsig KILL`, so it dies with the test process however that ends; pair.stop()
// and an exit hook end the rest.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { tempDir } from './zarn.mjs';

export const SYNCTHING = process.env.ZARN_SYNCTHING || '/usr/bin/syncthing';
export const FOLDER_ID = 'zarn';
const SETPRIV = '/usr/bin/setpriv';

// Why Syncthing cannot run here, or '' when it can.
export function syncthingUnavailable() {
  if (!fs.existsSync(SYNCTHING)) return `no ${SYNCTHING} (scripts/setup.sh installs Debian's syncthing)`;
  if (!fs.existsSync(SETPRIV)) return `no ${SETPRIV} (util-linux)`;
  return '';
}

// Every Syncthing process still running; killed when the test process exits.
const live = new Set();
process.on('exit', () => {
  for (const p of live) try { p.kill('SIGKILL'); } catch { /* gone already */ }
});

// A TCP port on 127.0.0.1 that was free a moment ago.
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function freePorts(n) {
  const out = new Set();
  while (out.size < n) out.add(await freePort());
  return [...out];
}

// A clean environment: nothing from the caller's HOME or proxies, and the switches that keep
// Syncthing one process that never upgrades, restarts, opens a browser or makes a folder.
// STMONITORED tells it that it already is the monitored child: otherwise `serve` (even with
// --no-restart) forks the real node from a monitor process, and the node would outlive a test
// process killed outright, since the parent-death signal reaches only the monitor.
function nodeEnv(home) {
  return {
    PATH: '/usr/bin:/bin',
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'xdg-config'),
    XDG_DATA_HOME: path.join(home, 'xdg-data'),
    XDG_STATE_HOME: path.join(home, 'xdg-state'),
    LANG: 'C.UTF-8',
    STNORESTART: '1',
    STNOUPGRADE: '1',
    STNODEFAULTFOLDER: '1',
    STMONITORED: '1',
    GOMAXPROCS: '2',
  };
}

// Keys and a stock config.xml in `home`; returns the device ID.
function generate(home) {
  fs.mkdirSync(home, { recursive: true, mode: 0o700 });
  const r = spawnSync(SYNCTHING, ['generate', `--home=${home}`, '--no-default-folder', '--skip-port-probing'],
    { env: nodeEnv(home), encoding: 'utf8', timeout: 30000 });
  const id = `${r.stdout}\n${r.stderr}`.match(/Device ID:\s*([A-Z0-9-]{63})/);
  if (r.status !== 0 || !id) throw new Error(`syncthing generate failed (status ${r.status}): ${r.stderr || r.stdout}`);
  return id[1];
}

const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

// Sets one element of <options>; throws when the stock config has no such element, so a Syncthing
// that renamed a switch fails here instead of quietly keeping its default (which may be "on").
function setOption(xml, name, value) {
  const [head, rest] = xml.split('<options>');
  const [opts, tail] = rest.split('</options>');
  const re = new RegExp(`<${name}((?:\\s[^>]*)?)(?:/>|>[^<]*</${name}>)`);
  if (!re.test(opts)) throw new Error(`syncthing config has no <${name}> option to set`);
  return `${head}<options>${opts.replace(re, (_, attrs) => `<${name}${attrs}>${esc(value)}</${name}>`)}</options>${tail}`;
}

const OFF_SITE = 'http://127.0.0.1:1/';

// The node's config: the generated one, edited as the header says.
function configure(node, peer) {
  const file = path.join(node.home, 'config.xml');
  let xml = fs.readFileSync(file, 'utf8');

  const options = {
    listenAddress: `tcp://127.0.0.1:${node.listenPort}`,
    globalAnnounceServer: '',
    globalAnnounceEnabled: 'false',
    localAnnounceEnabled: 'false',
    relaysEnabled: 'false',
    natEnabled: 'false',
    stunServer: '',
    urAccepted: '-1',
    urURL: OFF_SITE,
    releasesURL: OFF_SITE,
    autoUpgradeIntervalH: '0',
    upgradeToPreReleases: 'false',
    crashReportingEnabled: 'false',
    crashReportingURL: OFF_SITE,
    announceLANAddresses: 'false',
    startBrowser: 'false',
    restartOnWakeup: 'false',
    reconnectionIntervalS: '5',  // Syncthing's least
    setLowPriority: 'false',
  };
  for (const [k, v] of Object.entries(options)) xml = setOption(xml, k, v);
  // The GUI notice about a missing password is the GUI's business; none is shown here.
  xml = xml.replace(/<unackedNotificationID>[^<]*<\/unackedNotificationID>\s*/g, '');

  xml = xml.replace(/<gui\b[^>]*>[\s\S]*?<\/gui>/,
    `<gui enabled="true" tls="false" debugging="false">\n        <address>127.0.0.1:${node.guiPort}</address>\n` +
    `        <apikey>${node.apiKey}</apikey>\n        <theme>default</theme>\n    </gui>`);

  const device = (id, name, address) =>
    `<device id="${id}" name="${esc(name)}" compression="metadata" introducer="false" skipIntroductionRemovals="false" introducedBy="">\n` +
    `        <address>${esc(address)}</address>\n        <paused>false</paused>\n        <autoAcceptFolders>false</autoAcceptFolders>\n` +
    `        <untrusted>false</untrusted>\n    </device>`;
  const folderDevice = (id) => `<device id="${id}" introducedBy=""><encryptionPassword></encryptionPassword></device>`;
  const folder =
    `<folder id="${FOLDER_ID}" label="${FOLDER_ID}" path="${esc(node.folder)}" type="sendreceive" rescanIntervalS="2" ` +
    `fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">\n` +
    `        <filesystemType>basic</filesystemType>\n        ${folderDevice(node.id)}\n        ${folderDevice(peer.id)}\n` +
    `        <minDiskFree unit="%">1</minDiskFree>\n        <versioning></versioning>\n        <maxConflicts>10</maxConflicts>\n` +
    `        <markerName>.stfolder</markerName>\n        <paused>false</paused>\n    </folder>`;

  // The generated config names only this device, with the address "dynamic": both devices are
  // named here by their loopback addresses instead, so nothing is ever looked up.
  const top = xml.match(/^([\s\S]*?<configuration[^>]*>)([\s\S]*?)(<gui\b[\s\S]*)$/);
  if (!top) throw new Error('unexpected syncthing config layout');
  const own = top[2].match(/<device id="([^"]+)"/);
  if (!own || own[1] !== node.id) throw new Error('syncthing config does not name its own device');
  xml = `${top[1]}\n    ${folder}\n    ${device(node.id, node.name, `tcp://127.0.0.1:${node.listenPort}`)}\n` +
    `    ${device(peer.id, peer.name, `tcp://127.0.0.1:${peer.listenPort}`)}\n    ${top[3]}`;
  fs.writeFileSync(file, xml, { mode: 0o600 });

  // The folder itself: Syncthing wants its marker, and never carries Zarn's half-written files.
  fs.mkdirSync(path.join(node.folder, '.stfolder'), { recursive: true });
  fs.writeFileSync(path.join(node.folder, '.stignore'), '// Zarn writes its saves here first, then renames them.\n.zarn-*.tmp\n');
}

function makeNode({ root, name, folder }) {
  const home = path.join(root, name);
  const node = {
    name, home, folder,
    id: generate(home),
    apiKey: crypto.randomBytes(24).toString('hex'),
    guiPort: 0,
    listenPort: 0,
    log: path.join(root, `${name}.log`),
    proc: null,
    peer: null,

    // A REST call; the answer's JSON (or text), or an error naming the call and the status.
    async rest(pathname, { method = 'GET', body } = {}) {
      const res = await fetch(`http://127.0.0.1:${node.guiPort}${pathname}`, {
        method,
        headers: { 'X-API-Key': node.apiKey, ...(body ? { 'Content-Type': 'application/json' } : {}) },
        body: body ? JSON.stringify(body) : undefined,
        signal: AbortSignal.timeout(10000),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`syncthing ${node.name} ${method} ${pathname}: ${res.status} ${text.trim()}`);
      try { return JSON.parse(text); } catch { return text; }
    },

    running() {
      const p = node.proc;
      return p !== null && !p.failed && p.exitCode === null && p.signalCode === null;
    },

    logTail(lines = 25) {
      try { return fs.readFileSync(node.log, 'utf8').trimEnd().split('\n').slice(-lines).join('\n'); } catch { return '(no log)'; }
    },

    // Starts the node on its home and waits until its REST API answers.
    async start({ timeout = 30000 } = {}) {
      if (node.running()) return;
      const out = fs.openSync(node.log, 'a');
      fs.writeSync(out, `\n--- start ${new Date().toISOString()}\n`);
      const args = ['serve', `--home=${node.home}`, '--no-browser', '--no-restart', '--no-upgrade', '--logflags=3'];
      const proc = spawn(SETPRIV, ['--pdeathsig', 'KILL', '--', SYNCTHING, ...args],
        { env: nodeEnv(node.home), stdio: ['ignore', out, out] });
      fs.closeSync(out);
      node.proc = proc;
      live.add(proc);
      proc.exited = new Promise((resolve) => {
        proc.on('exit', () => { live.delete(proc); resolve(); });
        proc.on('error', (e) => {
          fs.appendFileSync(node.log, `could not start: ${e.message}\n`);
          live.delete(proc);
          proc.failed = true;
          resolve();
        });
      });
      const end = Date.now() + timeout;
      for (;;) {
        if (!node.running()) throw new Error(`syncthing ${node.name} ended while starting:\n${node.logTail()}`);
        try {
          if ((await node.rest('/rest/system/ping')).ping === 'pong') break;
        } catch { /* not listening yet */ }
        if (Date.now() > end) throw new Error(`syncthing ${node.name} gave no REST answer within ${timeout / 1000} s:\n${node.logTail()}`);
        await sleep(100);
      }
    },

    // Ends the node (SIGTERM, then SIGKILL after 10 s) and waits until it is gone.
    async stop() {
      const proc = node.proc;
      if (!proc) return;
      if (!proc.failed && proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        const late = new AbortController();
        const stuck = await Promise.race([proc.exited.then(() => false),
          sleep(10000, true, { signal: late.signal }).catch(() => false)]);
        late.abort();  // no timer left to hold the test process
        if (stuck) {
          proc.kill('SIGKILL');
          await proc.exited;
        }
      }
      node.proc = null;
    },

    // Throws unless the running node took the config as written: nothing but the peer's loopback
    // address to dial, nothing to announce, relay, map, report or upgrade.
    async checkConfig() {
      const c = await node.rest('/rest/config');
      const o = c.options;
      const wrong = [];
      const want = (what, got, expected) => {
        if (JSON.stringify(got) !== JSON.stringify(expected)) wrong.push(`${what} is ${JSON.stringify(got)}`);
      };
      want('listenAddresses', o.listenAddresses, [`tcp://127.0.0.1:${node.listenPort}`]);
      for (const k of ['globalAnnounceEnabled', 'localAnnounceEnabled', 'relaysEnabled', 'natEnabled', 'crashReportingEnabled',
        'announceLANAddresses', 'startBrowser']) want(k, o[k], false);
      want('urAccepted', o.urAccepted, -1);
      want('autoUpgradeIntervalH', o.autoUpgradeIntervalH, 0);
      want('gui address', c.gui.address, `127.0.0.1:${node.guiPort}`);
      want('devices', c.devices.map((d) => [d.deviceID, d.addresses]).sort(),
        [[node.id, [`tcp://127.0.0.1:${node.listenPort}`]], [node.peer.id, [`tcp://127.0.0.1:${node.peer.listenPort}`]]].sort());
      const f = c.folders.map((x) => [x.id, x.path, x.type, x.fsWatcherEnabled, x.devices.length]);
      want('folders', f, [[FOLDER_ID, node.folder, 'sendreceive', true, 2]]);
      if (wrong.length) throw new Error(`syncthing ${node.name} runs with ${wrong.join(', ')}`);
    },

    async connected() {
      const c = await node.rest('/rest/system/connections');
      return Boolean(c.connections?.[node.peer.id]?.connected);
    },

    async folderStatus() { return node.rest(`/rest/db/status?folder=${FOLDER_ID}`); },

    // How far the peer has what this node has (100: all of it).
    async peerCompletion() {
      return node.rest(`/rest/db/completion?folder=${FOLDER_ID}&device=${node.peer.id}`);
    },
  };
  return node;
}

// Two nodes, `a` sharing dirA and `b` sharing dirB as one folder, both started and connected.
// A port found free can be taken by another process before Syncthing binds it: then the pair is
// made again, on new ports, up to three times.
export async function startPair(dirA, dirB, { root } = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startPairOnce(dirA, dirB, { root: root ? path.join(root, `try${attempt}`) : tempDir('zarn-syncthing-') });
    } catch (e) {
      if (attempt >= 3 || !/address already in use/.test(String(e?.message))) throw e;
    }
  }
}

async function startPairOnce(dirA, dirB, { root }) {
  const unavailable = syncthingUnavailable();
  if (unavailable) throw new Error(unavailable);
  const a = makeNode({ root, name: 'a', folder: path.resolve(dirA) });
  const b = makeNode({ root, name: 'b', folder: path.resolve(dirB) });
  [a.guiPort, a.listenPort, b.guiPort, b.listenPort] = await freePorts(4);
  a.peer = b;
  b.peer = a;
  configure(a, b);
  configure(b, a);
  const pair = {
    a, b, root,
    async stop() { await Promise.all([a.stop(), b.stop()]); },
    // What the pair is doing, in a line, for failure messages.
    async describe() {
      const parts = [];
      for (const n of [a, b]) {
        if (!n.running()) { parts.push(`${n.name}: stopped`); continue; }
        try {
          const [s, c, conn] = await Promise.all([n.folderStatus(), n.peerCompletion(), n.connected()]);
          parts.push(`${n.name}: ${s.state}, needs ${s.needTotalItems}, peer at ${c.completion}%, ${conn ? 'connected' : 'not connected'}`);
        } catch (e) {
          parts.push(`${n.name}: ${e.message}`);
        }
      }
      return parts.join('; ');
    },
    // True when both nodes run, see each other, have scanned and pulled everything (idle, nothing
    // needed) and each holds what the other announced.
    async idle() {
      if (!a.running() || !b.running()) return false;
      try {
        for (const n of [a, b]) {
          if (!(await n.connected())) return false;
          const s = await n.folderStatus();
          if (s.state !== 'idle' || s.needTotalItems !== 0 || s.pullErrors) return false;
          const c = await n.peerCompletion();
          if (c.completion !== 100 || c.needItems || c.needDeletes) return false;
        }
        return true;
      } catch {
        return false;
      }
    },
    // Waits until idle(), polling; `also` (optional) must hold too at the same moment.
    async waitIdle({ timeout = 30000, what = 'Syncthing to be idle', also } = {}) {
      const end = Date.now() + timeout;
      for (;;) {
        if ((await pair.idle()) && (!also || (await also()))) return;
        if (Date.now() > end) throw new Error(`timed out after ${timeout / 1000} s waiting for ${what} (${await pair.describe()})`);
        await sleep(200);
      }
    },
    // Waits until `name` exists in both folders with the same bytes; returns them.
    async waitSame(name, { timeout = 30000, idle = false } = {}) {
      let bytes = null;
      const same = () => {
        const x = readOrNull(path.join(a.folder, name));
        const y = readOrNull(path.join(b.folder, name));
        bytes = x;
        return x !== null && y !== null && x.equals(y);
      };
      const end = Date.now() + timeout;
      for (;;) {
        if (same() && (!idle || ((await pair.idle()) && same()))) return bytes;
        if (Date.now() > end) {
          const sz = (d) => readOrNull(path.join(d, name))?.length ?? 'missing';
          throw new Error(`timed out after ${timeout / 1000} s waiting for ${name} to be the same in both folders ` +
            `(a: ${sz(a.folder)} bytes, b: ${sz(b.folder)} bytes; ${await pair.describe()})`);
        }
        await sleep(100);
      }
    },
  };
  try {
    await Promise.all([a.start(), b.start()]);
    await Promise.all([a.checkConfig(), b.checkConfig()]);
    const end = Date.now() + 30000;
    while (!((await a.connected()) && (await b.connected()))) {
      if (Date.now() > end) throw new Error(`the two syncthing nodes did not connect within 30 s (${await pair.describe()})\n` +
        `a:\n${a.logTail()}\nb:\n${b.logTail()}`);
      await sleep(100);
    }
  } catch (e) {
    await pair.stop();
    throw e;
  }
  return pair;
}

function readOrNull(file) {
  try { return fs.readFileSync(file); } catch { return null; }
}

// Syncthing's conflict copies in `dir` itself (not its subfolders), named as
// "vault.sync-conflict-20270101-042230-ABCDEFG.json". Not its temporary files: a pull of a copy
// that the other PC merged and removed meanwhile leaves ".syncthing.vault.sync-conflict-….json.tmp"
// behind, which Syncthing deletes itself after keepTemporariesH (24 h).
export const CONFLICT_COPY = /^(?!\.syncthing\.|~syncthing~).+\.sync-conflict-\d{8}-\d{6}-[A-Z2-7]{7}(\.[^.]+)?$/;
export function conflictCopies(dir) {
  return fs.readdirSync(dir).filter((n) => CONFLICT_COPY.test(n));
}

// Syncthing's temporary files in `dir` itself.
export function syncthingTemporaries(dir) {
  return fs.readdirSync(dir).filter((n) => /^(\.syncthing\.|~syncthing~).*\.tmp$/.test(n));
}
