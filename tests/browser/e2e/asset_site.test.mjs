// A small site locked whole by quorvel-cli lock --assets, served over
// https on 127.0.0.1: before a login no answer for any of its assets
// carries the start of one (the PNG signature, the style sheet's text);
// after the login its image shows, its style sheet applies with the
// image its url() names, and its script's fetch() reads its JSON index.
// Pages opened after it, by the kept login or by a share link, come
// through the worker without the copies of their images they carry for
// opening from disk, and show those images all the same.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { png } from '../lib/test_images.mjs';
import { lockFolder, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'whole site' };

const HOME = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Home</title>
<link rel="stylesheet" href="css/site.css"></head>
<body><img id="pixel" src="img/pixel.png" alt=""><div id="banner"></div><p id="found"></p>
<script src="js/app.js"></script></body></html>`;
const GUIDE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Guide</title></head>
<body><img id="pixel" src="../img/pixel.png" alt=""><p id="content">guide text</p></body></html>`;
const CSS = `#banner { width: 5px; height: 4px; color: rgb(4, 5, 6); background-image: url(../img/banner.png); }\n`;
const APP = `fetch('data/index.json').then((r) => r.json()).then((index) => {
  document.getElementById('found').textContent = index.words.join(' ');
});
`;

describe('a site locked whole with its assets', () => {
  let browser, server, root, backups, links;
  const originals = {
    'img/pixel.png': png(3, 2, [30, 160, 60]),
    'img/banner.png': png(5, 4, [200, 20, 20]),
    'css/site.css': Buffer.from(CSS),
    'js/app.js': Buffer.from(APP),
    'data/index.json': Buffer.from(JSON.stringify({ words: ['lantern', 'meridian'] })),
  };

  before(async () => {
    root = makeTempDir('asset-site');
    backups = makeTempDir('asset-site-backups');
    links = path.join(makeTempDir('asset-site-links'), 'site.links');
    writeFiles(root, { 'index.html': HOME, 'docs/guide.html': GUIDE, 'robots.txt': 'User-agent: *\n', ...originals });
    const printed = lockFolder(root, ['--strong', '--iterations', '100000', '-u', `${ALICE.user}:${ALICE.password}`,
                                      '--backup', '--backup-dir', backups, '--assets', '-r', '--session-cookies',
                                      '--share-link', 'guest', '--links-file', links]);
    for (const name of Object.keys(originals)) assert.match(printed, new RegExp(`${path.basename(name)} .*locked`));
    server = await startServer(root, { https: true });
    browser = await launchBrowser({ serviceWorkers: true });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    removeDir(root);
    removeDir(backups);
    removeDir(path.dirname(links));
  });

  it('gives nothing away before a login and shows the site after it', async () => {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await page.waitForVisible('#qv-login');

    // Every asset, asked for by the page's origin: no answer holds the
    // first bytes of any of them.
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
    // What the site keeps public stays readable.
    assert.equal(await page.evaluate(async (url) => (await fetch(url)).text(), server.url('robots.txt')),
                 'User-agent: *\n');

    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    assert.equal(await page.title(), 'Home');
    await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
    await page.waitFor(() => document.getElementById('found').textContent === 'lantern meridian');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('banner')).color),
                 'rgb(4, 5, 6)');
    // The image the style sheet's url() names loads as the original.
    const banner = await page.evaluate(async () => {
      const address = getComputedStyle(document.getElementById('banner')).backgroundImage.replace(/^url\("?|"?\)$/g, '');
      const image = new Image();
      image.src = address;
      await image.decode();
      return { width: image.naturalWidth, height: image.naturalHeight };
    });
    assert.deepEqual(banner, { width: 5, height: 4 });

    await page.evaluate(() => { location.hash = '#logout'; });
    await page.waitForVisible('#qv-login');
    await session.close();
  });

  it('opens pages by the kept login and by a share link through the worker, without their copies', async () => {
    // The guide carries an encrypted copy of its image for opening from disk.
    const guideFile = readFileSync(path.join(root, 'docs/guide.html'), 'latin1');
    const copies = /<script type="text\/plain" id="qv-assets">([^<]*)<\/script>/.exec(guideFile);
    assert.ok(copies && copies[1].length > 100, 'the guide carries copies');

    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('index.html'));
    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    await page.waitFor(() => navigator.serviceWorker.controller !== null);

    const guideOpened = async () => {
      await waitForOpenedPage(page);
      assert.equal(await page.title(), 'Guide');
      await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
      assert.equal(await page.evaluate(() => location.hash), '');
      // What the worker handed over, as the page reads it.
      assert.equal(await page.evaluate(async () => {
        const text = await (await fetch(location.href, { cache: 'no-store' })).text();
        return /id="qv-assets"><\/script>/.test(text);
      }), true);
    };
    await page.goto(server.url('docs/guide.html'));
    await guideOpened();

    const link = execFileSync(process.env.QUORVEL_CLI, ['share', '--link', 'guest', '--links-file', links, '--page',
                                                        path.join(root, 'docs/guide.html'), server.url('docs/guide.html')],
                              { encoding: 'utf8' }).trim();
    assert.match(link, /#qv-link=/);
    await page.goto(server.url('index.html'));
    await waitForOpenedPage(page);
    await page.goto(link);
    await guideOpened();

    await page.evaluate(() => { location.hash = '#logout'; });
    await page.waitForVisible('#qv-login');
    await session.close();
  });
});
