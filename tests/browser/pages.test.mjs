// SPDX-License-Identifier: MIT
// gridview's and libview's pages in a real browser: every pixel against the
// BMP pictures of gridpic, gridkey and peeklib (decoded here, not by the
// page), the readouts, zoom, grid, overview and palette switch, the keys,
// hostile names, and that a page asks for nothing and logs no error; in
// Chromium and in Firefox.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync } from 'node:fs';

import { bin, bmprgb, browsermemory, canvasrgb, engines, execFileSync, folder, library, open, record, screen, serve, settle, typenames, typeof_ } from './harness.mjs';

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
const stagebox = (page) => page.$eval('#stage', (s) => { const q = s.getBoundingClientRect(); return { x: q.x, y: q.y, w: q.width, h: q.height }; });
// The middle of cell (r, c) inside the map's area of the stage.
async function inview(page, r, c, what) {
  const [x, y] = at(await mapbox(page), r, c);
  const s = await stagebox(page);
  assert.ok(x > s.x + 22 && y > s.y + 22 && x < s.x + s.w && y < s.y + s.h, `${what}: row ${r}, column ${c} in view`);
}
// A folder with the random field's page, f.html.
function fieldfolder(t) {
  const f = new folder();
  t.after(() => f.remove());
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'f', '00');
  f.must('gridview', 'f');
  return f;
}

test('gridview reads the cell under the pointer, and opens with the largest zoom that shows the whole map', async (t) => {
  const { page, field, key } = await fieldpage(t, { bytes: every });
  // It opens with the whole map in view; the next level would not show it.
  const stage = await stagebox(page);
  const box = await mapbox(page);
  assert.ok(box.x >= stage.x && box.y >= stage.y && box.x + 64 * box.cell <= stage.x + stage.w + 0.5 &&
            box.y + 64 * box.cell <= stage.y + stage.h + 0.5, 'the whole map in view');
  assert.ok(Math.abs(box.cell - (Math.min(stage.w, stage.h) - 22) / 64) < 0.05, `the fit (${box.cell})`);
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
  // Up to 8x, where zooming in stops and its button is disabled.
  for (let k = 0; k < 12; ++k) await page.keyboard.press('+');
  await settle(page);
  assert.equal(await page.textContent('#zoom'), '8\u00d7');
  assert.equal((await mapbox(page)).cell, 128);
  assert.equal(await page.$eval('#zoomin', (b) => b.disabled), true);
  assert.equal(await page.$eval('#tiles', (c) => getComputedStyle(c).imageRendering), 'pixelated');
  // Home: the fit again.
  await page.keyboard.press('Home');
  await settle(page);
  assert.ok(Math.abs((await mapbox(page)).cell - box.cell) < 0.01);
});

test('gridview fits a large window at the largest whole zoom', async (t) => {
  const f = fieldfolder(t);
  const view = await open(browser, f.path('f.html'), { viewport: { width: 2000, height: 2400 } });
  t.after(() => view.context.close());
  const { page } = view;
  const stage = await stagebox(page);
  const box = await mapbox(page);
  const fits = Math.floor((Math.min(stage.w, stage.h) - 22) / 1024);
  assert.ok(fits >= 1);
  assert.equal(box.cell, 16 * fits, 'a whole zoom');
  assert.equal(await page.textContent('#zoom'), `${fits}\u00d7`);
  assert.deepEqual(view.errors, []);
});

// Zooms in to 8x and out to the fit again, level by level, checking after
// each step that the map point first under (x, y) is still under it.
async function holds(page, x, y, zoomin, zoomout) {
  const mappoint = async () => { const b = await mapbox(page); return [16 * (x - b.x) / b.cell, 16 * (y - b.y) / b.cell]; };
  const first = await mappoint();
  const zooms = [];
  for (const [steps, act] of [[12, zoomin], [12, zoomout]])
    for (let k = 0; k < steps; ++k) {
      await act();
      await settle(page);
      const now = await mappoint();
      zooms.push(await page.textContent('#zoom'));
      assert.ok(Math.abs(now[0] - first[0]) <= 0.5 && Math.abs(now[1] - first[1]) <= 0.5,
                `at ${zooms.at(-1)} map point ${now} is not ${first}`);
    }
  assert.ok(zooms.includes('8\u00d7'), `reached 8x: ${zooms}`);
  assert.equal(await page.$eval('#zoomout', (b) => b.disabled), true, `back at the fit: ${zooms}`);
}

// Where the pointer stands: on a map pixel off the middle of its cell, and
// off the middle of the view, near an edge of the map.
const anchors = [[23, 29, 0.3, 0.8], [2, 60, 0.1, 0.6]];
for (const [r, c, dx, dy] of anchors) {
  test(`gridview zooms about the pointer at row ${r}, column ${c} at every level, by wheel, keys and double-click`, async (t) => {
    const { page } = await fieldpage(t, { bytes: every });
    const box = await mapbox(page);
    const [x, y] = at(box, r, c, dx, dy).map(Math.round);  // where a mouse can be
    await page.mouse.move(x, y);
    await holds(page, x, y, () => page.mouse.wheel(0, -120), () => page.mouse.wheel(0, 120));
    await holds(page, x, y, () => page.keyboard.press('+'), () => page.keyboard.press('-'));
    assert.equal(await where(page), `Row ${r}, column ${c}`);
    // Double-click zooms in about the point, with Shift out; it pins the cell.
    await holds(page, x, y, () => page.mouse.click(x, y, { clickCount: 2 }), async () => {
      await page.keyboard.down('Shift');
      await page.mouse.click(x, y, { clickCount: 2 });
      await page.keyboard.up('Shift');
    });
  });
}

test('gridview zooms about the pinned cell at every level, and pans by the keys when none is pinned', async (t) => {
  const { page } = await fieldpage(t, { bytes: every });
  let box = await mapbox(page);
  await page.mouse.click(...at(box, 40, 10));
  await page.mouse.move(5, 5);  // off the map: the keys zoom about the pinned cell
  await holds(page, ...at(box, 40, 10), () => page.keyboard.press('+'), () => page.keyboard.press('-'));
  assert.equal(await where(page), 'Row 40, column 10');
  await page.click('#zoomin');
  await settle(page);
  box = await mapbox(page);
  const middle = at(box, 40, 10);
  await page.click('#zoomin');
  await settle(page);
  const after = at(await mapbox(page), 40, 10);
  assert.ok(Math.abs(after[0] - middle[0]) <= 0.5 && Math.abs(after[1] - middle[1]) <= 0.5, 'the button too');
  // Unpinned, the arrows pan: a bit, or with Shift a screen; PageDown a
  // screen down; the cell cursor stays where it was.
  await page.keyboard.press('Escape');
  for (let k = 0; k < 4; ++k) await page.keyboard.press('+');
  await settle(page);
  const stage = await stagebox(page);
  const panned = async (key, dx, dy) => {
    const b0 = await mapbox(page);
    await page.keyboard.press(key);
    await settle(page);
    const b1 = await mapbox(page);
    assert.ok(Math.abs(b1.x - b0.x - dx) <= 1 && Math.abs(b1.y - b0.y - dy) <= 1,
              `${key}: moved ${b1.x - b0.x}, ${b1.y - b0.y}, not ${dx}, ${dy}`);
  };
  const aw = stage.w - 22, ah = stage.h - 22;
  await panned('ArrowRight', -64, 0);
  await panned('ArrowDown', 0, -64);
  await panned('ArrowLeft', 64, 0);
  await panned('Shift+ArrowRight', -0.9 * aw, 0);
  await panned('PageDown', 0, -0.9 * ah);
  await panned('PageUp', 0, 0.9 * ah);
  assert.equal(await page.textContent('#pin'), '');
});

test('gridview animates a zoom step, unless the user prefers reduced motion', async (t) => {
  const f = fieldfolder(t);
  for (const [motion, frames] of [['no-preference', (n) => n > 1], ['reduce', (n) => n === 1]]) {
    const view = await open(browser, f.path('f.html'), { viewport: { width: 1000, height: 800 }, reducedMotion: motion });
    // The map's width on each frame after +, until it stops growing.
    const widths = await view.page.evaluate(async () => {
      const tiles = document.getElementById('tiles');
      const seen = [tiles.getBoundingClientRect().width];
      document.dispatchEvent(new KeyboardEvent('keydown', { key: '+' }));
      for (let k = 0; k < 60; ++k) {
        await new Promise((r) => requestAnimationFrame(() => r()));
        const w = tiles.getBoundingClientRect().width;
        if (w !== seen.at(-1)) seen.push(w);
        else if (document.body.dataset.busy === undefined) break;
      }
      return seen;
    });
    assert.equal(widths.at(-1), 1024, `1x at the end (${widths})`);
    assert.ok(frames(widths.length - 1), `${motion}: ${widths.length - 1} frames (${widths})`);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
});

test('gridview pans by dragging with a grab cursor, pins a cell by click, key and address, and keeps it', async (t) => {
  const { page, f } = await fieldpage(t, { bytes: every });
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await settle(page);
  const box = await mapbox(page);
  assert.equal(box.cell, 32);
  // A drag moves the map with the pointer and pins nothing.
  await page.mouse.move(700, 500);
  await page.mouse.down();
  await page.mouse.move(600, 420, { steps: 5 });
  assert.equal(await page.$eval('#stage', (s) => getComputedStyle(s).cursor), 'grabbing');
  await page.mouse.up();
  await settle(page);
  assert.equal(await page.$eval('#stage', (s) => getComputedStyle(s).cursor), 'crosshair');
  const moved = await mapbox(page);
  assert.deepEqual([moved.x - box.x, moved.y - box.y], [-100, -80]);
  assert.equal(await page.textContent('#pin'), '');
  // A click pins: the readout stays on the cell as the pointer moves on.
  const cell = [Math.floor((700 - moved.x) / 32), Math.floor((500 - moved.y) / 32)];
  await page.mouse.click(700, 500);
  assert.equal(await where(page), `Row ${cell[1]}, column ${cell[0]}`);
  assert.equal(await hash(page), `#z=2&r=${cell[1]}&c=${cell[0]}`);
  assert.equal(await page.textContent('#announce'), `Pinned row ${cell[1]}, column ${cell[0]}`);
  await page.mouse.move(300, 300);
  assert.equal(await where(page), `Row ${cell[1]}, column ${cell[0]}`, 'pinned');
  // Zoom and pan leave it pinned; the arrow keys move it, and follow it into view.
  await page.click('#zoomout');
  await settle(page);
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
  for (let k = 0; k < 70; ++k) await page.keyboard.press('ArrowLeft');
  await settle(page);
  assert.equal(await where(page), `Row ${r}, column 0`, 'the cursor stops at the edge');
  const b = await mapbox(page);
  assert.ok(b.x + 0.5 * b.cell > (await stagebox(page)).x, 'column 0 in view');
  await new Promise((done) => setTimeout(done, 400));  // the address follows once the view has settled
  assert.equal(await hash(page), `#z=1&r=${r}&c=0`);
  // Esc lets it go; the readout follows the pointer again.
  await page.keyboard.press('Escape');
  assert.match(await hash(page), /^#z=1&centre=[0-9]+,[0-9]+$/);
  await page.mouse.move(...at(b, r - 1, 4));
  assert.equal(await where(page), `Row ${r - 1}, column 4`);
});

test('gridview opens the view its address names, follows the address, and steps back through pins', async (t) => {
  const { f } = await fieldpage(t, { bytes: every });
  // Each address: the zoom shown, the cell in the middle of the view, pinned or not.
  for (const [fragment, zoom, r, c, pinned] of [['#z=4&r=10&c=20', '4\u00d7', 10, 20, true],
                                                 ['#r=60&c=3', null, 60, 3, true],
                                                 ['#z=2&centre=30,40', '2\u00d7', 30, 40, false],
                                                 ['#z=8&r=63&c=63', '8\u00d7', 63, 63, true]]) {
    const view = await open(browser, f.path('f.html'), undefined, fragment);
    const { page } = view;
    if (zoom) assert.equal(await page.textContent('#zoom'), zoom, fragment);
    await inview(page, r, c, fragment);
    assert.equal(await page.textContent('#pin'), pinned ? 'Pinned: Esc lets go' : '', fragment);
    if (pinned) assert.equal(await where(page), `Row ${r}, column ${c}`);
    assert.deepEqual(view.errors, []);
    await view.context.close();
  }
  const view = await open(browser, f.path('f.html'), undefined, '#z=3&r=5&c=5');
  t.after(() => view.context.close());
  const { page } = view;
  // A hash set while the page is open moves the view, even far off screen.
  await page.evaluate(() => { location.hash = '#z=6&r=55&c=50'; });
  await settle(page);
  assert.equal(await page.textContent('#zoom'), '6\u00d7');
  await inview(page, 55, 50, 'after the hash changed');
  // Two pins by click; back steps to the first, then to the address opened.
  const box = await mapbox(page);
  await page.mouse.click(...at(box, 54, 49));
  await page.mouse.move(5, 5);
  await new Promise((r) => setTimeout(r, 400));
  await page.mouse.click(...at(box, 56, 52));
  assert.equal(await hash(page), '#z=6&r=56&c=52');
  await page.goBack();
  await settle(page);
  assert.equal(await where(page), 'Row 54, column 49');
  await page.goBack();
  await settle(page);
  assert.equal(await where(page), 'Row 55, column 50');
  assert.deepEqual(view.errors, []);
});

// The screen at an integer zoom z and devicePixelRatio d against gridpic's
// picture: each map pixel z * d device pixels square, the map's corner on a
// whole device pixel; with the grid on, the lines fall on tile edges only.
for (const dpr of [1, 2]) {
  test(`gridview shows the map exactly at every whole zoom, with grid lines on tile edges, at devicePixelRatio ${dpr}`, async (t) => {
    const f = fieldfolder(t);
    f.must('gridpic', 'f');
    const pic = bmprgb(f.get('f.bmp'));
    const view = await open(browser, f.path('f.html'), { viewport: { width: 900, height: 700 }, deviceScaleFactor: dpr });
    t.after(() => view.context.close());
    const { page } = view;
    await page.keyboard.press('m');  // no mini-map over the map
    await page.mouse.move(1, 1);
    // Off the middle, so that the view's origin is no round number.
    await page.evaluate(() => { location.hash = '#z=1&centre=27,35'; });
    for (let z = 1; z <= 8; ++z) {
      while ((await page.textContent('#zoom')) !== `${z}\u00d7`) {
        await page.keyboard.press('+');
        await settle(page);
      }
      await page.keyboard.press('ArrowRight');  // a pan of 64 CSS pixels
      await settle(page);
      const box = await mapbox(page);
      const stage = await stagebox(page);
      const left = box.x * dpr, top = box.y * dpr;
      assert.equal(left, Math.round(left), `${z}x: the map's corner on a device pixel (${left})`);
      assert.equal(top, Math.round(top), `${z}x: the map's corner on a device pixel (${top})`);
      const clip = { x: Math.ceil(stage.x + 30), y: Math.ceil(stage.y + 30), width: 200, height: 150 };
      const shot = await screen(browser, page, clip);
      assert.equal(shot.width, clip.width * dpr);
      const mapat = (X, Y) => {
        const mx = Math.floor((clip.x * dpr + X - left) / (z * dpr)), my = Math.floor((clip.y * dpr + Y - top) / (z * dpr));
        return 3 * (1024 * my + mx);
      };
      let wrong = 0;
      for (let Y = 0; Y < shot.height; ++Y)
        for (let X = 0; X < shot.width; ++X) {
          const want = mapat(X, Y), got = 3 * (shot.width * Y + X);
          if (pic.rgb[want] !== shot.rgb[got] || pic.rgb[want + 1] !== shot.rgb[got + 1] || pic.rgb[want + 2] !== shot.rgb[got + 2])
            ++wrong;
        }
      assert.equal(wrong, 0, `${z}x: ${wrong} device pixels differ from the picture`);
      // The grid darkens the device pixels of the tile edges in view and no
      // others: a column k * 16 * z * d from the corner (and the next one
      // for every 8th), in a row and in a column through the clip.
      await page.keyboard.press('g');
      await settle(page);
      const lined = await screen(browser, page, clip);
      await page.keyboard.press('g');
      const step = 16 * z * dpr;
      const online = (D, corner) => {
        const k = (D - corner) / step;
        const n = Math.floor(k + 1e-9), off = D - corner - n * step;
        return off === 0 || (off === 1 && n % 8 === 0);
      };
      // A row and a column through the middle of cells.
      const mid = (from, corner) => { let D = 0; while ((from + D - corner) % step !== step / 2) ++D; return D; };
      const Y = mid(clip.y * dpr, top), X = mid(clip.x * dpr, left);
      // [screen place, changed] where a line is wanted or found, and differs.
      const misses = (n, pixel, from, corner) => {
        const out = [];
        for (let D = 0; D < n; ++D) {
          const at = pixel(D);
          const changed = !shot.rgb.subarray(at, at + 3).equals(lined.rgb.subarray(at, at + 3));
          const black = shot.rgb[at] + shot.rgb[at + 1] + shot.rgb[at + 2] === 0;
          if (!black && changed !== online(from + D, corner)) out.push([from + D, changed]);
        }
        return out;
      };
      const columns = misses(shot.width, (D) => 3 * (shot.width * Y + D), clip.x * dpr, left);
      assert.equal(columns.length, 0, `${z}x: columns ${JSON.stringify(columns)}, the map's corner at ${left}`);
      const rows = misses(shot.height, (D) => 3 * (shot.width * D + X), clip.y * dpr, top);
      assert.equal(rows.length, 0, `${z}x: rows ${JSON.stringify(rows)}, the map's corner at ${top}`);
    }
    assert.deepEqual(view.errors, []);
  });
}

test('gridview pinches with two fingers: zoom and pan at once, the point between them held', async (t) => {
  const f = fieldfolder(t);
  const view = await open(browser, f.path('f.html'), { viewport: { width: 900, height: 700 }, hasTouch: true });
  t.after(() => view.context.close());
  const { page } = view;
  const box = await mapbox(page);
  const [x, y] = at(box, 30, 20, 0.3, 0.3);
  const mappoint = async (px, py) => { const b = await mapbox(page); return [16 * (px - b.x) / b.cell, 16 * (py - b.y) / b.cell]; };
  const first = await mappoint(x, y);
  // From 40 to 180 pixels apart while the middle moves 80 pixels right and
  // 40 down; then both fingers 60 pixels left, apart as they are.
  const hands = await page.fingers([[x - 20, y], [x + 20, y]]);
  const moves = [];
  for (let k = 1; k <= 10; ++k) {
    const half = 20 + 7 * k, mx = x + 8 * k, my = y + 4 * k;
    moves.push([[mx - half, my], [mx + half, my]]);
  }
  for (let k = 1; k <= 6; ++k) moves.push([[x + 80 - 90 - 10 * k, y + 40], [x + 80 + 90 - 10 * k, y + 40]]);
  for (const m of moves) await hands.move(m);
  await settle(page);
  const [[ax, ay], [bx, by]] = moves.at(-1);
  const now = await mappoint((ax + bx) / 2, (ay + by) / 2);
  assert.ok(Math.abs(now[0] - first[0]) <= 0.5 && Math.abs(now[1] - first[1]) <= 0.5, `${now} is not ${first}`);
  const zoomed = await mapbox(page);
  assert.ok(Math.abs(zoomed.cell / box.cell - 180 / 40) < 0.05, `zoomed ${zoomed.cell / box.cell}`);
  await hands.end();
  assert.deepEqual(view.errors, []);
});

test('gridview draws the grid for the view alone, at device pixels, by button and key', async (t) => {
  const f = fieldfolder(t);
  const view = await open(browser, f.path('f.html'), { viewport: { width: 1000, height: 800 }, deviceScaleFactor: 2 });
  t.after(() => view.context.close());
  const { page } = view;
  const gridshown = () => page.$eval('#grid', (g) => !g.hidden);
  assert.equal(await gridshown(), false);
  for (let k = 0; k < 12; ++k) await page.keyboard.press('+');
  await settle(page);
  // At 8x, turning it on costs one canvas the size of the stage.
  const before = browsermemory();
  await page.keyboard.press('g');
  await settle(page);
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
  await settle(page);
  // A click near the mini-map's bottom-right corner brings that point to the middle of the view.
  const mini = await page.$eval('#minimap', (m) => { const q = m.getBoundingClientRect(); return { x: q.x, y: q.y, w: q.width }; });
  await page.mouse.click(mini.x + mini.w - 6, mini.y + mini.w - 6);
  await settle(page);
  const stage = await stagebox(page);
  const box = await mapbox(page);
  const middle = [stage.x + 22 + (stage.w - 22) / 2, stage.y + 22 + (stage.h - 22) / 2];
  // Within what a pixel of the mini-map holds: a mouse stands on whole pixels.
  const want = 1024 * (mini.w - 6) / mini.w, near = 1024 / mini.w;
  assert.ok(Math.abs(16 * (middle[0] - box.x) / box.cell - want) < near &&
            Math.abs(16 * (middle[1] - box.y) / box.cell - want) < near,
            'that point of the map in the middle of the view');
  // The help, by ? and by its button.
  assert.equal(await page.$eval('#help', (h) => h.hidden), true);
  await page.keyboard.press('?');
  assert.equal(await page.$eval('#help', (h) => h.hidden), false);
  const listed = await page.textContent('#help');
  for (const k of ['+ and \u2212', 'wheel', 'pinch', 'double-click', 'Home', 'Fit', 'drag', 'tap', 'arrow keys', 'PageUp', 'Esc', 'g, o, m'])
    assert.ok(listed.includes(k), k);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#help', (h) => h.hidden), true);
  // Tab reaches every control and the map, each with a visible focus.
  // From the top of the page: past the map's end, Tab leaves the page for
  // the browser's own controls.
  await page.evaluate(() => document.activeElement?.blur());
  const reached = [];
  for (let k = 0; k < 8; ++k) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => {
      const e = document.activeElement;
      const o = getComputedStyle(e);
      return `${e.id}:${o.outlineStyle !== 'none' && parseFloat(o.outlineWidth) > 0}`;
    }));
  }
  for (const id of ['zoomout', 'zoomin', 'fitbtn', 'gridbtn', 'overbtn', 'minibtn', 'helpbtn', 'stage'])
    assert.ok(reached.includes(`${id}:true`), `${id} in ${reached}`);
  // The map's canvases are labelled; the readout itself is no live region.
  assert.equal(await page.getAttribute('#tiles', 'role'), 'img');
  assert.match(await page.getAttribute('#tiles', 'aria-label'), /^The field f, 64 by 64 cells/);
  assert.equal(await page.getAttribute('#readout', 'aria-live'), null);
});

test('both pages: the policy refuses an injected handler and says so, and without JavaScript only a line says why', async (t) => {
  const f = fieldfolder(t);
  f.must('libview', 'terrain');
  for (const file of ['f.html', 'terrain-tlb.html']) {
    const view = await open(browser, f.path(file));
    const { page } = view;
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
    assert.match(policy, /; img-src data:; base-uri 'none'; form-action 'none'$/);
    assert.doesNotMatch(policy, /connect-src|https?:|\*/);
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
    // Nothing else that needs the script is shown: the title and the line.
    const seen = await p.evaluate(() => document.body.innerText.trim().split('\n').filter((l) => l.trim() !== ''));
    assert.deepEqual(seen, [file === 'f.html' ? 'f' : 'terrain.tlb', line.trim()], file);
    await off.close();
  }
});

test('both pages over HTTP: the server is asked for the page alone, and no browser logs an error', async (t) => {
  const f = fieldfolder(t);
  f.must('libview', 'terrain');
  const server = await serve(f.dir);
  t.after(() => server.close());
  for (const file of ['f.html', 'terrain-tlb.html']) {
    const view = await open(browser, server.url + file);
    await view.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    assert.deepEqual(view.errors, [], file);
    await view.context.close();
  }
  assert.deepEqual(server.asked, ['/f.html', '/terrain-tlb.html']);
});

test('gridview keeps the focus on the zoom buttons when one is disabled', async (t) => {
  const { page } = await fieldpage(t, { bytes: every });
  await page.$eval('#zoomin', (b) => b.focus());
  for (let k = 0; k < 10; ++k) await page.keyboard.press('Enter');
  await settle(page);
  assert.equal(await page.$eval('#zoomin', (b) => b.disabled), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'zoomout');
  for (let k = 0; k < 10; ++k) await page.keyboard.press('Enter');
  await settle(page);
  assert.equal(await page.$eval('#zoomout', (b) => b.disabled), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'zoomin');
});

test('on a phone, a tap on a cell or a bitmap shows its readout inside the screen', async (t) => {
  const f = fieldfolder(t);
  f.must('libview', 'terrain');
  const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
  const inscreen = (page) => page.$eval('#readout', (r) => { const q = r.getBoundingClientRect(); return q.top >= -0.5 && q.bottom <= innerHeight + 0.5 && q.height > 0; });
  const view = await open(browser, f.path('f.html'), phone);
  t.after(() => view.context.close());
  const page = view.page;
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(scroll <= 390, `no sideways scrolling of the page (${scroll})`);
  // The mini-map starts hidden on a small screen; its button shows it.
  assert.equal(await page.$eval('#minimap', (m) => m.hidden), true);
  await page.touchscreen.tap(...(await centreof(page, '#minibtn')));
  await settle(page);
  assert.equal(await page.$eval('#minimap', (m) => m.hidden), false);
  const box = await mapbox(page);
  await page.touchscreen.tap(...at(box, 2, 3));
  assert.equal(await where(page), 'Row 2, column 3');
  assert.equal(await page.textContent('#pin'), 'Pinned: tap it again to let it go');
  assert.ok(await inscreen(page), 'the readout in the screen');
  // A second tap on the pinned cell, a moment later, lets it go; so does
  // the close control.
  await new Promise((r) => setTimeout(r, 500));
  await page.touchscreen.tap(...at(box, 2, 3));
  await page.waitForFunction(() => document.getElementById('pin').textContent === '');
  await page.touchscreen.tap(...at(box, 4, 5));
  assert.equal(await page.textContent('#pin'), 'Pinned: tap it again to let it go');
  await page.touchscreen.tap(...(await centreof(page, '#unpin')));
  assert.equal(await page.textContent('#pin'), '');
  assert.equal(await page.$eval('#unpin', (b) => b.hidden), true);
  // A double tap zooms in about the point.
  await new Promise((r) => setTimeout(r, 500));
  const [x, y] = at(box, 10, 12, 0.5, 0.5).map(Math.round);
  await page.touchscreen.tap(x, y);
  await page.touchscreen.tap(x, y);
  await settle(page);
  const zoomed = await mapbox(page);
  assert.ok(zoomed.cell > box.cell, 'zoomed in');
  assert.deepEqual([Math.floor((y - zoomed.y) / zoomed.cell), Math.floor((x - zoomed.x) / zoomed.cell)], [10, 12],
                   'the cell tapped still under the finger');
  const lib = await open(browser, f.path('terrain-tlb.html'), phone);
  t.after(() => lib.context.close());
  await gotobitmap(lib.page, 200);
  const b = await lib.page.$eval('canvas[data-index="200"]', (c) => { const q = c.getBoundingClientRect(); return { x: q.x, y: q.y }; });
  await lib.page.touchscreen.tap(b.x + 4 * 3 + 2, b.y + 4 * 5 + 2);
  assert.equal(await where(lib.page), 'terrC8.bmp: (3, 5)');
  assert.ok(await inscreen(lib.page), 'the readout in the screen');
  assert.equal(await lib.page.$eval('.keys', (k) => k.getBoundingClientRect().height), 0, 'no keys without a keyboard');
  for (const v of [view, lib]) {
    assert.deepEqual(v.requests, [], 'the page asked for nothing');
    assert.deepEqual(v.errors, []);
  }
});

const centreof = (page, sel) => page.$eval(sel, (e) => { const q = e.getBoundingClientRect(); return [q.x + q.width / 2, q.y + q.height / 2]; });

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
  // The page itself does not scroll: the gallery and the readout stay in
  // the window, and the skipped list scrolls in its own box.
  const [pageheight, window_, list] = await page.evaluate(() => {
    const l = document.getElementById('skipped');
    const r = document.getElementById('readout').getBoundingClientRect();
    return [document.documentElement.scrollHeight, innerHeight, { scrolls: l.scrollHeight > l.clientHeight, bottom: r.bottom }];
  });
  assert.ok(pageheight <= window_ + 1, `the page is ${pageheight} pixels tall in a window of ${window_}`);
  assert.ok(list.scrolls && list.bottom <= window_, JSON.stringify(list));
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

test('libview moves a pixel cursor in the focused bitmap by the arrows, and its Bitmap field names what it cannot show', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  const planes = Buffer.alloc(64);
  for (let i = 0; i < 64; ++i) planes[i] = (i * 29) & 0xFF;
  f.put('ab.tlb', library([record(8, 8, planes), record(0, 16, Buffer.alloc(128)), record(16, 16, Buffer.alloc(20)), record(8, 8, planes)]));
  assert.equal(f.run('libview', 'ab').status, 0);
  f.must('peeklib', 'ab');
  const view = await open(browser, f.path('ab-tlb.html'));
  t.after(() => view.context.close());
  const { page } = view;
  // Tab to the first bitmap: the cursor at (0, 0); the arrows move it,
  // stopping at the edges, and the gallery does not scroll.
  await page.$eval('#gallery', (g) => g.focus());
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), '0');
  assert.equal(await where(page), 'ab00.bmp: (0, 0)');
  const bmp = f.get('ab00.bmp');
  const indexof = (x, y) => { const b = bmp[118 + 4 * (7 - y) + (x >> 1)]; return x % 2 === 0 ? b >> 4 : b & 15; };
  for (const [keys, x, y] of [[['ArrowRight', 'ArrowRight', 'ArrowDown'], 2, 1], [Array(9).fill('ArrowRight'), 7, 1],
                              [Array(9).fill('ArrowDown'), 7, 7], [['ArrowLeft', 'ArrowUp'], 6, 6]]) {
    for (const k of keys) await page.keyboard.press(k);
    assert.equal(await where(page), `ab00.bmp: (${x}, ${y})`);
    assert.equal(await page.textContent('#which'), `Palette index ${indexof(x, y)}`);
  }
  assert.equal(await page.$eval('#gallery', (g) => g.scrollTop), 0);
  assert.equal(await page.$eval('figure[data-index="0"] .cursor', (c) => !c.hidden), true, 'the cursor is drawn');
  // The Bitmap field: keys typed there are only typed (no zoom, no
  // palette); a skipped or missing record is named.
  await page.click('#goto');
  for (const [typed, note] of [['1', 'record 1 is skipped: no pixels (0 \u00d7 16, record of 136 bytes)'],
                               ['2', 'record 2 is skipped: record too short for its planes (16 \u00d7 16, record of 28 bytes)'],
                               ['70000', 'no record 70000'], ['4', 'no record 4'], ['3', '']]) {
    await page.$eval('#goto', (e) => { e.value = ''; });
    await page.keyboard.type(typed);
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#gotonote'), note, typed);
  }
  await page.$eval('#goto', (e) => { e.value = ''; });
  await page.keyboard.type('t+-');
  assert.equal(await page.getAttribute('#palbtn', 'aria-pressed'), 'false');
  assert.equal(await page.textContent('#zoom'), '4\u00d7');
  assert.deepEqual(view.errors, []);
});

// A field and a copy of it with a few cells changed, corners among them.
const edits = [[0, 0, 200], [10, 20, 53], [10, 21, 83], [63, 63, 0]];
function fieldpair(f) {
  f.sample();
  f.must('tilebake');
  f.must('gridrand', 'o', '00');
  const old = f.get('o.fld');
  const now = Buffer.from(old);
  for (const [r, c, tile] of edits) now[64 * r + c] = tile === old[64 * r + c] ? tile + 1 : tile;
  f.put('n.fld', now);
  f.must('gridpic', 'o');
  f.must('gridpic', 'n');
  return { old, now, oldpic: bmprgb(f.get('o.bmp')), newpic: bmprgb(f.get('n.bmp')) };
}

test('gridview --diff shows the new field, the old one a key away, and the changed cells outlined and listed', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  const { old, now, oldpic, newpic } = fieldpair(f);
  // The fields as git hands them: any name, any folder; the page any name.
  execFileSync('mkdir', ['-p', f.path('a'), f.path('b c')]);
  f.put('a/o.tmp', old);
  f.put('b c/n', now);
  f.must('gridview', '--diff', 'a/o.tmp', 'b c/n', 'b c/the page.html');
  const view = await open(browser, f.path('b c/the page.html'), { viewport: { width: 1200, height: 900 } });
  t.after(() => view.context.close());
  const { page } = view;
  assert.equal(await page.title(), 'a/o.tmp \u2192 b c/n \u2014 gridview');
  assert.ok((await canvasrgb(page, '#tiles')).equals(newpic.rgb), 'the new field as gridpic draws it');
  assert.ok((await canvasrgb(page, '#oldtiles')).equals(oldpic.rgb), 'the old field as gridpic draws it');
  // The list: every changed cell in row order, old tile -> new tile.
  assert.equal(await page.textContent('#changecount'), `${edits.length} cells changed:`);
  assert.deepEqual(await page.$$eval('#changelist li', (l) => l.map((li) => li.textContent)),
                   edits.map(([r, c]) => `row ${r}, column ${c}: ${old[64 * r + c]} \u2192 ${now[64 * r + c]}`));
  // A link of the list goes to its cell.
  await page.click('#changelist li:nth-child(2) a');
  await settle(page);
  assert.equal(await where(page), 'Row 10, column 20');
  assert.equal(await page.textContent('#change'), `Changed: ${old[660]} \u2192 ${now[660]}`);
  // The switch, by key and by button: the old field shown, its tile read.
  const shown = () => page.evaluate(() => [document.getElementById('tiles').hidden, document.getElementById('oldtiles').hidden]);
  assert.deepEqual(await shown(), [false, true]);
  await page.keyboard.press('b');
  assert.deepEqual(await shown(), [true, false]);
  assert.equal(await page.getAttribute('#oldbtn', 'aria-pressed'), 'true');
  assert.equal(await page.textContent('#which'), `Tile ${old[660]} (0x${old[660].toString(16).toUpperCase().padStart(2, '0')})`);
  await page.click('#oldbtn');
  assert.deepEqual(await shown(), [false, true]);
  // On the screen at 4x, unpinned: a ring inside each changed cell, its
  // outer pixel black and its inner one the outline's colour; none in a
  // cell that did not change.
  await page.keyboard.press('Escape');
  await page.evaluate(() => { location.hash = '#z=4&centre=10,20'; });
  await page.keyboard.press('m');
  await page.mouse.move(1, 1);
  await settle(page);
  const box = await mapbox(page);
  const [x0, y] = [Math.round(box.x + 20 * box.cell), Math.round(box.y + 10.5 * box.cell)];
  const shot = await screen(browser, page, { x: x0, y, width: 3 * 64, height: 1 });
  const px = (x) => [...shot.rgb.subarray(3 * x, 3 * x + 3)];
  for (const [x, want] of [[0, [0, 0, 0]], [1, [255, 43, 214]], [64, [0, 0, 0]], [65, [255, 43, 214]],
                           [127, [0, 0, 0]], [126, [255, 43, 214]]])
    assert.deepEqual(px(x), want, `x ${x}`);
  for (const x of [128, 129, 190, 191]) assert.notDeepEqual(px(x), [255, 43, 214], `column 22 unchanged, x ${x}`);
  assert.deepEqual(view.requests, []);
  assert.deepEqual(view.errors, []);
});

test('gridview --diff of equal fields lists no change, and a failed run leaves the older page as it was', async (t) => {
  const f = new folder();
  t.after(() => f.remove());
  const { old } = fieldpair(f);
  f.put('short', old.subarray(0, 100));
  f.must('gridview', '--diff', 'o.fld', 'o.fld', 'same.html');
  f.put('page.html', 'older');
  for (const [args, err] of [[['o.fld', 'none'], 'Failed to open none: No such file or directory\n'],
                             [['short', 'o.fld'], 'Failed to read short: a field is 4096 bytes, it holds 100\n'],
                             [['o.fld'], 'Usage: gridview <field name>\n       gridview --diff <old field> <new field> <page>\n']]) {
    const r = f.run('gridview', '--diff', ...args, ...(args.length === 2 ? ['page.html'] : []));
    assert.deepEqual([r.status, r.err], [1, err], args.join(' '));
    assert.equal(f.get('page.html').toString(), 'older', args.join(' '));
  }
  const view = await open(browser, f.path('same.html'));
  t.after(() => view.context.close());
  assert.equal(await view.page.textContent('#changecount'), 'No cell changed.');
  assert.equal(await view.page.$$eval('#changelist li', (l) => l.length), 0);
  assert.deepEqual(view.errors, []);
});

test('gridview --diff is git difftool\'s page, configured as its manual says', async (t) => {
  // The line of gridview(1), with the desktop's opener left out.
  const manual = readFileSync(new URL('../../man/gridview.1', import.meta.url), 'utf8');
  const line = manual.split('\n').find((l) => l.startsWith('$ git config difftool.gridkit.cmd '));
  const cmd = line.slice(line.indexOf("'") + 1, line.lastIndexOf("'")).replaceAll('\\-', '-');
  assert.match(cmd, /&& xdg-open /);
  const f = new folder();
  t.after(() => f.remove());
  const { old, now } = fieldpair(f);
  execFileSync('mkdir', ['-p', f.path('home'), f.path('tmp')]);
  const env = { ...process.env, PATH: `${bin}:${process.env.PATH}`, HOME: f.path('home'), TMPDIR: f.path('tmp'),
                GIT_CONFIG_NOSYSTEM: '1', GIT_AUTHOR_NAME: 'a', GIT_AUTHOR_EMAIL: 'a@b', GIT_COMMITTER_NAME: 'a',
                GIT_COMMITTER_EMAIL: 'a@b' };
  const git = (...args) => execFileSync('git', args, { cwd: f.dir, env, encoding: 'utf8' });
  git('init', '-q');
  git('config', 'difftool.gridkit.cmd', cmd.replace('&& xdg-open ', '&& test -s '));
  f.put('island.fld', old);
  git('add', 'island.fld', 'terrain.dat');
  git('commit', '-qm', 'old');
  f.put('island.fld', now);
  git('commit', '-qam', 'new');
  const page = f.path('tmp/gridkit-diff.html');
  // Two commits (both sides temporary files), then the work tree against
  // the last commit (one side the file itself), edited once more.
  const more = Buffer.from(now);
  more[64 * 30 + 30] ^= 1;
  for (const [step, args, want] of [['two commits', ['HEAD~1', 'HEAD'], edits.map(([r, c]) => `row ${r}, column ${c}`)],
                                    ['the work tree', [], ['row 30, column 30']]]) {
    if (step === 'the work tree') f.put('island.fld', more);
    git('difftool', '--tool=gridkit', '--no-prompt', ...args, '--', 'island.fld');
    const view = await open(browser, page);
    const listed = await view.page.$$eval('#changelist li', (l) => l.map((li) => li.textContent.replace(/:.*/, '')));
    assert.deepEqual(listed, want, step);
    assert.deepEqual(view.errors, []);
    await view.context.close();
    rmSync(page);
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
