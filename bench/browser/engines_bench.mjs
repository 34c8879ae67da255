// See run.sh. A 10 MB page in the browser engine named by QUORVEL_BROWSER:
// from the login button to the opened page's load event, against that
// engine's own load of the same page unprotected (navigation start to load
// event), in the default and the strong format; beside it, the protected
// page's own load up to its login form (navigation start to load event).
import path from 'node:path';
import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../../tests/browser/lib/browser_site.mjs';
import { ENGINE, launchBrowser } from '../../tests/browser/lib/browsers.mjs';
import { ACCOUNT, median, pageOfSize } from './login_timing.mjs';

const build = process.argv[2];
const app = path.join(build, 'app');
process.env.QUORVEL_CLI ??= path.join(app, 'quorvel-cli');
process.env.QUORVEL_TEMPLATES ??= path.join(app, 'templates');

const RUNS = 3;
const SIZE = 10 << 20;
const FORMATS = [
  ['default', ['--no-strong']],
  ['strong', ['--strong', '--iterations', '100000']],
];

async function plainLoad(browser, url) {
  const session = await browser.newSession();
  const page = await session.newPage();
  await page.goto(url);
  const loadedAt = await page.waitFor(() => window.benchLoadedAt);
  await session.close();
  return loadedAt;
}

// Milliseconds from navigation start to the login page's load event, and
// from the login button to the opened page's load event.
async function loginToLoad(browser, url) {
  const session = await browser.newSession();
  const page = await session.newPage();
  await page.goto(url);
  const formLoadMs = await page.waitFor(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd);
  await page.fill('#qv-user', ACCOUNT.user);
  await page.fill('#qv-password', ACCOUNT.password);
  const pressedAt = await page.evaluate(() => {
    const pressed = performance.now();
    document.querySelector('#qv-login button').click();
    return pressed;
  });
  const loadedAt = await page.waitFor(() => window.benchLoadedAt);
  await session.close();
  return { formLoadMs, loginMs: loadedAt - pressedAt };
}

const root = makeTempDir('engines-bench');
// https, so that the strong format opens in every engine.
const server = await startServer(root, { https: true });
const browser = await launchBrowser();
try {
  const text = pageOfSize(SIZE);
  writeFiles(root, { 'plain.html': text });
  for (const [name, flags] of FORMATS) {
    writeFiles(root, { [`${name}.html`]: text });
    lock([path.join(root, `${name}.html`)], [...flags, '-u', `${ACCOUNT.user}:${ACCOUNT.password}`]);
  }
  await plainLoad(browser, server.url('plain.html'));  // warm-up
  const plainTimes = [];
  for (let run = 0; run < RUNS; run++) plainTimes.push(await plainLoad(browser, server.url('plain.html')));
  const plainMs = median(plainTimes);
  console.log(`${ENGINE}: 10 MB page, median of ${RUNS} runs over https`);
  console.log(`  unprotected  navigation start to load ${plainMs.toFixed(0).padStart(7)} ms (reference)`);
  for (const [name] of FORMATS) {
    const runs = [];
    for (let run = 0; run < RUNS; run++) runs.push(await loginToLoad(browser, server.url(`${name}.html`)));
    const ms = median(runs.map((r) => r.loginMs));
    const formMs = median(runs.map((r) => r.formLoadMs));
    console.log(`  ${name.padEnd(11)}  login button to load     ${ms.toFixed(0).padStart(7)} ms   ratio ${
      (ms / plainMs).toFixed(2)}`);
    console.log(`  ${''.padEnd(11)}  address to login form    ${formMs.toFixed(0).padStart(7)} ms   ratio ${
      (formMs / plainMs).toFixed(2)}`);
  }
} finally {
  await browser.close();
  await server.close();
  removeDir(root);
}
