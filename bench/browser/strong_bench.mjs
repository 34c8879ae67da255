// Strong pages in headless Chromium: time from submitting the login to the
// decrypted page's load event for 1 MB and 10 MB pages, beside the same
// pages in the compatible format measured in the same run. The strong login
// includes the PBKDF2 derivation at the default 600,000 iterations, which
// is there by design; it is shown on its own as well.
import path from 'node:path';
import {
  launchBrowser, lock, makeTempDir, newSession, removeDir, startServer, writeFiles,
} from '../../tests/browser/lib/browser_site.mjs';
import { ACCOUNT, loginToLoad, median, pageOfSize } from './login_timing.mjs';

const build = process.argv[2];
process.env.QUORVEL_CLI ??= path.join(build, 'app', 'quorvel-cli');
process.env.QUORVEL_TEMPLATES ??= path.join(build, 'app', 'templates');

const RUNS = 5;
const SIZES = [['1 MB', 1 << 20], ['10 MB', 10 << 20]];

// The browser's PBKDF2 alone at the page's iterations, for scale.
async function derivationMs(browser, url) {
  const session = await newSession(browser);
  const page = await session.newPage();
  await page.goto(url);
  const ms = await page.evaluate(async (runs) => {
    const times = [];
    for (let run = 0; run < runs; run++) {
      const start = performance.now();
      const key = await crypto.subtle.importKey('raw', new TextEncoder().encode('bench password'), 'PBKDF2', false,
                                                ['deriveBits']);
      await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: new Uint8Array(48),
                                       iterations: 600000 }, key, 256);
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(runs / 2)];
  }, RUNS);
  await session.close();
  return ms;
}

const root = makeTempDir('strong-bench');
const browser = await launchBrowser();
const server = await startServer(root);
try {
  const names = [];
  for (const [, size] of SIZES) {
    for (const format of ['compatible', 'strong']) names.push([`${format}-${size}.html`, pageOfSize(size)]);
  }
  writeFiles(root, Object.fromEntries(names));
  const account = ['-u', `${ACCOUNT.user}:${ACCOUNT.password}`];
  // Each format named, whichever a lock writes when none is.
  lock(names.filter(([n]) => n.startsWith('compatible')).map(([n]) => path.join(root, n)), ['--no-strong', ...account]);
  lock(names.filter(([n]) => n.startsWith('strong')).map(([n]) => path.join(root, n)), ['--strong', ...account]);

  console.log(`login to load event, median of ${RUNS} runs (headless Chromium, http://127.0.0.1);`);
  console.log('reference: the same page in the compatible (MD5 table) format');
  for (const [label, size] of SIZES) {
    const times = { compatible: [], strong: [] };
    for (const format of Object.keys(times)) await loginToLoad(browser, server.url(`${format}-${size}.html`));
    for (let run = 0; run < RUNS; run++) {
      for (const format of Object.keys(times)) times[format].push(await loginToLoad(browser, server.url(`${format}-${size}.html`)));
    }
    const plain = median(times.compatible);
    const strong = median(times.strong);
    console.log(`  ${label.padEnd(6)} compatible ${plain.toFixed(1).padStart(8)} ms   strong ${
      strong.toFixed(1).padStart(8)} ms   ratio ${(strong / plain).toFixed(2)}${
      size >= 10 << 20 && strong > 1.5 * plain ? '   over the aim of 1.5 for 10 MB' : ''}`);
  }
  const pbkdf2 = await derivationMs(browser, server.url(`strong-${SIZES[0][1]}.html`));
  console.log(`  of which PBKDF2 at 600000 iterations alone: ${pbkdf2.toFixed(1)} ms`);
} finally {
  await browser.close();
  await server.close();
  removeDir(root);
}
