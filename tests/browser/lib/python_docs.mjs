// Debian's HTML documentation of Python 3.11, as the browser tests lock it
// whole and compare it with an untouched copy: where it is, which pages are
// compared, and how a page is held against the untouched one.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';

import pixelmatch from 'pixelmatch';
import { PNG } from 'pngjs';

export const DOCS = '/usr/share/doc/python3.11/html';
export const VIEWPORT = { width: 1024, height: 768 };

// The home page, a tutorial page and a library page with an image of
// _images, in three folders.
export const PAGES = ['index.html', 'tutorial/introduction.html', 'library/hashlib.html'];

// Screens are compared with pixelmatch, at its default colour threshold
// 0.1 and with its own detection of anti-aliased pixels. The same page drawn
// twice by the same browser gives the same pixels here (none differed in
// Chromium or Firefox); at most 0.1 % of a screen may differ, room for the
// edge of a glyph drawn another way on another machine. A lost image is far
// more: without its logo the home page's first screen differs in 0.58 %, a
// page whose logo shows as a broken image in several %.
const PIXEL_THRESHOLD = 0.1;
const MAX_DIFFERENT_SHARE = 0.001;

// Copies the documentation to `target`. Some of its files are links into
// other packages (jQuery, underscore): copied as the files they name, as a
// site published from that folder would serve them.
export function copyDocs(target) {
  if (!existsSync(path.join(DOCS, 'index.html'))) {
    throw new Error(`${DOCS} is missing: run scripts/install-deps.sh (python3.11-doc)`);
  }
  execFileSync('cp', ['-rL', DOCS, target]);
}

// Every file below `root`, as paths relative to it with '/'.
export function walk(root, relative = '') {
  const files = [];
  for (const entry of readdirSync(path.join(root, relative), { withFileTypes: true })) {
    const name = relative ? `${relative}/${entry.name}` : entry.name;
    if (entry.isDirectory()) files.push(...walk(root, name));
    else files.push(name);
  }
  return files;
}

export const isPage = (name) => /\.html?$/i.test(name);

// Waits until the page's images, fonts and layout have settled.
export function settled(page) {
  return page.waitFor(async () => {
    if (document.readyState !== 'complete') return false;
    await document.fonts.ready;
    // What the page's scripts do once it is ready comes after a turn.
    await new Promise((resolve) => setTimeout(resolve, 100));
    return Array.from(document.images).every((image) => image.complete);
  });
}

// Holds `page` against `reference`, both showing `relative`: what a visitor
// sees first, and around the page's first image of the documentation's own.
// Now and then WebKit's driver hands over a screen drawn before the scroll
// (the untouched copy's as well): a screen that differs is taken again, and
// only a difference that stays fails.
export async function assertSameScreens(reference, page, relative, t) {
  const imageAt = await reference.evaluate(() => {
    const image = Array.from(document.images).find((i) => i.getAttribute('src').includes('_images/'));
    return image ? Math.round(image.getBoundingClientRect().top + scrollY - 100) : null;
  });
  for (const y of imageAt === null ? [0] : [0, imageAt]) {
    let failure = null;
    for (let attempt = 0; attempt < 3; attempt++) {
      const [wanted, actual] = await Promise.all([reference, page].map(async (p) => {
        const scrolled = await p.evaluate((to) => new Promise((resolve) => {
          scrollTo(0, to);
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(scrollY)));
        }), y);
        return { scrolled, image: PNG.sync.read(Buffer.from(await p.screenshot({ fullPage: false }))) };
      }));
      assert.equal(actual.scrolled, wanted.scrolled);
      const { width, height } = wanted.image;
      assert.deepEqual([actual.image.width, actual.image.height], [width, height]);
      const different = pixelmatch(actual.image.data, wanted.image.data, null, width, height,
                                   { threshold: PIXEL_THRESHOLD });
      const share = different / (width * height);
      if (share <= MAX_DIFFERENT_SHARE) {
        failure = null;
        break;
      }
      failure = `${relative} at ${y}: ${different} pixels differ (${(share * 100).toFixed(2)} %)`;
      t.diagnostic(`${failure}; taken again`);
    }
    assert.equal(failure, null);
  }
}
