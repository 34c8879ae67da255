// Pages locked in the strong format open over https, from files
// and on http://localhost with the right credentials; wrong user IDs and
// wrong passwords get the same answer for the same work; a changed payload
// is refused; on plain http to another host the page says it needs https.
// Session logins keep the derived key only, and share links open the page
// without a login and leave no trace of their key in the address.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { ENGINE, driverCannot, launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'correct horse' };
const JUERGEN = { user: 'jürgen', password: 'pässwörd€日本' };
// The fewest iterations a lock allows: the tests need no slow pages.
const STRONG = ['--strong', '--iterations', '100000'];
const ACCOUNTS = ['-u', `${ALICE.user}:${ALICE.password}`, '-u', `${JUERGEN.user}:${JUERGEN.password}`];
const WRONG = 'The user ID or password is not correct. Please try again.';
const UNREADABLE = 'This page could not be opened. It may be damaged.';
const LINK_FAILED = 'This link does not open the page: it may have been cut short, or the page was locked again ' +
    'since. Please log in.';
// An address the browser resolves to the test server without treating it
// as this computer, so that plain http there is no secure context. Where
// the driver cannot map a name, this computer's own network address serves.
const FOREIGN_HOST = 'pages.example';
const ownAddress = () => Object.values(networkInterfaces()).flat()
  .find((a) => a && a.family === 'IPv4' && !a.internal)?.address;

const pageText = (name) => `<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>${name} – Übersicht</title>
</head><body><p id="content">${name} content: Grüße, 日本語</p></body></html>`;

function cli(args) {
  return execFileSync(process.env.QUORVEL_CLI, args, { encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] }).trim();
}

async function expectContent(page, name) {
  await waitForOpenedPage(page);
  assert.equal(await page.textContent('#content'), `${name} content: Grüße, 日本語`);
  assert.equal(await page.title(), `${name} – Übersicht`);
}

// The login form, idle, showing `message` (none when empty).
async function expectLoginForm(page, message = '') {
  await page.waitForVisible('#qv-login:not([aria-busy])');
  if (message) await page.waitFor((m) => document.getElementById('qv-message').textContent.trim() === m, message);
  assert.equal(await page.title(), 'Protected page');
  assert.equal(await page.exists('#content'), false);
  assert.equal((await page.textContent('#qv-message')).trim(), message);
}

describe('strong pages', () => {
  let browser, httpServer, httpsServer, root;
  const file = (name) => path.join(root, name);

  before(async () => {
    root = makeTempDir('strong');
    writeFiles(root, {
      ...Object.fromEntries(['one', 'two', 'tampered', 'no-cookie', 'relocked'].map((n) => [`${n}.html`, pageText(n)])),
      'single.html': pageText('single'),
      'notes.txt': 'Meeting notes: <b>not bold</b> & café 日本\n',
      'password.txt': 'the shared one\n',
    });
    lock([file('one.html'), file('two.html'), file('tampered.html'), file('notes.txt'), file('relocked.html')],
         [...STRONG, ...ACCOUNTS, '--session-cookies']);
    lock([file('no-cookie.html')], [...STRONG, ...ACCOUNTS]);
    lock([file('single.html')], [...STRONG, '--single-password', '--password-file', file('password.txt')]);

    // One character of the payload changed, as an attacker with the file
    // might.
    const tampered = readFileSync(file('tampered.html'), 'latin1');
    const at = tampered.indexOf('id="qv-payload">') + 40;
    writeFileSync(file('tampered.html'),
                  tampered.slice(0, at) + (tampered[at] === 'A' ? 'B' : 'A') + tampered.slice(at + 1), 'latin1');

    browser = await launchBrowser({ hostMap: ENGINE === 'webkit' ? [] : [FOREIGN_HOST] });
    httpServer = await startServer(root);
    httpsServer = await startServer(root, { https: true });
  });

  after(async () => {
    await browser?.close();
    await httpServer?.close();
    await httpsServer?.close();
    removeDir(root);
  });

  const openSession = () => browser.newSession({ hosts: ['localhost', FOREIGN_HOST] });
  const SCHEMES = [
    { name: 'https', url: (n) => httpsServer.url(n) },
    { name: 'file', url: (n) => pathToFileURL(file(n)).href },
    { name: 'http://localhost', url: (n) => httpServer.url(n).replace('127.0.0.1', 'localhost') },
  ];

  for (const scheme of SCHEMES) {
    it(`open with each account (${scheme.name})`, async (t) => {
      for (const account of [ALICE, JUERGEN]) {
        const session = await openSession();
        const page = await session.newPage();
        await page.goto(scheme.url('no-cookie.html'));
        assert.equal(await page.evaluate(() => isSecureContext), true);
        await logIn(page, account);
        await expectContent(page, 'no-cookie');
        await session.close();
        if (session.offLimits) assert.deepEqual(session.offLimits, []);
        else t.diagnostic(`requests to other addresses are not checked: ${driverCannot('watchRequests')}`);
      }
    });
  }

  it('open as text, and with the shared password alone', async () => {
    const session = await openSession();
    const page = await session.newPage();
    await page.goto(httpsServer.url('notes.txt.htm'));
    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    assert.equal(await page.textContent('pre'), 'Meeting notes: <b>not bold</b> & café 日本\n');
    await page.goto(httpsServer.url('single.html'));
    await logIn(page, { password: 'the shared one' });
    await expectContent(page, 'single');
    await session.close();
  });

  it('answer a wrong user ID and a wrong password alike, after the same work', async () => {
    const session = await openSession();
    const page = await session.newPage();
    const calls = {};
    for (const attempt of [{ user: 'alice', password: 'wrong' }, { user: 'mallory', password: ALICE.password },
                           { user: 'Alice', password: ALICE.password }]) {
      await page.goto(httpsServer.url('no-cookie.html'));
      // Counts the page's calls into Web Crypto from here on.
      await page.evaluate(() => {
        window.cryptoCalls = [];
        for (const name of ['importKey', 'sign', 'deriveBits', 'decrypt']) {
          const original = SubtleCrypto.prototype[name];
          SubtleCrypto.prototype[name] = function (...args) {
            window.cryptoCalls.push(name);
            return original.apply(this, args);
          };
        }
      });
      await logIn(page, attempt);
      await expectLoginForm(page, WRONG);
      assert.equal(await page.inputValue('#qv-password'), '');
      calls[attempt.user] = await page.evaluate(() => window.cryptoCalls);
    }
    assert.ok(calls.alice.includes('deriveBits'));
    assert.deepEqual(calls.mallory, calls.alice);
    assert.deepEqual(calls.Alice, calls.alice);
    await session.close();
  });

  it('refuse a changed payload', async () => {
    const session = await openSession();
    const page = await session.newPage();
    await page.goto(httpsServer.url('tampered.html'));
    await logIn(page, ALICE);
    await expectLoginForm(page, UNREADABLE);
    assert.doesNotMatch(await page.innerText('body'), /tampered content/);
    // A page that could not be opened keeps no login for the other pages
    // of its run.
    assert.equal(await page.evaluate(() => sessionStorage.length), 0);
    await page.goto(httpsServer.url('one.html'));
    await expectLoginForm(page);
    await session.close();
  });

  it('say on plain http to another host that they need https', async (t) => {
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
    const session = await openSession();
    const page = await session.newPage();
    await page.goto(server.url('one.html').replace('127.0.0.1', foreign));
    assert.equal(await page.evaluate(() => isSecureContext), false);
    await page.waitFor(() => /must be opened over https/.test(document.getElementById('qv-intro').textContent));
    assert.equal(await page.isVisible('#qv-login'), false);
    await session.close();
    if (server !== httpServer) await server.close();
  });

  it('keep only the derived key for the session, and forget it at #logout', async () => {
    const session = await openSession();
    const page = await session.newPage();
    await page.goto(httpsServer.url('one.html'));
    await logIn(page, ALICE);
    await expectContent(page, 'one');
    await page.goto(httpsServer.url('two.html'));
    await expectContent(page, 'two');

    const kept = await page.evaluate(() => ({ ...sessionStorage }));
    const names = Object.keys(kept);
    assert.equal(names.length, 1);
    assert.match(names[0], /^quorvel_key:[A-Za-z0-9+/]{22}==$/);
    assert.doesNotMatch(JSON.stringify(kept), /correct|horse/);
    assert.deepEqual(await page.evaluate(() => ({ ...localStorage })), {});
    assert.deepEqual(await session.cookies(), []);

    // A page of another lock run (another salt) asks again.
    await page.goto(httpsServer.url('no-cookie.html'));
    await expectLoginForm(page);

    await page.goto(httpsServer.url('one.html#logout'));
    await expectLoginForm(page);
    assert.deepEqual(await page.evaluate(() => ({ ...sessionStorage })), {});
    await page.goto(httpsServer.url('two.html'));
    await expectLoginForm(page);
    await session.close();
  });

  it('open from a share link, which leaves the address and history clean', async () => {
    const url = httpsServer.url('one.html');
    const link = cli(['share', '-u', `${ALICE.user}:${ALICE.password}`, '--page', file('one.html'), url]);
    assert.match(link, /^https:\/\/127\.0\.0\.1:\d+\/one\.html#qv-key=[A-Za-z0-9_-]{86}$/);
    assert.doesNotMatch(link, /correct|horse/);

    const session = await openSession();
    const page = await session.newPage();
    await page.goto(link);
    await expectContent(page, 'one');
    assert.equal(await page.url(), url);
    // The tab's history: the page's address in place of the link, after the
    // tab's first empty page where the engine keeps that as an entry.
    const entries = await page.evaluate(() => history.length);
    // The link's key serves the session's other pages of the run.
    await page.goto(httpsServer.url('two.html'));
    await expectContent(page, 'two');
    await page.goBack();
    assert.equal(await page.url(), url);
    if (entries === 2) {
      await page.goBack();
      assert.equal(await page.url(), 'about:blank');
    } else {
      assert.equal(entries, 1, 'the link left no entry of its own');
    }
    await session.close();

    // Links that do not work: one cut short, and one of a page locked again
    // since (a new lock run draws a new salt).
    const relockedLink = cli(['share', '-u', `${ALICE.user}:${ALICE.password}`, '--page', file('relocked.html'),
                              httpsServer.url('relocked.html')]);
    writeFiles(root, { 'relocked.html': pageText('relocked') });
    lock([file('relocked.html')], [...STRONG, ...ACCOUNTS]);
    for (const bad of [link.slice(0, -5), relockedLink]) {
      const other = await openSession();
      const otherPage = await other.newPage();
      await otherPage.goto(bad);
      await expectLoginForm(otherPage, LINK_FAILED);
      assert.equal(new URL(await otherPage.url()).hash, '');
      await other.close();
    }
  });
});
