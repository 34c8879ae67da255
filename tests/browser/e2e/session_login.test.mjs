// With session logins on, one login opens the other protected pages of the
// site, of the same lock run or of another, and the password never travels
// to a server: over http and from files it stays in the tab, over https a
// Secure cookie carries only a one-time pad for it. #logout forgets it.
// Without session logins every page asks, and nothing is stored.
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { TIMEOUT_MS, launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'wonder land' };

// A page that records its own life cycle, is tall enough to scroll, has a
// section to jump to and an icon of its own.
const pageText = (name) => `<!DOCTYPE html><html><head><title>${name}</title>
<link rel="icon" href="icon-${name}.png"><link rel="stylesheet" href="site.css">
<script>window.seen = []; addEventListener('load', () => seen.push('load'));
addEventListener('pageshow', () => seen.push('pageshow'));
document.addEventListener('DOMContentLoaded', () => seen.push('DOMContentLoaded'));</script></head>
<body onload="seen.push('body onload')"><p id="content">${name} content</p><img src="pixel.png" alt="">
<div style="height: 4000px"></div><h2 id="sec2">Section 2</h2><div style="height: 4000px"></div>
<script src="site.js"></script></body></html>`;

const PAGES = ['one', 'two', 'other-run', 'bob-only', 'no-cookie-a', 'no-cookie-b', 'strong-one', 'strong-two'];

async function expectContent(page, name) {
  await waitForOpenedPage(page);
  assert.equal(await page.textContent('#content'), `${name} content`);
}

async function expectLoginForm(page) {
  await page.waitForVisible('#qv-login');
  assert.equal(await page.title(), 'Protected page');
  assert.equal(await page.exists('#content'), false);
}

// Waits until `server` has been asked for `pathname`.
async function expectRequested(server, pathname) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (!server.requested.includes(pathname)) {
    assert.ok(Date.now() < deadline, `${pathname} was not requested: ${server.requested}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

describe('session logins', () => {
  let browser, httpServer, httpsServer, root;

  before(async () => {
    root = makeTempDir('session');
    writeFiles(root, {
      ...Object.fromEntries(PAGES.map((n) => [`${n}.html`, pageText(n)])),
      ...Object.fromEntries(['original', 'icon-original', 'icon-typed', 'icon-stored'].map((n) => [`${n}.html`, pageText(n)])),
      'site.css': 'p { margin: 0 }',
      'site.js': 'window.siteScript = true;',
      'pixel.png': Buffer.from('89504e470d0a1a0a', 'hex'),
    });
    const file = (n) => path.join(root, `${n}.html`);
    const alice = ['-u', `${ALICE.user}:${ALICE.password}`];
    // Separate lock runs draw separate content keys.
    lock([file('one'), file('two'), file('icon-typed'), file('icon-stored')],
         [...alice, '-u', 'bob:builder', '--session-cookies']);
    lock([file('other-run')], [...alice, '--session-cookies']);
    lock([file('strong-one'), file('strong-two')], [...alice, '--session-cookies', '--strong', '--iterations', '100000']);
    lock([file('bob-only')], ['-u', 'bob:builder', '--session-cookies']);
    lock([file('no-cookie-a'), file('no-cookie-b')], alice);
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

  const fileUrl = (relative) => pathToFileURL(path.join(root, relative)).href;
  // Where the login is kept, and whether a new tab of the same browser
  // session finds it.
  const SCHEMES = [
    { name: 'http', url: (r) => httpServer.url(r), kept: 'sessionStorage', newTabOpens: false },
    { name: 'https', url: (r) => httpsServer.url(r), kept: 'cookie', newTabOpens: true },
    { name: 'file', url: (r) => fileUrl(r.replace(/#.*/, '')) + r.replace(/^[^#]*/, ''), kept: 'sessionStorage', newTabOpens: false },
  ];

  const openSession = () => browser.newSession();

  for (const scheme of SCHEMES) {
    it(`open later pages of the same and of another lock run without asking (${scheme.name})`, async () => {
      const session = await openSession();
      const page = await session.newPage();
      await page.goto(scheme.url('one.html'));
      await logIn(page, ALICE);
      await expectContent(page, 'one');
      await page.goto(scheme.url('two.html'));
      await expectContent(page, 'two');
      await page.goto(scheme.url('other-run.html'));
      await expectContent(page, 'other-run');

      const storage = await page.evaluate(() => ({ session: sessionStorage.length, local: { ...localStorage } }));
      const cookies = await session.cookies();
      if (scheme.kept === 'sessionStorage') {
        assert.equal(storage.session, 1);
        assert.deepEqual(cookies, []);
        assert.deepEqual(storage.local, {});
      } else {
        assert.equal(storage.session, 0);
        assert.equal(cookies.length, 1);
        const [cookie] = cookies;
        assert.equal(cookie.secure, true);
        assert.equal(cookie.sameSite, 'Strict');
        assert.equal(cookie.path, '/');
        assert.equal(cookie.session, true, 'a session cookie');
        assert.doesNotMatch(cookie.value, /wonder/);
        assert.doesNotMatch(JSON.stringify(storage.local), /wonder|alice/, 'local storage holds no login in clear');
      }

      const tab = await session.newPage();
      await tab.goto(scheme.url('two.html'));
      if (scheme.newTabOpens) await expectContent(tab, 'two');
      else await expectLoginForm(tab);
      await session.close();

      // A new browser session asks again.
      const fresh = await openSession();
      const freshPage = await fresh.newPage();
      await freshPage.goto(scheme.url('two.html'));
      await expectLoginForm(freshPage);
      await fresh.close();
    });
  }

  for (const scheme of SCHEMES.filter((s) => s.name !== 'file')) {
    it(`never send the password to the server (${scheme.name})`, async () => {
      const server = scheme.name === 'http' ? httpServer : httpsServer;
      const seenBefore = server.requests.length;
      const session = await openSession();
      const page = await session.newPage();
      await page.goto(scheme.url('one.html'));
      await logIn(page, ALICE);
      await expectContent(page, 'one');
      await page.goto(scheme.url('two.html'));
      await expectContent(page, 'two');
      await page.reload();
      await expectContent(page, 'two');

      // What reached the server: every address and header, and no body.
      const requests = server.requests.slice(seenBefore);
      const secrets = [ALICE.password, encodeURIComponent(ALICE.password), JSON.stringify(ALICE.password)];
      let withCookies = 0;
      for (const request of requests) {
        const sent = `${request.url}\n${JSON.stringify(request.headers)}`;
        for (const secret of secrets) assert.ok(!sent.includes(secret), `${request.url} carries the password`);
        assert.equal(request.method, 'GET', request.url);
        assert.ok(!Number(request.headers['content-length']), `${request.url} has a body`);
        if (request.headers.cookie) withCookies++;
      }
      assert.ok(requests.length >= 10, `${requests.length} requests seen`);
      if (scheme.name === 'http') assert.equal(withCookies, 0, 'no request over http carries a cookie of ours');
      await session.close();
    });
  }

  for (const scheme of SCHEMES) {
    it(`are forgotten with #logout and with the documented script call (${scheme.name})`, async () => {
      const session = await openSession();
      const page = await session.newPage();
      await page.goto(scheme.url('one.html'));
      await logIn(page, ALICE);
      await expectContent(page, 'one');

      await page.goto(scheme.url('other-run.html#logout'));
      await expectLoginForm(page);
      assert.equal(new URL(await page.url()).hash, '', 'the address loses its #logout');
      assert.deepEqual(await session.cookies(), []);
      assert.deepEqual(await page.evaluate(() => [sessionStorage.length, localStorage.length]), [0, 0]);
      await page.goto(scheme.url('two.html'));
      await expectLoginForm(page);

      // The call a page can make to log out: back to the login form, and
      // the next page asks again.
      await logIn(page, ALICE);
      await expectContent(page, 'two');
      await page.evaluate(() => { location.hash = 'logout'; location.reload(); });
      await expectLoginForm(page);
      await page.goto(scheme.url('one.html'));
      await expectLoginForm(page);
      await session.close();
    });
  }

  // The next page is opened as soon as the first has shown its content:
  // over and over, in fresh sessions, the kept login is there each time.
  // Now and then (about one fresh tab in several hundred, under load)
  // Chromium starts a tab's file:// session storage over between two pages:
  // every key is gone, a mark the test leaves beside the kept login too.
  // Such a round says nothing about the pages; it is noted and done again.
  it('hand the login on from file page to file page every time', async (t) => {
    const url = SCHEMES.find((s) => s.name === 'file').url;
    let storageLost = 0;
    for (let round = 0; round < 12; round++) {
      const session = await openSession();
      const page = await session.newPage();
      await page.goto(url('one.html'));
      await logIn(page, ALICE);
      await expectContent(page, 'one');
      assert.ok(await page.evaluate(() => sessionStorage.length > 0), `round ${round}: the login is kept`);
      await page.evaluate(() => sessionStorage.setItem('test-mark', 'left by the test'));
      await page.goto(url('two.html'));
      const shown = await page.waitFor(() => {
        const form = document.getElementById('qv-login');
        if (document.readyState !== 'complete') return null;
        if (!form) return 'opened';
        return form.hidden ? null : 'asked';
      });
      if (shown === 'asked' && !(await page.evaluate(() => sessionStorage.getItem('test-mark')))) {
        storageLost++;
        t.diagnostic(`round ${round}: the browser started the tab's session storage over; done again`);
        assert.ok(storageLost <= 3, 'the browser lost the session storage of most tabs');
        await session.close();
        round--;
        continue;
      }
      assert.equal(shown, 'opened', `round ${round}: the next page asked for a login`);
      assert.equal(await page.textContent('#content'), 'two content', `round ${round}`);
      await session.close();
    }
  });

  it('fall back to asking where the stored login does not fit, and keep working', async () => {
    const session = await openSession();
    const page = await session.newPage();
    await page.goto(httpServer.url('one.html'));
    await logIn(page, ALICE);
    await expectContent(page, 'one');

    await page.goto(httpServer.url('bob-only.html'));
    await expectLoginForm(page);
    await logIn(page, { user: 'bob', password: 'builder' });
    await expectContent(page, 'bob-only');
    // The last login is the one kept; bob also has an account on "two".
    await page.goto(httpServer.url('two.html'));
    await expectContent(page, 'two');
    await session.close();
  });

  it('are off unless the lock asked for them: every page asks and nothing is stored', async () => {
    const session = await openSession();
    const page = await session.newPage();
    await page.goto(httpServer.url('no-cookie-a.html'));
    await logIn(page, ALICE);
    await expectContent(page, 'no-cookie-a');
    assert.deepEqual(await session.cookies(), []);
    assert.equal(await page.evaluate(() => sessionStorage.length + localStorage.length), 0);

    await page.goto(httpServer.url('no-cookie-b.html'));
    await expectLoginForm(page);
    // Without session logins a page ignores a login stored by another page.
    await page.goto(httpServer.url('one.html'));
    await logIn(page, ALICE);
    await expectContent(page, 'one');
    await page.goto(httpServer.url('no-cookie-a.html'));
    await expectLoginForm(page);
    await session.close();
  });

  describe('a page opened with the stored login behaves like the original', () => {
    // The unprotected page and the protected ones, each reached the way a
    // visitor reaches it.
    const ROUTES = [
      { name: 'unprotected original', page: 'original', open: async () => {} },
      { name: 'typed login', page: 'one', open: (page) => logIn(page, ALICE), typed: true },
      { name: 'stored login', page: 'two', stored: 'one' },
    ];

    async function visit(session, route, suffix = '') {
      const page = await session.newPage();
      if (route.stored) {
        await page.goto(httpServer.url(`${route.stored}.html`));
        await logIn(page, ALICE);
        await expectContent(page, route.stored);
      }
      await page.goto(httpServer.url(`${route.page}.html${suffix}`));
      if (route.open) await route.open(page);
      await expectContent(page, route.page);
      return page;
    }

    for (const route of ROUTES) {
      it(`fires load, body onload and pageshow (${route.name})`, async () => {
        const session = await openSession();
        const page = await visit(session, route);
        await page.waitFor(() => window.seen.includes('pageshow'));
        // The order the unprotected original shows: the listener added in
        // the head runs before the body's onload.
        assert.deepEqual(await page.evaluate(() => window.seen),
                         ['DOMContentLoaded', 'load', 'body onload', 'pageshow']);
        assert.equal(await page.evaluate(() => window.siteScript), true);
        await session.close();
      });
    }

    // Pages of their own, so no earlier visit has put their icons in the
    // browser's icon cache.
    const ICON_ROUTES = [
      { name: 'unprotected original', page: 'icon-original', open: async () => {} },
      { name: 'typed login', page: 'icon-typed', open: (page) => logIn(page, ALICE) },
      { name: 'stored login', page: 'icon-stored', stored: 'one' },
    ];
    for (const route of ICON_ROUTES) {
      it(`requests its own icon (${route.name})`, async () => {
        const session = await openSession();
        await visit(session, route);
        await expectRequested(httpServer, `/icon-${route.page}.png`);
        await session.close();
      });
    }

    const RELOAD_ROUTES = [
      ...ROUTES.filter((r) => !r.typed),
      { name: 'stored login, strong format', page: 'strong-two', stored: 'strong-one' },
    ];
    for (const route of RELOAD_ROUTES) {
      it(`keeps the scroll position of a reload (${route.name})`, async () => {
        const session = await openSession();
        try {
          const page = await visit(session, route);
          await page.evaluate(() => window.scrollTo(0, 3000));
          await page.waitFor(() => window.scrollY === 3000);
          await page.reload();
          await expectContent(page, route.page);
          await page.waitFor(() => window.seen.includes('pageshow'));
          await page.waitFor(() => window.scrollY === 3000);
          assert.equal(await page.evaluate(() => sessionStorage.getItem('quorvel_scroll')), null, 'no note stays behind');

          // Reached again from another page rather than by a reload, it opens at the top.
          await page.goto(httpServer.url('icon-original.html'));
          await expectContent(page, 'icon-original');
          await page.goto(httpServer.url(`${route.page}.html`));
          await expectContent(page, route.page);
          await page.waitFor(() => window.seen.includes('pageshow'));
          // A task queued now runs after any the opened page queued on its load.
          assert.equal(await page.evaluate(() => new Promise((resolve) => setTimeout(() => resolve(window.scrollY), 0))), 0);
        } finally {
          await session.close();
        }
      });
    }

    for (const route of ROUTES.filter((r) => !r.typed)) {
      it(`opens at its fragment and loads its icon (${route.name})`, async () => {
        const session = await openSession();
        const page = await visit(session, route);
        await page.goto(httpServer.url('other-run.html'));  // away, then back with a fragment
        await page.goto(httpServer.url(`${route.page}.html#sec2`));
        await expectContent(page, route.page);
        await page.waitFor(() => window.seen.includes('pageshow'));
        const sectionTop = await page.evaluate(() => document.getElementById('sec2').getBoundingClientRect().top);
        assert.ok(Math.abs(sectionTop) < 2, `the section is ${sectionTop} px from the top`);
        assert.ok(httpServer.requested.includes(`/icon-${route.page}.png`), `requests: ${httpServer.requested}`);
        await session.close();
      });
    }
  });
});
