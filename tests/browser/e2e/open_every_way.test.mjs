// A protected page opens as its original does, however the visitor gets
// in: a typed login, a login kept for the session, or a share link, for
// each page format and transport. Scripts in its head (from a file and
// inline) and at the end of its body run once each, in order, and
// DOMContentLoaded and load fire once each, then the body is shown.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'same every way' };
const FORMATS = [
  { name: 'compatible', flags: ['--no-strong'], shareLinks: false },
  { name: 'strong', flags: ['--strong', '--iterations', '100000'], shareLinks: true },
];

// Every step the original page takes, noted in the order it happens.
const pageText = (name) => `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${name}</title>
<script src="head.js"></script>
<script>window.steps.push('inline head');
document.addEventListener('DOMContentLoaded', () => steps.push('DOMContentLoaded'));
addEventListener('load', () => steps.push('load'));</script>
</head><body><p id="content">${name} content</p><script src="tail.js"></script></body></html>`;

const EXPECTED_STEPS = ['head.js', 'inline head', 'tail.js', 'DOMContentLoaded', 'load'];

describe('a page opened every way', () => {
  let browser, httpServer, httpsServer, root;
  const file = (name) => path.join(root, name);

  before(async () => {
    root = makeTempDir('every-way');
    writeFiles(root, {
      'head.js': "window.steps = (window.steps || []).concat('head.js');",
      'tail.js': "steps.push('tail.js'); document.getElementById('content').dataset.tail = 'ran';",
    });
    for (const format of FORMATS) {
      const names = ['first', 'second'].map((n) => `${format.name}-${n}.html`);
      writeFiles(root, Object.fromEntries(names.map((n) => [n, pageText(n)])));
      lock(names.map(file), [...format.flags, '-u', `${ALICE.user}:${ALICE.password}`, '--session-cookies']);
    }
    browser = await launchBrowser();
    httpServer = await startServer(root);
    httpsServer = await startServer(root, { https: true });
  });

  after(async () => {
    await browser?.close();
    await httpServer?.close();
    await httpsServer?.close();
    removeDir(root);
  });

  const TRANSPORTS = [
    { name: 'http', url: (n) => httpServer.url(n) },
    { name: 'https', url: (n) => httpsServer.url(n) },
    { name: 'file', url: (n) => pathToFileURL(file(n)).href },
  ];

  function shareLink(name, url) {
    return execFileSync(process.env.QUORVEL_CLI,
                        ['share', '-u', `${ALICE.user}:${ALICE.password}`, '--page', file(name), url],
                        { encoding: 'utf8' }).trim();
  }

  // How the visitor gets to the page `name`.
  const WAYS = [
    { name: 'typed login',
      open: async (page, url) => {
        await page.goto(url);
        await logIn(page, ALICE);
      } },
    { name: 'kept login',
      open: async (page, url, other) => {
        await page.goto(other);
        await logIn(page, ALICE);
        await waitForOpenedPage(page);
        await page.goto(url);
      } },
    { name: 'share link',
      shareLinks: true,
      open: async (page, url, other, name) => { await page.goto(shareLink(name, url)); } },
  ];

  for (const way of WAYS) {
    for (const format of FORMATS.filter((f) => f.shareLinks || !way.shareLinks)) {
      it(`runs every script once and fires each event once (${way.name}, ${format.name})`, async () => {
        for (const transport of TRANSPORTS) {
          const session = await browser.newSession();
          const page = await session.newPage();
          const name = `${format.name}-second.html`;
          await way.open(page, transport.url(name), transport.url(`${format.name}-first.html`), name);
          await waitForOpenedPage(page);
          assert.equal(await page.textContent('#content'), `${name} content`, transport.name);
          assert.equal(await page.isVisible('#content'), true, `${transport.name}: the body is shown`);
          assert.equal(await page.getAttribute('#content', 'data-tail'), 'ran', transport.name);
          // Late extra events would show up here too.
          await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
          assert.deepEqual(await page.evaluate(() => window.steps), EXPECTED_STEPS, transport.name);
          await session.close();
        }
      });
    }
  }
});
