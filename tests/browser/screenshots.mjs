// SPDX-License-Identifier: MIT
// The README's screenshots of both pages, taken by the test harness:
//   GRIDKIT_BIN=... GRIDKIT_DATA=... node tests/browser/screenshots.mjs DOCSDIR
import { join } from 'node:path';

import { folder, launch, open } from './harness.mjs';

const docs = process.argv[2];
const browser = await launch();
const f = new folder();
try {
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'island', '00');
  f.must('gridview', 'island');
  f.must('libview', 'terrain');
  const field = await open(browser, f.path('island.html'), { viewport: { width: 1280, height: 800 } });
  await field.page.keyboard.press('+');
  await field.page.keyboard.press('g');
  const box = await field.page.$eval('#tiles', (c) => { const b = c.getBoundingClientRect(); return { x: b.x, y: b.y }; });
  await field.page.mouse.move(box.x + 32 * 5 + 16, box.y + 32 * 3 + 16);
  await field.page.screenshot({ path: join(docs, 'gridview.png') });
  const lib = await open(browser, f.path('terrain-tlb.html'), { viewport: { width: 1280, height: 800 } });
  const b = await lib.page.$eval('canvas[data-index="44"]', (c) => { const q = c.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await lib.page.mouse.move(b.x + 30, b.y + 30);
  await lib.page.screenshot({ path: join(docs, 'libview.png') });
} finally {
  await browser.close();
  f.remove();
}
