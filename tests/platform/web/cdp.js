// A small DevTools-protocol client for Debian's chromium, over --remote-debugging-pipe (file
// descriptors 3 and 4, messages ending in a NUL byte): no WebSocket and no npm package needed.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
    }
  }
  throw new Error('chromium is not on PATH (set CHROMIUM to its path)');
}

class Browser {
  static async launch({ width = 1280, height = 800, extraArgs = [] } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, '--remote-debugging-pipe', `--window-size=${width},${height}`,
      ...extraArgs];
    // Chromium's sandbox refuses root; a normal user keeps it.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    args.push('about:blank');
    const child = spawn(findChromium(), args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    const b = new Browser(child, profile);
    await b.send('Target.setDiscoverTargets', { discover: true });
    return b;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.stderr = '';
    child.stderr.on('data', d => { this.stderr = (this.stderr + d).slice(-4000); });
    let buffered = '';
    child.stdio[4].on('data', chunk => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const msg = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        if (msg.id && this.pending.has(msg.id)) {
          const { resolve, reject, method } = this.pending.get(msg.id);
          this.pending.delete(msg.id);
          if (msg.error) reject(new Error(`${method}: ${msg.error.message}`));
          else resolve(msg.result);
        } else if (msg.method) {
          for (const l of this.listeners) l(msg);
        }
      }
    });
    this.exited = new Promise(resolve => child.on('exit', resolve));
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  async newPage() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    return page;
  }

  async close() {
    try { await Promise.race([this.send('Browser.close'), new Promise(r => setTimeout(r, 3000))]); } catch (e) { /* gone */ }
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    await this.exited;
    // Chromium's helper processes may still write into the profile for a moment after it exits.
    for (let i = 0; ; i++) {
      try { fs.rmSync(this.profile, { recursive: true, force: true }); return; } catch (e) {
        if (i === 30) { console.warn(`left ${this.profile}: ${e.message}`); return; }
        await new Promise(r => setTimeout(r, 100));
      }
    }
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.console = [];
    browser.listeners.push(msg => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === 'Runtime.consoleAPICalled') this.console.push(msg.params.args.map(a => a.value).join(' '));
      if (msg.method === 'Runtime.exceptionThrown') this.console.push('exception: ' + JSON.stringify(msg.params.exceptionDetails).slice(0, 500));
    });
  }

  send(method, params) { return this.browser.send(method, params, this.sessionId); }

  // Runs the navigation and resolves once its page has loaded.
  async loaded(navigate) {
    const done = new Promise(resolve => {
      const l = msg => {
        if (msg.sessionId === this.sessionId && msg.method === 'Page.loadEventFired') {
          this.browser.listeners.splice(this.browser.listeners.indexOf(l), 1);
          resolve();
        }
      };
      this.browser.listeners.push(l);
    });
    await navigate();
    await done;
  }

  goto(url) { return this.loaded(() => this.send('Page.navigate', { url })); }
  reload() { return this.loaded(() => this.send('Page.reload', {})); }

  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(`${expression}: ${JSON.stringify(r.exceptionDetails).slice(0, 400)}`);
    return r.result.value;
  }

  // Polls until the expression is true; false after `ms`.
  async waitFor(expression, ms = 15000) {
    const until = Date.now() + ms;
    while (Date.now() < until) {
      if (await this.eval(expression)) return true;
      await new Promise(r => setTimeout(r, 20));
    }
    return false;
  }

  async mouse(type, x, y, extra = {}) {
    await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'none', ...extra });
  }

  async click(x, y) {
    await this.mouse('mouseMoved', x, y);
    await this.mouse('mousePressed', x, y, { button: 'left', clickCount: 1 });
    await this.mouse('mouseReleased', x, y, { button: 'left', clickCount: 1 });
  }

  async clickElement(selector) {
    const r = await this.eval(`(() => { const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return [b.x + b.width / 2, b.y + b.height / 2]; })()`);
    await this.click(Math.round(r[0]), Math.round(r[1]));
    return r;
  }

  async key(key, code, keyCode) {
    const k = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
    await this.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...k });
    if (key.length === 1) await this.send('Input.dispatchKeyEvent', { type: 'char', text: key, ...k });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...k });
  }

  async setFile(selector, file) {
    const { root } = await this.send('DOM.getDocument', {});
    const { nodeId } = await this.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    await this.send('DOM.setFileInputFiles', { nodeId, files: [file] });
  }

  // The canvas's pixels as RGBA bytes.
  async canvasRgba(selector = 'canvas') {
    const b64 = await this.eval(`(() => { const c = document.querySelector(${JSON.stringify(selector)});
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let s = ''; for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return [c.width, c.height, btoa(s)]; })()`);
    return { width: b64[0], height: b64[1], rgba: Buffer.from(b64[2], 'base64') };
  }
}

module.exports = { Browser };
