// A small W3C WebDriver client over fetch, for WebKitWebDriver, and the
// virtual X server WebKitGTK draws on. Only the commands the page tests use.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

// The key of an element reference in the protocol's JSON.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Keys as WebDriver spells them.
export const KEYS = { Enter: '\uE007', Tab: '\uE004', Backspace: '\uE003' };

// A free TCP port on 127.0.0.1 (free when asked; the caller binds it soon
// after).
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Waits until `child` writes a line matching `pattern` to one of `streams`,
// or ends first.
function waitForOutput(child, streams, pattern, what, timeoutMs) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => finish(new Error(`${what} did not start in ${timeoutMs} ms: ${seen}`)), timeoutMs);
    const onData = (chunk) => {
      seen += chunk.toString();
      const match = pattern.exec(seen);
      if (match) finish(null, match);
    };
    const onExit = (code) => finish(new Error(`${what} ended (${code}) before it started: ${seen}`));
    function finish(error, match) {
      clearTimeout(timer);
      for (const stream of streams) stream.off('data', onData);
      child.off('exit', onExit);
      if (error) reject(error);
      else resolve(match);
    }
    for (const stream of streams) stream.on('data', onData);
    child.on('exit', onExit);
  });
}

// An Xvfb of its own on the first free display; `display` is ":N".
export async function startXvfb(timeoutMs) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const spawned = new Promise((resolve, reject) => {
    child.once('spawn', resolve);
    child.once('error', (error) => reject(new Error(`Xvfb could not start (run scripts/install-deps.sh): ${error.message}`)));
  });
  await spawned;
  endWithThisProcess(child);
  const [, number] = await waitForOutput(child, [child.stdio[3]], /^(\d+)\n/, 'Xvfb', timeoutMs);
  return { display: `:${number}`, stop: () => stopChild(child) };
}

// Children end with this process, even one that ends without closing its
// browser (a crash, or a test runner's timeout).
function endWithThisProcess(child) {
  const end = () => child.kill('SIGTERM');
  process.on('exit', end);
  child.once('exit', () => process.off('exit', end));
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

// WebKitWebDriver on a free port, drawing on `display`.
export async function startDriver(binary, display, timeoutMs) {
  const port = await freePort();
  const child = spawn(binary, [`--port=${port}`], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, DISPLAY: display },
  });
  await new Promise((resolve, reject) => {
    child.once('spawn', resolve);
    child.once('error', (error) => reject(new Error(`${binary} could not start (run scripts/install-deps.sh): ${error.message}`)));
  });
  endWithThisProcess(child);
  const driver = new WebDriver(`http://127.0.0.1:${port}`, () => stopChild(child));
  // The driver says nothing when it is ready: it is when it answers.
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      await driver.command('GET', '/status');
      return driver;
    } catch (error) {
      if (child.exitCode !== null || Date.now() > deadline) {
        await stopChild(child);
        throw new Error(`${binary} did not answer on port ${port}: ${error.message}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`WebDriver ${method} ${path}: ${status} ${value?.error || ''} ${value?.message || ''}`.trim());
    this.code = value?.error;
  }
}

export class WebDriver {
  constructor(base, stop) {
    this.base = base;
    this.stop = stop;
  }

  async command(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let value;
    try {
      ({ value } = JSON.parse(text));
    } catch {
      throw new WebDriverError(method, path, response.status, { message: text.slice(0, 200) });
    }
    if (!response.ok) throw new WebDriverError(method, path, response.status, value);
    return value;
  }

  async newSession(capabilities) {
    const value = await this.command('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new WebDriverSession(this, value.sessionId, value.capabilities);
  }
}

// One WebDriver session: commands go to its current window.
export class WebDriverSession {
  constructor(driver, id, capabilities) {
    this.driver = driver;
    this.id = id;
    this.capabilities = capabilities;
    this.window = null;
    this.frame = null;
  }

  command(method, path, body) {
    return this.driver.command(method, `/session/${this.id}${path}`, body);
  }

  async currentWindow() {
    this.window ??= await this.command('GET', '/window');
    return this.window;
  }

  // Commands go to the window `handle`, or to the document of its frame
  // element `frame` (a reference from that window's top document).
  async switchTo(handle, frame = null) {
    if (this.window === handle && this.frame === frame) return;
    // Choosing a window also goes back to its top document.
    await this.command('POST', '/window', { handle });
    this.window = handle;
    this.frame = null;
    if (frame) {
      await this.command('POST', '/frame', { id: { [ELEMENT]: frame } });
      this.frame = frame;
    }
  }

  async newWindow() {
    const { handle } = await this.command('POST', '/window/new', { type: 'window' });
    return handle;
  }

  async closeWindow(handle) {
    await this.switchTo(handle);
    await this.command('DELETE', '/window');
    this.window = null;
    this.frame = null;
  }

  windows() {
    return this.command('GET', '/window/handles');
  }

  async element(selector) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return found[ELEMENT];
  }

  delete() {
    return this.command('DELETE', '');
  }
}
