// A real site locked whole and opened from its files (file://): Debian's
// HTML documentation of Python 3.11 locked by quorvel-cli lock --assets.
// Before a login neither the locked pages nor the login page show anything
// of the documentation. After one typed login each page looks and reads as
// the untouched copy opened from disk does, from the encrypted copies of
// its style sheets (an @import chain of four), scripts and images embedded
// in it; its links to the site's other protected files (a page's source)
// say they open over http(s) only, and one note on the page says so.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { lockFolder, makeTempDir, removeDir } from '../lib/browser_site.mjs';
import { ENGINE, launchBrowser, logIn, openKeptPage, waitForOpenedPage } from '../lib/browsers.mjs';
import { assertSameScreens, copyDocs, isPage, PAGES, settled, VIEWPORT, walk } from '../lib/python_docs.mjs';

const READER = { user: 'reader', password: 'documentation on disk' };

// The bytes of the embedded copies a locked page carries.
function embeddedBytes(lockedPage) {
  const text = readFileSync(lockedPage, 'latin1');
  const found = /<script type="text\/plain" id="qv-assets">([^<]*)<\/script>/.exec(text);
  return { copies: found ? found[1].trim().length : 0, page: text.length };
}

describe('the Python documentation locked whole, opened from its files', () => {
  let browser, work, original, site, assets;

  const fileUrl = (root, relative) => pathToFileURL(path.join(root, relative)).href;

  before(async () => {
    work = makeTempDir('python-doc-file');
    original = path.join(work, 'original');
    site = path.join(work, 'site');
    copyDocs(original);
    execFileSync('cp', ['-r', original, site]);
    lockFolder(site, ['--strong', '--session-cookies', '-u', `${READER.user}:${READER.password}`, '--assets', '-r']);
    assets = new Set(walk(original).filter((name) => !isPage(name)));
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    removeDir(work);
  });

  it('shows nothing of the documentation before a login', async (t) => {
    const known = {
      'a PNG signature': Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      'a style sheet name': Buffer.from('pydoctheme'),
      'an image name': Buffer.from('hashlib-blake2-tree'),
      'a source name': Buffer.from('.rst.txt'),
      'the style sheets\' first bytes': readFileSync(path.join(original, '_static/pydoctheme.css')).subarray(0, 24),
      'the script\'s first bytes': readFileSync(path.join(original, '_static/doctools.js')).subarray(0, 24),
    };
    for (const relative of PAGES) {
      const locked = readFileSync(path.join(site, relative));
      const title = /<title>([^<]*)<\/title>/.exec(readFileSync(path.join(original, relative), 'utf8'))[1];
      for (const [what, bytes] of Object.entries({ ...known, 'its title': Buffer.from(title) })) {
        assert.equal(locked.indexOf(bytes), -1, `the locked ${relative} holds ${what}`);
      }
      const { copies, page } = embeddedBytes(path.join(site, relative));
      assert.ok(copies > 0, `${relative} carries no embedded copies`);
      t.diagnostic(`${relative}: ${copies} bytes of embedded copies in a page of ${page}`);
    }

    const session = await browser.newSession({ viewport: VIEWPORT });
    try {
      const page = await session.newPage();
      await page.goto(fileUrl(site, 'library/hashlib.html'));
      await page.waitForVisible('#qv-login');
      const shown = await page.evaluate(() => ({
        images: document.images.length,
        sheets: Array.from(document.styleSheets, (s) => s.href).filter(Boolean),
        main: document.querySelector('[role="main"]') !== null,
        text: document.body.innerText,
      }));
      assert.deepEqual([shown.images, shown.main], [0, false]);
      assert.deepEqual(shown.sheets, []);
      assert.doesNotMatch(shown.text, /hashlib|BLAKE2|Secure hashes/i);
    } finally {
      await session.close();
    }
  });

  describe('after one login', () => {
    let session, page, referenceSession, reference;

    before(async () => {
      session = await browser.newSession({ viewport: VIEWPORT });
      page = await session.newPage();
      referenceSession = await browser.newSession({ viewport: VIEWPORT });
      reference = await referenceSession.newPage();
    });

    after(async () => {
      await referenceSession?.close();
      await session?.close();
    });

    // Opens `relative` of the locked copy: the first with a typed login,
    // the others with the login kept in the tab. Firefox keeps a file
    // page's session storage apart from the pages of other folders, so
    // there each page of another folder asks for the login again.
    let lastFolder = null;
    async function open(relative, t) {
      const url = fileUrl(site, relative);
      const folder = path.dirname(relative);
      if (lastFolder === null) {
        await page.goto(url);
        await logIn(page, READER);
      } else {
        const shown = await openKeptPage(page, url);
        if (ENGINE === 'firefox' && folder !== lastFolder && shown !== 'opened') {
          // Its session storage is another one: the mark the test left
          // before is not there either, so 'asked' reads as 'lost'.
          t.diagnostic(`${relative} is logged in to: firefox keeps file pages' session storage apart by folder`);
          await logIn(page, READER);
        } else if (shown === 'lost') {
          t.diagnostic(`${relative}: the browser started the tab's session storage over; logged in again`);
          await logIn(page, READER);
        } else {
          assert.equal(shown, 'opened', `${relative} asked for a login`);
        }
      }
      lastFolder = folder;
      await waitForOpenedPage(page);
      await settled(page);
    }

    // The page's links to protected files that are not embedded are marked,
    // and only those; one note says so, or that a file the page shows was
    // left out (`leftOut`). Then marks and note are taken off, so that the
    // page can be compared with the untouched one.
    async function checkHttpOnlyLinks(relative, leftOut = false) {
      const links = await page.evaluate(() => Array.from(document.querySelectorAll('a[href]'), (a) => ({
        href: a.href, marked: a.classList.contains('qv-http-only'),
        mark: a.querySelector('.qv-http-only-mark')?.textContent ?? null,
      })));
      const siteRoot = `${pathToFileURL(site).href}/`;
      const wrong = [];
      let marked = 0;
      for (const link of links) {
        let asset = false;
        if (link.href.startsWith(siteRoot)) {
          const name = decodeURIComponent(new URL(link.href).pathname).slice(fileURLToPath(siteRoot).length);
          asset = assets.has(name);
        }
        if (link.marked) marked++;
        if (asset !== link.marked || (asset && link.mark !== ' (http(s) only)')) {
          wrong.push(`${link.href}: ${link.marked ? 'marked' : 'not marked'} (${link.mark})`);
        }
      }
      assert.deepEqual(wrong, [], relative);
      const notes = await page.evaluate(() => Array.from(document.querySelectorAll('#qv-http-note'), (n) => n.textContent));
      assert.equal(notes.length, marked || leftOut ? 1 : 0, `${relative}: ${notes.length} notes for ${marked} marked links`);
      if (notes.length) assert.match(notes[0], /only over http\(s\)/);
      await page.evaluate(() => {
        document.querySelector('#qv-http-note button')?.click();
        for (const mark of document.querySelectorAll('.qv-http-only-mark')) mark.remove();
      });
      return marked;
    }

    for (const relative of PAGES) {
      it(`shows ${relative} as the untouched copy does`, async (t) => {
        await reference.goto(fileUrl(original, relative));
        await settled(reference);
        await open(relative, t);
        assert.equal(await page.title(), await reference.title());

        const marked = await checkHttpOnlyLinks(relative);
        t.diagnostic(`${relative}: ${marked} links marked as opening over http(s) only`);

        const text = await reference.innerText('body');
        await page.waitFor((expected) => document.body.innerText === expected, text, { timeout: 20_000 })
          .catch(() => {});
        assert.equal(await page.innerText('body'), text);

        // Every image came, from an embedded copy, with the original's size.
        const images = () => Array.from(document.images, (image) => ({
          scheme: new URL(image.src).protocol, size: [image.naturalWidth, image.naturalHeight],
        }));
        const shown = await page.evaluate(images);
        const expected = await reference.evaluate(images);
        assert.deepEqual(shown.map((i) => i.size), expected.map((i) => i.size));
        assert.ok(expected.every((i) => i.size[0] > 0), JSON.stringify(expected));
        assert.deepEqual(shown.filter((i) => i.scheme !== 'blob:'), []);

        await assertSameScreens(reference, page, relative, t);
      });
    }

    // A download the page links to is marked; the search index, too big to
    // go with the search page (3.6 MB, with a budget of 2 MiB), is no link
    // but the note says that something opens only over http(s).
    const HTTP_ONLY = [
      { relative: 'library/datetime.html', marks: 1, leftOut: false },
      { relative: 'search.html', marks: 0, leftOut: true },
    ];
    for (const { relative, marks, leftOut } of HTTP_ONLY) {
      it(`says what of ${relative} opens only over http(s)`, async (t) => {
        await open(relative, t);
        assert.equal(await checkHttpOnlyLinks(relative, leftOut), marks);
        assert.equal(await page.evaluate(() => document.querySelectorAll('.qv-http-only-mark, #qv-http-note').length), 0);
      });
    }
  });
});
