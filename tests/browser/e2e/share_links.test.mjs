// Share links of their own: `quorvel-cli lock --share-link NAME` lists a
// link with a random key in strong pages, and `quorvel-cli share --link
// NAME` prints it. The link opens its pages on every transport and its key
// leaves the address before anything else happens, even where the page
// cannot open (plain http to another host); once the pages are locked again
// without it, the same link opens nothing. A page whose table asks for
// fewer iterations than a lock writes is refused as changed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import {
  launchBrowser, lock, makeTempDir, newSession, removeDir, startServer, waitForOpenedPage, writeFiles,
} from '../lib/browser_site.mjs';

const ALICE = { user: 'alice', password: 'correct horse' };
// The fewest iterations a lock allows: the tests need no slow pages.
const STRONG = ['--strong', '--iterations', '100000'];
const LINK_FAILED = 'This link does not open the page: it may have been cut short, or the page was locked again ' +
    'since. Please log in.';
const CHANGED = 'This page has been changed since it was locked, so it is not opened: it asks for weaker ' +
    'protection of its password than any lock writes.';
// An address Chromium resolves to the test server without treating it as
// this computer, so that plain http there is no secure context.
const FOREIGN_HOST = 'pages.example';

const pageText = (name) => `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${name}</title></head>
<body><p id="content">${name} content</p></body></html>`;

function cli(args) {
  return execFileSync(process.env.QUORVEL_CLI, args, { encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] }).trim();
}

async function expectContent(page, name) {
  await waitForOpenedPage(page);
  assert.equal(await page.textContent('#content'), `${name} content`);
}

describe('share links of their own', () => {
  let browser, httpServer, httpsServer, root, links;
  const file = (name) => path.join(root, name);
  const lockSite = (names, linkNames) => lock(names.map(file), [
    ...STRONG, '-u', `${ALICE.user}:${ALICE.password}`, '--session-cookies', '--links-file', links,
    ...linkNames.flatMap((name) => ['--share-link', name]),
  ]);
  const shareLink = (name, pageName, url) => cli(['share', '--link', name, '--links-file', links, '--page',
                                                  file(pageName), url]);

  before(async () => {
    root = makeTempDir('share-links');
    links = path.join(makeTempDir('share-links-keys'), 'site.links');
    const names = ['one', 'two', 'relocked', 'weakened'];
    writeFiles(root, Object.fromEntries(names.map((n) => [`${n}.html`, pageText(n)])));
    lockSite(names.map((n) => `${n}.html`), ['guest', 'reviewer']);

    // The table's iteration count lowered, as someone with the file might
    // to make guessing cheaper.
    const weakened = readFileSync(file('weakened.html'), 'latin1');
    assert.match(weakened, /"iterations":100000,/);
    writeFileSync(file('weakened.html'), weakened.replace('"iterations":100000,', '"iterations":99999,'), 'latin1');

    browser = await launchBrowser({ args: [`--host-resolver-rules=MAP ${FOREIGN_HOST} 127.0.0.1`] });
    httpServer = await startServer(root);
    httpsServer = await startServer(root, { https: true });
  });

  after(async () => {
    await browser?.close();
    await httpServer?.close();
    await httpsServer?.close();
    removeDir(root);
    removeDir(path.dirname(links));
  });

  const openSession = () => newSession(browser, { ignoreHTTPSErrors: true, hosts: [FOREIGN_HOST] });
  const TRANSPORTS = [
    { name: 'http', url: (n) => httpServer.url(n) },
    { name: 'https', url: (n) => httpsServer.url(n) },
    { name: 'file', url: (n) => pathToFileURL(file(n)).href },
  ];

  for (const transport of TRANSPORTS) {
    it(`opens its pages and leaves no fragment behind (${transport.name})`, async () => {
      const url = transport.url('one.html');
      const link = shareLink('guest', 'one.html', url);
      const key = link.substring(link.indexOf('#qv-link=') + 9);
      assert.equal(link, `${url}#qv-link=${key}`);
      assert.match(key, /^[A-Za-z0-9_-]{43}$/);

      const session = await openSession();
      const page = await session.newPage();
      await page.goto(link);
      await expectContent(page, 'one');
      assert.equal(page.url(), url);
      assert.equal(await page.evaluate(() => location.hash), '');
      // The session's other pages of the run open with it too.
      await page.goto(transport.url('two.html'));
      await expectContent(page, 'two');
      // Nothing the browser keeps for the session holds the link's key.
      const kept = JSON.stringify([await page.evaluate(() => ({ ...sessionStorage, ...localStorage })),
                                   await session.cookies()]);
      assert.equal(kept.includes(key), false);
      assert.equal(kept.includes(Buffer.from(key, 'base64url').toString('base64').replace(/=+$/, '')), false);
      // Back in the history: the page's address without the key, then the
      // tab's first empty page.
      await page.goBack();
      assert.equal(page.url(), url);
      await page.goBack();
      assert.equal(page.url(), 'about:blank');
      await session.close();
    });
  }

  it('leaves the address even where the page cannot open (plain http to another host)', async () => {
    const url = httpServer.url('one.html').replace('127.0.0.1', FOREIGN_HOST);
    const session = await openSession();
    const page = await session.newPage();
    await page.goto(shareLink('guest', 'one.html', url));
    assert.equal(await page.evaluate(() => isSecureContext), false);
    await page.waitForFunction(() => /must be opened over https/.test(document.getElementById('qv-intro').textContent));
    assert.equal(page.url(), url);
    await session.close();
  });

  it('opens nothing once its pages are locked again without it', async () => {
    const before = Object.fromEntries(TRANSPORTS.map((t) => [t.name, {
      guest: shareLink('guest', 'relocked.html', t.url('relocked.html')),
      reviewer: shareLink('reviewer', 'relocked.html', t.url('relocked.html')),
    }]));
    writeFiles(root, { 'relocked.html': pageText('relocked') });
    lockSite(['relocked.html'], ['reviewer']);
    assert.throws(() => shareLink('guest', 'relocked.html', httpsServer.url('relocked.html')),
                  /holds no share link guest/);

    for (const transport of TRANSPORTS) {
      const session = await openSession();
      const page = await session.newPage();
      await page.goto(before[transport.name].guest);
      await page.locator('#qv-login:not([aria-busy])').waitFor({ state: 'visible' });
      await page.waitForFunction((m) => document.getElementById('qv-message').textContent.trim() === m, LINK_FAILED);
      assert.equal(await page.$('#content'), null, transport.name);
      assert.equal(page.url(), transport.url('relocked.html'));
      // The link it was locked with keeps its key, and still opens, also
      // when it only changes the fragment of the page already shown.
      const reloaded = page.waitForEvent('load');
      await page.goto(before[transport.name].reviewer);
      await reloaded;
      await expectContent(page, 'relocked');
      assert.equal(page.url(), transport.url('relocked.html'));
      await session.close();
    }
  });

  it('refuses a page that asks for fewer iterations than a lock writes', async () => {
    for (const transport of TRANSPORTS) {
      for (const address of [transport.url('weakened.html'),
                             shareLink('reviewer', 'one.html', transport.url('one.html'))
                               .replace('one.html', 'weakened.html')]) {
        const session = await openSession();
        const page = await session.newPage();
        await page.goto(address);
        await page.waitForFunction((m) => document.getElementById('qv-status').textContent === m, CHANGED);
        assert.equal(await page.isVisible('#qv-login'), false, address);
        assert.equal(await page.$('#content'), null, address);
        await session.close();
      }
    }
  });
});
