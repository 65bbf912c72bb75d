// SPDX-License-Identifier: MIT
// The field page: the tile picture drawn exactly as gridpic draws it, its
// object-type overview, a grid, zoom, and what lies under the pointer.
(() => {
  const data = pagedata;
  const tiles = bytes(data.tiles);
  const field = bytes(data.field);
  const terrain = data.terrain.map(rgb);
  const overview = data.overview.map(rgb);
  const N = 64;       // cells a side
  const S = 16;       // pixels a tile side
  const W = N * S;    // 1024
  const M = 24;       // the grid's margin for row and column numbers
  const typeof_ = (tile) => data.types[tile];

  // The tile picture. gridpic fills one pixel row at a time, bottom band
  // first and in a band the tile's bottom row first; a tile row the tile
  // file does not hold leaves what the row held before, cell by cell.
  const tilecanvas = $('tiles');
  tilecanvas.width = tilecanvas.height = W;
  const tctx = tilecanvas.getContext('2d');
  const picture = tctx.createImageData(W, W);
  const px = new Uint32Array(picture.data.buffer);
  const colours = terrain.map(rgba32);
  const row = new Uint8Array(W / 2);
  let y = W - 1;
  for (let r = N - 1; r >= 0; --r) {
    for (let j = 0; j < S; ++j, --y) {
      for (let c = 0; c < N; ++c) {
        const at = 128 * field[N * r + c] + 8 * j;
        const n = Math.min(8, tiles.length - at);
        for (let i = 0; i < n; ++i) row[8 * c + i] = tiles[at + i];
      }
      const base = W * y;
      for (let x = 0; x < W; x += 2) {
        const b = row[x >> 1];
        px[base + x] = colours[b >> 4];
        px[base + x + 1] = colours[b & 15];
      }
    }
  }
  tctx.putImageData(picture, 0, 0);

  // The overview: a pixel a cell in its object type's colour, row 0 on top
  // as in the tile picture.
  const overcanvas = $('overview');
  overcanvas.width = overcanvas.height = N;
  const octx = overcanvas.getContext('2d');
  const over = octx.createImageData(N, N);
  const opx = new Uint32Array(over.data.buffer);
  const counts = new Map();
  for (let i = 0; i < N * N; ++i) {
    const type = typeof_(field[i]);
    opx[i] = rgba32(overview[type]);
    counts.set(type, (counts.get(type) || 0) + 1);
  }
  octx.putImageData(over, 0, 0);

  // The legend: the types present, with their cell counts.
  const swatch = (type) => {
    const s = document.createElement('span');
    s.className = 'swatch';
    s.style.background = `rgb(${overview[type].join(',')})`;
    return s;
  };
  const legend = $('legend-list');
  for (const type of [...counts.keys()].sort((a, b) => a - b)) {
    const li = document.createElement('li');
    li.dataset.type = type;
    li.append(swatch(type), `${data.names[type]} (${type}): ${counts.get(type)} cells`);
    legend.append(li);
  }

  // Zoom, grid and overview.
  let zoom = 1;
  let gridon = false;
  const plane = $('plane');
  const gridcanvas = $('grid');
  const drawgrid = () => {
    const side = W * zoom;
    gridcanvas.width = side + M;
    gridcanvas.height = side + M;
    const g = gridcanvas.getContext('2d');
    const cell = S * zoom;
    for (let k = 0; k <= N; ++k) {
      g.fillStyle = k % 8 === 0 ? 'rgba(0,0,0,0.9)' : 'rgba(0,0,0,0.35)';
      const w = k % 8 === 0 ? 2 : 1;
      g.fillRect(M + k * cell - (k === N ? w : 0), M, w, side);
      g.fillRect(M, M + k * cell - (k === N ? w : 0), side, w);
    }
    g.fillStyle = '#1b1b1b';
    g.font = '10px system-ui, sans-serif';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    const every = zoom === 1 ? 4 : 1;
    for (let k = 0; k < N; k += every) {
      g.fillText(String(k), M + (k + 0.5) * cell, M / 2);
      g.fillText(String(k), M / 2, M + (k + 0.5) * cell);
    }
  };
  const layout = () => {
    const side = `${W * zoom}px`;
    for (const c of [tilecanvas, overcanvas]) {
      c.style.width = c.style.height = side;
      c.style.left = c.style.top = `${M}px`;
    }
    plane.style.width = plane.style.height = `${W * zoom + M}px`;
    $('zoom').textContent = `${zoom}\u00d7`;
    if (gridon) drawgrid();
  };
  const togglegrid = () => {
    gridon = !gridon;
    gridcanvas.hidden = !gridon;
    $('gridbtn').setAttribute('aria-pressed', String(gridon));
    if (gridon) drawgrid();
  };
  const toggleoverview = () => {
    overcanvas.hidden = !overcanvas.hidden;
    $('overbtn').setAttribute('aria-pressed', String(!overcanvas.hidden));
  };
  $('gridbtn').addEventListener('click', togglegrid);
  $('overbtn').addEventListener('click', toggleoverview);
  viewcontrols(() => zoom, (z) => {
    zoom = z;
    layout();
  }, { g: togglegrid, o: toggleoverview });

  // What lies under the pointer, or where a finger tapped.
  const tilezoom = $('tile').getContext('2d');
  const show = (e) => {
    const box = tilecanvas.getBoundingClientRect();
    const c = Math.floor(((e.clientX - box.left) / box.width) * N);
    const r = Math.floor(((e.clientY - box.top) / box.height) * N);
    if (c < 0 || r < 0 || c >= N || r >= N) return;
    const tile = field[N * r + c];
    const type = typeof_(tile);
    $('where').textContent = `Row ${r}, column ${c}`;
    $('which').textContent = `Tile ${tile} (0x${tile.toString(16).toUpperCase().padStart(2, '0')})`;
    const what = $('what');
    what.replaceChildren(swatch(type), `Type ${data.names[type]} (${type})`);
    what.dataset.type = type;
    tilezoom.imageSmoothingEnabled = false;
    tilezoom.clearRect(0, 0, S, S);
    tilezoom.drawImage(tilecanvas, c * S, r * S, S, S, 0, 0, S, S);
  };
  plane.addEventListener('pointermove', show);
  plane.addEventListener('pointerdown', show);

  layout();
  document.body.dataset.drawn = String(performance.now());
})();
