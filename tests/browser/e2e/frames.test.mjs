// Inside another site's frame a protected page shows no login form and
// does not open with a kept login; it offers a link that opens it in a tab
// of its own, where it asks as usual. A frame of the page's own site opens
// it as a window does.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'no frame up' };
const FORMATS = [
  { name: 'compatible', flags: ['--no-strong'] },
  { name: 'strong', flags: ['--strong', '--iterations', '100000'] },
];

const pageText = (name) => `<!DOCTYPE html><html><head><title>${name}</title></head>
<body><p id="content">${name} content</p></body></html>`;

const hostPage = (framed) => `<!DOCTYPE html><html><head><title>Host</title></head>
<body><iframe id="frame" src="${framed}" width="500" height="400"></iframe></body></html>`;

describe('a protected page in a frame', () => {
  let browser, server, root;

  before(async () => {
    root = makeTempDir('frames');
    for (const format of FORMATS) {
      const names = ['one', 'two'].map((n) => `${format.name}-${n}.html`);
      writeFiles(root, Object.fromEntries(names.map((n) => [n, pageText(n)])));
      lock(names.map((n) => path.join(root, n)), [...format.flags, '-u', `${ALICE.user}:${ALICE.password}`,
                                                    '--session-cookies']);
    }
    server = await startServer(root);
    // Host pages on the same server: reached as 127.0.0.1 they share the
    // protected pages' origin, reached as localhost they are another site.
    writeFiles(root, Object.fromEntries(FORMATS.flatMap((f) => ['one', 'two'].map((n) => [
      `host-${f.name}-${n}.html`, hostPage(server.url(`${f.name}-${n}.html`))]))));
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    removeDir(root);
  });

  const foreignHost = (name) => server.url(name).replace('127.0.0.1', 'localhost');
  const openSession = () => browser.newSession({ hosts: ['localhost'] });

  async function framedPage(page, hostUrl, framedName) {
    await page.goto(hostUrl);
    const frame = await page.frame('#frame');
    await frame.waitFor((name) => location.pathname === `/${name}` && document.readyState === 'complete', framedName);
    return frame;
  }

  async function expectOfferOnly(frame, framedName) {
    await frame.waitForVisible('#qv-framed-link');
    assert.equal(await frame.isVisible('#qv-login'), false, 'no login form');
    assert.equal(await frame.exists('#content'), false);
    const link = await frame.evaluate(() => {
      const a = document.getElementById('qv-framed-link');
      return { href: a.href, target: a.target };
    });
    assert.deepEqual(link, { href: server.url(framedName), target: '_blank' });
  }

  for (const format of FORMATS) {
    it(`shows no form inside another site's frame, and its link opens a tab that asks (${format.name})`,
       async () => {
         const session = await openSession();
         const page = await session.newPage();
         const name = `${format.name}-one.html`;
         const frame = await framedPage(page, foreignHost(`host-${format.name}-one.html`), name);
         await expectOfferOnly(frame, name);

         const tab = await session.pageOpenedBy(() => frame.click('#qv-framed-link'));
         await tab.waitForVisible('#qv-login');
         await logIn(tab, ALICE);
         await waitForOpenedPage(tab);
         assert.equal(await tab.textContent('#content'), `${name} content`);
         await session.close();
       });

    it(`opens inside a frame of its own site (${format.name})`, async () => {
      const session = await openSession();
      const page = await session.newPage();
      const name = `${format.name}-one.html`;
      const frame = await framedPage(page, server.url(`host-${format.name}-one.html`), name);
      await frame.waitForVisible('#qv-login');
      assert.equal(await frame.isVisible('#qv-framed'), false);
      await logIn(frame, ALICE);
      await waitForOpenedPage(frame);
      assert.equal(await frame.textContent('#content'), `${name} content`);

      // The login kept there opens the site's next page in a frame of its
      // own site, and not in another site's frame.
      const same = await framedPage(page, server.url(`host-${format.name}-two.html`), `${format.name}-two.html`);
      await waitForOpenedPage(same);
      assert.equal(await same.textContent('#content'), `${format.name}-two.html content`);
      const foreign = await framedPage(page, foreignHost(`host-${format.name}-two.html`), `${format.name}-two.html`);
      await expectOfferOnly(foreign, `${format.name}-two.html`);
      await session.close();
    });
  }
});
