// SPDX-License-Identifier: MIT
// gridview's and libview's pages in a real browser: every pixel against the
// BMP pictures of gridpic, gridkey and peeklib (decoded here, not by the
// page), the readouts, zoom, grid, overview and palette switch, the keys,
// hostile names, and that a page asks for nothing and logs no error; in
// Chromium and in Firefox.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';

import { bmprgb, browsermemory, canvasrgb, engines, folder, library, open, record, typenames, typeof_ } from './harness.mjs';

// Every test in each browser.
let browser;
for (const [engine, launch] of Object.entries(engines)) describe(engine, () => {
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); browser = undefined; });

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

// Where the map lies on the screen, and the middle of a cell on it.
const mapbox = (page) => page.$eval('#tiles', (c) => { const q = c.getBoundingClientRect(); return { x: q.x, y: q.y, cell: q.width / 64 }; });
const at = (box, r, c, dx = 0.5, dy = 0.5) => [box.x + (c + dx) * box.cell, box.y + (r + dy) * box.cell];
const where = (page) => page.textContent('#where');
const hash = (page) => page.evaluate(() => location.hash);

test('gridview reads the cell under the pointer, opens fitted and zooms about the pointer', async (t) => {
  const { page, field, key } = await fieldpage(t, { bytes: every });
  // It opens with the whole map in view, at the least zoom.
  const stage = await page.$eval('#stage', (s) => { const q = s.getBoundingClientRect(); return { x: q.x, y: q.y, w: q.width, h: q.height }; });
  let box = await mapbox(page);
  assert.ok(box.x >= stage.x && box.y >= stage.y && box.x + 64 * box.cell <= stage.x + stage.w + 0.5 &&
            box.y + 64 * box.cell <= stage.y + stage.h + 0.5, 'the whole map in view');
  assert.ok(box.cell < 16, `below 1x in a window smaller than the map (${box.cell})`);
  assert.equal(await page.$eval('#zoomout', (b) => b.disabled), true, 'no zooming out past the fit');
  for (const [r, c] of [[0, 0], [0, 63], [63, 0], [63, 63], [32, 32], [5, 40]]) {
    await page.mouse.move(...at(box, r, c));
    const tile = field[64 * r + c], type = typeof_(tile);
    assert.equal(await where(page), `Row ${r}, column ${c}`);
    assert.equal(await page.textContent('#which'), `Tile ${tile} (0x${tile.toString(16).toUpperCase().padStart(2, '0')})`);
    assert.equal(await page.textContent('#what'), `Type ${typenames[type]} (${type})`);
    const swatch = await page.$eval('#what .swatch', (s) => getComputedStyle(s).backgroundColor);
    const k = 3 * ((255 - 4 * r) * 256 + 4 * c);
    assert.equal(swatch, `rgb(${key.rgb[k]}, ${key.rgb[k + 1]}, ${key.rgb[k + 2]})`, 'the type in gridkey\'s colour');
  }
  // The wheel zooms about the pointer: the point under it stays under it,
  // within a pixel, in and out and off the middle of a cell.
  const [px, py] = at(box, 23, 29, 0.3, 0.8);
  await page.mouse.move(px, py);
  const mappoint = async () => { const b = await mapbox(page); return [(px - b.x) / b.cell, (py - b.y) / b.cell]; };
  const before = await mappoint();
  for (const dy of [-200, -200, -400, 150]) {
    await page.mouse.wheel(0, dy);
    await page.waitForFunction(() => true);
    const now = await mappoint();
    assert.ok(Math.abs(now[0] - before[0]) < 0.1 && Math.abs(now[1] - before[1]) < 0.1, `${now} is ${before}`);
    assert.equal(await where(page), 'Row 23, column 29');
  }
  // + and - with the pointer over the map zoom about it too.
  await page.keyboard.press('+');
  assert.equal(await where(page), 'Row 23, column 29');
  box = await mapbox(page);
  const [qx, qy] = [px, py];
  assert.equal(Math.floor((qx - box.x) / box.cell), 29);
  assert.equal(Math.floor((qy - box.y) / box.cell), 23);
  // Up to 8x, where zooming in stops and its button is disabled.
  for (let k = 0; k < 12; ++k) await page.keyboard.press('+');
  assert.equal(await page.textContent('#zoom'), '8\u00d7');
  assert.equal((await mapbox(page)).cell, 128);
  assert.equal(await page.$eval('#zoomin', (b) => b.disabled), true);
  assert.equal(await page.$eval('#tiles', (c) => getComputedStyle(c).imageRendering), 'pixelated');
  // Fit, by key: the whole map again.
  await page.keyboard.press('f');
  assert.ok(Math.abs((await mapbox(page)).cell - box0cell(stage)) < 0.05);
});

// The fit's cell size for a stage: the map's 1024 pixels into the smaller
// side of the area right of and below the 22-pixel rulers.
function box0cell(stage) { return (Math.min(stage.w, stage.h) - 22) / 64; }

test('gridview pans by dragging, pins a cell by click, key and address, and keeps it through zoom and pan', async (t) => {
  const { page, f } = await fieldpage(t, { bytes: every });
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  const box = await mapbox(page);
  assert.equal(box.cell, 32);
  // A drag moves the map with the pointer and pins nothing.
  await page.mouse.move(700, 500);
  await page.mouse.down();
  await page.mouse.move(600, 420, { steps: 5 });
  await page.mouse.up();
  const moved = await mapbox(page);
  assert.deepEqual([moved.x - box.x, moved.y - box.y], [-100, -80]);
  assert.equal(await hash(page), '');
  // A click pins: the readout stays on the cell as the pointer moves on.
  const cell = [Math.floor((700 - moved.x) / 32), Math.floor((500 - moved.y) / 32)];
  await page.mouse.click(700, 500);
  assert.equal(await where(page), `Row ${cell[1]}, column ${cell[0]}`);
  assert.equal(await hash(page), `#r=${cell[1]}&c=${cell[0]}`);
  assert.equal(await page.textContent('#announce'), `Pinned row ${cell[1]}, column ${cell[0]}`);
  await page.mouse.move(300, 300);
  assert.equal(await where(page), `Row ${cell[1]}, column ${cell[0]}`, 'pinned');
  // Zoom and pan leave it pinned; the arrow keys move it, and follow it into view.
  await page.click('#zoomout');
  await page.mouse.move(700, 500);
  await page.mouse.down();
  await page.mouse.move(760, 520, { steps: 4 });
  await page.mouse.up();
  assert.equal(await where(page), `Row ${cell[1]}, column ${cell[0]}`);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const [r, c] = [cell[1] + 2, cell[0] + 1];
  assert.equal(await where(page), `Row ${r}, column ${c}`);
  assert.equal(await hash(page), `#r=${r}&c=${c}`);
  for (let k = 0; k < 70; ++k) await page.keyboard.press('ArrowLeft');
  assert.equal(await where(page), `Row ${r}, column 0`, 'the cursor stops at the edge');
  const b = await mapbox(page);
  assert.ok(b.x + 0.5 * b.cell > (await page.$eval('#stage', (s) => s.getBoundingClientRect().x)), 'column 0 in view');
  // Esc lets it go; the readout follows the pointer again.
  await page.keyboard.press('Escape');
  assert.equal(await hash(page), '');
  await page.mouse.move(...at(b, r - 1, 4));
  assert.equal(await where(page), `Row ${r - 1}, column 4`);
  // The address opens on its cell, pinned.
  const again = await open(browser, f.path('f.html'), undefined, '#r=10&c=20');
  t.after(() => again.context.close());
  assert.equal(await where(again.page), 'Row 10, column 20');
  assert.equal(await again.page.textContent('#pin'), 'Pinned: Esc lets go');
  assert.deepEqual(again.errors, []);
});

test('gridview draws the grid for the view alone, at device pixels, by button and key', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'f', '00');
  f.must('gridview', 'f');
  const view = await open(browser, f.path('f.html'), { viewport: { width: 1000, height: 800 }, deviceScaleFactor: 2 });
  t.after(() => view.context.close());
  const { page } = view;
  const gridshown = () => page.$eval('#grid', (g) => !g.hidden);
  assert.equal(await gridshown(), false);
  for (let k = 0; k < 12; ++k) await page.keyboard.press('+');
  // At 8x, turning it on costs one canvas the size of the stage.
  const before = browsermemory();
  await page.keyboard.press('g');
  assert.equal(await gridshown(), true, 'g at 8x');
  const cost = browsermemory() - before;
  assert.ok(cost <= 50, `the grid at 8x costs ${cost} MiB`);
  const sizes = await page.evaluate(() => {
    const s = document.getElementById('stage'), g = document.getElementById('grid');
    return { gw: g.width, gh: g.height, sw: s.clientWidth, sh: s.clientHeight };
  });
  assert.deepEqual([sizes.gw, sizes.gh], [2 * sizes.sw, 2 * sizes.sh], 'the stage at device pixels');
  // A row of the grid through the middle of cells: minor lines one device
  // pixel wide, a major line (every 8 cells) two, 256 device pixels apart.
  const runs = await page.evaluate(() => {
    const g = document.getElementById('grid');
    const y = Math.floor(g.height / 2) + 64;
    const d = g.getContext('2d').getImageData(0, y, g.width, 1).data;
    const out = [];
    for (let x = 0; x < g.width;) {
      if (d[4 * x + 3] === 0) { ++x; continue; }
      const from = x;
      while (x < g.width && d[4 * x + 3] !== 0) ++x;
      out.push([from, x - from]);
    }
    return out;
  });
  assert.ok(runs.length >= 3, JSON.stringify(runs));
  for (let k = 1; k < runs.length; ++k) assert.equal(runs[k][0] - runs[k - 1][0], 256, JSON.stringify(runs));
  assert.ok(runs.every(([, w]) => w === 1 || w === 2), JSON.stringify(runs));
  // Buttons, and keys with Shift and with Caps Lock alike.
  await page.click('#gridbtn');
  assert.equal(await gridshown(), false);
  assert.equal(await page.getAttribute('#gridbtn', 'aria-pressed'), 'false');
  await page.keyboard.press('Shift+G');
  assert.equal(await gridshown(), true, 'Shift+G');
  await page.keyboard.press('G');
  assert.equal(await gridshown(), false, 'G, as with Caps Lock');
  // The overview, by button: the same cells read on it.
  await page.keyboard.press('f');
  await page.click('#overbtn');
  assert.equal(await page.$eval('#overview', (c) => c.hidden), false);
  const box = await mapbox(page);
  await page.mouse.move(...at(box, 1, 2));
  assert.equal(await where(page), 'Row 1, column 2');
  // The rulers stay in view: the marks canvas spans the stage, whatever the zoom.
  assert.deepEqual(await page.$eval('#marks', (m) => [m.getBoundingClientRect().x, m.getBoundingClientRect().y]),
                   await page.$eval('#stage', (s) => [s.getBoundingClientRect().x, s.getBoundingClientRect().y]));
  assert.deepEqual(view.errors, []);
});

test('gridview: the mini-map jumps, the help lists the keys, and the keyboard reaches every control', async (t) => {
  const { page } = await fieldpage(t, { bytes: every });
  for (let k = 0; k < 4; ++k) await page.keyboard.press('+');
  // A click at the mini-map's bottom-right corner brings that corner into view.
  const mini = await page.$eval('#minimap', (m) => { const q = m.getBoundingClientRect(); return { x: q.x, y: q.y, w: q.width }; });
  await page.mouse.click(mini.x + mini.w - 2, mini.y + mini.w - 2);
  const stage = await page.$eval('#stage', (s) => { const q = s.getBoundingClientRect(); return { r: q.right, b: q.bottom }; });
  const box = await mapbox(page);
  assert.ok(Math.abs(box.x + 64 * box.cell - stage.r) < 1 && Math.abs(box.y + 64 * box.cell - stage.b) < 1,
            'the map\'s bottom-right corner at the stage\'s');
  // The help, by ? and by its button.
  assert.equal(await page.$eval('#help', (h) => h.hidden), true);
  await page.keyboard.press('?');
  assert.equal(await page.$eval('#help', (h) => h.hidden), false);
  const listed = await page.textContent('#help');
  for (const k of ['+ and \u2212', 'wheel', 'pinch', 'Fit', 'drag', 'tap', 'arrow keys', 'Esc', 'g, o'])
    assert.ok(listed.includes(k), k);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#help', (h) => h.hidden), true);
  // Tab reaches every control and the map, each with a visible focus.
  // From the top of the page: past the map's end, Tab leaves the page for
  // the browser's own controls.
  await page.evaluate(() => document.activeElement?.blur());
  const reached = [];
  for (let k = 0; k < 7; ++k) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => {
      const e = document.activeElement;
      const o = getComputedStyle(e);
      return `${e.id}:${o.outlineStyle !== 'none' && parseFloat(o.outlineWidth) > 0}`;
    }));
  }
  for (const id of ['zoomout', 'zoomin', 'fitbtn', 'gridbtn', 'overbtn', 'helpbtn', 'stage'])
    assert.ok(reached.includes(`${id}:true`), `${id} in ${reached}`);
  // The map's canvases are labelled; the readout itself is no live region.
  assert.equal(await page.getAttribute('#tiles', 'role'), 'img');
  assert.match(await page.getAttribute('#tiles', 'aria-label'), /^The field f, 64 by 64 cells/);
  assert.equal(await page.getAttribute('#readout', 'aria-live'), null);
});

test('both pages: the policy refuses an injected handler and says so, and without JavaScript a line says why', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'f', '00');
  f.must('gridview', 'f');
  f.must('libview', 'terrain');
  for (const file of ['f.html', 'terrain-tlb.html']) {
    const view = await open(browser, f.path(file));
    const { page } = view;
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
    assert.match(policy, /base-uri 'none'; form-action 'none'$/);
    assert.doesNotMatch(policy, /img-src|data:/);
    const refused = await page.evaluate(async () => {
      const seen = new Promise((r) => document.addEventListener('securitypolicyviolation', (e) => r(e.violatedDirective)));
      window.ran = false;
      const b = document.createElement('button');
      b.setAttribute('onclick', 'window.ran = true');
      document.body.append(b);
      b.click();
      return [await seen, window.ran];
    });
    assert.equal(refused[0].startsWith('script-src'), true, String(refused));
    assert.equal(refused[1], false, 'the handler did not run');
    await view.context.close();
    const off = await browser.newContext({ javaScriptEnabled: false });
    const p = await off.newPage();
    await p.goto(`file://${f.path(file)}`);
    const line = await p.textContent('noscript p');
    assert.match(line ?? '', /JavaScript, which is turned off/);
    await off.close();
  }
});

test('on a phone, a tap on a cell or a bitmap shows its readout inside the screen', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'f', '00');
  f.must('gridview', 'f');
  f.must('libview', 'terrain');
  const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
  const inscreen = (page) => page.$eval('#readout', (r) => { const q = r.getBoundingClientRect(); return q.top >= -0.5 && q.bottom <= innerHeight + 0.5 && q.height > 0; });
  const view = await open(browser, f.path('f.html'), phone);
  t.after(() => view.context.close());
  const page = view.page;
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(scroll <= 390, `no sideways scrolling of the page (${scroll})`);
  const box = await mapbox(page);
  await page.touchscreen.tap(...at(box, 2, 3));
  assert.equal(await where(page), 'Row 2, column 3');
  assert.ok(await inscreen(page), 'the readout in the screen');
  const lib = await open(browser, f.path('terrain-tlb.html'), phone);
  t.after(() => lib.context.close());
  await gotobitmap(lib.page, 200);
  const b = await lib.page.$eval('canvas[data-index="200"]', (c) => { const q = c.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await lib.page.touchscreen.tap(b.x + 4 * 3 + 2, b.y + 4 * 5 + 2);
  assert.equal(await where(lib.page), 'terrC8.bmp: (3, 5)');
  assert.ok(await inscreen(lib.page), 'the readout in the screen');
  for (const v of [view, lib]) {
    assert.deepEqual(v.requests, [], 'the page asked for nothing');
    assert.deepEqual(v.errors, []);
  }
});

// Brings bitmap i into view through the page's own "Bitmap" field.
async function gotobitmap(page, i) {
  await page.$eval('#goto', (e, i) => { e.value = i; e.dispatchEvent(new Event('change')); }, i);
  await page.waitForFunction((i) => document.querySelector(`canvas[data-index="${i}"]`) !== null, i);
}

test('libview shows each bitmap as peeklib extracts it, in both palettes, and only what is in view', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('peeklib', 'terrain');
  f.must('libview', 'terrain');
  const view = await open(browser, f.path('terrain-tlb.html'));
  t.after(() => view.context.close());
  const { page } = view;
  assert.equal(await page.textContent('#summary'), 'Length of file: 35852 \u00b7 Number of bitmaps in file: 256 \u00b7 256 shown');
  const made = await page.$$eval('figure.bitmap', (l) => l.length);
  assert.ok(made > 0 && made < 256, `only the bitmaps in view and about it are made (${made})`);
  for (const i of [0, 1, 53, 83, 128, 255]) {
    const name = `terr${i.toString(16).toUpperCase().padStart(2, '0')}.bmp`;
    await gotobitmap(page, i);
    assert.equal(await page.$eval(`figure[data-index="${i}"]`, (x) => x.textContent), `${name}#${i} \u00b7 16 \u00d7 16 \u00b7 136 bytes`);
    const got = await canvasrgb(page, `canvas[data-index="${i}"]`);
    assert.ok(got.equals(bmprgb(f.get(name)).rgb.subarray(0, got.length)), name);
  }
  // 4x, zooming by key.
  await gotobitmap(page, 0);
  assert.equal(await page.$eval('canvas[data-index="0"]', (c) => c.getBoundingClientRect().width), 64);
  await page.keyboard.press('+');
  assert.equal(await page.$eval('canvas[data-index="0"]', (c) => c.getBoundingClientRect().width), 80);
  // The pixel under the pointer: (x, y), its index as peeklib's picture has
  // it, and its colour in both palettes.
  const b = await page.$eval('canvas[data-index="1"]', (c) => { const q = c.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await page.mouse.move(b.x + 5 * 3 + 2, b.y + 5 * 7 + 2);
  assert.equal(await page.textContent('#where'), 'terr01.bmp: (3, 7)');
  const bmp = f.get('terr01.bmp');
  const index = bmp[118 + 8 * (15 - 7) + 1] & 15;
  assert.equal(await page.textContent('#which'), `Palette index ${index}`);
  const terrain = '000000 ffffff cf0000 ff3030 ffff00 00cf00 0000ff 0000cf 505050 a0a0a0 00ff00 903000 30ff30 00c080 00ffff 00ffff'
    .split(' ');
  const library = bmp.subarray(54 + 4 * index, 54 + 4 * index + 3).reverse().toString('hex');
  assert.deepEqual(await page.$$eval('#colours .colour', (l) => l.map((c) => c.textContent)),
                   [`Library #${library}`, `Terrain #${terrain[index]}`]);
  // The terrain palette: the same indexes in the renderers' colours.
  await page.keyboard.press('t');
  const got = await canvasrgb(page, 'canvas[data-index="1"]');
  for (let y = 0; y < 16; ++y)
    for (let x = 0; x < 16; ++x) {
      const v = bmp[118 + 8 * (15 - y) + (x >> 1)];
      const k = x % 2 === 0 ? v >> 4 : v & 15;
      assert.ok(got.subarray(3 * (16 * y + x), 3 * (16 * y + x) + 3).equals(Buffer.from(terrain[k], 'hex')), `pixel ${x}, ${y}`);
    }
  assert.deepEqual(view.requests, []);
  assert.deepEqual(view.errors, []);
});

test('libview keeps a bitmap wider than the window inside the gallery, which scrolls on its own', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  f.put('ab.tlb', library([record(2000, 2, Buffer.alloc(16, 0x81)), record(8, 8)]));
  const r = f.run('libview', 'ab');
  assert.equal(r.status, 0, r.err);
  const view = await open(browser, f.path('ab-tlb.html'));
  t.after(() => view.context.close());
  const { page } = view;
  const [gallery, aside, scroll] = await page.evaluate(() => {
    const g = document.getElementById('gallery'), a = document.querySelector('aside');
    return [g.getBoundingClientRect().right, a.getBoundingClientRect().left, document.documentElement.scrollWidth];
  });
  assert.ok(gallery <= aside, `the gallery (to ${gallery}) stops before the side panel (at ${aside})`);
  assert.ok(scroll <= 1400, `the page itself does not scroll sideways (${scroll})`);
  assert.ok(await page.$eval('#gallery', (g) => g.scrollWidth > g.clientWidth), 'the gallery scrolls');
  assert.deepEqual(view.errors, []);
});

test('libview opens the most records a library holds within 400 MiB, and switches palettes', async (t) => {
  // 65 535 records: every 17th a bitmap of 16 x 1 (the most that fit the
  // format's 65 535 bytes of records), the others empty.
  const f = new folder();
  t.after(() => f.remove());
  const records = [];
  let drawn = 0;
  for (let i = 0; i < 65535; ++i) {
    if (i % 17 !== 0) { records.push(Buffer.alloc(0)); continue; }
    records.push(record(16, 1, Buffer.from([i & 0xFF, 0x0F, 0xF0, 0x3C, 0xAA, 0x55, i >> 8, 0x81])));
    ++drawn;
  }
  f.put('ab.tlb', library(records));
  assert.equal(f.run('libview', 'ab').status, 0);
  const empty = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await (await empty.newPage()).goto('about:blank');
  const before = browsermemory();
  await empty.close();
  const view = await open(browser, f.path('ab-tlb.html'));
  t.after(() => view.context.close());
  const { page } = view;
  const cost = browsermemory() - before;
  assert.ok(cost <= 400, `the page costs ${cost} MiB`);
  assert.equal(await page.textContent('#summary'),
               `Length of file: ${f.get('ab.tlb').length} \u00b7 Number of bitmaps in file: 65535 \u00b7 ${drawn} shown`);
  await page.keyboard.press('t');
  assert.equal(await page.getAttribute('#palbtn', 'aria-pressed'), 'true');
  // The last bitmap is reached, named and drawn as peeklib extracts it
  // (in the terrain palette now: compared by index through both).
  const last = 17 * Math.floor(65534 / 17);
  await page.keyboard.press('t');
  f.must('peeklib', 'ab');
  const name = readdirSync(f.dir).filter((n) => n.endsWith('.bmp')).sort().pop();
  await gotobitmap(page, last);
  assert.equal(await page.$eval(`figure[data-index="${last}"]`, (x) => x.textContent),
               `${name}#${last} \u00b7 16 \u00d7 1 \u00b7 16 bytes`);
  const got = await canvasrgb(page, `canvas[data-index="${last}"]`);
  assert.ok(got.equals(bmprgb(f.get(name)).rgb), name);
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
});
