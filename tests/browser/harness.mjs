// SPDX-License-Identifier: MIT
// Running the kit's tools and opening their pages in the system's Chromium,
// driven by playwright-core, and in the system's Firefox, driven by
// puppeteer-core over WebDriver BiDi (neither downloads a browser): a fresh
// folder a test, every request but the page's own recorded (and in Chromium
// refused), every console error kept. Firefox's pages are wrapped to offer
// the few playwright calls the tests make.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, copyFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, delimiter } from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(new URL('../../deps/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const puppeteer = require('puppeteer-core');

export const bin = process.env.GRIDKIT_BIN;
export const data = process.env.GRIDKIT_DATA;

// A browser program: the variable's path, or the first name found on PATH.
function findprogram(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of names) {
      const p = join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  return null;
}
export const findchromium = () => findprogram('GRIDKIT_CHROMIUM', ['chromium', 'chromium-browser']);
export const findfirefox = () => findprogram('GRIDKIT_FIREFOX', ['firefox-esr', 'firefox']);

async function launchchromium() {
  const browser = await chromium.launch({
    executablePath: findchromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  // Its pages get fingers too: touches sent through the browser's input.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    const newPage = context.newPage.bind(context);
    context.newPage = async () => {
      const page = await newPage();
      page.fingers = async (points) => {
        const cdp = await context.newCDPSession(page);
        const touch = (type, at) => cdp.send('Input.dispatchTouchEvent',
          { type, touchPoints: at.map(([x, y], id) => ({ x, y, id })) });
        await touch('touchStart', points);
        return { move: (to) => touch('touchMove', to), end: () => touch('touchEnd', []) };
      };
      return page;
    };
    return context;
  };
  return browser;
}

// Firefox through puppeteer, as the part of playwright's browser the tests use.
class firefoxpage {
  constructor(page) {
    this.raw = page;
    this.mouse = {
      move: (x, y, o) => page.mouse.move(x, y, o),
      down: () => page.mouse.down(),
      up: () => page.mouse.up(),
      click: (x, y, o) => page.mouse.click(x, y, o?.clickCount ? { count: o.clickCount } : undefined),
      wheel: (dx, dy) => page.mouse.wheel({ deltaX: dx, deltaY: dy }),
    };
    this.keyboard = {
      down: (key) => page.keyboard.down(key),
      up: (key) => page.keyboard.up(key),
      type: (text) => page.keyboard.type(text),
      press: async (key) => {
        const shifted = /^Shift\+(.+)$/.exec(key);
        if (!shifted) return page.keyboard.press(key);
        await page.keyboard.down('Shift');
        await page.keyboard.press(shifted[1]);
        await page.keyboard.up('Shift');
      },
    };
    this.touchscreen = { tap: (x, y) => page.touchscreen.tap(x, y) };
  }
  // Fingers on the screen, each a touch of its own, moved together.
  async fingers(points) {
    const handles = [];
    for (const [x, y] of points) handles.push(await this.raw.touchscreen.touchStart(x, y));
    return {
      move: async (to) => { for (let i = 0; i < handles.length; ++i) await handles[i].move(...to[i]); },
      end: async () => { for (const h of handles) await h.end(); },
    };
  }
  goto(url) { return this.raw.goto(url); }
  goBack() { return this.raw.goBack(); }
  waitForFunction(fn, arg) { return this.raw.waitForFunction(fn, {}, arg); }
  evaluate(fn, arg) { return this.raw.evaluate(fn, arg); }
  $eval(sel, fn, arg) { return this.raw.$eval(sel, fn, arg); }
  $$eval(sel, fn, arg) { return this.raw.$$eval(sel, fn, arg); }
  textContent(sel) { return this.raw.$eval(sel, (e) => e.textContent); }
  getAttribute(sel, name) { return this.raw.$eval(sel, (e, n) => e.getAttribute(n), name); }
  click(sel) { return this.raw.click(sel); }
  bringToFront() { return this.raw.bringToFront(); }
  title() { return this.raw.title(); }
  screenshot(o) { return this.raw.screenshot(o); }
  on(event, fn) {
    if (event === 'console') this.raw.on('console', (m) => fn({ type: () => m.type(), text: () => m.text() }));
    else this.raw.on(event, fn);
  }
}
class firefoxcontext {
  constructor(context, options, browser) { this.context = context; this.options = options; this.browser = browser; }
  async newPage() {
    const page = await this.context.newPage();
    const o = this.options;
    const viewport = o.viewport ?? { width: 1280, height: 720 };
    await page.setViewport({ ...viewport, deviceScaleFactor: o.deviceScaleFactor ?? 1, hasTouch: !!o.hasTouch,
                             isMobile: !!o.isMobile });
    return new firefoxpage(page);
  }
  close() { return this.browser ? this.browser.close() : this.context.close(); }
}
// Firefox's driver cannot turn scripts off for a page: a context without
// them is a browser of its own, started with scripts off.
// The same for a user who prefers reduced motion, and for a phone.
const firefoxwith = (prefs) => puppeteer.launch({ browser: 'firefox', executablePath: findfirefox(), headless: true,
                                                   extraPrefsFirefox: prefs });
async function launchfirefox() {
  const browser = await firefoxwith({});
  return {
    firefox: true,
    newContext: async (options = {}) => {
      const prefs = {};
      if (options.javaScriptEnabled === false) prefs['javascript.enabled'] = false;
      if (options.reducedMotion === 'reduce') prefs['ui.prefersReducedMotion'] = 1;
      // A phone's pointer: coarse, without hover.
      if (options.isMobile) Object.assign(prefs, { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1 });
      if (Object.keys(prefs).length === 0) return new firefoxcontext(await browser.createBrowserContext(), options);
      const own = await firefoxwith(prefs);
      return new firefoxcontext(own.defaultBrowserContext(), options, own);
    },
    close: () => browser.close(),
  };
}

// The browsers every page test runs in, by name: GRIDKIT_ENGINE names one
// of them, so that each browser's run is a test of its own.
const allengines = { chromium: launchchromium, firefox: launchfirefox };
export const engines = process.env.GRIDKIT_ENGINE
  ? { [process.env.GRIDKIT_ENGINE]: allengines[process.env.GRIDKIT_ENGINE] }
  : allengines;
export const launch = launchchromium;

export class folder {
  constructor() { this.dir = mkdtempSync(join(tmpdir(), 'gridkit-page-')); }
  path(name) { return join(this.dir, name); }
  put(name, bytes) { writeFileSync(this.path(name), bytes); }
  get(name) { return readFileSync(this.path(name)); }
  sample() { for (const f of ['terrain.tlb', 'kavro.fon', 'zmap.txt']) copyFileSync(join(data, f), this.path(f)); }
  // Runs a tool here; returns its status and standard error.
  run(tool, ...args) {
    const r = spawnSync(join(bin, tool), args, { cwd: this.dir, encoding: 'latin1', maxBuffer: 1 << 28 });
    return { status: r.status, err: r.stderr };
  }
  must(tool, ...args) {
    const r = this.run(tool, ...args);
    if (r.status !== 0) throw new Error(`${tool} ${args.join(' ')}: ${r.status} ${r.err}`);
  }
  remove() { rmSync(this.dir, { recursive: true, force: true }); }
}

// Opens a page from disk (or an http: address); what else it asks for is refused and recorded
// (data: addresses, which ask nothing of a server, aside).
// options are the browser context's: the viewport, touch, a phone's.
// fragment (such as '#r=1&c=2') is added to the page's address.
export async function open(browser, file, options = { viewport: { width: 1400, height: 1000 } }, fragment = '') {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const url = /^https?:/.test(file) ? file : pathToFileURL(file).href;
  const requests = [];
  const errors = [];
  if (browser.firefox)
    page.raw.on('request', (r) => { if (r.url() !== url && !r.url().startsWith('data:')) requests.push(r.url()); });
  else
    await page.route('**/*', (route) => {
      if (route.request().url() === url) return route.continue();
      requests.push(route.request().url());
      return route.abort();
    });
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url + fragment);
  await page.bringToFront();  // keys and focus go to the page in front
  await page.waitForFunction(() => document.body.dataset.drawn !== undefined);
  await settle(page);
  return { page, context, requests, errors };
}

// Waits until the page has drawn all it was asked to and animates nothing:
// two frames first, since a browser hands moves of the pointer over with a
// frame.
export async function settle(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  await page.waitForFunction(() => document.body.dataset.busy === undefined);
}

// What the screen shows in a box of the page (CSS pixels), at the screen's
// device pixels: the screenshot decoded by the browser itself, in a blank
// page of its own.
export async function screen(browser, page, clip) {
  const png = await page.screenshot({ clip });
  const context = await browser.newContext();
  const blank = await context.newPage();
  const got = await blank.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return { width: c.width, height: c.height, rgb: btoa(s) };
  }, Buffer.from(png).toString('base64'));
  await context.close();
  return { width: got.width, height: got.height, rgb: Buffer.from(got.rgb, 'base64') };
}

// A static web server for a folder, on the loopback address, that records
// every path asked for.
export async function serve(dir) {
  const http = await import('node:http');
  const asked = [];
  const server = http.createServer((req, res) => {
    asked.push(req.url);
    try {
      const body = readFileSync(join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, asked, close: () => new Promise((r) => server.close(r)) };
}

// A canvas's pixels as RGB bytes, read in the page and handed over whole.
export async function canvasrgb(page, selector) {
  const b64 = await page.evaluate((sel) => {
    const c = document.querySelector(sel);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return btoa(s);
  }, selector);
  return Buffer.from(b64, 'base64');
}

// A 4-bit BMP decoded here: width, height, and RGB bytes top row first.
export function bmprgb(bytes) {
  const width = bytes.readInt32LE(18), height = bytes.readInt32LE(22);
  const rowbytes = Math.ceil(width / 8) * 4;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const row = 118 + rowbytes * (height - 1 - y);
    for (let x = 0; x < width; ++x) {
      const b = bytes[row + (x >> 1)];
      const v = x % 2 === 0 ? b >> 4 : b & 15;
      const at = 3 * (y * width + x);
      rgb[at] = bytes[54 + 4 * v + 2];
      rgb[at + 1] = bytes[54 + 4 * v + 1];
      rgb[at + 2] = bytes[54 + 4 * v];
    }
  }
  return { width, height, rgb };
}

// The object type of each tile number, as the overview colours it, and the
// kit's names for the types; tiles 96 to 255 have none (8).
const bytype = [
  [0, 10, 14, 17, 20, 53, 55, 56, 69, 78, 79, 95],
  [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
   36, 37, 38, 39, 40, 41, 42, 43, 57, 58, 59, 60, 77, 89, 90, 91],
  [44, 45, 46, 47, 48, 49, 50, 51, 52, 70, 71],
  [80, 81, 84],
  [54, 76, 88, 93],
  [65, 66, 67, 68, 72, 73, 74, 75, 83],
  [61, 62, 63, 64, 82, 85, 86, 87, 92, 94],
];
export const typeof_ = (tile) => { const t = bytype.findIndex((l) => l.includes(tile)); return t < 0 ? 8 : t; };
export const typenames = ['open', 'vegetation', 'water', 'hazard', 'forest', 'structure', 'gold', '', 'none'];

// A TLBR library from records (each a Buffer), offsets as the format has them.
export function library(records) {
  const table = Buffer.alloc(4 * records.length);
  let end = 0;
  records.forEach((r, i) => { end += r.length; table.writeUInt16LE(end & 0xFFFF, 4 * i + 2); });
  const head = Buffer.alloc(12);
  head.write('TLBR');
  head.writeInt32LE(12 + table.length + end, 4);
  head.writeUInt32LE(records.length, 8);
  return Buffer.concat([head, table, ...records]);
}
export function record(width, height, planes = Buffer.alloc(8 * height)) {
  const h = Buffer.alloc(8);
  h.writeUInt16LE(width, 0);
  h.writeUInt16LE(height, 2);
  return Buffer.concat([h, planes]);
}

// The memory of every process this one has started, and theirs (the
// browsers), in MiB: proportional set sizes, so that what processes share
// counts once. What a page costs is the difference across opening it.
export function browsermemory() {
  const children = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(d));
    } catch { /* gone meanwhile */ }
  }
  let kib = 0;
  const visit = (pid) => {
    for (const c of children.get(pid) ?? []) {
      try {
        const m = /^Pss:\s+([0-9]+) kB/m.exec(readFileSync(`/proc/${c}/smaps_rollup`, 'utf8'));
        if (m) kib += Number(m[1]);
      } catch { /* gone meanwhile */ }
      visit(c);
    }
  };
  visit(process.pid);
  return kib / 1024;
}

export { execFileSync };
