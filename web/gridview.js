// SPDX-License-Identifier: MIT
// The field page: the tile picture drawn exactly as gridpic draws it, its
// object-type overview, and a view that works like a map viewer: zoom about
// the pointer, drag to pan, fit, rulers, a grid drawn at the screen's own
// pixels, a pinned cell in the address, a cell cursor and a mini-map.
(() => {
  const data = pagedata;
  const tiles = bytes(data.tiles);
  const field = bytes(data.field);
  const terrain = data.terrain.map(rgb);
  const overview = data.overview.map(rgb);
  const N = 64;       // cells a side
  const S = 16;       // pixels a tile side
  const W = N * S;    // 1024
  const R = 22;       // the rulers' band, CSS pixels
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

  // The view: z CSS pixels a map pixel, the map's top-left corner at
  // (ox, oy) from the top-left of the area right of and below the rulers.
  const stage = $('stage');
  const plane = $('plane');
  const gridcanvas = $('grid');
  const marks = $('marks');
  const mini = $('minimap');
  let z = 1, ox = 0, oy = 0;
  let fitted = true;  // the view is the fit, and stays it when the window changes
  let gridon = false;
  let hover = null;   // the cell under the pointer, {r, c}
  let pinned = null;  // the pinned cell, also the keyboard's cursor
  let pointer = null; // the pointer's place in the area, while over the map
  const area = () => [stage.clientWidth - R, stage.clientHeight - R];
  const fit = () => { const [w, h] = area(); return Math.max(0.05, Math.min(w, h) / W); };
  const least = () => Math.min(fit(), 1);
  const most = 8;
  const levels = () => [...new Set([least(), fit(), 1, 2, 3, 4, 5, 6, 7, 8])]
    .filter((l) => l >= least() && l <= most).sort((a, b) => a - b);

  const clamp = () => {
    const [w, h] = area();
    const side = W * z;
    ox = side <= w ? (w - side) / 2 : Math.min(0, Math.max(w - side, ox));
    oy = side <= h ? (h - side) / 2 : Math.min(0, Math.max(h - side, oy));
  };
  // Zooms to nz keeping the map point under (ax, ay) of the area where it is.
  const zoomabout = (nz, ax, ay) => {
    nz = Math.max(least(), Math.min(most, nz));
    const mx = (ax - ox) / z, my = (ay - oy) / z;
    z = nz;
    ox = ax - mx * z;
    oy = ay - my * z;
    fitted = false;
    clamp();
    apply();
  };
  const centre = () => { const [w, h] = area(); return [w / 2, h / 2]; };
  const step = (d) => {
    const eps = 1e-6;
    const l = levels();
    const next = d > 0 ? l.find((v) => v > z + eps) : [...l].reverse().find((v) => v < z - eps);
    if (next === undefined) return;
    const [ax, ay] = pointer ?? centre();
    zoomabout(next, ax, ay);
  };
  const tofit = () => {
    z = fit();
    fitted = true;
    clamp();
    apply();
  };
  // The cell at a point of the area, or null off the map.
  const cellat = (ax, ay) => {
    const c = Math.floor((ax - ox) / (S * z)), r = Math.floor((ay - oy) / (S * z));
    return c >= 0 && r >= 0 && c < N && r < N ? { r, c } : null;
  };
  const inarea = (e) => {
    const b = stage.getBoundingClientRect();
    return [e.clientX - b.left - stage.clientLeft - R, e.clientY - b.top - stage.clientTop - R];
  };
  // Brings a cell into view, moving the view as little as it can.
  const reveal = ({ r, c }) => {
    const [w, h] = area();
    const cell = S * z;
    if (ox + c * cell < 0) ox = -c * cell;
    if (ox + (c + 1) * cell > w) ox = w - (c + 1) * cell;
    if (oy + r * cell < 0) oy = -r * cell;
    if (oy + (r + 1) * cell > h) oy = h - (r + 1) * cell;
    clamp();
  };

  // The readout: the pinned cell, else the cell under the pointer.
  const tilezoom = $('tile').getContext('2d');
  const readout = () => {
    const cell = pinned ?? hover;
    if (cell === null) return;
    const { r, c } = cell;
    const tile = field[N * r + c];
    const type = typeof_(tile);
    $('where').textContent = `Row ${r}, column ${c}`;
    $('which').textContent = `Tile ${tile} (0x${tile.toString(16).toUpperCase().padStart(2, '0')})`;
    const what = $('what');
    what.replaceChildren(swatch(type), `Type ${data.names[type]} (${type})`);
    what.dataset.type = type;
    $('pin').textContent = pinned ? 'Pinned: Esc lets go' : '';
    tilezoom.imageSmoothingEnabled = false;
    tilezoom.clearRect(0, 0, S, S);
    tilezoom.drawImage(tilecanvas, c * S, r * S, S, S, 0, 0, S, S);
  };
  const samecell = (a, b) => a === b || (a !== null && b !== null && a.r === b.r && a.c === b.c);
  const pin = (cell) => {
    const was = pinned;
    pinned = cell;
    const where = location.pathname + location.search;
    history.replaceState(null, '', cell ? `${where}#r=${cell.r}&c=${cell.c}` : where);
    if (!samecell(was, cell))
      $('announce').textContent = cell ? `Pinned row ${cell.r}, column ${cell.c}` : 'Unpinned';
    readout();
    drawmarks();
  };

  // Canvases the size of the stage at the screen's device pixels: the grid,
  // and the rulers with the outlines of the hovered and pinned cells.
  let dpr = 1;
  const size = (canvas) => {
    const w = stage.clientWidth, h = stage.clientHeight;
    const bw = Math.round(w * dpr), bh = Math.round(h * dpr);
    if (canvas.width !== bw || canvas.height !== bh) {
      canvas.width = bw;
      canvas.height = bh;
    }
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    const g = canvas.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, bw, bh);
    return g;
  };
  // A map line's place in device pixels, so that lines land on whole pixels.
  const devx = (k) => Math.round((R + ox + k * S * z) * dpr);
  const devy = (k) => Math.round((R + oy + k * S * z) * dpr);
  const visible = (o, span) => {
    const cell = S * z;
    return [Math.max(0, Math.floor(-o / cell)), Math.min(N, Math.ceil((span - o) / cell))];
  };
  const drawgrid = () => {
    if (!gridon) return;
    const g = size(gridcanvas);
    const [w, h] = area();
    const [c0, c1] = visible(ox, w), [r0, r1] = visible(oy, h);
    const top = devy(r0), bottom = devy(r1), left = devx(c0), right = devx(c1);
    for (let k = c0; k <= c1; ++k) {
      const major = k % 8 === 0;
      g.fillStyle = major ? 'rgba(0,0,0,0.9)' : 'rgba(0,0,0,0.35)';
      const lw = major ? Math.max(2, Math.round(dpr)) : 1;  // device pixels
      g.fillRect(devx(k) - (k === N ? lw : 0), top, lw, bottom - top);
    }
    for (let k = r0; k <= r1; ++k) {
      const major = k % 8 === 0;
      g.fillStyle = major ? 'rgba(0,0,0,0.9)' : 'rgba(0,0,0,0.35)';
      const lw = major ? Math.max(2, Math.round(dpr)) : 1;  // device pixels
      g.fillRect(left, devy(k) - (k === N ? lw : 0), right - left, lw);
    }
  };
  const outline = (g, cell, colour, width) => {
    if (cell === null) return;
    const x0 = devx(cell.c), y0 = devy(cell.r), x1 = devx(cell.c + 1), y1 = devy(cell.r + 1);
    const lw = Math.max(1, Math.round(width * dpr));
    g.fillStyle = '#000';
    g.fillRect(x0 - lw, y0 - lw, x1 - x0 + 2 * lw, lw);
    g.fillRect(x0 - lw, y1, x1 - x0 + 2 * lw, lw);
    g.fillRect(x0 - lw, y0, lw, y1 - y0);
    g.fillRect(x1, y0, lw, y1 - y0);
    g.fillStyle = colour;
    g.fillRect(x0, y0, x1 - x0, lw);
    g.fillRect(x0, y1 - lw, x1 - x0, lw);
    g.fillRect(x0, y0, lw, y1 - y0);
    g.fillRect(x1 - lw, y0, lw, y1 - y0);
  };
  const drawmarks = () => {
    const g = size(marks);
    const [w, h] = area();
    const cell = S * z;
    outline(g, hover, '#ffffff', 1);
    outline(g, pinned, '#ffd400', 2);
    // The rulers: numbers for the rows and columns in view, as dense as
    // they can be read; the hovered and pinned ones marked.
    const dark = matchMedia('(prefers-color-scheme: dark)').matches;
    const band = Math.round(R * dpr);
    g.fillStyle = dark ? '#202124' : '#ffffff';
    g.fillRect(0, 0, marks.width, band);
    g.fillRect(0, 0, band, marks.height);
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.font = '11px system-ui, sans-serif';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    let every = 1;
    while (every * cell < 22 && every < N) every *= 2;
    const [c0, c1] = visible(ox, w), [r0, r1] = visible(oy, h);
    const picked = (k, key) => (hover && hover[key] === k) || (pinned && pinned[key] === k);
    const label = (k, x, y, key) => {
      const on = picked(k, key);
      if (k % every !== 0 && !on) return;
      g.fillStyle = on ? (dark ? '#ffd400' : '#0b63c4') : (dark ? '#e8e8e8' : '#1b1b1b');
      g.font = on ? 'bold 11px system-ui, sans-serif' : '11px system-ui, sans-serif';
      g.fillText(String(k), x, y);
    };
    g.save();
    g.beginPath();
    g.rect(R, 0, w, R);
    g.clip();
    for (let k = c0; k < c1; ++k) label(k, R + ox + (k + 0.5) * cell, R / 2, 'c');
    g.restore();
    g.save();
    g.beginPath();
    g.rect(0, R, R, h);
    g.clip();
    for (let k = r0; k < r1; ++k) label(k, R / 2, R + oy + (k + 0.5) * cell, 'r');
    g.restore();
    drawmini();
  };

  // The mini-map: the whole field small, the part in view outlined; a click
  // or tap centres the view there.
  const MS = 120;
  const minibase = document.createElement('canvas');
  const drawmini = () => {
    const side = Math.round(MS * dpr);
    if (minibase.width !== side) {
      minibase.width = minibase.height = side;
      const b = minibase.getContext('2d');
      b.imageSmoothingEnabled = true;
      b.imageSmoothingQuality = 'high';
      b.drawImage(tilecanvas, 0, 0, side, side);
    }
    mini.width = mini.height = side;
    mini.style.width = mini.style.height = `${MS}px`;
    const g = mini.getContext('2d');
    g.drawImage(minibase, 0, 0);
    const [w, h] = area();
    const k = side / (W * z);
    const x0 = Math.max(0, -ox * k), y0 = Math.max(0, -oy * k);
    const x1 = Math.min(side, (w - ox) * k), y1 = Math.min(side, (h - oy) * k);
    g.lineWidth = Math.max(1, Math.round(2 * dpr));
    g.strokeStyle = '#ffd400';
    g.strokeRect(x0 + 1, y0 + 1, Math.max(2, x1 - x0 - 2), Math.max(2, y1 - y0 - 2));
  };
  const jump = (e) => {
    e.stopPropagation();
    const b = mini.getBoundingClientRect();
    const mx = ((e.clientX - b.left) / b.width) * W, my = ((e.clientY - b.top) / b.height) * W;
    const [w, h] = area();
    ox = w / 2 - mx * z;
    oy = h / 2 - my * z;
    fitted = false;
    clamp();
    apply();
  };
  mini.addEventListener('pointerdown', jump);

  const apply = () => {
    dpr = window.devicePixelRatio || 1;
    plane.style.transform = `translate(${R + ox}px, ${R + oy}px) scale(${z})`;
    $('zoom').textContent = `${Math.round(z * 100) / 100}\u00d7`;
    drawgrid();
    drawmarks();
    if (marklimits) marklimits();
  };

  const togglegrid = () => {
    gridon = !gridon;
    gridcanvas.hidden = !gridon;
    $('gridbtn').setAttribute('aria-pressed', String(gridon));
    drawgrid();
  };
  const toggleoverview = () => {
    overcanvas.hidden = !overcanvas.hidden;
    $('overbtn').setAttribute('aria-pressed', String(!overcanvas.hidden));
  };
  const togglehelp = () => {
    const help = $('help');
    help.hidden = !help.hidden;
    $('helpbtn').setAttribute('aria-expanded', String(!help.hidden));
  };
  // The cell cursor: the arrow keys move the pinned cell (from the cell
  // under the pointer, or the top-left one, when none is pinned).
  const move = (dr, dc) => () => {
    const from = pinned ?? hover ?? { r: 0, c: 0 };
    const to = pinned || hover ? { r: Math.max(0, Math.min(N - 1, from.r + dr)), c: Math.max(0, Math.min(N - 1, from.c + dc)) } : from;
    reveal(to);
    apply();
    pin(to);
  };
  $('gridbtn').addEventListener('click', togglegrid);
  $('overbtn').addEventListener('click', toggleoverview);
  $('fitbtn').addEventListener('click', () => { tofit(); marklimits(); });
  $('helpbtn').addEventListener('click', togglehelp);
  let marklimits = null;
  marklimits = viewcontrols(step, () => [z <= least() + 1e-6, z >= most - 1e-6], {
    g: togglegrid, o: toggleoverview, f: tofit, 0: tofit, '?': togglehelp,
    Escape: () => { if (!$('help').hidden) togglehelp(); else pin(null); },
    ArrowUp: move(-1, 0), ArrowDown: move(1, 0), ArrowLeft: move(0, -1), ArrowRight: move(0, 1),
  });

  // The pointer: hover reads a cell; a drag (mouse or one finger) pans; two
  // fingers pinch; a click or tap that did not move pins a cell.
  const down = new Map();
  let drag = null, pinch = null;
  const spread = () => { const [a, b] = [...down.values()]; return Math.hypot(a.x - b.x, a.y - b.y); };
  const middle = () => { const [a, b] = [...down.values()]; return [(a.x + b.x) / 2, (a.y + b.y) / 2]; };
  stage.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    stage.setPointerCapture(e.pointerId);
    const [ax, ay] = inarea(e);
    down.set(e.pointerId, { x: ax, y: ay });
    if (down.size === 1) drag = { x: ax, y: ay, ox, oy, moved: false };
    if (down.size === 2) { pinch = { spread: spread(), z }; drag = null; }
  });
  stage.addEventListener('pointermove', (e) => {
    const [ax, ay] = inarea(e);
    if (down.has(e.pointerId)) down.set(e.pointerId, { x: ax, y: ay });
    if (pinch && down.size === 2) {
      const [mx, my] = middle();
      zoomabout(pinch.z * (spread() / Math.max(1, pinch.spread)), mx, my);
      return;
    }
    if (drag && down.has(e.pointerId)) {
      if (Math.hypot(ax - drag.x, ay - drag.y) > 4) drag.moved = true;
      if (drag.moved) {
        ox = drag.ox + ax - drag.x;
        oy = drag.oy + ay - drag.y;
        fitted = false;
        clamp();
        apply();
        return;
      }
    }
    const cell = ax >= 0 && ay >= 0 ? cellat(ax, ay) : null;
    pointer = cell ? [ax, ay] : null;
    if (!samecell(cell, hover)) {
      hover = cell;
      readout();
      drawmarks();
    }
  });
  const up = (e) => {
    if (!down.has(e.pointerId)) return;
    down.delete(e.pointerId);
    if (drag && !drag.moved && e.type === 'pointerup') {
      const [ax, ay] = inarea(e);
      const cell = cellat(ax, ay);
      if (cell) {
        hover = cell;
        pin(cell);
      }
    }
    if (down.size < 2) pinch = null;
    if (down.size === 0) drag = null;
  };
  stage.addEventListener('pointerup', up);
  stage.addEventListener('pointercancel', up);
  stage.addEventListener('pointerleave', (e) => {
    if (e.pointerType !== 'mouse' || down.size > 0) return;
    hover = null;
    pointer = null;
    drawmarks();
  });
  stage.addEventListener('wheel', (e) => {
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? 800 : 1;
    const [ax, ay] = inarea(e);
    zoomabout(z * Math.exp(-e.deltaY * lines * 0.0025), ax, ay);
    marklimits();
  }, { passive: false });
  window.addEventListener('resize', () => {
    if (fitted) z = fit();
    z = Math.max(least(), Math.min(most, z));
    clamp();
    apply();
  });

  // A cell in the address opens pinned.
  const fromaddress = () => {
    const m = /^#r=(\d{1,2})&c=(\d{1,2})$/.exec(location.hash);
    if (!m || Number(m[1]) >= N || Number(m[2]) >= N) return;
    pin({ r: Number(m[1]), c: Number(m[2]) });
  };
  window.addEventListener('hashchange', fromaddress);

  tofit();
  fromaddress();
  marklimits();
  document.body.dataset.drawn = String(performance.now());
})();
