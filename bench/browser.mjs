// SPDX-License-Identifier: MIT
// The pages' first complete drawing against the same picture as a plain PNG
// <img>, in headless Chromium, the median of 21 loads each (alternating):
//   GRIDKIT_BIN=... GRIDKIT_DATA=... node bench/browser.mjs [LOADS]
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { pathToFileURL, fileURLToPath } from 'node:url';

import { folder, launch } from '../tests/browser/harness.mjs';

const loads = Number(process.argv[2] || 21);
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const f = new folder();
const browser = await launch();
try {
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'island', '00');
  f.must('gridview', 'island');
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
  console.log(`${loads} loads each, ms from navigation to the picture shown, medians:`);
  console.log(`| page | ms |\n|---|---|\n| gridview island.html | ${v.toFixed(1)} |\n| island.png in an <img> | ${p.toFixed(1)} |`);
  console.log(`ratio: ${(v / p).toFixed(2)}`);
} finally {
  await browser.close();
  f.remove();
}
