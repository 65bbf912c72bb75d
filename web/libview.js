// SPDX-License-Identifier: MIT
// The library page: every bitmap as peeklib extracts it, in the library
// palette or the terrain palette, zoomed, with the pixel under the pointer.
(() => {
  const data = pagedata;
  const palettes = { library: data.library.map(rgb).map(rgba32), terrain: data.terrain.map(rgb).map(rgba32) };
  const images = bytes(data.images);

  // A bitmap's colour index at (x, y), y = 0 the top row: the packed image
  // holds rows bottom first, two pixels a byte, the left one high.
  const indexat = (bm, x, y) => {
    const b = bm.pixels[(bm.height - 1 - y) * (bm.padded / 2) + (x >> 1)];
    return x % 2 === 0 ? b >> 4 : b & 15;
  };

  let zoom = 4;
  let which = 'library';
  const shown = [];
  const gallery = $('gallery');
  const skipped = $('skipped');
  for (const bm of data.bitmaps) {
    if (bm.skipped !== undefined) {
      const li = document.createElement('li');
      li.dataset.index = bm.index;
      li.textContent = `BM ${bm.index}: ${bm.skipped} (${bm.width} \u00d7 ${bm.height}, record of ${bm.length} bytes)`;
      skipped.append(li);
      continue;
    }
    bm.pixels = images.subarray(bm.at, bm.at + (bm.padded / 2) * bm.height);
    const fig = document.createElement('figure');
    fig.className = 'bitmap';
    fig.dataset.index = bm.index;
    const canvas = document.createElement('canvas');
    canvas.width = bm.width;
    canvas.height = bm.height;
    canvas.dataset.index = bm.index;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `${bm.file}, ${bm.width} by ${bm.height} pixels`);
    const cap = document.createElement('figcaption');
    const line = (text) => { const s = document.createElement('span'); s.textContent = text; return s; };
    cap.append(line(bm.file), line(`#${bm.index} \u00b7 ${bm.width} \u00d7 ${bm.height} \u00b7 ${bm.length} bytes`));
    fig.append(canvas, cap);
    gallery.append(fig);
    shown.push({ bm, canvas });
    canvas.addEventListener('pointermove', (e) => point(bm, canvas, e));
    canvas.addEventListener('pointerdown', (e) => {
      point(bm, canvas, e);
      $('announce').textContent = $('where').textContent;  // spoken on a click or tap, not on every move
    });
  }
  if (skipped.children.length === 0) {
    const li = document.createElement('li');
    li.textContent = 'None.';
    skipped.append(li);
  }
  $('summary').textContent = `Length of file: ${data.length} \u00b7 Number of bitmaps in file: ${data.count} \u00b7 ` +
    `${shown.length} shown`;
  if (data.cut) {
    $('cut').hidden = false;
    $('cut').textContent = `Short file: the library ends inside bitmap ${data.bitmaps.length}; ` +
      'the bitmaps before it are shown.';
  }

  const paint = () => {
    const colours = palettes[which];
    for (const { bm, canvas } of shown) {
      const ctx = canvas.getContext('2d');
      const img = ctx.createImageData(bm.width, bm.height);
      const px = new Uint32Array(img.data.buffer);
      for (let y = 0; y < bm.height; ++y)
        for (let x = 0; x < bm.width; ++x) px[y * bm.width + x] = colours[indexat(bm, x, y)];
      ctx.putImageData(img, 0, 0);
    }
  };
  const layout = () => {
    for (const { bm, canvas } of shown) {
      canvas.style.width = `${bm.width * zoom}px`;
      canvas.style.height = `${bm.height * zoom}px`;
    }
    $('zoom').textContent = `${zoom}\u00d7`;
  };
  const togglepalette = () => {
    which = which === 'library' ? 'terrain' : 'library';
    $('palbtn').setAttribute('aria-pressed', String(which === 'terrain'));
    paint();
  };
  function point(bm, canvas, e) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((e.clientX - box.left) / box.width) * bm.width);
    const y = Math.floor(((e.clientY - box.top) / box.height) * bm.height);
    if (x < 0 || y < 0 || x >= bm.width || y >= bm.height) return;
    $('where').textContent = `${bm.file}: (${x}, ${y})`;
    $('which').textContent = `Palette index ${indexat(bm, x, y)}`;
  }
  $('palbtn').addEventListener('click', togglepalette);
  viewcontrols((d) => {
    zoom = Math.max(1, Math.min(8, zoom + d));
    layout();
  }, () => [zoom <= 1, zoom >= 8], { t: togglepalette });

  paint();
  layout();
  document.body.dataset.drawn = String(performance.now());
})();
