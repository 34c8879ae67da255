// A session login leaves nothing in the browser that works anywhere else:
// for each page format and transport, no value the pages keep in storage
// or cookies, nor the XOR of any two of them, holds the password in any
// form (raw, hex, base64), yet what is kept still opens the next page. The
// https pad cookie is as long for a short password as for a long one, and
// a login kept the earlier way, with the password, is removed on sight.
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { launchBrowser, logIn, openKeptPage, waitForOpenedPage } from '../lib/browsers.mjs';

// Passwords long enough that a match by chance is out of the question.
const ALICE = { user: 'alice', password: 'Tr0ub4dor&3 zebra käse' };
// Bob's password is shorter than his user ID; two bytes were not enough: they
// turned up by chance in the XOR of two of the random values a page keeps.
const BOB = { user: 'bob-with-a-much-longer-user-id', password: 'x7#Qv9' };
const FORMATS = [
  { name: 'compatible', flags: ['--no-strong'] },
  // The fewest iterations a lock allows: the tests need no slow pages.
  { name: 'strong', flags: ['--strong', '--iterations', '100000'] },
];

const pageText = (name) => `<!DOCTYPE html><html><head><title>${name}</title></head>
<body><p id="content">${name} content</p></body></html>`;

// Every byte string a stored text may stand for: its own bytes, and the
// bytes it spells in hex or in base64 (either alphabet).
function readings(text) {
  const found = [Buffer.from(text, 'utf8')];
  if (/^(?:[0-9a-fA-F]{2})+$/.test(text)) found.push(Buffer.from(text, 'hex'));
  if (/^[A-Za-z0-9+/_-]+=*$/.test(text) && text.length >= 4) found.push(Buffer.from(text, 'base64'));
  try {
    const unescaped = decodeURIComponent(text);
    if (unescaped !== text) found.push(Buffer.from(unescaped, 'utf8'));
  } catch {
    // Not percent-encoded.
  }
  return found;
}

function xor(a, b) {
  const out = Buffer.alloc(Math.min(a.length, b.length));
  for (let i = 0; i < out.length; i++) out[i] = a[i] ^ b[i];
  return out;
}

// The forms of the password to look for in every reading.
function secretForms(password) {
  const bytes = Buffer.from(password, 'utf8');
  return [bytes, Buffer.from(bytes.toString('hex')), Buffer.from(bytes.toString('hex').toUpperCase()),
          Buffer.from(bytes.toString('base64').replace(/=+$/, '')),
          Buffer.from(bytes.toString('base64url'))];
}

// Names and values of everything the page's origin keeps, cookies included.
async function keptTexts(session, page) {
  const stores = await page.evaluate(() => ({ local: { ...localStorage }, session: { ...sessionStorage } }));
  const texts = [];
  for (const store of [stores.local, stores.session]) {
    for (const [name, value] of Object.entries(store)) texts.push(name, value);
  }
  for (const cookie of await session.cookies()) texts.push(cookie.name, cookie.value);
  return texts;
}

function assertNoPassword(texts, password, where) {
  const all = texts.flatMap(readings);
  const haystacks = [...all];
  for (let i = 0; i < all.length; i++) {
    for (let j = i + 1; j < all.length; j++) haystacks.push(xor(all[i], all[j]));
  }
  for (const haystack of haystacks) {
    for (const form of secretForms(password)) {
      assert.equal(haystack.indexOf(form), -1, `${where}: the password is in what the browser keeps`);
    }
  }
}

describe('what a session login keeps', () => {
  let browser, httpServer, httpsServer, root;

  before(async () => {
    root = makeTempDir('kept');
    const accounts = ['-u', `${ALICE.user}:${ALICE.password}`, '-u', `${BOB.user}:${BOB.password}`];
    for (const format of FORMATS) {
      const names = ['one', 'two'].map((n) => `${format.name}-${n}.html`);
      writeFiles(root, Object.fromEntries(names.map((n) => [n, pageText(n)])));
      lock(names.map((n) => path.join(root, n)), [...format.flags, ...accounts, '--session-cookies']);
    }
    writeFiles(root, { 'plain.html': pageText('plain') });
    browser = await launchBrowser();
    httpServer = await startServer(root);
    httpsServer = await startServer(root, { https: true });
  });

  after(async () => {
    await browser?.close();
    await httpServer?.close();
    await httpsServer?.close();
    removeDir(root);
  });

  const TRANSPORTS = [
    { name: 'http', url: (n) => httpServer.url(n) },
    { name: 'https', url: (n) => httpsServer.url(n) },
    { name: 'file', url: (n) => pathToFileURL(path.join(root, n)).href },
  ];

  // Logs in on the run's first page, opens the second with the kept login,
  // and returns everything kept. A try whose tab the browser started over
  // (openKeptPage) is made again, a few times at most.
  async function keptAfterLogin(format, transport, account) {
    for (let lost = 0; ; lost++) {
      const session = await browser.newSession();
      const page = await session.newPage();
      await page.goto(transport.url(`${format.name}-one.html`));
      await logIn(page, account);
      await waitForOpenedPage(page);
      assert.equal(await page.textContent('#content'), `${format.name}-one.html content`);
      const shown = await openKeptPage(page, transport.url(`${format.name}-two.html`));
      if (shown === 'lost' && lost < 3) {
        await session.close();
        continue;
      }
      assert.equal(shown, 'opened', 'the kept login opens the next page');
      return await keptOn(session, page, format);
    }
  }

  async function keptOn(session, page, format) {
    assert.equal(await page.textContent('#content'), `${format.name}-two.html content`, 'the kept login opens it');
    const texts = await keptTexts(session, page);
    const cookies = await session.cookies();
    await session.close();
    return { texts, cookies };
  }

  for (const format of FORMATS) {
    for (const transport of TRANSPORTS) {
      it(`holds no password, nor any XOR of two values (${format.name}, ${transport.name})`, async () => {
        for (const account of [ALICE, BOB]) {
          const { texts } = await keptAfterLogin(format, transport, account);
          assert.ok(texts.length >= 2, 'something is kept');
          assertNoPassword(texts, account.password, `${format.name} ${transport.name} ${account.user}`);
        }
      });
    }
  }

  it('removes a login that earlier pages kept with the password, and asks', async () => {
    const earlier = JSON.stringify({ user: ALICE.user, password: ALICE.password });
    for (const transport of TRANSPORTS.slice(0, 2)) {
      const session = await browser.newSession();
      const page = await session.newPage();
      await page.goto(transport.url('plain.html'));
      await page.evaluate(({ text, https }) => {
        if (!https) {
          sessionStorage.setItem('quorvel_login', text);
          return;
        }
        // Sealed with a one-time pad kept in a cookie, as those pages did.
        const plain = new TextEncoder().encode(text);
        const pad = crypto.getRandomValues(new Uint8Array(plain.length));
        const hex = (bytes) => [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
        localStorage.setItem('quorvel_login', hex(plain.map((b, i) => b ^ pad[i])));
        document.cookie = `quorvel_login=${hex(pad)}; path=/; SameSite=Strict; Secure`;
      }, { text: earlier, https: transport.name === 'https' });
      await page.goto(transport.url('compatible-one.html'));
      await page.waitForVisible('#qv-login');
      assert.deepEqual(await keptTexts(session, page), [], transport.name);
      await session.close();
    }
  });

  it('keeps a pad cookie of one length whatever the user ID and password (https)', async () => {
    const lengths = new Set();
    for (const account of [ALICE, BOB]) {
      const { cookies } = await keptAfterLogin(FORMATS[0], TRANSPORTS[1], account);
      assert.equal(cookies.length, 1);
      lengths.add(cookies[0].value.length);
    }
    assert.equal(lengths.size, 1, `pad lengths: ${[...lengths]}`);
  });
});
