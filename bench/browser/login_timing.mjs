// What both browser benchmarks share: the account their pages are locked
// for, pages of a given size that note when their load event fires, and the
// time from pressing the login button to that event.
import { newSession } from '../../tests/browser/lib/browser_site.mjs';

export const ACCOUNT = { user: 'bench', password: 'bench password' };

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// A page of `size` bytes whose own script notes when its load event fires.
export function pageOfSize(size) {
  const head = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>bench</title>' +
      '<script>addEventListener("load", function () { window.benchLoadedAt = performance.now(); });</script>' +
      '</head><body>\n';
  const paragraph = '<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n';
  const tail = '</body></html>\n';
  const body = paragraph.repeat(Math.ceil((size - head.length - tail.length) / paragraph.length));
  return (head + body).slice(0, size - tail.length) + tail;
}

// Milliseconds from the login button's click to the opened page's load
// event, in a browser session of its own.
export async function loginToLoad(browser, url) {
  const session = await newSession(browser);
  const page = await session.newPage();
  await page.goto(url);
  await page.fill('#qv-user', ACCOUNT.user);
  await page.fill('#qv-password', ACCOUNT.password);
  const pressedAt = await page.evaluate(() => {
    const pressed = performance.now();
    document.querySelector('#qv-login button').click();
    return pressed;
  });
  await page.waitForFunction(() => window.benchLoadedAt !== undefined, null, { timeout: 120_000 });
  const loadedAt = await page.evaluate(() => window.benchLoadedAt);
  await session.close();
  return loadedAt - pressedAt;
}
