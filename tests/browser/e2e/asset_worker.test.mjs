// The asset service worker over https on 127.0.0.1, in each engine the
// worker is registered for (ctest names it), on a small site whose
// assets the engine's own encoder protected (browser_asset_fixture): with
// the site key stored and the worker registered, an image shows, a style
// sheet applies with the font its url() names, a script's fetch()
// reads a JSON index, and byte ranges come back across chunk boundaries.
// Without a key (before a login, after a logout) every asset answers 403,
// and no answer carries a known plain-text prefix of any asset.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { after, before, describe, it } from 'node:test';

import { png } from '../lib/test_images.mjs';
import { makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser } from '../lib/browsers.mjs';

const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';
// Small chunks, so that ranges and files cross several of them.
const CHUNK_SIZE = 1024;

// The page side of a login, as a protected page does it once it holds the
// site key: the key goes into IndexedDB as a non-extractable HKDF key
// under the worker's scope, then the worker is registered. A logout
// deletes the key and unregisters the worker.
const HARNESS = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>assets</title>
<link rel="stylesheet" href="style.css"></head>
<body><img id="pixel" src="img/pixel.png" alt="">
<p id="styled">styled text</p>
<script>
const scope = new URL('./', location.href).href;
function keyStore(mode, use) {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('qv-assets', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('keys');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const transaction = db.transaction('keys', mode);
      use(transaction.objectStore('keys'));
      transaction.oncomplete = () => { db.close(); resolve(); };
      transaction.onerror = () => { db.close(); reject(transaction.error); };
    };
  });
}
async function register() {
  await navigator.serviceWorker.register('qv-asset-worker.js', { scope: './' });
  await navigator.serviceWorker.ready;
  if (!navigator.serviceWorker.controller) {
    await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
  }
}
window.qvLogIn = async (hex) => {
  const bytes = new Uint8Array(hex.match(/../g).map((h) => parseInt(h, 16)));
  const key = await crypto.subtle.importKey('raw', bytes, 'HKDF', false, ['deriveKey', 'deriveBits']);
  bytes.fill(0);
  await keyStore('readwrite', (store) => store.put(key, scope));
  await register();
};
window.qvRegisterWithoutKey = register;
window.qvLogOut = async () => {
  await keyStore('readwrite', (store) => store.delete(scope));
  const registration = await navigator.serviceWorker.getRegistration('./');
  if (registration) await registration.unregister();
};
</script></body></html>`;

const CSS = `#styled { color: rgb(1, 2, 3); font-family: "Probe Mono"; }
@font-face { font-family: "Probe Mono"; src: url("fonts/probe.ttf") format("truetype"); }
`;
const INDEX = { words: ['lantern', 'meridian'], pages: { 'guide.html': 'A guide' } };

describe('asset service worker', () => {
  let browser, server, rangeServer, root;
  const siteKey = randomBytes(32).toString('hex');
  const originals = {};

  before(async () => {
    root = makeTempDir('assets');
    const clip = Buffer.alloc(5000);
    for (let i = 0; i < clip.length; ++i) clip[i] = (i * 7 + (i >> 8)) & 0xff;
    Object.assign(originals, {
      'img/pixel.png': png(3, 2, [200, 30, 30]),
      'style.css': Buffer.from(CSS),
      'data/index.json': Buffer.from(JSON.stringify(INDEX)),
      'media/clip.bin': clip,
      'empty.dat': Buffer.alloc(0),
    });
    if (!existsSync(FONT)) throw new Error(`${FONT} is missing: run scripts/install-deps.sh`);
    writeFiles(root, { 'index.html': HARNESS, ...originals });
    writeFiles(root, { 'fonts/probe.ttf': readFileSync(FONT) });
    originals['fonts/probe.ttf'] = readFileSync(FONT);
    const worker = path.join(process.env.QUORVEL_TEMPLATES || '', 'qv-asset-worker.js');
    if (!existsSync(worker)) throw new Error(`${worker} is missing: build the project and run the tests through ctest`);
    copyFileSync(worker, path.join(root, 'qv-asset-worker.js'));
    const fixture = process.env.QUORVEL_ASSET_FIXTURE;
    if (!fixture || !existsSync(fixture)) {
      throw new Error(`QUORVEL_ASSET_FIXTURE must name the built browser_asset_fixture program (${fixture})`);
    }
    execFileSync(fixture, [siteKey, String(CHUNK_SIZE), ...Object.keys(originals).map((name) => path.join(root, name))]);
    for (const name of Object.keys(originals)) {
      assert.equal(readFileSync(path.join(root, name)).subarray(0, 7).toString('latin1'), 'QVASSET', name);
    }
    server = await startServer(root, { https: true });
    rangeServer = await startServer(root, { https: true, ranges: true });
    browser = await launchBrowser({ serviceWorkers: true });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    await rangeServer?.close();
    removeDir(root);
  });

  // What a script of the page gets for each asset: status, type and bytes.
  const fetchAll = (page, names) => page.evaluate(async (list) => {
    const results = {};
    for (const name of list) {
      const response = await fetch(name, { cache: 'no-store' });
      results[name] = {
        status: response.status,
        type: response.headers.get('Content-Type'),
        bytes: Array.from(new Uint8Array(await response.arrayBuffer())),
      };
    }
    return results;
  }, names);

  // No answer holds the first bytes of any asset.
  function assertNoPlainText(results) {
    for (const [name, result] of Object.entries(results)) {
      const body = Buffer.from(result.bytes);
      for (const [other, original] of Object.entries(originals)) {
        if (original.length < 8) continue;
        assert.equal(body.indexOf(original.subarray(0, 8)), -1, `${name} shows the start of ${other}`);
      }
    }
  }

  it('shows nothing of an asset before a login', async () => {
    // A browser session of its own: no worker, no stored key.
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await page.waitFor(() => document.readyState === 'complete');
    assert.equal(await page.evaluate(() => document.getElementById('pixel').naturalWidth), 0);
    assert.notEqual(await page.evaluate(() => getComputedStyle(document.getElementById('styled')).color),
                    'rgb(1, 2, 3)');
    // No worker yet: the server's bytes, cipher text only.
    const direct = await fetchAll(page, Object.keys(originals));
    assertNoPlainText(direct);
    // A worker without a key answers 403 with none of the file.
    await page.evaluate(() => window.qvRegisterWithoutKey());
    const answered = await fetchAll(page, Object.keys(originals));
    for (const [name, result] of Object.entries(answered)) {
      assert.equal(result.status, 403, name);
      assert.equal(Buffer.from(result.bytes).indexOf('QVASSET'), -1, name);
    }
    assertNoPlainText(answered);
    await page.evaluate(() => window.qvLogOut());
    await session.close();
  });

  it('opens every asset after a login and none after a logout', async () => {
    // A browser session of its own: no worker, no stored key.
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await page.evaluate((key) => window.qvLogIn(key), siteKey);
    await page.reload();
    await page.waitFor(() => document.readyState === 'complete');

    // The image, the style sheet and the font its url() names.
    await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
    assert.equal(await page.evaluate(() => document.getElementById('pixel').naturalHeight), 2);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('styled')).color), 'rgb(1, 2, 3)');
    const fontStatus = await page.evaluate(async () => {
      const faces = await document.fonts.load('16px "Probe Mono"');
      return faces.map((face) => face.status);
    });
    assert.deepEqual(fontStatus, ['loaded']);
    const types = await fetchAll(page, ['img/pixel.png', 'style.css', 'fonts/probe.ttf']);
    assert.deepEqual(Object.values(types).map((t) => t.type), ['image/png', 'text/css', 'font/ttf']);

    // fetch() of a search index, and every asset byte for byte.
    assert.deepEqual(await page.evaluate(() => fetch('data/index.json').then((r) => r.json())), INDEX);
    const opened = await fetchAll(page, Object.keys(originals));
    for (const [name, original] of Object.entries(originals)) {
      assert.equal(opened[name].status, 200, name);
      assert.ok(Buffer.from(opened[name].bytes).equals(original), `${name} differs from the original`);
    }
    assert.equal(opened['data/index.json'].type, 'application/json');
    assert.equal(opened['empty.dat'].type, 'application/octet-stream');

    // Public files pass through the worker untouched.
    assert.match(await page.evaluate(() => fetch('index.html').then((r) => r.text())), /qvLogIn/);

    // A logout: the worker still in charge of this page answers 403.
    await page.evaluate(() => window.qvLogOut());
    const afterLogout = await fetchAll(page, Object.keys(originals));
    for (const [name, result] of Object.entries(afterLogout)) assert.equal(result.status, 403, name);
    assertNoPlainText(afterLogout);
    await page.reload();
    await page.waitFor(() => document.readyState === 'complete');
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller), null);
    assert.equal(await page.evaluate(() => document.getElementById('pixel').naturalWidth), 0);
    await session.close();
  });

  // A protected page carries copies of its assets for opening from disk;
  // over https the worker hands it to the browser without their text, and
  // every other page as it came.
  it('hands over a page without the copies it carries for opening from disk', async () => {
    const payload = 'Zm9v+/09'.repeat(4000);
    const copies = Array.from({ length: 40 }, (_, i) => randomBytes(6000 + i).toString('base64')).join(',');
    const head = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>locked</title></head><body>
<script type="text/plain" id="qv-payload">${payload}</script>
<script type="text/plain" id="qv-assets">`;
    const tail = '</script>\n<plaintext id="qv-redirect" hidden>https://example.test/denied.html';
    const lookalike = `${head}document.title = 'kept';${tail}`;
    writeFiles(root, { 'locked.html': `${head}${copies}${tail}`, 'lookalike.html': lookalike });

    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await page.evaluate((key) => window.qvLogIn(key), siteKey);
    await page.goto(server.url('locked.html'));
    await page.waitFor(() => document.readyState === 'complete');
    assert.equal(await page.evaluate(() => document.getElementById('qv-assets').textContent), '');
    assert.equal(await page.evaluate(() => document.getElementById('qv-payload').textContent), payload);
    assert.equal(await page.evaluate(() => document.getElementById('qv-redirect').textContent),
                 'https://example.test/denied.html');
    const fetched = await page.evaluate(async () => {
      const answer = async (name) => (await fetch(name, { cache: 'no-store' })).text();
      return { locked: await answer('locked.html'), lookalike: await answer('lookalike.html') };
    });
    assert.equal(fetched.locked, `${head}${tail}`);
    assert.equal(fetched.lookalike, lookalike);

    // Without the worker the page comes whole.
    await page.goto(server.url('index.html'));
    await page.evaluate(() => window.qvLogOut());
    await page.goto(server.url('locked.html'));
    await page.waitFor(() => document.readyState === 'complete');
    assert.equal(await page.evaluate(() => document.getElementById('qv-assets').textContent), copies);
    await session.close();
  });

  // Byte ranges, as a video element asks for them, from a server that
  // answers every request whole and from one that serves ranges: from the
  // latter the worker fetches only the chunks a range lies in.
  for (const ranged of [false, true]) {
    it(`serves byte ranges across chunks (${ranged ? 'server with' : 'server without'} ranges)`, async () => {
      const site = ranged ? rangeServer : server;
      const session = await browser.newSession();
      const page = await session.newPage();
      await page.goto(site.url('index.html'));
      await page.evaluate((key) => window.qvLogIn(key), siteKey);
      const clip = originals['media/clip.bin'];
      const seen = site.requests.length;
      const ranges = await page.evaluate(async (asked) => {
        const results = [];
        for (const range of asked) {
          const response = await fetch('media/clip.bin', { headers: { Range: range } });
          results.push({
            status: response.status,
            contentRange: response.headers.get('Content-Range'),
            bytes: Array.from(new Uint8Array(await response.arrayBuffer())),
          });
        }
        return results;
      }, ['bytes=1000-2100', 'bytes=4096-', 'bytes=-10', 'bytes=0-0', 'bytes=6000-']);
      const expected = [[1000, 2100], [4096, 4999], [4990, 4999], [0, 0]];
      expected.forEach(([from, to], i) => {
        assert.equal(ranges[i].status, 206, `range ${i}`);
        assert.equal(ranges[i].contentRange, `bytes ${from}-${to}/${clip.length}`, `range ${i}`);
        assert.ok(Buffer.from(ranges[i].bytes).equals(clip.subarray(from, to + 1)), `range ${i} bytes`);
      });
      assert.equal(ranges[4].status, 416);
      assert.equal(ranges[4].contentRange, `bytes */${clip.length}`);
      if (ranged) {
        const fetched = site.requests.slice(seen).filter((r) => r.url === '/media/clip.bin');
        assert.ok(fetched.length > 0);
        for (const r of fetched) assert.match(r.headers.range || '', /^bytes=\d+-\d+$/, 'a whole-file request');
      }
      await page.evaluate(() => window.qvLogOut());
      await session.close();
    });
  }

  it('refuses an asset of another site key or a changed one', async () => {
    // A browser session of its own: no worker, no stored key.
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await page.evaluate((key) => window.qvLogIn(key), randomBytes(32).toString('hex'));
    const answered = await fetchAll(page, ['img/pixel.png', 'data/index.json']);
    for (const [name, result] of Object.entries(answered)) assert.equal(result.status, 403, name);
    assertNoPlainText(answered);
    await page.evaluate(() => window.qvLogOut());
    await page.evaluate((key) => window.qvLogIn(key), siteKey);
    const file = path.join(root, 'data/index.json');
    const bytes = readFileSync(file);
    bytes[bytes.length - 20] ^= 1;
    writeFiles(root, { 'data/index.json': bytes });
    const changed = await fetchAll(page, ['data/index.json', 'img/pixel.png']);
    assert.equal(changed['data/index.json'].status, 403);
    assert.equal(changed['img/pixel.png'].status, 200);
    await page.evaluate(() => window.qvLogOut());
    await session.close();
  });
});
