// One page API over the three browser engines the page tests run in:
// Chromium through playwright-core, Firefox through puppeteer-core over
// WebDriver BiDi, and WebKit (WebKitGTK) through WebKitWebDriver on a
// virtual X server. A test is written once against this API; ctest runs it
// once per engine, naming the engine in QUORVEL_BROWSER. Every missing piece
// is reported as a failure that says how to get it, never as a skip.
import { existsSync } from 'node:fs';

import { KEYS, startDriver, startXvfb } from './webdriver.mjs';

export const ENGINES = ['chromium', 'firefox', 'webkit'];
export const ENGINE = process.env.QUORVEL_BROWSER || 'chromium';
if (!ENGINES.includes(ENGINE)) throw new Error(`QUORVEL_BROWSER=${ENGINE} is none of ${ENGINES.join(', ')}`);

const CHROMIUM = '/usr/bin/chromium';
const FIREFOX = '/usr/bin/firefox-esr';
const WEBKIT_DRIVER = '/usr/bin/WebKitWebDriver';
const WEBKIT_BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Generous: the machine that runs these may be small and busy, and may run
// one browser of each engine at once. WebKitGTK on a virtual X server draws
// in software and loads a 10 MB page several times slower than the others.
export const TIMEOUT_MS = { chromium: 90_000, firefox: 120_000, webkit: 300_000 }[ENGINE];

// What a driver cannot do, and why; a test skips the check it would need
// in that engine and says so with this reason.
export const DRIVER_LIMITS = {
  chromium: {},
  firefox: {
    watchRequests: 'puppeteer-core over WebDriver BiDi is not asked to intercept requests here',
    scriptOff: 'Firefox ESR does not implement emulation.setScriptingEnabled of WebDriver BiDi',
    colorScheme: 'puppeteer-core chooses the colour scheme a page sees only over CDP, which Firefox does not speak',
  },
  webkit: {
    watchRequests: 'WebDriver classic has no access to the requests a page makes',
    allCookies: 'WebDriver classic reads only the cookies of the page on show',
    pageErrors: 'WebDriver classic does not report uncaught errors in the page',
    scriptOff: 'WebDriver classic cannot turn script off in a session',
    colorScheme: 'WebDriver classic cannot choose the colour scheme a page sees',
  },
};

export function driverCannot(what) {
  return DRIVER_LIMITS[ENGINE][what];
}

function required(file) {
  if (!existsSync(file)) throw new Error(`${file} is missing: run scripts/install-deps.sh`);
}

async function importPackage(name) {
  try {
    return await import(name);
  } catch (error) {
    throw new Error(`${name} is not installed in tests/browser: run scripts/install-deps.sh (${error.message})`);
  }
}

// The browser of this run's engine. `hostMap` names hosts the browser
// resolves to 127.0.0.1 (engines that cannot do it refuse to launch).
// `serviceWorkers` lets pages served with the test certificate register
// service workers, which browsers otherwise refuse on a certificate they
// do not trust, whatever the session says about certificate errors.
export async function launchBrowser({ hostMap = [], serviceWorkers = false } = {}) {
  if (ENGINE === 'chromium') return ChromiumBrowser.launch({ hostMap, serviceWorkers });
  if (ENGINE === 'firefox') return FirefoxBrowser.launch({ hostMap, serviceWorkers });
  if (serviceWorkers) throw new Error('service workers are not tested in WebKit here');
  return WebKitBrowser.launch({ hostMap });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A cookie as every driver reports it.
function cookieOf({ name, value, path, secure, sameSite, session }) {
  return { name, value, path, secure, sameSite, session };
}

// What the pages share: everything done by script in the page is written
// once here; the drivers supply navigation, script, input and screenshots.
class Page {
  // `fn` is a function run in the page with `arg`; it may return a promise.
  // Values come back as JSON does (undefined stays undefined).
  async evaluate(fn, arg) {
    return this.evaluateScript(fn, arg);
  }

  // Waits until `fn(arg)` is truthy in the page, across navigations, and
  // returns its value.
  async waitFor(fn, arg, { timeout = TIMEOUT_MS } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        const value = await this.evaluate(fn, arg);
        if (value) return value;
        last = `last returned ${JSON.stringify(value)}`;
      } catch (error) {
        last = error.message;  // A navigation in flight; ask again.
      }
      if (Date.now() > deadline) throw new Error(`${fn} did not hold within ${timeout} ms (${last})`);
      await sleep(50);
    }
  }

  async waitForUrl(predicate, { timeout = TIMEOUT_MS } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const url = await this.url().catch(() => '');
      if (url && predicate(new URL(url))) return url;
      if (Date.now() > deadline) throw new Error(`the address did not change as expected within ${timeout} ms: ${url}`);
      await sleep(50);
    }
  }

  title() {
    return this.evaluate(() => document.title);
  }

  textContent(selector) {
    return this.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
  }

  innerText(selector) {
    return this.evaluate((s) => document.querySelector(s)?.innerText ?? null, selector);
  }

  inputValue(selector) {
    return this.evaluate((s) => document.querySelector(s).value, selector);
  }

  getAttribute(selector, name) {
    return this.evaluate(([s, n]) => document.querySelector(s)?.getAttribute(n) ?? null, [selector, name]);
  }

  exists(selector) {
    return this.evaluate((s) => document.querySelector(s) !== null, selector);
  }

  // Rendered and not hidden: what a visitor can see.
  isVisible(selector) {
    return this.evaluate((s) => {
      const element = document.querySelector(s);
      if (!element) return false;
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
    }, selector);
  }

  waitForVisible(selector, options) {
    return this.waitFor((s) => {
      const element = document.querySelector(s);
      if (!element) return false;
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
    }, selector, options);
  }

  activeElementId() {
    return this.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  }
}

// ---- Chromium: playwright-core ----

class ChromiumBrowser {
  static async launch({ hostMap, serviceWorkers }) {
    required(CHROMIUM);
    const { chromium } = await importPackage('playwright-core');
    const args = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync'];
    if (serviceWorkers) args.push('--ignore-certificate-errors');
    if (hostMap.length) args.push(`--host-resolver-rules=${hostMap.map((h) => `MAP ${h} 127.0.0.1`).join(', ')}`);
    // Playwright gives every launch a fresh temporary user-data folder.
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args, timeout: TIMEOUT_MS });
    return new ChromiumBrowser(browser);
  }

  constructor(browser) {
    this.engine = 'chromium';
    this.browser = browser;
  }

  // A browser session of its own: cookies and storage start empty. Requests
  // reach only 127.0.0.1, the names in `hosts` and file pages; `offLimits`
  // collects every other address a page tried.
  async newSession({ hosts = [], viewport, javaScriptEnabled, colorScheme } = {}) {
    const options = { ignoreHTTPSErrors: true };
    if (viewport) options.viewport = viewport;
    if (javaScriptEnabled === false) options.javaScriptEnabled = false;
    if (colorScheme) options.colorScheme = colorScheme;
    const context = await this.browser.newContext(options);
    context.setDefaultTimeout(TIMEOUT_MS);
    const session = new ChromiumSession(context);
    await context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.protocol === 'file:' || url.hostname === '127.0.0.1' || hosts.includes(url.hostname)) {
        return route.continue();
      }
      session.offLimits.push(url.href);
      return route.abort();
    });
    return session;
  }

  close() {
    return this.browser.close();
  }
}

class ChromiumSession {
  constructor(context) {
    this.context = context;
    this.offLimits = [];
  }

  async newPage() {
    return new ChromiumPage(await this.context.newPage());
  }

  async cookies() {
    return (await this.context.cookies()).map((c) => cookieOf({ ...c, session: c.expires === -1 }));
  }

  // The tab that `action` opens.
  async pageOpenedBy(action) {
    const [page] = await Promise.all([this.context.waitForEvent('page', { timeout: TIMEOUT_MS }), action()]);
    return new ChromiumPage(page);
  }

  close() {
    return this.context.close();
  }
}

class ChromiumPage extends Page {
  constructor(page) {
    super();
    this.page = page;
  }

  // The document of the frame element `selector`, as a page of its own
  // (script, fields and clicks; the keyboard stays with the page).
  async frame(selector) {
    const element = await this.page.waitForSelector(selector, { timeout: TIMEOUT_MS });
    return new ChromiumPage(await element.contentFrame());
  }

  async goto(url) {
    await this.page.goto(url, { timeout: TIMEOUT_MS });
  }

  async url() {
    return this.page.url();
  }

  async reload() {
    await this.page.reload({ timeout: TIMEOUT_MS });
  }

  async goBack() {
    await this.page.goBack({ timeout: TIMEOUT_MS });
  }

  evaluateScript(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  fill(selector, text) {
    return this.page.fill(selector, text);
  }

  press(selector, key) {
    return this.page.press(selector, key);
  }

  click(selector) {
    return this.page.click(selector);
  }

  type(text) {
    return this.page.keyboard.type(text);
  }

  pressKey(key) {
    return this.page.keyboard.press(key);
  }

  // The whole page as a PNG, or with `fullPage: false` what the viewport
  // shows.
  screenshot({ fullPage = true } = {}) {
    return this.page.screenshot({ fullPage });
  }

  onDialog(handler) {
    this.page.on('dialog', (dialog) => {
      handler(`${dialog.type()}: ${dialog.message()}`);
      dialog.dismiss();
    });
  }

  onPageError(handler) {
    this.page.on('pageerror', (error) => handler(error.message));
  }
}

// ---- Firefox: puppeteer-core over WebDriver BiDi ----

class FirefoxBrowser {
  static async launch({ hostMap, serviceWorkers }) {
    required(FIREFOX);
    const { default: puppeteer } = await importPackage('puppeteer-core');
    const extraPrefsFirefox = {
      // No updates, reports or suggestions from the network.
      'app.update.enabled': false,
      'browser.shell.checkDefaultBrowser': false,
      'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.enabled': false,
    };
    if (hostMap.length) extraPrefsFirefox['network.dns.localDomains'] = hostMap.join(',');
    if (serviceWorkers) extraPrefsFirefox['dom.serviceWorkers.testing.enabled'] = true;
    const browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: FIREFOX,
      headless: true,
      acceptInsecureCerts: true,
      extraPrefsFirefox,
      protocolTimeout: TIMEOUT_MS,
      timeout: TIMEOUT_MS,
    });
    return new FirefoxBrowser(browser);
  }

  constructor(browser) {
    this.engine = 'firefox';
    this.browser = browser;
  }

  async newSession({ viewport, javaScriptEnabled, colorScheme } = {}) {
    if (colorScheme) throw new Error('puppeteer-core cannot choose a colour scheme in Firefox; check this in another engine');
    const context = await this.browser.createBrowserContext();
    return new FirefoxSession(context, { viewport, javaScriptEnabled });
  }

  close() {
    return this.browser.close();
  }
}

class FirefoxSession {
  constructor(context, options) {
    this.context = context;
    this.options = options;
    this.offLimits = null;
  }

  async newPage() {
    const page = await this.context.newPage();
    page.setDefaultTimeout(TIMEOUT_MS);
    page.setDefaultNavigationTimeout(TIMEOUT_MS);
    if (this.options.viewport) await page.setViewport(this.options.viewport);
    if (this.options.javaScriptEnabled === false) await page.setJavaScriptEnabled(false);
    return new FirefoxPage(page);
  }

  async cookies() {
    return (await this.context.cookies()).map((c) => cookieOf({ ...c, session: c.session ?? c.expires === -1 }));
  }

  // The tab that `action` opens.
  async pageOpenedBy(action) {
    const known = new Set(await this.context.pages());
    await action();
    const deadline = Date.now() + TIMEOUT_MS;
    for (;;) {
      const opened = (await this.context.pages()).find((p) => !known.has(p));
      if (opened) {
        opened.setDefaultTimeout(TIMEOUT_MS);
        opened.setDefaultNavigationTimeout(TIMEOUT_MS);
        return new FirefoxPage(opened);
      }
      if (Date.now() > deadline) throw new Error(`no tab opened within ${TIMEOUT_MS} ms`);
      await sleep(50);
    }
  }

  close() {
    return this.context.close();
  }
}

class FirefoxPage extends Page {
  // `page` is a puppeteer page, or a frame of `top`.
  constructor(page, top = page) {
    super();
    this.page = page;
    this.top = top;
  }

  // The document of the frame element `selector`, as a page of its own
  // (script, fields and clicks; the keyboard stays with the page).
  async frame(selector) {
    const element = await this.page.waitForSelector(selector, { timeout: TIMEOUT_MS });
    return new FirefoxPage(await element.contentFrame(), this.top);
  }

  async goto(url) {
    await this.page.goto(url);
  }

  async url() {
    return this.page.url();
  }

  async reload() {
    await this.page.reload();
  }

  async goBack() {
    await this.page.goBack();
  }

  evaluateScript(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  async fill(selector, text) {
    await this.page.$eval(selector, (element) => {
      element.focus();
      element.value = '';
    });
    await this.top.keyboard.type(text);
  }

  async press(selector, key) {
    await this.page.focus(selector);
    await this.top.keyboard.press(key);
  }

  click(selector) {
    return this.page.click(selector);
  }

  type(text) {
    return this.top.keyboard.type(text);
  }

  pressKey(key) {
    return this.top.keyboard.press(key);
  }

  async screenshot({ fullPage = true } = {}) {
    return Buffer.from(await this.page.screenshot({ fullPage }));
  }

  onDialog(handler) {
    this.page.on('dialog', (dialog) => {
      handler(`${dialog.type()}: ${dialog.message()}`);
      dialog.dismiss();
    });
  }

  onPageError(handler) {
    this.page.on('pageerror', (error) => handler(error.message));
  }
}

// ---- WebKit: WebKitWebDriver, MiniBrowser on Xvfb ----
//
// One WebDriver session is the browser. A test's browser session is a set
// of tabs of it: a tab starts with empty session storage, and closing the
// session clears the cookies and local storage of every origin its tabs
// visited, so the next session starts as empty as a fresh browser.

class WebKitBrowser {
  static async launch({ hostMap }) {
    if (hostMap.length) throw new Error('WebKitWebDriver cannot map host names; choose another address in the test');
    required(WEBKIT_DRIVER);
    required(WEBKIT_BROWSER);
    const xvfb = await startXvfb(TIMEOUT_MS);
    let driver;
    try {
      driver = await startDriver(WEBKIT_DRIVER, xvfb.display, TIMEOUT_MS);
      const session = await driver.newSession({
        acceptInsecureCerts: true,
        pageLoadStrategy: 'normal',
        timeouts: { script: TIMEOUT_MS, pageLoad: TIMEOUT_MS, implicit: 0 },
        'webkitgtk:browserOptions': { binary: WEBKIT_BROWSER, args: ['--automation'] },
      });
      return new WebKitBrowser(xvfb, driver, session);
    } catch (error) {
      await driver?.stop();
      await xvfb.stop();
      throw error;
    }
  }

  constructor(xvfb, driver, session) {
    this.engine = 'webkit';
    this.xvfb = xvfb;
    this.driver = driver;
    this.wd = session;
    this.home = null;
  }

  async newSession({ viewport, javaScriptEnabled, colorScheme } = {}) {
    if (javaScriptEnabled === false) throw new Error('WebKitWebDriver cannot turn script off; check this in another engine');
    if (colorScheme) throw new Error('WebKitWebDriver cannot choose a colour scheme; check this in another engine');
    this.home ??= await this.wd.currentWindow();
    return new WebKitSession(this, { viewport });
  }

  async close() {
    try {
      await this.wd.delete();
    } finally {
      await this.driver.stop();
      await this.xvfb.stop();
    }
  }
}

class WebKitSession {
  constructor(browser, options) {
    this.browser = browser;
    this.wd = browser.wd;
    this.options = options;
    this.pages = [];
    this.offLimits = null;
  }

  async newPage() {
    const handle = await this.wd.newWindow();
    const page = new WebKitPage(this, handle);
    this.pages.push(page);
    if (this.options.viewport) {
      await this.wd.switchTo(handle);
      await this.wd.command('POST', '/window/rect', this.options.viewport);
    }
    return page;
  }

  // The tab (a window of its own here) that `action` opens.
  async pageOpenedBy(action) {
    const known = new Set(await this.wd.windows());
    await action();
    const deadline = Date.now() + TIMEOUT_MS;
    for (;;) {
      const handle = (await this.wd.windows()).find((h) => !known.has(h));
      if (handle) {
        const page = new WebKitPage(this, handle);
        this.pages.push(page);
        return page;
      }
      if (Date.now() > deadline) throw new Error(`no tab opened within ${TIMEOUT_MS} ms`);
      await sleep(50);
    }
  }

  // Only the cookies the page on show can see (see DRIVER_LIMITS).
  async cookies() {
    const page = this.pages.at(-1);
    if (!page) return [];
    await this.wd.switchTo(page.handle);
    const cookies = await this.wd.command('GET', '/cookie');
    return cookies.map((c) => cookieOf({ ...c, session: c.expiry === undefined }));
  }

  async close() {
    const origins = new Set();
    for (const page of this.pages) {
      await page.noteOrigin();
      for (const origin of page.origins) origins.add(origin);
      await this.wd.closeWindow(page.handle);
    }
    this.pages = [];
    // Forget what the tabs left for their origins, from a tab of each.
    await this.wd.switchTo(this.browser.home);
    for (const origin of origins) {
      await this.wd.command('POST', '/url', { url: `${origin}/.forget-this-session` });
      await this.wd.command('DELETE', '/cookie');
      await this.wd.command('POST', '/execute/sync', { script: 'localStorage.clear(); sessionStorage.clear();', args: [] });
    }
    await this.wd.command('POST', '/url', { url: 'about:blank' });
  }
}

class WebKitPage extends Page {
  constructor(session, handle) {
    super();
    this.session = session;
    this.wd = session.wd;
    this.handle = handle;
    this.origins = new Set();
  }

  // Makes this tab's document the one the driver's commands go to.
  select() {
    return this.wd.switchTo(this.handle);
  }

  async command(method, path, body) {
    await this.select();
    return this.wd.command(method, path, body);
  }

  // The document of the frame element `selector`, as a page of its own
  // (script, fields and clicks; the keyboard stays with the page).
  async frame(selector) {
    const element = await this.waitForElement(selector);
    return new WebKitFrame(this, element);
  }

  async waitForElement(selector) {
    await this.waitFor((s) => document.querySelector(s) !== null, selector);
    return this.element(selector);
  }

  // Notes the http(s) origin the tab shows, for the session's close (the
  // tab may have got there by a link or a script, not only by goto).
  async noteOrigin() {
    const url = new URL(await this.command('GET', '/url'));
    if (url.protocol === 'http:' || url.protocol === 'https:') this.origins.add(url.origin);
  }

  async goto(url) {
    const target = new URL(url);
    if (target.protocol === 'http:' || target.protocol === 'https:') this.origins.add(target.origin);
    await this.command('POST', '/url', { url });
  }

  url() {
    return this.command('GET', '/url');
  }

  async reload() {
    await this.command('POST', '/refresh', {});
  }

  async goBack() {
    await this.command('POST', '/back', {});
  }

  async evaluateScript(fn, arg) {
    const script = `const done = arguments[arguments.length - 1];
const arg = arguments[0];
Promise.resolve().then(() => (${fn})(arg)).then(
  (value) => done(value === undefined ? { undefined: true } : { value }),
  (error) => done({ error: String(error) + ' ' + ((error && error.stack) || '') }));`;
    const result = await this.command('POST', '/execute/async', { script, args: [arg === undefined ? null : arg] });
    if (result?.error) throw new Error(`in the page: ${result.error}`);
    return result?.undefined ? undefined : result?.value;
  }

  async element(selector) {
    await this.select();
    return this.wd.element(selector);
  }

  // The active element of the tab's top document, which holds the keyboard.
  async activeElement() {
    await this.wd.switchTo(this.handle);
    return Object.values(await this.wd.command('GET', '/element/active'))[0];
  }

  async fill(selector, text) {
    const element = await this.element(selector);
    await this.wd.command('POST', `/element/${element}/clear`, {});
    if (text) await this.wd.command('POST', `/element/${element}/value`, { text });
  }

  async press(selector, key) {
    const element = await this.element(selector);
    await this.wd.command('POST', `/element/${element}/value`, { text: KEYS[key] ?? key });
  }

  async click(selector) {
    const element = await this.element(selector);
    await this.wd.command('POST', `/element/${element}/click`, {});
  }

  async type(text) {
    await this.wd.command('POST', `/element/${await this.activeElement()}/value`, { text });
  }

  async pressKey(key) {
    await this.wd.command('POST', `/element/${await this.activeElement()}/value`, { text: KEYS[key] ?? key });
  }

  // What the window shows: WebDriver classic has no full-page screenshot.
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  // WebDriver answers every dialog itself (dismissed, and the next command
  // is told): a dialog makes that command fail, which the test sees.
  onDialog() {}
}

// The document of a frame element of a tab; its element reference is
// valid as long as the tab shows the document that holds the element.
class WebKitFrame extends WebKitPage {
  constructor(page, element) {
    super(page.session, page.handle);
    this.frameElement = element;
  }

  select() {
    return this.wd.switchTo(this.handle, this.frameElement);
  }
}

// Fills the login form the way a person does: type, then press Enter.
export async function logIn(page, { user, password }) {
  if (user !== undefined) await page.fill('#qv-user', user);
  await page.fill('#qv-password', password);
  await page.press('#qv-password', 'Enter');
}

// Opens `url`, a page that the login `page` keeps should open, and says
// what it showed: 'opened', 'asked' (its login form) or 'lost'. Now and then
// (about one fresh tab in several hundred, under load) Chromium starts a
// tab's file:// session storage over between two pages: every key is gone,
// and so is a mark left here beside the kept login. That is 'lost', and
// such a try says nothing about the pages.
export async function openKeptPage(page, url) {
  await page.evaluate(() => sessionStorage.setItem('test-mark', 'left by the test'));
  await page.goto(url);
  const shown = await page.waitFor(() => {
    const form = document.getElementById('qv-login');
    if (document.readyState !== 'complete') return null;
    if (!form) return 'opened';
    return form.hidden ? null : 'asked';
  });
  const marked = await page.evaluate(() => {
    const mark = sessionStorage.getItem('test-mark');
    sessionStorage.removeItem('test-mark');
    return mark !== null;
  });
  return shown === 'asked' && !marked ? 'lost' : shown;
}

// Waits until the login page has been replaced by the decrypted page and
// that page has loaded what it refers to.
export async function waitForOpenedPage(page) {
  await page.waitFor(() => !document.getElementById('qv-login') && document.readyState === 'complete');
}
