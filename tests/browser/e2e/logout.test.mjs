// "#logout" forgets a session login from wherever the visitor reaches it: a
// link on the opened page to that same page (only the fragment changes, the
// page does not load again), a link to another page, and the script calls
// a page can make. Afterwards nothing of ours is left in storage or
// cookies, the page shows the login form, and the next page asks again.
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'log me out' };
const FORMATS = [
  { name: 'compatible', flags: ['--no-strong'] },
  { name: 'strong', flags: ['--strong', '--iterations', '100000'] },
];

const pageText = (name, other) => `<!DOCTYPE html><html><head><title>${name}</title></head>
<body><p id="content">${name} content</p>
<a id="same" href="${name}#logout">Log out here</a> <a id="other" href="${other}#logout">Log out there</a>
</body></html>`;

async function expectLoginForm(page, name) {
  await page.waitForVisible('#qv-login');
  assert.equal(await page.exists('#content'), false);
  const url = new URL(await page.url());
  assert.equal(url.pathname.endsWith(`/${name}`), true, url.href);
  assert.equal(url.hash, '', 'the address loses its #logout');
}

async function kept(session, page) {
  return {
    storage: await page.evaluate(() => sessionStorage.length + localStorage.length),
    cookies: (await session.cookies()).length,
  };
}

describe('logging out', () => {
  let browser, httpServer, httpsServer, root;

  before(async () => {
    root = makeTempDir('logout');
    for (const format of FORMATS) {
      const [a, b] = [`${format.name}-a.html`, `${format.name}-b.html`];
      writeFiles(root, { [a]: pageText(a, b), [b]: pageText(b, a) });
      lock([a, b].map((n) => path.join(root, n)), [...format.flags, '-u', `${ALICE.user}:${ALICE.password}`,
                                                    '--session-cookies']);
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
    { name: 'file', url: (n) => pathToFileURL(path.join(root, n)).href },
  ];

  // Each way of logging out from the opened page `a`; `lands` is the page
  // that then shows the login form.
  const WAYS = [
    { name: 'link to the same page', lands: 'a', go: (page) => page.click('#same') },
    { name: 'link to another page', lands: 'b', go: (page) => page.click('#other') },
    { name: 'location.hash + reload',
      lands: 'a',
      go: (page) => page.evaluate(() => { location.hash = 'logout'; location.reload(); }) },
    { name: 'location.hash alone', lands: 'a', go: (page) => page.evaluate(() => { location.hash = 'logout'; }) },
  ];

  for (const format of FORMATS) {
    for (const transport of TRANSPORTS) {
      it(`forgets the login every way (${format.name}, ${transport.name})`, async () => {
        const name = (n) => `${format.name}-${n}.html`;
        for (const way of WAYS) {
          const session = await browser.newSession();
          const page = await session.newPage();
          await page.goto(transport.url(name('a')));
          await logIn(page, ALICE);
          await waitForOpenedPage(page);
          assert.equal(await page.textContent('#content'), `${name('a')} content`);
          const before = await kept(session, page);
          assert.ok(before.storage + before.cookies > 0, `${way.name}: the login is kept before`);

          await way.go(page);
          await expectLoginForm(page, name(way.lands));
          assert.deepEqual(await kept(session, page), { storage: 0, cookies: 0 }, way.name);

          // The next page asks, whichever it is.
          const next = way.lands === 'a' ? 'b' : 'a';
          await page.goto(transport.url(name(next)));
          await expectLoginForm(page, name(next));
          // And a login there works again.
          await logIn(page, ALICE);
          await waitForOpenedPage(page);
          assert.equal(await page.textContent('#content'), `${name(next)} content`, way.name);
          await session.close();
        }
      });
    }
  }
});
