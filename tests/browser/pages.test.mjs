// SPDX-License-Identifier: MIT
// gridview's and libview's pages in a real browser: every pixel against the
// BMP pictures of gridpic, gridkey and peeklib (decoded here, not by the
// page), the readouts, zoom, grid, overview and palette switch, the keys,
// hostile names, and that a page asks for nothing and logs no error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { bmprgb, canvasrgb, folder, launch, library, open, record, typenames, typeof_ } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A field made by a maker (or given), its gridpic and gridkey pictures, and
// its page; the page is opened and checked to have asked for nothing.
async function fieldpage(t, { make, bytes, tiles }) {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('tilebake');
  if (tiles !== undefined) f.put('terrain.dat', f.get('terrain.dat').subarray(0, tiles));
  if (make) f.must(...make);
  else f.put('f.fld', bytes);
  f.must('gridpic', 'f');
  const pic = bmprgb(f.get('f.bmp'));
  f.must('gridkey', 'f');
  const key = bmprgb(f.get('f.bmp'));
  f.must('gridview', 'f');
  const view = await open(browser, f.path('f.html'));
  t.after(async () => {
    assert.deepEqual(view.requests, [], 'the page asked for nothing');
    assert.deepEqual(view.errors, [], 'no console error');
    await view.context.close();
  });
  return { f, pic, key, page: view.page, field: f.get('f.fld') };
}

const every = Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 37) % 256));
const fields = [
  ['the text field', { make: ['gridtext', 'f', 'GRIDKIT'] }],
  ['the random field', { make: ['gridrand', 'f', '00'] }],
  ['every tile number', { bytes: every }],
  ['a tile file of 1000 bytes', { bytes: every, tiles: 1000 }],
];

for (const [title, how] of fields) {
  test(`gridview draws ${title} as gridpic does, and the overview as gridkey`, async (t) => {
    const { page, pic, key, field } = await fieldpage(t, how);
    const drawn = await canvasrgb(page, '#tiles');
    assert.equal(drawn.length, pic.rgb.length);
    assert.ok(drawn.equals(pic.rgb), 'every pixel at 1x equals the BMP');
    // The overview: a pixel a cell, row 0 on top; gridkey draws cell (r, c)
    // as the 4 x 4 square whose bottom-left is (4c, 4r) from the bottom.
    await page.keyboard.press('o');
    assert.equal(await page.$eval('#overview', (c) => c.hidden), false);
    const over = await canvasrgb(page, '#overview');
    for (let r = 0; r < 64; ++r)
      for (let c = 0; c < 64; ++c) {
        const at = 3 * ((255 - 4 * r) * 256 + 4 * c);
        const want = key.rgb.subarray(at, at + 3);
        const got = over.subarray(3 * (64 * r + c), 3 * (64 * r + c) + 3);
        assert.ok(got.equals(want), `overview cell ${r}, ${c}`);
      }
    // The legend counts the cells of each type present.
    const counts = new Map();
    for (const tile of field.subarray(0, 4096)) counts.set(typeof_(tile), (counts.get(typeof_(tile)) || 0) + 1);
    const legend = await page.$$eval('#legend-list li', (l) => l.map((li) => [Number(li.dataset.type), li.textContent]));
    assert.equal(legend.length, counts.size);
    for (const [type, text] of legend) assert.match(text, new RegExp(`^${typenames[type]} \\(${type}\\): ${counts.get(type)} cells$`));
  });
}

test('gridview tells the cell under the pointer, zooms, and toggles the grid by button and key', async (t) => {
  const { page, field, key } = await fieldpage(t, { bytes: every });
  const box = await page.$eval('#tiles', (c) => { const b = c.getBoundingClientRect(); return { x: b.x, y: b.y, w: b.width }; });
  assert.equal(box.w, 1024);
  for (const [r, c] of [[0, 0], [0, 63], [63, 0], [63, 63], [32, 32], [5, 40]]) {
    // Scrolled into view, then pointed at the cell's middle.
    await page.$eval('#stage', (s, [r, c]) => { s.scrollTo(16 * c - 200, 16 * r - 200); }, [r, c]);
    const b = await page.$eval('#tiles', (el) => { const q = el.getBoundingClientRect(); return { x: q.x, y: q.y }; });
    await page.mouse.move(b.x + 16 * c + 8, b.y + 16 * r + 8);
    const tile = field[64 * r + c], type = typeof_(tile);
    assert.equal(await page.textContent('#where'), `Row ${r}, column ${c}`);
    assert.equal(await page.textContent('#which'), `Tile ${tile} (0x${tile.toString(16).toUpperCase().padStart(2, '0')})`);
    assert.equal(await page.textContent('#what'), `Type ${typenames[type]} (${type})`);
    const swatch = await page.$eval('#what .swatch', (s) => getComputedStyle(s).backgroundColor);
    const at = 3 * ((255 - 4 * r) * 256 + 4 * c);
    assert.equal(swatch, `rgb(${key.rgb[at]}, ${key.rgb[at + 1]}, ${key.rgb[at + 2]})`, 'the type in gridkey\'s colour');
  }
  // Zoom doubles the drawn size, by key and by button, between 1x and 8x.
  const width = () => page.$eval('#tiles', (c) => c.getBoundingClientRect().width);
  await page.keyboard.press('+');
  assert.equal(await width(), 2048);
  await page.click('#zoomin');
  assert.equal(await width(), 3072);
  for (let k = 0; k < 10; ++k) await page.keyboard.press('+');
  assert.equal(await width(), 8192);
  assert.equal(await page.textContent('#zoom'), '8\u00d7');
  for (let k = 0; k < 10; ++k) await page.click('#zoomout');
  assert.equal(await width(), 1024);
  // The picture stays sharp: nearest neighbour.
  assert.equal(await page.$eval('#tiles', (c) => getComputedStyle(c).imageRendering), 'pixelated');
  // The grid, by key and by button.
  const gridshown = () => page.$eval('#grid', (g) => !g.hidden);
  assert.equal(await gridshown(), false);
  await page.keyboard.press('g');
  assert.equal(await gridshown(), true);
  assert.equal(await page.getAttribute('#gridbtn', 'aria-pressed'), 'true');
  await page.click('#gridbtn');
  assert.equal(await gridshown(), false);
  // Keys work with Shift and with Caps Lock alike.
  await page.keyboard.press('Shift+G');
  assert.equal(await gridshown(), true, 'Shift+G');
  await page.keyboard.press('G');
  assert.equal(await gridshown(), false, 'G, as with Caps Lock');
  // The overview, by button: hover reads the same cells on it.
  await page.click('#overbtn');
  assert.equal(await page.$eval('#overview', (c) => c.hidden), false);
  const b = await page.$eval('#tiles', (el) => { const q = el.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await page.mouse.move(b.x + 16 * 2 + 8, b.y + 16 * 1 + 8);
  assert.equal(await page.textContent('#where'), 'Row 1, column 2');
});

test('gridview on a phone: the page fits and a tap reads a cell', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'f', '00');
  f.must('gridview', 'f');
  const view = await open(browser, f.path('f.html'), { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  t.after(() => view.context.close());
  const page = view.page;
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(scroll <= 390, `no sideways scrolling of the page (${scroll})`);
  const b = await page.$eval('#tiles', (el) => { const q = el.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await page.touchscreen.tap(b.x + 16 * 3 + 8, b.y + 16 * 2 + 8);
  assert.equal(await page.textContent('#where'), 'Row 2, column 3');
  assert.deepEqual(view.requests, [], 'the page asked for nothing');
  assert.deepEqual(view.errors, []);
});

test('libview shows each bitmap as peeklib extracts it, lists skipped records, and switches palettes', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('peeklib', 'terrain');
  f.must('libview', 'terrain');
  const view = await open(browser, f.path('terrain-tlb.html'));
  t.after(() => view.context.close());
  const { page } = view;
  const figures = await page.$$eval('figure.bitmap', (l) => l.map((x) => [Number(x.dataset.index), x.textContent]));
  assert.equal(figures.length, 256);
  assert.equal(figures[0][1], 'terr00.bmp#0 \u00b7 16 \u00d7 16 \u00b7 136 bytes');
  assert.equal(figures[255][1], 'terrFF.bmp#255 \u00b7 16 \u00d7 16 \u00b7 136 bytes');
  for (const i of [0, 1, 53, 83, 128, 255]) {
    const name = `terr${i.toString(16).toUpperCase().padStart(2, '0')}.bmp`;
    const got = await canvasrgb(page, `canvas[data-index="${i}"]`);
    assert.ok(got.equals(bmprgb(f.get(name)).rgb.subarray(0, got.length)), name);
  }
  // 4x, zooming by key.
  assert.equal(await page.$eval('canvas[data-index="0"]', (c) => c.getBoundingClientRect().width), 64);
  await page.keyboard.press('+');
  assert.equal(await page.$eval('canvas[data-index="0"]', (c) => c.getBoundingClientRect().width), 80);
  // The pixel under the pointer: (x, y) and its index, as peeklib's picture has it.
  const b = await page.$eval('canvas[data-index="1"]', (c) => { const q = c.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await page.mouse.move(b.x + 5 * 3 + 2, b.y + 5 * 7 + 2);
  assert.equal(await page.textContent('#where'), 'terr01.bmp: (3, 7)');
  const bmp = f.get('terr01.bmp');
  const byte = bmp[118 + 8 * (15 - 7) + 1];
  assert.equal(await page.textContent('#which'), `Palette index ${byte & 15}`);
  // The terrain palette: the same indexes in the renderers' colours.
  await page.keyboard.press('t');
  const terrain = '000000 ffffff cf0000 ff3030 ffff00 00cf00 0000ff 0000cf 505050 a0a0a0 00ff00 903000 30ff30 00c080 00ffff 00ffff'
    .split(' ').map((h) => Buffer.from(h, 'hex'));
  const got = await canvasrgb(page, 'canvas[data-index="1"]');
  for (let y = 0; y < 16; ++y)
    for (let x = 0; x < 16; ++x) {
      const v = bmp[118 + 8 * (15 - y) + (x >> 1)];
      const index = x % 2 === 0 ? v >> 4 : v & 15;
      assert.ok(got.subarray(3 * (16 * y + x), 3 * (16 * y + x) + 3).equals(terrain[index]), `pixel ${x}, ${y}`);
    }
  assert.deepEqual(view.requests, []);
  assert.deepEqual(view.errors, []);
});

test('libview lists the records peeklib skips and shows a library cut short up to its end', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  const planes = Buffer.alloc(64, 0x5a);
  const lib = library([record(8, 8, planes), record(0, 16, Buffer.alloc(128)), record(16, 16, Buffer.alloc(20)), record(8, 8, planes)]);
  f.put('ab.tlb', lib);
  const full = f.run('libview', 'ab');
  assert.equal(full.status, 0);
  f.put('cd.tlb', lib.subarray(0, lib.length - 10));
  const cut = f.run('libview', 'cd');
  assert.equal(cut.status, 1);
  assert.ok(cut.err.endsWith('BM 2: len 28, size: 16/16X16\nShort file\n'), cut.err);
  const peek = f.run('peeklib', 'cd');
  assert.equal(cut.err, peek.err, 'libview logs as peeklib does');
  for (const [name, shown, cutshort] of [['ab-tlb.html', 2, false], ['cd-tlb.html', 1, true]]) {
    const view = await open(browser, f.path(name));
    const { page } = view;
    assert.equal(await page.$$eval('figure.bitmap', (l) => l.length), shown, name);
    const skipped = await page.$$eval('#skipped li', (l) => l.map((li) => li.textContent));
    assert.deepEqual(skipped, ['BM 1: no pixels (0 \u00d7 16, record of 136 bytes)',
                               'BM 2: record too short for its planes (16 \u00d7 16, record of 28 bytes)']);
    assert.equal(await page.$eval('#cut', (p) => !p.hidden), cutshort);
    if (cutshort) assert.match(await page.textContent('#cut'), /^Short file/);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

test('names with markup appear as text', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('tilebake');
  const name = 'q<!--<script>&"\'<b>x';
  f.must('gridrand', name, '00');
  f.must('gridview', name);
  f.put(`${name}.tlb`, f.get('terrain.tlb'));
  f.must('libview', name);
  for (const [file, title] of [[`${name}.html`, `${name} \u2014 gridview`], [`${name}-tlb.html`, `${name}.tlb \u2014 libview`]]) {
    const view = await open(browser, f.path(file));
    const { page } = view;
    assert.equal(await page.title(), title);
    assert.equal(await page.$$eval('header b, header script, main b', (l) => l.length), 0);
    assert.ok((await page.textContent('h1')).startsWith(name));
    assert.deepEqual(view.errors, []);
    assert.deepEqual(view.requests, []);
    await view.context.close();
  }
});
