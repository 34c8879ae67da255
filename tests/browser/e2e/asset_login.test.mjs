// A login on a protected page of a site whose assets are protected too,
// over https on 127.0.0.1: the page hands the folder's service worker the
// site key (a key script cannot read back, never the password), registers
// it for the locked folder, and the opened page shows its image, style
// sheet and script, which reads a JSON index; a page in a sub-folder opens
// with the kept login and shows its images too. A logout deletes the key
// and the worker. A strong page of a run without assets registers nothing
// and stores nothing new.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { after, before, describe, it } from 'node:test';

import { png } from '../lib/test_images.mjs';
import { makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'site wide' };

const HOME = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Home</title>
<link rel="stylesheet" href="style.css"></head>
<body><img id="pixel" src="img/pixel.png" alt=""><p id="styled">styled text</p><p id="found"></p>
<script src="app.js"></script></body></html>`;
const GUIDE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Guide</title>
<link rel="stylesheet" href="../style.css"></head>
<body><img id="pixel" src="../img/pixel.png" alt=""><p id="styled">guide text</p></body></html>`;
const PLAIN = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Plain</title></head>
<body><p id="content">no assets here</p></body></html>`;
const APP = `fetch('data/index.json').then((r) => r.json()).then((index) => {
  document.getElementById('found').textContent = index.words.join(' ');
});
`;

// What this page's origin holds of ours: the registrations over it and the
// scopes with a stored key (read without making the key store).
const stored = (page) => page.evaluate(async () => {
  const registrations = (await navigator.serviceWorker.getRegistrations()).map((r) => r.scope);
  const keys = await new Promise((resolve) => {
    const open = indexedDB.open('qv-assets', 1);
    open.onupgradeneeded = () => open.transaction.abort();
    open.onerror = (event) => { event.preventDefault(); resolve(null); };
    open.onsuccess = () => {
      const db = open.result;
      const transaction = db.transaction('keys', 'readonly');
      const values = transaction.objectStore('keys').getAll();
      const scopes = transaction.objectStore('keys').getAllKeys();
      transaction.oncomplete = () => {
        db.close();
        resolve(scopes.result.map((scope, i) => ({
          scope, type: values.result[i]?.constructor?.name, extractable: values.result[i]?.extractable,
          algorithm: values.result[i]?.algorithm?.name,
        })));
      };
    };
  });
  return { registrations, keys };
});

describe('a login on a site with protected assets', () => {
  let browser, server, root;
  const siteKey = randomBytes(32).toString('hex');
  const originals = {};

  before(async () => {
    root = makeTempDir('asset-login');
    Object.assign(originals, {
      'img/pixel.png': png(3, 2, [30, 160, 60]),
      'style.css': Buffer.from('#styled { color: rgb(1, 2, 3); }\n'),
      'app.js': Buffer.from(APP),
      'data/index.json': Buffer.from(JSON.stringify({ words: ['lantern', 'meridian'] })),
    });
    writeFiles(root, { 'index.html': HOME, 'docs/guide.html': GUIDE, 'other/plain.html': PLAIN, ...originals });
    const worker = path.join(process.env.QUORVEL_TEMPLATES || '', 'qv-asset-worker.js');
    if (!existsSync(worker)) throw new Error(`${worker} is missing: build the project and run the tests through ctest`);
    copyFileSync(worker, path.join(root, 'qv-asset-worker.js'));
    const fixture = process.env.QUORVEL_ASSET_FIXTURE;
    if (!fixture || !existsSync(fixture)) {
      throw new Error(`QUORVEL_ASSET_FIXTURE must name the built browser_asset_fixture program (${fixture})`);
    }
    execFileSync(fixture, [siteKey, '1024', ...Object.keys(originals).map((name) => path.join(root, name))]);
    const templates = process.env.QUORVEL_TEMPLATES;
    execFileSync(fixture, ['--pages', siteKey, root, templates, ALICE.user, ALICE.password, 'keep',
                           path.join(root, 'index.html'), path.join(root, 'docs/guide.html')]);
    // A page of a run without assets: its folder is no locked root.
    execFileSync(fixture, ['--pages', siteKey, path.join(root, 'elsewhere'), templates, ALICE.user, ALICE.password,
                           'keep', path.join(root, 'other/plain.html')]);
    server = await startServer(root, { https: true });
    browser = await launchBrowser({ serviceWorkers: true });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    removeDir(root);
  });

  // No answer holds the first bytes of any asset.
  async function assertNothingReadable(page) {
    const answers = await page.evaluate(async (names) => {
      const results = {};
      for (const name of names) {
        const response = await fetch(name, { cache: 'no-store' });
        results[name] = Array.from(new Uint8Array(await response.arrayBuffer()));
      }
      return results;
    }, Object.keys(originals).map((name) => server.url(name)));
    for (const [name, bytes] of Object.entries(answers)) {
      for (const [other, original] of Object.entries(originals)) {
        assert.equal(Buffer.from(bytes).indexOf(original.subarray(0, 8)), -1, `${name} shows the start of ${other}`);
      }
    }
  }

  it('hands the worker the site key at a login, and a logout takes both away', async () => {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await page.waitForVisible('#qv-login');
    assert.deepEqual(await stored(page), { registrations: [], keys: null });
    await assertNothingReadable(page);

    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    assert.equal(await page.title(), 'Home');
    await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('styled')).color), 'rgb(1, 2, 3)');
    await page.waitFor(() => document.getElementById('found').textContent === 'lantern meridian');
    const scope = server.url('');
    assert.deepEqual(await stored(page), {
      registrations: [scope],
      keys: [{ scope, type: 'CryptoKey', extractable: false, algorithm: 'HKDF' }],
    });

    // Another page of the site, in a sub-folder: the kept login opens it,
    // through the worker, with its images.
    await page.goto(server.url('docs/guide.html'));
    await waitForOpenedPage(page);
    assert.equal(await page.title(), 'Guide');
    await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('styled')).color), 'rgb(1, 2, 3)');

    await page.evaluate(() => { location.hash = '#logout'; });
    await page.waitForVisible('#qv-login');
    assert.deepEqual(await stored(page), { registrations: [], keys: [] });
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller), null);
    await assertNothingReadable(page);
    await session.close();
  });

  it('a login after the key went elsewhere stores it again', async () => {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
    // The key goes (as in a logout in another tab) while this worker stays:
    // the next page asks again, and its login brings the key back.
    await page.evaluate(() => new Promise((resolve) => {
      const open = indexedDB.open('qv-assets', 1);
      open.onsuccess = () => {
        const transaction = open.result.transaction('keys', 'readwrite');
        transaction.objectStore('keys').clear();
        transaction.oncomplete = () => { open.result.close(); resolve(); };
      };
    }));
    await page.evaluate(() => { sessionStorage.clear(); localStorage.clear(); });
    await page.goto(server.url('docs/guide.html'));
    await page.waitForVisible('#qv-login');
    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
    await page.evaluate(() => { location.hash = '#logout'; });
    await page.waitForVisible('#qv-login');
    await session.close();
  });

  it('a page of a run without assets registers nothing and stores nothing new', async () => {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('other/plain.html'));
    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    assert.equal(await page.textContent('#content'), 'no assets here');
    assert.deepEqual(await stored(page), { registrations: [], keys: null });
    await page.evaluate(() => { location.hash = '#logout'; });
    await page.waitForVisible('#qv-login');
    assert.deepEqual(await stored(page), { registrations: [], keys: null });
    await session.close();
  });
});
