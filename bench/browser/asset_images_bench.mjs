// The first view of a page with 20 protected images after a login, in
// headless Chromium over http://127.0.0.1 (a secure context, so the asset
// service worker runs): a folder locked with --assets and kept logins, and
// the same page and images unprotected beside it. For the protected page a
// login on the folder's index page comes first (typing and key derivation
// are not timed); then the gallery page is opened, and the time from the
// start of its navigation to all 20 images loaded and decoded is taken,
// against the same for the original page. The median of 5 runs each, every
// run in a browser session of its own. The same is timed for pages locked
// with --embed-limit 0, which carry no copies of their images for opening
// from disk: what those copies still cost over http(s), where they are
// never used (the worker downloads them with the page and leaves them out
// of what it hands the tab). And the original page once more under a
// service worker that only passes each image request on: the cost any
// worker that sees the images adds here, before it does any work of its
// own.
import path from 'node:path';
import {
  launchBrowser, lockFolder, makeTempDir, removeDir, startServer, writeFiles,
} from '../../tests/browser/lib/browser_site.mjs';
import { noisyPng } from '../../tests/browser/lib/test_images.mjs';
import { ACCOUNT, median } from './login_timing.mjs';

const build = process.argv[2];
process.env.QUORVEL_CLI ??= path.join(build, 'app', 'quorvel-cli');
process.env.QUORVEL_TEMPLATES ??= path.join(build, 'app', 'templates');

const RUNS = 5;
const IMAGES = 20;
const BOUND = 1.5;

// The gallery notes when its own document starts (for a protected page:
// once decrypted and written) and when every image has loaded and decoded
// (or that one failed), in milliseconds since its navigation started.
const GALLERY = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Gallery</title>
<script>window.benchShownAt = performance.now();</script></head><body>
${Array.from({ length: IMAGES }, (_, i) => `<img src="img/photo${i}.png" width="90" height="90" alt="">`).join('\n')}
<script>
Promise.all(Array.from(document.images, function (image) { return image.decode(); })).then(function () {
  window.benchImagesAt = performance.now();
}, function () {
  window.benchImagesFailed = true;
});
</script></body></html>
`;
const INDEX = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Home</title></head><body><p>home</p></body></html>';
// A worker that answers each image by fetching it, as the asset worker
// starts to, and leaves pages to the browser; and the page that registers
// it.
const PASSTHROUGH_WORKER = `self.addEventListener('install', (event) => event.waitUntil(self.skipWaiting()));
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  if (new URL(event.request.url).pathname.endsWith('.html')) return;
  event.respondWith(fetch(event.request));
});
`;
const PASSTHROUGH_INDEX = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Home</title></head><body><p>home</p>
<script>navigator.serviceWorker.register('worker.js');</script></body></html>`;

// Milliseconds from the start of the navigation of `page` to `url` to its
// images decoded.
async function firstView(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.benchImagesAt !== undefined || window.benchImagesFailed, null,
                             { timeout: 120_000 });
  const { at, shownAt, failed, shown } = await page.evaluate(() => ({
    at: window.benchImagesAt,
    shownAt: window.benchShownAt,
    failed: window.benchImagesFailed === true,
    shown: Array.from(document.images).filter((image) => image.naturalWidth === 180).length,
  }));
  if (failed || shown !== IMAGES) throw new Error(`${url}: ${shown} of ${IMAGES} images shown`);
  return { at, shownAt };
}

async function originalView(browser, url) {
  const context = await browser.newContext();
  try {
    return await firstView(await context.newPage(), url);
  } finally {
    await context.close();
  }
}

async function passthroughView(browser, server) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(server.url('passthrough/index.html'));
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 120_000 });
    return await firstView(page, server.url('passthrough/gallery.html'));
  } finally {
    await context.close();
  }
}

// A login on the index page of the protected folder, then, in the same tab
// (the kept login is the tab's), the gallery.
async function protectedView(browser, server, folder = 'site') {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(server.url(`${folder}/index.html`));
    await page.fill('#qv-user', ACCOUNT.user);
    await page.fill('#qv-password', ACCOUNT.password);
    await page.click('#qv-login button');
    await page.waitForFunction(() => !document.getElementById('qv-login') && document.readyState === 'complete',
                               null, { timeout: 120_000 });
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 120_000 });
    return await firstView(page, server.url(`${folder}/gallery.html`));
  } finally {
    await context.close();
  }
}

const root = makeTempDir('asset-images-bench');
const browser = await launchBrowser();
const server = await startServer(root);
try {
  const images = {};
  for (let i = 0; i < IMAGES; ++i) images[`img/photo${i}.png`] = noisyPng(180, 180);
  const files = { 'gallery.html': GALLERY, 'index.html': INDEX, ...images };
  writeFiles(path.join(root, 'plain'), files);
  writeFiles(path.join(root, 'passthrough'), { ...files, 'index.html': PASSTHROUGH_INDEX, 'worker.js': PASSTHROUGH_WORKER });
  const lockArgs = ['--strong', '--assets', '-r', '--session-cookies', '--iterations', '100000',
                    '-u', `${ACCOUNT.user}:${ACCOUNT.password}`];
  writeFiles(path.join(root, 'site'), files);
  lockFolder(path.join(root, 'site'), lockArgs);
  writeFiles(path.join(root, 'site-no-copies'), files);
  lockFolder(path.join(root, 'site-no-copies'), [...lockArgs, '--embed-limit', '0']);

  // One of each first, unmeasured.
  await originalView(browser, server.url('plain/gallery.html'));
  await protectedView(browser, server);
  const views = {
    original: () => originalView(browser, server.url('plain/gallery.html')),
    protected: () => protectedView(browser, server),
    noCopies: () => protectedView(browser, server, 'site-no-copies'),
    passthrough: () => passthroughView(browser, server),
  };
  const times = { original: [], protected: [], noCopies: [], passthrough: [] };
  const shownAt = { original: [], protected: [], noCopies: [], passthrough: [] };
  for (let run = 0; run < RUNS; run++) {
    for (const [kind, view] of Object.entries(views)) {
      const result = await view();
      times[kind].push(result.at);
      shownAt[kind].push(result.shownAt);
    }
  }
  const original = median(times.original);
  const protectedMs = median(times.protected);
  const kb = Math.round(Object.values(images).reduce((sum, image) => sum + image.length, 0) / IMAGES / 1024);
  console.log(`first view of a page with ${IMAGES} images of ${kb} KB after a login, navigation start to every image ` +
              `decoded, median of ${RUNS} (headless Chromium, http://127.0.0.1)`);
  console.log(`  original ${original.toFixed(1).padStart(8)} ms   protected ${protectedMs.toFixed(1).padStart(8)} ms   ` +
              `ratio ${(protectedMs / original).toFixed(2)} (aim <= ${BOUND})${
                protectedMs > BOUND * original ? '   over the aim' : ''}`);
  console.log(`  of which until the page's own document starts: original ${median(shownAt.original).toFixed(1)} ms, ` +
              `protected ${median(shownAt.protected).toFixed(1)} ms (kept login read, worker started, page decrypted)`);
  const noCopies = median(times.noCopies);
  console.log(`  pages without copies for opening from disk (--embed-limit 0): ${noCopies.toFixed(1)} ms, ratio ${
    (noCopies / original).toFixed(2)}; their own document starts at ${median(shownAt.noCopies).toFixed(1)} ms`);
  const passthrough = median(times.passthrough);
  console.log(`  the original under a worker that only passes requests on: ${passthrough.toFixed(1)} ms, ratio ${
    (passthrough / original).toFixed(2)}; the protected pages against it: ${(protectedMs / passthrough).toFixed(2)}, ` +
              `without copies ${(noCopies / passthrough).toFixed(2)}`);
  console.log(`  runs: original ${times.original.map((t) => t.toFixed(0)).join(' ')}; protected ${
    times.protected.map((t) => t.toFixed(0)).join(' ')}; without copies ${
    times.noCopies.map((t) => t.toFixed(0)).join(' ')}; passing on ${
    times.passthrough.map((t) => t.toFixed(0)).join(' ')}`);
} finally {
  await browser.close();
  await server.close();
  removeDir(root);
}
