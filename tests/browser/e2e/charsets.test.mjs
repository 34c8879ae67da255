// Pages in every charset come out as the browser shows the unprotected
// original: declared late or not at all, UTF-16, with and without
// --double-byte (which rewrites them as ASCII at lock time, scripts and
// styles included), and text files in legacy encodings.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { lock, makeTempDir, removeDir, startServer, writeFiles } from '../lib/browser_site.mjs';
import { ENGINE, launchBrowser, logIn, waitForOpenedPage } from '../lib/browsers.mjs';

const ALICE = { user: 'alice', password: 'char set' };

// `text` converted by glibc's iconv.
const encode = (text, charset) => execFileSync('iconv', ['-f', 'UTF-8', '-t', charset], { input: text });

// Sentences long enough for a charset detector to judge.
const TEXTS = {
  western: 'Les élèves ont étudié la géographie avec plaisir. Grüße aus Köln – naïve café, señor. Ça coûte 5 €.',
  japanese: '日本語のページです。これはテストの文章で、ひらがなとカタカナと漢字が含まれています。',
  chinese: '这是一个简体中文的网页。我们在测试字符编码的自动识别功能，请不要担心。',
  traditional: '這是一個繁體中文的網頁。我們正在測試字元編碼的自動識別功能，請不要擔心。',
};

// A page whose title, text, script and style all carry non-ASCII text;
// `declaration` goes into the head, `padding` before it.
function page({ text, charset, declaration = '', padding = '', bom = null, lang = '' }) {
  const title = text.slice(0, 12);
  const markup = `<!DOCTYPE html><html${lang ? ` lang="${lang}"` : ''}><head>${padding}${declaration}<title>${title}</title>
<style>#styled::after { content: "${text.slice(0, 6)}"; }</style></head>
<body><p id="text">${text}</p><p id="styled"></p><p id="scripted"></p>
<script>document.getElementById('scripted').textContent = "${text.slice(0, 10)}".split('').reverse().join('');</script>
</body></html>`;
  const body = encode(markup, charset);
  return bom ? Buffer.concat([bom, body]) : body;
}

const meta = (label) => `<meta charset="${label}">`;
const httpEquiv = (label) => `<meta http-equiv="Content-Type" content="text/html; charset=${label}">`;
const late = ' '.repeat(2000);

// name: [page bytes, lock with --double-byte?]
const PAGES = {
  'undeclared-1252': [page({ text: TEXTS.western, charset: 'CP1252' }), false],
  'undeclared-sjis': [page({ text: TEXTS.japanese, charset: 'CP932' }), false],
  'undeclared-eucjp': [page({ text: TEXTS.japanese, charset: 'EUC-JP' }), false],
  'undeclared-gbk': [page({ text: TEXTS.chinese, charset: 'GBK' }), false],
  'late-1252': [page({ text: TEXTS.western, charset: 'CP1252', declaration: meta('windows-1252'), padding: late }), false],
  'late-sjis': [page({ text: TEXTS.japanese, charset: 'CP932', declaration: httpEquiv('Shift_JIS'), padding: late }), false],
  'utf16-bom': [page({ text: TEXTS.japanese, charset: 'UTF-16LE', bom: Buffer.from([0xff, 0xfe]) }), false],
  'refs-1252': [page({ text: TEXTS.western, charset: 'CP1252', declaration: meta('windows-1252') }), true],
  'refs-latin1-late': [page({ text: TEXTS.western, charset: 'CP1252', declaration: meta('iso-8859-1'), padding: late }), true],
  'refs-sjis': [page({ text: TEXTS.japanese, charset: 'CP932', declaration: httpEquiv('Shift_JIS') }), true],
  'refs-eucjp': [page({ text: TEXTS.japanese, charset: 'EUC-JP', declaration: meta('euc-jp') }), true],
  'refs-gbk': [page({ text: TEXTS.chinese, charset: 'GBK', declaration: meta('gbk') }), true],
  'refs-big5': [page({ text: TEXTS.traditional, charset: 'BIG5', declaration: meta('big5') }), true],
  'refs-utf8-bom': [page({ text: TEXTS.western, charset: 'UTF-8', bom: Buffer.from([0xef, 0xbb, 0xbf]) }), true],
  'refs-utf16-bom': [page({ text: TEXTS.chinese, charset: 'UTF-16LE', bom: Buffer.from([0xff, 0xfe]) }), true],
  'refs-undeclared-sjis': [page({ text: TEXTS.japanese, charset: 'CP932' }), true],
};

// Double-byte pages: where one names no language, browsers pick its fonts by
// its encoding's language, which the opened page (written as UTF-8) then
// names itself; a language the page names stays. name: [page bytes, the
// opened page's language].
const DRAWN = {
  'drawn-sjis': [page({ text: TEXTS.japanese, charset: 'CP932', declaration: httpEquiv('Shift_JIS') }), 'ja'],
  'drawn-undeclared-sjis': [page({ text: TEXTS.japanese, charset: 'CP932' }), 'ja'],
  'drawn-gbk': [page({ text: TEXTS.chinese, charset: 'GBK', declaration: meta('gbk') }), 'zh-CN'],
  'drawn-big5': [page({ text: TEXTS.traditional, charset: 'BIG5', declaration: meta('big5') }), 'zh-TW'],
  'drawn-own-language': [page({ text: TEXTS.japanese, charset: 'CP932', declaration: meta('shift_jis'), lang: 'zh-TW' }),
                         'zh-TW'],
};

const TEXT_FILES = {
  'western.txt': [encode(`${TEXTS.western}\n`, 'CP1252'), TEXTS.western],
  'japanese.txt': [encode(`${TEXTS.japanese}\n${TEXTS.japanese}\n`, 'CP932'), `${TEXTS.japanese}\n${TEXTS.japanese}`],
  'utf16.txt': [Buffer.concat([Buffer.from([0xff, 0xfe]), encode(`${TEXTS.chinese}\n`, 'UTF-16LE')]), TEXTS.chinese],
  'bom.txt': [Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), encode(`${TEXTS.western}\n`, 'UTF-8')]), TEXTS.western],
};

// WebKit guesses no charset: a page that declares none is read there in
// windows-1252, and its original shows no text to compare the opened page
// (read in the charset that fits) with.
const NO_DETECTOR = 'WebKit reads a page that declares no charset in windows-1252, so the original shows no text to ' +
    'compare with';

// What a visitor sees of a page.
function rendering() {
  return {
    title: document.title,
    text: document.getElementById('text').textContent,
    styled: getComputedStyle(document.getElementById('styled'), '::after').content,
    scripted: document.getElementById('scripted').textContent,
    mode: document.compatMode,
  };
}

describe('pages in every charset', () => {
  let browser, server, root;

  before(async () => {
    root = makeTempDir('charsets');
    const files = {};
    for (const [name, [bytes]] of Object.entries(PAGES)) {
      files[`${name}.html`] = bytes;
      files[`original-${name}.html`] = bytes;
    }
    for (const [name, [bytes]] of Object.entries(DRAWN)) {
      files[`${name}.html`] = bytes;
      files[`original-${name}.html`] = bytes;
    }
    for (const [name, [bytes]] of Object.entries(TEXT_FILES)) files[name] = bytes;
    writeFiles(root, files);
    const account = ['-u', `${ALICE.user}:${ALICE.password}`];
    const pages = (doubleByte) => Object.entries(PAGES).filter(([, [, refs]]) => refs === doubleByte)
      .map(([name]) => path.join(root, `${name}.html`));
    lock([...pages(false), ...Object.keys(DRAWN).map((name) => path.join(root, `${name}.html`))], account);
    lock(pages(true), [...account, '--double-byte']);
    lock(Object.keys(TEXT_FILES).map((name) => path.join(root, name)), account);
    browser = await launchBrowser();
    server = await startServer(root);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    removeDir(root);
  });

  async function open(address, login) {
    const session = await browser.newSession();
    const page = await session.newPage();
    await page.goto(server.url(address));
    if (login) {
      await logIn(page, ALICE);
      await waitForOpenedPage(page);
    }
    return { session, page };
  }

  for (const [name, [, doubleByte]] of Object.entries(PAGES)) {
    it(`${name}${doubleByte ? ' (--double-byte)' : ''} looks as the unprotected original does`, async (t) => {
      const original = await open(`original-${name}.html`, false);
      const expected = await original.page.evaluate(rendering);
      await original.session.close();
      const locked = await open(`${name}.html`, true);
      const opened = await locked.page.evaluate(rendering);
      await locked.session.close();
      if (!Object.values(TEXTS).includes(expected.text) && ENGINE === 'webkit' && name.includes('undeclared')) {
        // Nothing to compare with: the opened page must then show the text.
        t.diagnostic(NO_DETECTOR);
        assert.ok(Object.values(TEXTS).includes(opened.text), `the opened page shows ${opened.text}`);
        return;
      }
      // The original itself shows the text right; otherwise the case proves nothing.
      assert.ok(Object.values(TEXTS).includes(expected.text), `the browser shows the original as ${expected.text}`);
      assert.deepEqual(opened, expected);
    });
  }

  // A screenshot once the fonts are in and two frames have been drawn.
  async function drawn(page) {
    await page.evaluate(() => document.fonts.ready.then(() => new Promise(
      (resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))));
    return page.screenshot();
  }

  for (const [name, [, language]] of Object.entries(DRAWN)) {
    it(`${name} is drawn as the unprotected original is, in the language it stands for`, async (t) => {
      if (ENGINE === 'webkit' && name.includes('undeclared')) {
        t.skip(NO_DETECTOR);
        return;
      }
      const original = await open(`original-${name}.html`, false);
      const expected = await drawn(original.page);
      await original.session.close();

      const locked = await open(`${name}.html`, true);
      assert.equal(await locked.page.evaluate(() => document.documentElement.lang), language);
      assert.ok((await drawn(locked.page)).equals(expected), 'the opened page is drawn otherwise than the original');
      await locked.session.close();
    });
  }

  for (const [name, [, text]] of Object.entries(TEXT_FILES)) {
    it(`${name} is shown as its text`, async () => {
      const { session, page } = await open(`${name}.htm`, true);
      assert.equal((await page.textContent('pre')).trim(), text);
      await session.close();
    });
  }
});
