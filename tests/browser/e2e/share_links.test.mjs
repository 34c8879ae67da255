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
import { networkInterfaces } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { ENGINE, driverCannot, launchBrowser, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'correct horse' };
// The fewest iterations a lock allows: the tests need no slow pages.
const STRONG = ['--strong', '--iterations', '100000'];
const LINK_FAILED = 'This link does not open the page: it may have been cut short, or the page was locked again ' +
    'since. Please log in.';
const CHANGED = 'This page has been changed since it was locked, so it is not opened: it asks for weaker ' +
    'protection of its password than any lock writes.';
// An address the browser resolves to the test server without treating it
// as this computer, so that plain http there is no secure context. Where
// the driver cannot map a name, this computer's own network address serves.
const FOREIGN_HOST = 'pages.example';
const ownAddress = () => Object.values(networkInterfaces()).flat()
  .find((a) => a && a.family === 'IPv4' && !a.internal)?.address;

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
    writeFiles(root, { 'start.html': pageText('start') });
    lockSite(names.map((n) => `${n}.html`), ['guest', 'reviewer']);

    // The table's iteration count lowered, as someone with the file might
    // to make guessing cheaper.
    const weakened = readFileSync(file('weakened.html'), 'latin1');
    assert.match(weakened, /"iterations":100000,/);
    writeFileSync(file('weakened.html'), weakened.replace('"iterations":100000,', '"iterations":99999,'), 'latin1');

    browser = await launchBrowser({ hostMap: ENGINE === 'webkit' ? [] : [FOREIGN_HOST] });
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

  const openSession = () => browser.newSession({ hosts: [FOREIGN_HOST] });
  const TRANSPORTS = [
    { name: 'http', url: (n) => httpServer.url(n) },
    { name: 'https', url: (n) => httpsServer.url(n) },
    { name: 'file', url: (n) => pathToFileURL(file(n)).href },
  ];

  for (const transport of TRANSPORTS) {
    it(`opens its pages and leaves no fragment behind (${transport.name})`, async (t) => {
      const url = transport.url('one.html');
      const link = shareLink('guest', 'one.html', url);
      const key = link.substring(link.indexOf('#qv-link=') + 9);
      assert.equal(link, `${url}#qv-link=${key}`);
      assert.match(key, /^[A-Za-z0-9_-]{43}$/);

      const session = await openSession();
      const page = await session.newPage();
      await page.goto(transport.url('start.html'));
      await page.goto(link);
      await expectContent(page, 'one');
      assert.equal(await page.url(), url);
      assert.equal(await page.evaluate(() => location.hash), '');
      // The session's other pages of the run open with it too.
      await page.goto(transport.url('two.html'));
      await expectContent(page, 'two');
      // Nothing the browser keeps for the session holds the link's key.
      if (driverCannot('allCookies')) t.diagnostic(`only the page's own cookies are checked: ${driverCannot('allCookies')}`);
      const kept = JSON.stringify([await page.evaluate(() => ({ ...sessionStorage, ...localStorage })),
                                   await session.cookies()]);
      assert.equal(kept.includes(key), false);
      assert.equal(kept.includes(Buffer.from(key, 'base64url').toString('base64').replace(/=+$/, '')), false);
      // Back in the history: the page's address without the key, then the
      // page shown before the link. Stepped back by the page's own history,
      // then waited for: puppeteer-core's goBack never returns on a file page.
      if (ENGINE === 'firefox' && transport.name === 'file') {
        t.diagnostic('history is not checked: Firefox under puppeteer-core does not step back between file pages here');
      } else {
        await page.evaluate(() => { history.back(); });
        await page.waitForUrl((u) => u.href === url);
        await page.evaluate(() => { history.back(); });
        await page.waitForUrl((u) => u.href === transport.url('start.html'));
      }
      await session.close();
    });
  }

  it('leaves the address even where the page cannot open (plain http to another host)', async (t) => {
    let foreign = FOREIGN_HOST;
    let server = httpServer;
    if (ENGINE === 'webkit') {
      foreign = ownAddress();
      if (!foreign) {
        t.skip('WebKitWebDriver cannot map a host name, and this computer has no network address but loopback');
        return;
      }
      server = await startServer(root, { host: '0.0.0.0' });
    }
    try {
      const url = server.url('one.html').replace('127.0.0.1', foreign);
      const session = await browser.newSession({ hosts: [foreign] });
      const page = await session.newPage();
      await page.goto(shareLink('guest', 'one.html', url));
      assert.equal(await page.evaluate(() => isSecureContext), false);
      await page.waitFor(() => /must be opened over https/.test(document.getElementById('qv-intro').textContent));
      assert.equal(await page.url(), url);
      await session.close();
    } finally {
      if (server !== httpServer) await server.close();
    }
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
      await page.waitForVisible('#qv-login:not([aria-busy])');
      await page.waitFor((m) => document.getElementById('qv-message').textContent.trim() === m, LINK_FAILED);
      assert.equal(await page.exists('#content'), false, transport.name);
      assert.equal(await page.url(), transport.url('relocked.html'));
      // The link it was locked with keeps its key, and still opens, also
      // when it only changes the fragment of the page already shown: the
      // page loads again (a mark left on this window is gone).
      await page.evaluate(() => { window.beforeLink = true; });
      await page.goto(before[transport.name].reviewer);
      await expectContent(page, 'relocked');
      assert.equal(await page.evaluate(() => window.beforeLink), undefined);
      assert.equal(await page.url(), transport.url('relocked.html'));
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
        await page.waitFor((m) => document.getElementById('qv-status').textContent === m, CHANGED);
        assert.equal(await page.isVisible('#qv-login'), false, address);
        assert.equal(await page.exists('#content'), false, address);
        await session.close();
      }
    }
  });
});
