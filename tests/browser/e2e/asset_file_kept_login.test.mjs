// A site locked with its assets and kept logins, opened from its files
// (file://): the pages that open without a typed login (a second page after
// a login kept in the tab, the same page opened from disk again, and a page
// opened by a share link or after one, in the page's folder and below it)
// show their images from the encrypted copies embedded in them, as blob
// addresses, just as the page the visitor typed the password on does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { png } from '../lib/test_images.mjs';
import { lockFolder, makeTempDir, removeDir, writeFiles } from '../lib/browser_site.mjs';
import { ENGINE, launchBrowser, logIn, openKeptPage, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'kept on disk' };

const page = (title, images) => `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title></head>
<body><h1 id="title">${title}</h1>${images.map(([id, src]) => `<img id="${id}" src="${src}" alt="">`).join('')}
</body></html>`;

// Each page, the images it shows (element id, address) and their sizes.
const PAGES = {
  'index.html': { title: 'Home', images: [['logo', 'img/logo.png']] },
  'second.html': { title: 'Second', images: [['logo', 'img/logo.png'], ['photo', 'img/photo.png']] },
  'docs/third.html': { title: 'Third', images: [['photo', '../img/photo.png']] },
};
const SIZES = { logo: [3, 2], photo: [7, 5] };

describe('embedded assets of file pages opened without a typed login', () => {
  let browser, root, keys, links;

  const url = (name) => pathToFileURL(path.join(root, name)).href;
  const shareLink = (name) => execFileSync(process.env.QUORVEL_CLI,
    ['share', '--link', 'guest', '--links-file', links, url(name)], { encoding: 'utf8' }).trim();

  before(async () => {
    root = makeTempDir('asset-file-kept');
    keys = makeTempDir('asset-file-kept-keys');
    links = path.join(keys, 'site.links');
    writeFiles(root, {
      ...Object.fromEntries(Object.entries(PAGES).map(([name, p]) => [name, page(p.title, p.images)])),
      'img/logo.png': png(...SIZES.logo, [30, 160, 60]),
      'img/photo.png': png(...SIZES.photo, [200, 20, 20]),
    });
    lockFolder(root, ['--strong', '--iterations', '100000', '-u', `${ALICE.user}:${ALICE.password}`,
                      '--session-cookies', '--share-link', 'guest', '--links-file', links, '--assets', '-r']);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    removeDir(root);
    removeDir(keys);
  });

  // The page on show is `name`, and each of its images came from an
  // embedded copy (a blob address) with the original's size.
  async function expectImages(tab, name, how) {
    await waitForOpenedPage(tab);
    const { title, images } = PAGES[name];
    assert.equal(await tab.textContent('#title'), title, how);
    for (const [id] of images) {
      const [width, height] = SIZES[id];
      // Waited for: a file page has nothing to fetch, but the image decodes
      // after the page is written.
      await tab.waitFor((i) => document.getElementById(i).complete, id);
      const shown = await tab.evaluate((i) => {
        const image = document.getElementById(i);
        return { scheme: new URL(image.src).protocol, width: image.naturalWidth, height: image.naturalHeight };
      }, id);
      assert.deepEqual(shown, { scheme: 'blob:', width, height }, `${how}: ${name} #${id}`);
    }
  }

  // Firefox keeps the session storage of a file page apart from that of
  // pages in other folders: a page in a sub-folder asks for a login there.
  const storageApart = (name) => ENGINE === 'firefox' && name.includes('/');

  const CASES = [
    {
      name: 'after a typed login',
      start: async (tab) => {
        await tab.goto(url('index.html'));
        await logIn(tab, ALICE);
        return 'index.html';
      },
    },
    {
      name: 'after a share link',
      start: async (tab) => {
        await tab.goto(shareLink('index.html'));
        return 'index.html';
      },
    },
  ];

  for (const c of CASES) {
    it(`show their images ${c.name}, and on the pages the kept login opens`, async (t) => {
      for (let attempt = 0; ; attempt++) {
        const session = await browser.newSession();
        const tab = await session.newPage();
        const first = await c.start(tab);
        await expectImages(tab, first, c.name);

        let lost = null;
        for (const next of ['second.html', 'docs/third.html', 'index.html']) {
          const shown = await openKeptPage(tab, url(next));
          if (storageApart(next) && shown !== 'opened') {
            t.diagnostic(`${next} is logged in to: ${ENGINE} keeps file pages' session storage apart by folder`);
            await logIn(tab, ALICE);
          } else if (shown === 'lost') {
            lost = next;
            break;
          } else {
            assert.equal(shown, 'opened', `${c.name}: ${next} asked for a login`);
          }
          await expectImages(tab, next, `${c.name}, then ${next}`);
        }
        await session.close();
        if (!lost) break;
        t.diagnostic(`attempt ${attempt} (${lost}): the browser started the tab's session storage over; done again`);
        assert.ok(attempt < 2, 'the browser lost the session storage of most tabs');
      }
    });
  }
});
