// Sites that send a Content-Security-Policy: quorvel-cli lock prints one
// policy line for every page of a run, whatever the format and options,
// and pages served with it open (typed and kept logins, with Trusted Types
// required too) without a single refusal. Served with a policy that
// blocks their script, the pages say so instead of staying empty.
//
// Refusals are seen from inside the page, the same way in every engine: a
// watching script of the site's own, first in the head of the login page
// (put there by the server) and of the opened page, notes every
// securitypolicyviolation event in the window, which outlives the
// document written over it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempDir, removeDir, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'policy holder' };
const FORMATS = [
  { name: 'compatible', flags: ['--no-strong'] },
  { name: 'strong', flags: ['--strong', '--iterations', '100000'] },
];

// Notes each refusal in the window, for the test to read.
const WATCH_SCRIPT = `window.refusals = window.refusals || [];
document.addEventListener('securitypolicyviolation',
  (event) => window.refusals.push(event.effectiveDirective + ' ' + event.blockedURI));`;
const WATCH_TAG = '<script src="watch.js"></script>';

// The opened page brings its own script from its site, as a policy with
// 'self' allows.
const pageText = (name) => `<!DOCTYPE html><html><head>${WATCH_TAG}<title>${name}</title><script src="site.js"></script></head>
<body><p id="content">${name} content</p></body></html>`;

// Locks with quorvel-cli and returns what it printed.
function lockPrinting(root, files, flags) {
  const settings = path.join(root, 'option.ini');
  if (!existsSync(settings)) writeFileSync(settings, '');
  return execFileSync(process.env.QUORVEL_CLI, [
    'lock', '--settings', settings, '--templates-dir', process.env.QUORVEL_TEMPLATES, '--no-backup', ...flags,
    '-u', `${ALICE.user}:${ALICE.password}`, ...files.map((f) => path.join(root, f)),
  ], { encoding: 'utf8' });
}

function policyLine(output) {
  const line = output.split('\n').find((l) => l.startsWith('Content-Security-Policy: '));
  assert.ok(line, `no policy line in:\n${output}`);
  return line.substring('Content-Security-Policy: '.length);
}

// Serves `root` over http on 127.0.0.1 with the policy of the moment, the
// watching script first in the head of every protected page.
async function policyServer(root) {
  const server = createServer((request, response) => {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': file.endsWith('.js') ? 'text/javascript' : 'text/html', 'Cache-Control': 'no-store' };
    if (server.policy) headers['Content-Security-Policy'] = server.policy;
    let body = readFileSync(file);
    if (file.endsWith('.html')) {
      const text = body.toString('latin1');
      const head = /<head[^>]*>/i.exec(text);
      assert.ok(head, `${file} has no head`);
      const at = head.index + head[0].length;
      body = Buffer.from(text.slice(0, at) + WATCH_TAG + text.slice(at), 'latin1');
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.url = (name) => `http://127.0.0.1:${server.address().port}/${name}`;
  return server;
}

describe('pages under a Content-Security-Policy', () => {
  let browser, server, root;
  const printed = [];

  before(async () => {
    root = makeTempDir('csp');
    writeFiles(root, { 'site.js': 'window.siteScript = true;', 'watch.js': WATCH_SCRIPT });
    for (const format of FORMATS) {
      const names = ['one', 'two', 'other-run'].map((n) => `${format.name}-${n}.html`);
      writeFiles(root, Object.fromEntries(names.map((n) => [n, pageText(n)])));
      printed.push(policyLine(lockPrinting(root, names.slice(0, 2), [...format.flags, '--session-cookies'])));
      printed.push(policyLine(lockPrinting(root, names.slice(2), [...format.flags, '--redirect', 'https://example.org/'])));
    }
    browser = await launchBrowser();
    server = await policyServer(root);
  });

  after(async () => {
    await browser?.close();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
    removeDir(root);
  });

  it('is printed once for all runs: the same line whatever the format and options', () => {
    assert.equal(new Set(printed).size, 1, printed.join('\n'));
    assert.match(printed[0], /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
    assert.match(printed[0], /style-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
  });

  // Opens `name` with a typed login and the next page of the run with the
  // kept login; returns every refusal the browser logged.
  async function openUnder(policy, format) {
    server.policy = policy;
    const session = await browser.newSession();
    const refusals = [];
    const page = await session.newPage();
    for (const [name, typed] of [[`${format.name}-one.html`, true], [`${format.name}-two.html`, false]]) {
      await page.goto(server.url(name));
      if (typed) await logIn(page, ALICE);
      await waitForOpenedPage(page);
      assert.equal(await page.textContent('#content'), `${name} content`);
      assert.equal(await page.evaluate(() => window.siteScript), true);
      refusals.push(...await page.evaluate(() => window.refusals));
    }
    await session.close();
    return refusals;
  }

  for (const format of FORMATS) {
    it(`open served with the printed policy, with no refusal (${format.name})`, async () => {
      assert.deepEqual(await openUnder(printed[0], format), []);
    });

    it(`open with Trusted Types required as well (${format.name})`, async () => {
      assert.deepEqual(await openUnder(`${printed[0]}; require-trusted-types-for 'script'`, format), []);
    });

    it(`say that scripts are blocked under default-src 'self' (${format.name})`, async () => {
      server.policy = "default-src 'self'";
      const session = await browser.newSession();
      const page = await session.newPage();
      await page.goto(server.url(`${format.name}-one.html`));
      await page.waitForVisible('#qv-blocked');
      assert.match(await page.innerText('body'), /Scripts are blocked on this page/);
      assert.equal(await page.isVisible('#qv-login'), false);
      // The watcher sees refusals where there are some.
      await page.waitFor(() => window.refusals.some((r) => r.startsWith('script-src')));
      await session.close();
    });
  }

  it('show no such message where the script runs', async () => {
    server.policy = '';
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('compatible-one.html'));
    await page.waitForVisible('#qv-login');
    assert.equal(await page.isVisible('#qv-blocked'), false);
    await session.close();
  });
});
