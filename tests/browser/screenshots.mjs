// SPDX-License-Identifier: MIT
// The README's screenshots of both pages, taken by the test harness:
//   GRIDKIT_BIN=... GRIDKIT_DATA=... node tests/browser/screenshots.mjs DOCSDIR
import { join } from 'node:path';

import { folder, launch, open, settle } from './harness.mjs';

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
  const box = await field.page.$eval('#tiles', (c) => { const b = c.getBoundingClientRect(); return { x: b.x, y: b.y, cell: b.width / 64 }; });
  // Zoomed to 2x about row 20, column 24, the grid on, row 21, column 26 pinned.
  await field.page.mouse.move(box.x + 24.5 * box.cell, box.y + 20.5 * box.cell);
  await field.page.keyboard.press('+');
  await field.page.keyboard.press('+');
  await field.page.keyboard.press('g');
  await settle(field.page);
  const zoomed = await field.page.$eval('#tiles', (c) => { const b = c.getBoundingClientRect(); return { x: b.x, y: b.y, cell: b.width / 64 }; });
  await field.page.mouse.click(zoomed.x + 26.5 * zoomed.cell, zoomed.y + 21.5 * zoomed.cell);
  await field.page.mouse.move(zoomed.x + 29.5 * zoomed.cell, zoomed.y + 24.5 * zoomed.cell);
  await settle(field.page);
  await field.page.screenshot({ path: join(docs, 'gridview.png') });
  const lib = await open(browser, f.path('terrain-tlb.html'), { viewport: { width: 1280, height: 800 } });
  // Bitmap 18 clicked: its pixel cursor and the readout.
  const b = await lib.page.$eval('canvas[data-index="18"]', (c) => { const q = c.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await lib.page.mouse.click(b.x + 30, b.y + 30);
  await lib.page.screenshot({ path: join(docs, 'libview.png') });
} finally {
  await browser.close();
  f.remove();
}
