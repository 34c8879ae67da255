// The login page and the page it opens behave as a visitor's own page
// would: inside a frame it leaves the host's focus and scroll alone, the
// opened page finds nothing of ours, the fields can be seen, large pages
// say that they are opening, and password managers get a user name.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { driverCannot, launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'frame work' };

const secretPage = '<!DOCTYPE html><html><head><title>Secret</title></head><body><p id="content">secret</p></body></html>';

// A host page that embeds the protected page, with an autofocus field and a
// section far down to open at.
const hostPage = (framed) => `<!DOCTYPE html><html><head><title>Host</title></head><body>
<input id="search" autofocus>
<iframe id="frame" src="${framed}" width="400" height="300"></iframe>
<div style="height: 3000px"></div><h2 id="sec2">Section 2</h2><div style="height: 3000px"></div>
</body></html>`;

// Pages of about `megabytes` MB.
function bigPage(megabytes) {
  const paragraph = '<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n';
  return `<!DOCTYPE html><html><head><title>Big</title></head><body><p id="content">big</p>\n${
    paragraph.repeat(Math.ceil((megabytes << 20) / paragraph.length))}</body></html>`;
}

function contrast(foreground, background) {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(foreground), luminance(background)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

describe('the protected page in the visitor\'s browser', () => {
  let browser, server, root;

  before(async () => {
    root = makeTempDir('behaviour');
    writeFiles(root, {
      'secret.html': secretPage, 'plain.html': secretPage, 'big.html': bigPage(12),
      'host.html': hostPage('secret.html'), 'host-plain.html': hostPage('plain.html'),
      'single.html': secretPage, 'password.txt': 'shared secret\n',
    });
    lock(['secret.html', 'big.html'].map((f) => path.join(root, f)), ['-u', `${ALICE.user}:${ALICE.password}`]);
    lock([path.join(root, 'single.html')],
         ['--single-password', '--password-file', path.join(root, 'password.txt')]);
    browser = await launchBrowser();
    server = await startServer(root);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    removeDir(root);
  });

  // What the host page shows once its frame has loaded and the visitor
  // typed: where the focus is, what the field got, how far down it is.
  // `framedReady` holds in the frame once its page has done what it does
  // on opening (the login page decides on the focus as it shows its form).
  async function hostState(address, framedReady) {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url(address));
    const frame = await page.frame('#frame');
    await frame.waitFor(framedReady);
    await page.type('typed');
    const state = await page.evaluate(() => ({
      focus: document.activeElement.id,
      typed: document.getElementById('search').value,
      atSection: Math.abs(document.getElementById('sec2').getBoundingClientRect().top) < 2,
    }));
    return { session, page, frame, state };
  }

  it('in a frame, leaves the host page its focus and scroll position as the original page does', async () => {
    for (const fragment of ['', '#sec2']) {
      const original = await hostState(`host-plain.html${fragment}`, () => document.readyState === 'complete');
      await original.session.close();
      const { session, frame, state } = await hostState(`host.html${fragment}`, () => {
        const form = document.getElementById('qv-login');
        return document.readyState === 'complete' && form && form.getBoundingClientRect().height > 0;
      });
      assert.deepEqual(state, original.state, `host.html${fragment}`);
      assert.equal(original.state.atSection, fragment !== '', 'the fragment counts');

      // The frame still opens when the visitor logs in there.
      await logIn(frame, ALICE);
      await waitForOpenedPage(frame);
      assert.equal(await frame.textContent('#content'), 'secret');
      await session.close();
    }
  });

  it('does not take the focus on an address with a fragment, and does on a plain one', async () => {
    for (const [address, focused] of [['secret.html', 'qv-user'], ['secret.html#part', 'BODY']]) {
      const session = await browser.newSession();
      const page = await session.newPage();
      await page.goto(server.url(address));
      await page.waitForVisible('#qv-login');
      assert.equal(await page.activeElementId(), focused, address);
      await session.close();
    }
  });

  it('leaves no global of its own in the opened page', async () => {
    const session = await browser.newSession();
    const page = await session.newPage();
    // What the unprotected page has, against what the opened page has.
    await page.goto(server.url('plain.html'));
    const blank = new Set(await page.evaluate(() => Object.getOwnPropertyNames(window)));
    await page.goto(server.url('secret.html'));
    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    const extra = (await page.evaluate(() => Object.getOwnPropertyNames(window))).filter((name) => !blank.has(name));
    assert.deepEqual(extra, []);
    assert.equal(await page.exists('script'), false, 'no script element of ours either');
    await session.close();
  });

  it('draws the field borders with at least 3:1 contrast, light and dark', async (t) => {
    const schemes = driverCannot('colorScheme') ? [undefined] : ['light', 'dark'];
    if (driverCannot('colorScheme')) t.diagnostic(`only the default scheme is checked: ${driverCannot('colorScheme')}`);
    for (const colorScheme of schemes) {
      const session = await browser.newSession({ colorScheme });
      const page = await session.newPage();
      await page.goto(server.url('secret.html'));
      const colours = await page.evaluate(() => {
        // The field without the focus, which has a border of its own.
        const field = getComputedStyle(document.getElementById('qv-password'));
        return { border: field.borderTopColor, background: getComputedStyle(document.querySelector('.card')).backgroundColor };
      });
      const ratio = contrast(colours.border, colours.background);
      assert.ok(ratio >= 3, `${colorScheme ?? 'default'}: ${colours.border} on ${colours.background} is ${ratio.toFixed(2)}:1`);
      await session.close();
    }
  });

  it('says that a large page is opening, and that is painted before the work starts', async () => {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('big.html'));
    // Every frame the browser paints is noted, with the status text it
    // shows, in the window (which outlives the document written over it).
    await page.evaluate(() => {
      window.painted = [];
      const note = () => {
        const status = document.getElementById('qv-status');
        if (!status) return;
        window.painted.push(status.hidden ? '' : status.textContent);
        requestAnimationFrame(note);
      };
      requestAnimationFrame(note);
    });
    await logIn(page, ALICE);
    await waitForOpenedPage(page);
    assert.equal(await page.textContent('#content'), 'big');
    const painted = await page.evaluate(() => window.painted);
    assert.ok(painted.includes('Opening the page\u2026'), `painted: ${[...new Set(painted)]}`);
    await session.close();
  });

  it('gives password managers a user name on a single-password page', async () => {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url('single.html'));
    await page.waitForVisible('#qv-login');
    const userName = 'input[autocomplete="username"]';
    assert.equal(await page.evaluate((s) => document.querySelectorAll(s).length, userName), 1);
    assert.equal(await page.inputValue(userName), 'default');
    assert.equal(await page.isVisible(userName), false);
    assert.equal(await page.activeElementId(), 'qv-password');
    // Tab from the password goes to the button, never to the hidden field.
    await page.pressKey('Tab');
    assert.equal(await page.activeElementId(), 'BUTTON');
    await logIn(page, { password: 'shared secret' });
    await waitForOpenedPage(page);
    assert.equal(await page.textContent('#content'), 'secret');
    await session.close();
  });
});
