// SPDX-License-Identifier: MIT
// The pages' figures, reported, never judged:
// - the first complete drawing of gridview's page against the same picture
//   as a plain PNG <img>, in headless Chromium, the median of LOADS loads
//   each (alternating);
// - in Chromium and Firefox: gridview's frames (a wheel notch of zoom, a
//   pan by the arrow keys at 8x with the grid on, turning the grid on at
//   8x) beside a key that does nothing (the wait for the next frame alone),
//   and a library of 65 535 records in libview (first paint, memory, the
//   palette switch), each from the event to the frame that shows it.
//   GRIDKIT_BIN=... GRIDKIT_DATA=... node bench/browser.mjs [LOADS]
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { pathToFileURL, fileURLToPath } from 'node:url';

import { browsermemory, engines, folder, launch, library, open, record } from '../tests/browser/harness.mjs';

const loads = Number(process.argv[2] || 21);
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (v) => v.toFixed(1);

// Milliseconds from a key pressed in the page to the frame after it. In
// that frame the page renders first: the time from the frame's start to
// the callback after the page's, in the frame, is what the render cost.
const keyframe = (page, key) => page.evaluate(async (key) => {
  const t0 = performance.now();
  document.dispatchEvent(new KeyboardEvent('keydown', { key }));
  const inframe = await new Promise((r) => requestAnimationFrame((start) => r(performance.now() - start)));
  return [performance.now() - t0, inframe];
}, key);
// The same for a wheel notch over the middle of the map, in or out.
const wheelframe = (page, dy) => page.evaluate(async (dy) => {
  const s = document.getElementById('stage').getBoundingClientRect();
  const t0 = performance.now();
  document.getElementById('stage').dispatchEvent(new WheelEvent('wheel', {
    deltaY: dy, clientX: s.x + s.width / 2, clientY: s.y + s.height / 2, bubbles: true, cancelable: true }));
  const inframe = await new Promise((r) => requestAnimationFrame((start) => r(performance.now() - start)));
  return [performance.now() - t0, inframe];
}, dy);

async function firstpaint(f) {
  const browser = await launch();
  try {
    f.must('gridpic', 'island');
    execFileSync('python3', [fileURLToPath(new URL('../docs/mkpng.py', import.meta.url)), f.path('island.bmp'), f.dir]);
    // The PNG page notes when its picture has been decoded and laid out.
    writeFileSync(f.path('png.html'), '<!DOCTYPE html><body><img id="p" src="island.png" width="1024" height="1024">' +
      '<script>document.getElementById("p").decode().then(() => requestAnimationFrame(() => ' +
      '{ document.body.dataset.drawn = String(performance.now()); }));</script></body>');
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    const page = await context.newPage();
    const time = async (file) => {
      await page.goto(pathToFileURL(f.path(file)).href);
      await page.waitForFunction(() => document.body.dataset.drawn !== undefined);
      // The page's drawing counts until it is shown: the next frame.
      return page.evaluate(() => new Promise((done) => requestAnimationFrame(() =>
        done(Math.max(Number(document.body.dataset.drawn), performance.now())))));
    };
    await time('island.html'), await time('png.html');  // warm the caches once
    const view = [], png = [];
    for (let i = 0; i < loads; ++i) {
      if (i % 2 === 0) { view.push(await time('island.html')); png.push(await time('png.html')); }
      else { png.push(await time('png.html')); view.push(await time('island.html')); }
    }
    const v = median(view), p = median(png);
    console.log(`${loads} loads each, ms from navigation to the picture shown, medians (Chromium):`);
    console.log(`| page | ms |\n|---|---|\n| gridview island.html | ${ms(v)} |\n| island.png in an <img> | ${ms(p)} |`);
    console.log(`ratio: ${(v / p).toFixed(2)}\n`);
  } finally {
    await browser.close();
  }
}

// gridview's frames, the median of 21 each: a key that does nothing, a
// wheel notch from the fit, a pan at 8x with the grid on, the grid on at 8x.
async function frames(browser, f) {
  const view = await open(browser, f.path('island.html'), { viewport: { width: 1400, height: 1000 }, reducedMotion: 'reduce' });
  const { page } = view;
  const times = { idle: [], zoom: [], pan: [], grid: [] };
  for (let k = 0; k < 21; ++k) times.idle.push(await keyframe(page, 'x'));
  for (let k = 0; k < 21; ++k) times.zoom.push(await wheelframe(page, k % 2 === 0 ? -120 : 120));
  for (let k = 0; k < 12; ++k) await page.keyboard.press('+');
  for (let k = 0; k < 42; ++k) {
    const t = await keyframe(page, 'g');
    if (k % 2 === 0) times.grid.push(t);  // on, then off
  }
  await keyframe(page, 'g');
  for (let k = 0; k < 21; ++k) times.pan.push(await keyframe(page, k % 2 === 0 ? 'ArrowRight' : 'ArrowLeft'));
  await view.context.close();
  return Object.fromEntries(Object.entries(times).map(([k, v]) =>
    [k, `${ms(median(v.map((t) => t[0])))} / ${ms(median(v.map((t) => t[1])))}`]));
}

// 65 535 records, every 17th a bitmap of 16 x 1 (the most that fit the
// format's 65 535 bytes of records), the others empty.
function biglibrary(f) {
  const records = [];
  for (let i = 0; i < 65535; ++i)
    records.push(i % 17 !== 0 ? Buffer.alloc(0)
      : record(16, 1, Buffer.from([i & 0xFF, 0x0F, 0xF0, 0x3C, 0xAA, 0x55, i >> 8, 0x81])));
  f.put('big.tlb', library(records));
  f.must('libview', 'big');
}

async function biglib(browser, f) {
  const empty = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await (await empty.newPage()).goto('about:blank');
  const before = browsermemory();
  await empty.close();
  const view = await open(browser, f.path('big-tlb.html'));
  // From the start of navigation to the frame after the first drawing.
  const painted = await view.page.evaluate(() => new Promise((done) => requestAnimationFrame(() =>
    done(Math.max(Number(document.body.dataset.drawn), performance.now())))));
  const mib = browsermemory() - before;
  const switches = [];
  for (let k = 0; k < 11; ++k) switches.push(await keyframe(view.page, 't'));
  await view.context.close();
  return { painted, mib, palette: [median(switches.map((t) => t[0]))] };
}

const f = new folder();
try {
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'island', '00');
  f.must('gridview', 'island');
  biglibrary(f);
  await firstpaint(f);
  console.log('ms from the event to the frame that shows it (medians), and memory:');
  console.log('| figure | ' + Object.keys(engines).join(' | ') + ' |\n|---|---|---|');
  const rows = { idle: [], zoom: [], pan: [], grid: [], painted: [], mib: [], palette: [] };
  for (const launchengine of Object.values(engines)) {
    const browser = await launchengine();
    try {
      const fr = await frames(browser, f);
      for (const k of ['idle', 'zoom', 'pan', 'grid']) rows[k].push(fr[k]);
      const b = await biglib(browser, f);
      rows.painted.push(b.painted.toFixed(0));
      rows.mib.push(b.mib.toFixed(0));
      rows.palette.push(ms(b.palette[0]));
    } finally {
      await browser.close();
    }
  }
  const names = { idle: 'gridview: a key that does nothing, ms to the frame / in it',
                  zoom: 'gridview: a wheel notch of zoom, ms to the frame / in it',
                  pan: 'gridview: a pan at 8x with the grid on, ms to the frame / in it',
                  grid: 'gridview: the grid on at 8x, ms to the frame / in it', painted: 'libview, 65 535 records: first paint, ms',
                  mib: 'libview, 65 535 records: memory, MiB', palette: 'libview, 65 535 records: palette switch, ms' };
  for (const [k, v] of Object.entries(rows)) console.log(`| ${names[k]} | ${v.join(' | ')} |`);
} finally {
  f.remove();
}
