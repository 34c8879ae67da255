// A real site locked whole: Debian's HTML documentation of Python 3.11 (a
// Sphinx site of some 500 pages, its style sheets, scripts, images, search
// index and page sources), with a PDF and a WebM video added, locked by
// quorvel-cli lock --assets and served over https on 127.0.0.1. Before a
// login no asset's answer carries the first bytes of any known file; after
// one login each page looks and reads as the untouched copy does, served
// beside it; a page's source shows as text; the search finds pages; the
// PDF opens; the video seeks through range requests the service worker
// answers; and after a logout a page asks for the login again instead of
// coming back from a cache.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { lockFolder, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, TIMEOUT_MS, waitForOpenedPage } from '../lib/browsers.mjs';
import { assertSameScreens, copyDocs, isPage, PAGES, settled, VIEWPORT, walk } from '../lib/python_docs.mjs';

const READER = { user: 'reader', password: 'whole documentation' };

// What a server sends for the files of the untouched copy, so that it shows
// as the site does (the worker sends the types the lock recorded).
const MEDIA_TYPES = {
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.xml': 'application/xml',
  '.pdf': 'application/pdf',
  '.webm': 'video/webm',
  '.txt': 'text/plain',
};

const MEDIA_PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Media</title></head>
<body><h1>Media</h1><p><a id="pdf" href="sample.pdf" target="_blank">The sample PDF</a></p>
<video id="clip" src="clip.webm" preload="metadata" muted width="320" height="240"></video></body></html>`;
const CLIP_FRAMES = 300;
const CLIP_RATE = 24;

// A one-page PDF that shows `text`, written by hand (offsets and all).
function samplePdf(text) {
  const content = `BT /F1 18 Tf 24 64 Td (${text}) Tj ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) pdf += `${String(at).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, 'latin1');
}

// A WebM (VP8) video of noise, which compresses badly: some 18 MB, more
// than the 8 MB the worker answers an open-ended range with, so that its
// middle is reached only by a range request of its own.
function noiseVideo(file) {
  try {
    execFileSync('gst-launch-1.0', [
      '-q', 'videotestsrc', `num-buffers=${CLIP_FRAMES}`, 'pattern=snow', '!',
      `video/x-raw,width=320,height=240,framerate=${CLIP_RATE}/1`, '!',
      'vp8enc', 'deadline=1', 'target-bitrate=16000000', 'min-quantizer=0', 'max-quantizer=4',
      `keyframe-max-dist=${CLIP_RATE}`, '!', 'webmmux', '!', 'filesink', `location=${file}`,
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    throw new Error(`gst-launch-1.0 could not make the test video (run scripts/install-deps.sh): ${error.stderr || error.message}`);
  }
}

describe('the Python documentation locked whole with its assets', () => {
  let browser, original, site, originalServer, siteServer, work;
  let assets = [];

  before(async () => {
    work = makeTempDir('python-doc');
    original = path.join(work, 'original');
    site = path.join(work, 'site');
    copyDocs(original);
    writeFiles(original, {
      'media/index.html': MEDIA_PAGE,
      'media/sample.pdf': samplePdf('A sample PDF behind a login'),
    });
    noiseVideo(path.join(original, 'media', 'clip.webm'));
    execFileSync('cp', ['-r', original, site]);

    const printed = lockFolder(site, ['--strong', '--session-cookies', '-u', `${READER.user}:${READER.password}`,
                                      '--assets', '-r']);
    assets = walk(original).filter((name) => !isPage(name));
    for (const name of ['media/sample.pdf', 'media/clip.webm', 'searchindex.js', '_images/hashlib-blake2-tree.png']) {
      assert.ok(assets.includes(name), name);
      assert.match(printed, new RegExp(`${path.basename(name).replace('.', '\\.')} .*locked`));
    }

    originalServer = await startServer(original, { https: true, types: MEDIA_TYPES });
    siteServer = await startServer(site, { https: true, ranges: true });
    browser = await launchBrowser({ serviceWorkers: true });
  });

  after(async () => {
    await browser?.close();
    await originalServer?.close();
    await siteServer?.close();
    removeDir(work);
  });

  it('gives away no known first bytes of any asset before a login', async () => {
    // What an attacker could look for: file signatures, the style sheets'
    // and the search index's first bytes, and each asset's own.
    const head = (name, size = 16) => readFileSync(path.join(original, name)).subarray(0, size);
    const known = {
      'a PNG signature': Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      'a PDF signature': Buffer.from('%PDF-1.'),
      'the video': head('media/clip.webm'),
      'the search index': head('searchindex.js'),
    };
    for (const name of assets.filter((n) => n.startsWith('_static/') && n.endsWith('.css'))) known[name] = head(name);
    const checks = assets.map((name) => ({
      name, url: siteServer.url(name), size: statSync(path.join(original, name)).size,
      own: statSync(path.join(original, name)).size >= 8 ? head(name) : Buffer.alloc(0),
    }));

    // Asked for as anyone can, straight from the server, several at a time.
    const agent = new https.Agent({ keepAlive: true, maxSockets: 8, rejectUnauthorized: false });
    const get = (url) => new Promise((resolve, reject) => {
      https.get(url, { agent }, (response) => {
        const parts = [];
        response.on('data', (part) => parts.push(part));
        response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(parts) }));
        response.on('error', reject);
      }).on('error', reject);
    });
    const wrong = [];
    let next = 0;
    const fetchSome = async () => {
      while (next < checks.length) {
        const check = checks[next++];
        const { status, body } = await get(check.url);
        // The whole encrypted file must have come: a shorter answer (an
        // error page) would say nothing about the assets.
        if (status !== 200 || body.length <= check.size) {
          wrong.push(`${check.name}: ${status} with ${body.length} bytes for ${check.size}`);
        }
        for (const [what, bytes] of Object.entries(known)) {
          if (body.includes(bytes)) wrong.push(`${check.name} holds ${what}`);
        }
        if (check.own.length && body.includes(check.own)) wrong.push(`${check.name} holds its own first bytes`);
      }
    };
    try {
      await Promise.all(Array.from({ length: 8 }, fetchSome));
    } finally {
      agent.destroy();
    }
    assert.deepEqual(wrong, []);
  });

  describe('after one login', () => {
    let session, page, reference;

    before(async () => {
      session = await browser.newSession({ viewport: VIEWPORT });
      page = await session.newPage();
      const referenceSession = await browser.newSession({ viewport: VIEWPORT });
      reference = await referenceSession.newPage();
      reference.session = referenceSession;
      await page.goto(siteServer.url('index.html'));
      await logIn(page, READER);
      await waitForOpenedPage(page);
    });

    after(async () => {
      await reference?.session.close();
      await session?.close();
    });

    // The page at `relative` as the untouched copy shows it, and as the
    // locked site does with the login kept.
    async function both(relative) {
      await reference.goto(originalServer.url(relative));
      await settled(reference);
      await page.goto(siteServer.url(relative));
      await waitForOpenedPage(page);
      await settled(page);
      return { reference, page };
    }

    for (const relative of PAGES) {
      it(`shows ${relative} as the untouched copy does`, async (t) => {
        await both(relative);
        assert.equal(await page.title(), await reference.title());
        // The page's scripts add to it once it has loaded (the buttons of
        // its examples): its text is given time to become the original's.
        const text = await reference.innerText('body');
        await page.waitFor((expected) => document.body.innerText === expected, text, { timeout: 20_000 })
          .catch(() => {});
        assert.equal(await page.innerText('body'), text);
        // Every image of the page came, with its size.
        const images = () => Array.from(document.images,
                                        (image) => `${image.getAttribute('src')} ${image.naturalWidth}`);
        const shown = await page.evaluate(images);
        assert.deepEqual(shown, await reference.evaluate(images));
        assert.ok(shown.every((image) => !image.endsWith(' 0')), shown.join(', '));

        await assertSameScreens(reference, page, relative, t);
      });
    }

    it("shows a page's source as text", async () => {
      await page.goto(siteServer.url('_sources/library/hashlib.rst.txt'));
      assert.equal(await page.evaluate(() => document.contentType), 'text/plain');
      assert.equal(await page.evaluate(() => document.body.textContent),
                   readFileSync(path.join(original, '_sources/library/hashlib.rst.txt'), 'utf8'));
    });

    it('finds pages with the search of the documentation', async () => {
      // Links only: a result's summary comes from its page, which here is
      // the login page.
      const results = async (p) => {
        await p.waitFor(() => /found \d+ page/.test(document.getElementById('search-results')?.innerText ?? ''));
        return p.evaluate(() => Array.from(document.querySelectorAll('#search-results ul.search li > a'),
                                           (a) => a.getAttribute('href')));
      };
      await both('search.html?q=blake2b');
      const found = await results(page);
      assert.ok(found.some((href) => href.startsWith('library/hashlib.html')), found.join(', '));
      assert.deepEqual(found, await results(reference));
    });

    it('opens the PDF a page links to', async () => {
      await page.goto(siteServer.url('media/index.html'));
      await waitForOpenedPage(page);
      const answer = await page.evaluate(async () => {
        const response = await fetch(document.getElementById('pdf').href);
        const bytes = new Uint8Array(await response.arrayBuffer());
        return { status: response.status, type: response.headers.get('Content-Type'),
                 text: new TextDecoder('latin1').decode(bytes) };
      });
      assert.equal(answer.status, 200);
      assert.equal(answer.type, 'application/pdf');
      assert.equal(answer.text, readFileSync(path.join(original, 'media/sample.pdf'), 'latin1'));

      const tab = await session.pageOpenedBy(() => page.click('#pdf'));
      await tab.waitForUrl((url) => url.pathname.endsWith('/media/sample.pdf'));
      assert.equal(await tab.waitFor(() => document.readyState === 'complete' && document.contentType), 'application/pdf');
    });

    it('seeks the video to its middle through range requests', async () => {
      await page.goto(siteServer.url('media/index.html'));
      await waitForOpenedPage(page);
      const before = siteServer.requests.length;
      const seek = await page.evaluate(async (timeout) => {
        const video = document.getElementById('clip');
        const event = (name) => new Promise((resolve, reject) => {
          video.addEventListener(name, resolve, { once: true });
          video.addEventListener('error', () => reject(new Error(`video error ${video.error?.code}`)), { once: true });
          setTimeout(() => reject(new Error(`no ${name} within ${timeout} ms`)), timeout);
        });
        if (video.readyState < 1) await event('loadedmetadata');
        const target = video.duration / 2;
        const seeked = event('seeked');
        video.currentTime = target;
        await seeked;
        // The frame there may come after the seek is done. Not awaited as
        // loadeddata: that fires only the first time a frame is at hand.
        const since = Date.now();
        while (video.readyState < 2) {
          if (Date.now() - since > timeout) throw new Error(`no frame at the middle within ${timeout} ms`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return { duration: video.duration, target, currentTime: video.currentTime, readyState: video.readyState };
      }, TIMEOUT_MS / 2);
      assert.ok(Math.abs(seek.duration - CLIP_FRAMES / CLIP_RATE) < 0.1, `duration ${seek.duration}`);
      assert.ok(Math.abs(seek.currentTime - seek.target) < 0.05, `at ${seek.currentTime} for ${seek.target}`);
      assert.ok(seek.readyState >= 2, `readyState ${seek.readyState}`);

      // The worker reads only an asset's header for a range request, then
      // the chunks the range lies in: one of them near the file's middle.
      const size = statSync(path.join(site, 'media/clip.webm')).size;
      const starts = siteServer.requests.slice(before)
        .filter((r) => r.url.endsWith('/media/clip.webm') && r.headers.range)
        .map((r) => Number(/^bytes=(\d+)-/.exec(r.headers.range)[1]));
      assert.ok(starts.includes(0), starts.join(', '));
      assert.ok(starts.some((at) => at > size / 4 && at < (size * 3) / 4), `${starts.join(', ')} of ${size}`);

      // A range asked for by script comes as it is in the original.
      const range = await page.evaluate(async () => {
        const response = await fetch('clip.webm', { headers: { Range: 'bytes=5000000-5000999' } });
        return { status: response.status, range: response.headers.get('Content-Range'),
                 bytes: Array.from(new Uint8Array(await response.arrayBuffer())) };
      });
      const clip = readFileSync(path.join(original, 'media/clip.webm'));
      assert.equal(range.status, 206);
      assert.equal(range.range, `bytes 5000000-5000999/${clip.length}`);
      assert.deepEqual(Buffer.from(range.bytes), clip.subarray(5000000, 5001000));
    });

    it('asks for the login again after a logout, with nothing left in a cache', async () => {
      const relative = 'library/hashlib.html';
      await page.goto(siteServer.url(relative));
      await waitForOpenedPage(page);
      await page.evaluate(() => { location.hash = '#logout'; });
      await page.waitForVisible('#qv-login');
      await page.goto(siteServer.url(relative));
      await page.waitForVisible('#qv-login');
      assert.equal(await page.exists('.body[role="main"]'), false);
      const image = await page.evaluate(async () => {
        const response = await fetch('../_images/hashlib-blake2-tree.png');
        return Array.from(new Uint8Array(await response.arrayBuffer()).subarray(0, 8));
      });
      assert.notDeepEqual(image, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      assert.deepEqual(await page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length), 0);
    });
  });
});
