// What the end-to-end tests share: small sites in temporary folders locked
// with quorvel-cli, a static HTTP server on 127.0.0.1, and headless Chromium
// driven by playwright-core directly, for the tests that need more of it
// than the page API of browsers.mjs (which drives every engine) offers.
// Every missing piece is reported as a failure that says how to get it,
// never as a skip.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];
// Generous: the machine that runs these may be small and busy.
export const TIMEOUT_MS = 60_000;

function cliPath() {
  const cli = process.env.QUORVEL_CLI;
  if (!cli || !existsSync(cli)) {
    throw new Error(`quorvel-cli not found (QUORVEL_CLI=${cli}); build the project and run the tests through ctest`);
  }
  return cli;
}

// `args` are Chromium switches beyond the usual ones.
export async function launchBrowser({ args = [] } = {}) {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`${CHROMIUM} is missing: run scripts/install-deps.sh`);
  }
  let playwright;
  try {
    playwright = await import('playwright-core');
  } catch (error) {
    throw new Error(`playwright-core is not installed in tests/browser: run scripts/install-deps.sh (${error.message})`);
  }
  // Playwright gives every launch a fresh temporary user-data folder.
  return playwright.chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
    timeout: TIMEOUT_MS,
  });
}

// A browser context (a browser session of its own: cookies and storage start
// empty) that lets requests reach only the loopback server (at 127.0.0.1 and
// the names in `hosts`) and file pages. `offLimits` collects every other
// address a page tried to reach.
export async function newSession(browser, { hosts = [], ...options } = {}) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(TIMEOUT_MS);
  context.offLimits = [];
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'file:' || url.hostname === '127.0.0.1' || hosts.includes(url.hostname)) {
      return route.continue();
    }
    context.offLimits.push(url.href);
    return route.abort();
  });
  return context;
}

export function makeTempDir(prefix) {
  return mkdtempSync(path.join(tmpdir(), `quorvel-${prefix}-`));
}

// Writes { relativePath: string | Buffer } below `root`.
export function writeFiles(root, files) {
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(root, name);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, content);
  }
}

// The settings and templates every lock names: an empty settings file of
// our own (so the options are the defaults plus the flags a test gives,
// whatever the build's own option.ini says) and the templates the build
// copied, from QUORVEL_TEMPLATES.
let ownSettingsDir;
function toolPathArgs() {
  const templates = process.env.QUORVEL_TEMPLATES;
  if (!templates || !existsSync(templates)) {
    throw new Error(`templates not found (QUORVEL_TEMPLATES=${templates}); build the project and run the tests through ctest`);
  }
  if (!ownSettingsDir) {
    ownSettingsDir = makeTempDir('settings');
    writeFileSync(path.join(ownSettingsDir, 'option.ini'), '');
    process.on('exit', () => removeDir(ownSettingsDir));
  }
  return ['--settings', path.join(ownSettingsDir, 'option.ini'), '--templates-dir', templates];
}

// Locks `files` (paths) with quorvel-cli. `options` are extra command-line
// arguments. The pages are compatible ones unless `options` hold --strong,
// which comes later on the command line and wins.
export function lock(files, options = []) {
  const args = ['lock', ...toolPathArgs(), '--no-backup', '--no-strong', ...options, ...files];
  try {
    execFileSync(cliPath(), args, { encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
  } catch (error) {
    throw new Error(`quorvel-cli ${args.join(' ')} failed: ${error.stderr || error.message}`);
  }
  for (const file of files) {
    const page = /\.txt$/i.test(file) ? `${file}.htm` : file;
    if (!/qv-login-script/.test(readFileSync(page, 'latin1').slice(0, 100_000))) {
      throw new Error(`${page} was not written from the page template`);
    }
  }
}

// Locks the folder `root` whole with quorvel-cli (`options` as in lock());
// returns what it printed.
export function lockFolder(root, options = []) {
  const args = ['lock', ...toolPathArgs(), '--no-backup', '--no-strong', ...options, root];
  try {
    return execFileSync(cliPath(), args, { encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
  } catch (error) {
    throw new Error(`quorvel-cli ${args.join(' ')} failed: ${error.stderr || error.message}`);
  }
}

const CONTENT_TYPES = {
  '.htm': 'text/html',
  '.html': 'text/html',
  '.txt': 'text/plain',
  '.css': 'text/css',
  '.js': 'text/javascript',
};

// A throw-away self-signed certificate for 127.0.0.1, made with openssl.
function selfSignedCertificate() {
  const dir = makeTempDir('tls');
  try {
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem'),
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
    return { key: readFileSync(path.join(dir, 'key.pem')), cert: readFileSync(path.join(dir, 'cert.pem')) };
  } catch (error) {
    throw new Error(`openssl could not make a test certificate (run scripts/install-deps.sh): ${error.message}`);
  } finally {
    removeDir(dir);
  }
}

// A static file server for `root` on 127.0.0.1 (or `host`) and an ephemeral port, over
// https with a self-signed certificate when asked. Pages are served without
// a charset, so each page's own declaration counts. With `ranges`, a
// request for one byte range gets that range (206), as most servers do;
// without, every request gets the whole file. `types` maps more file
// extensions (".png") to the media types sent for them.
export async function startServer(root, { https = false, host = '127.0.0.1', ranges = false, types = {} } = {}) {
  const requested = [];
  const requests = [];
  const handler = (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requested.push(url.pathname);
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    const file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    const extension = path.extname(file).toLowerCase();
    const type = CONTENT_TYPES[extension] || types[extension] || 'application/octet-stream';
    const body = readFileSync(file);
    const range = ranges && /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || '');
    if (range && (range[1] !== '' || range[2] !== '')) {
      const from = range[1] === '' ? Math.max(0, body.length - Number(range[2])) : Number(range[1]);
      const to = range[1] === '' || range[2] === '' ? body.length - 1 : Math.min(Number(range[2]), body.length - 1);
      if (from > to || from >= body.length) {
        response.writeHead(416, { 'Content-Range': `bytes */${body.length}` });
        response.end();
        return;
      }
      response.writeHead(206, {
        'Content-Type': type, 'Cache-Control': 'no-store', 'Content-Range': `bytes ${from}-${to}/${body.length}`,
      });
      response.end(body.subarray(from, to + 1));
      return;
    }
    response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    response.end(body);
  };
  const server = https ? createHttpsServer(selfSignedCertificate(), handler) : createServer(handler);
  await new Promise((resolve) => server.listen(0, host, resolve));
  const { port } = server.address();
  const scheme = https ? 'https' : 'http';
  return {
    url: (relative) => `${scheme}://127.0.0.1:${port}/${relative}`,
    // Every path requested so far, browser-initiated requests (icons)
    // included; and every request as it came: its target and headers.
    requested,
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

export function removeDir(dir) {
  if (dir) rmSync(dir, { recursive: true, force: true });
}

// Fills the login form the way a person does: type, then press Enter.
export async function logIn(page, { user, password }) {
  if (user !== undefined) await page.fill('#qv-user', user);
  await page.fill('#qv-password', password);
  await page.press('#qv-password', 'Enter');
}

// Waits until the login page has been replaced by the decrypted page and
// that page has loaded what it refers to.
export async function waitForOpenedPage(page) {
  await page.waitForFunction(() => !document.getElementById('qv-login') && document.readyState === 'complete',
                             null, { timeout: TIMEOUT_MS });
}
