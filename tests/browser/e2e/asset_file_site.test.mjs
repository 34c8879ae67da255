// A small site locked whole by quorvel-cli lock --assets and opened from
// its files (file://), where no service worker runs: before a login the
// page holds nothing readable of its assets; after it the page shows its
// image, style sheet (with the image and font its url()s name) and script
// from the encrypted copies embedded in it, its link to a protected
// download says it opens over http(s), and one note on the page says so.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { png } from '../lib/test_images.mjs';
import { lockFolder, makeTempDir, removeDir, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'from the disk' };

const HOME = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Home</title>
<link rel="stylesheet" href="css/site.css"></head>
<body><img id="pixel" src="img/pixel.png" alt=""><div id="banner"></div><p id="ran"></p>
<p><a id="report" href="files/report%20final.pdf">the report</a> <a id="plain" href="other.html">other</a></p>
<script src="js/app.js"></script></body></html>`;
const CSS = `#banner { width: 5px; height: 4px; color: rgb(4, 5, 6); background-image: url("../img/banner.png"); }
#ran { font-family: Embedded, monospace; }
@font-face { font-family: Embedded; src: url(../fonts/empty.woff2) format("woff2"); }
`;
const APP = "document.getElementById('ran').textContent = 'script ran';\n";
const PDF = '%PDF-1.4 the report of the year';

describe('a site locked with its assets, opened from its files', () => {
  let browser, root, backups;
  const originals = {
    'img/pixel.png': png(3, 2, [30, 160, 60]),
    'img/banner.png': png(5, 4, [200, 20, 20]),
    'css/site.css': Buffer.from(CSS),
    'js/app.js': Buffer.from(APP),
    'fonts/empty.woff2': Buffer.from('wOF2 not a real font'),
    'files/report final.pdf': Buffer.from(PDF),
  };

  before(async () => {
    root = makeTempDir('asset-file-site');
    backups = makeTempDir('asset-file-site-backups');
    writeFiles(root, { 'index.html': HOME, 'other.html': '<p>other</p>', ...originals });
    const printed = lockFolder(root, ['--strong', '--iterations', '100000', '-u', `${ALICE.user}:${ALICE.password}`,
                                      '--backup', '--backup-dir', backups, '--assets', '-r']);
    for (const name of Object.keys(originals)) assert.match(printed, new RegExp(`${path.basename(name)} .*locked`));
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    removeDir(root);
    removeDir(backups);
  });

  it('shows its own assets after a login and says what opens only over http(s)', async () => {
    const locked = readFileSync(path.join(root, 'index.html'), 'latin1');
    for (const readable of ['pixel.png', 'report%20final', 'the report', 'site.css', 'script ran', 'rgb(4, 5, 6)']) {
      assert.equal(locked.indexOf(readable), -1, `the locked page shows ${readable}`);
    }

    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(pathToFileURL(path.join(root, 'index.html')).href);
    await page.waitForVisible('#qv-login');
    assert.equal(await page.evaluate(() => document.getElementById('pixel')), null);

    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    assert.equal(await page.title(), 'Home');

    // The image, with the original's pixels.
    await page.waitFor(() => document.getElementById('pixel').naturalWidth === 3);
    const pixel = await page.evaluate(() => {
      const image = document.getElementById('pixel');
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return { height: image.naturalHeight, rgba: Array.from(context.getImageData(1, 1, 1, 1).data) };
    });
    assert.deepEqual(pixel, { height: 2, rgba: [30, 160, 60, 255] });

    // The style sheet applies, and the image its url() names loads.
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('banner')).color), 'rgb(4, 5, 6)');
    const banner = await page.evaluate(async () => {
      const address = getComputedStyle(document.getElementById('banner')).backgroundImage.replace(/^url\("?|"?\)$/g, '');
      const image = new Image();
      image.src = address;
      await image.decode();
      return { scheme: new URL(address).protocol, width: image.naturalWidth, height: image.naturalHeight };
    });
    assert.deepEqual(banner, { scheme: 'blob:', width: 5, height: 4 });
    // The font its other url() names is handed over as a blob too.
    const fontSource = await page.evaluate(() => {
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (rule.type === CSSRule.FONT_FACE_RULE) return rule.style.getPropertyValue('src');
        }
      }
      return '';
    });
    assert.match(fontSource, /url\("?blob:/);

    // The script ran.
    await page.waitFor(() => document.getElementById('ran').textContent === 'script ran');

    // The download says it opens over http(s); a link to a page does not.
    const links = await page.evaluate(() => {
      const report = document.getElementById('report');
      const plain = document.getElementById('plain');
      return {
        reportTitle: report.title, reportMarked: report.classList.contains('qv-http-only'),
        reportText: report.textContent, plainTitle: plain.title, plainText: plain.textContent,
        href: report.getAttribute('href'),
      };
    });
    assert.match(links.reportTitle, /http\(s\)/);
    assert.ok(links.reportMarked);
    assert.match(links.reportText, /^the report .*http\(s\)/);
    assert.equal(links.href, 'files/report%20final.pdf');
    assert.deepEqual([links.plainTitle, links.plainText], ['', 'other']);

    // One note for the page, which goes when closed.
    const notes = await page.evaluate(() => Array.from(document.querySelectorAll('#qv-http-note'), (n) => n.textContent));
    assert.equal(notes.length, 1);
    assert.match(notes[0], /only over http\(s\)/);
    await page.evaluate(() => document.querySelector('#qv-http-note button').click());
    assert.equal(await page.evaluate(() => document.querySelectorAll('#qv-http-note').length), 0);

    await session.close();
  });
});
