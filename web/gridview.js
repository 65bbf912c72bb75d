// SPDX-License-Identifier: MIT
// The field page: the tile picture drawn exactly as gridpic draws it, its
// object-type overview, and a view that works like a map viewer. Its parts:
// the view (zoom, origin, clamp, zoom about a point, screen to cell), the
// layers drawn from it at most once a frame (map, grid, marks, changes,
// rulers, mini-map), the address, and the input handlers (keys, pointer and
// touch, wheel), which change the view and ask for a frame.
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
  const colours = terrain.map(rgba32);
  const drawpicture = (canvas, cells) => {
    canvas.width = canvas.height = W;
    const g = canvas.getContext('2d');
    const picture = g.createImageData(W, W);
    const px = new Uint32Array(picture.data.buffer);
    const row = new Uint8Array(W / 2);
    let y = W - 1;
    for (let r = N - 1; r >= 0; --r) {
      for (let j = 0; j < S; ++j, --y) {
        for (let c = 0; c < N; ++c) {
          const at = 128 * cells[N * r + c] + 8 * j;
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
    g.putImageData(picture, 0, 0);
  };
  const tilecanvas = $('tiles');
  drawpicture(tilecanvas, field);

  // A page of changes (gridview --diff) also draws the old field, shown in
  // place of the new one by a switch, and lists the cells that differ.
  const old = data.old === undefined ? null : bytes(data.old);
  const changed = [];
  let oldcanvas = null;
  if (old) {
    for (let i = 0; i < N * N; ++i) if (old[i] !== field[i]) changed.push({ r: Math.floor(i / N), c: i % N });
    oldcanvas = document.createElement('canvas');
    oldcanvas.id = 'oldtiles';
    oldcanvas.hidden = true;
    oldcanvas.setAttribute('role', 'img');
    oldcanvas.setAttribute('aria-label', `The old field ${data.oldname}`);
    drawpicture(oldcanvas, old);
    tilecanvas.after(oldcanvas);
    const list = $('changelist');
    for (const { r, c } of changed) {
      const li = document.createElement('li');
      const a = document.createElement('a');
      a.href = `#r=${r}&c=${c}`;
      a.textContent = `row ${r}, column ${c}: ${old[N * r + c]} \u2192 ${field[N * r + c]}`;
      li.append(a);
      list.append(li);
    }
    $('changecount').textContent = changed.length === 0 ? 'No cell changed.'
      : changed.length === 1 ? '1 cell changed:' : `${changed.length} cells changed:`;
  }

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

  const stage = $('stage');
  const plane = $('plane');
  const mini = $('minimap');
  const most = 8;

  // The view: z CSS pixels a map pixel, the map's top-left corner at
  // (ox, oy) from the top-left of the area right of and below the rulers,
  // kept exact; the screen shows it with the corner on a whole device pixel.
  const view = {
    z: 1, ox: 0, oy: 0, w: 0, h: 0, dpr: 1, left: 0, top: 0,
    fitted: true,  // the view is the fit, and stays it when the window changes
    measure() {
      const b = stage.getBoundingClientRect();
      this.left = b.left + stage.clientLeft;
      this.top = b.top + stage.clientTop;
      this.w = stage.clientWidth - R;
      this.h = stage.clientHeight - R;
      this.dpr = window.devicePixelRatio || 1;
    },
    // The largest zoom that shows the whole map; above 1x a whole one.
    fit() {
      const f = Math.min(this.w, this.h) / W;
      return f > 1 ? Math.min(most, Math.floor(f)) : Math.max(0.05, f);
    },
    least() { return Math.min(this.fit(), 1); },
    // Some of the map stays in view: along each axis as much as the view's
    // half, or all of it when it is smaller. Growing the map about a point
    // of it never breaks this, so zooming in about a point never moves it.
    clamp() {
      const side = W * this.z;
      const keepx = Math.min(side, this.w / 2), keepy = Math.min(side, this.h / 2);
      this.ox = Math.min(this.w - keepx, Math.max(keepx - side, this.ox));
      this.oy = Math.min(this.h - keepy, Math.max(keepy - side, this.oy));
    },
    zoomabout(nz, ax, ay) {
      nz = Math.max(this.least(), Math.min(most, nz));
      const mx = (ax - this.ox) / this.z, my = (ay - this.oy) / this.z;
      this.z = nz;
      this.ox = ax - mx * nz;
      this.oy = ay - my * nz;
      this.fitted = false;
      this.clamp();
    },
    tofit() {
      this.z = this.fit();
      this.ox = (this.w - W * this.z) / 2;
      this.oy = (this.h - W * this.z) / 2;
      this.fitted = true;
    },
    // Map point (mx, my) in the middle of the view.
    centreon(mx, my) {
      this.ox = this.w / 2 - mx * this.z;
      this.oy = this.h / 2 - my * this.z;
      this.fitted = false;
      this.clamp();
    },
    pan(dx, dy) {
      this.ox += dx;
      this.oy += dy;
      this.fitted = false;
      this.clamp();
    },
    // The map's corner as the screen shows it: in device pixels of the
    // window, and in CSS pixels of the area.
    devx() { return Math.round((this.left + R + this.ox) * this.dpr); },
    devy() { return Math.round((this.top + R + this.oy) * this.dpr); },
    shownx() { return this.devx() / this.dpr - this.left - R; },
    showny() { return this.devy() / this.dpr - this.top - R; },
    // The cell at a point of the area, as the screen shows it, or null.
    cellat(ax, ay) {
      const cell = S * this.z;
      const c = Math.floor((ax - this.shownx()) / cell), r = Math.floor((ay - this.showny()) / cell);
      return c >= 0 && r >= 0 && c < N && r < N ? { r, c } : null;
    },
    // A cell's middle in the area.
    middle({ r, c }) { return [this.ox + (c + 0.5) * S * this.z, this.oy + (r + 0.5) * S * this.z]; },
    inview(ax, ay) { return ax >= 0 && ay >= 0 && ax < this.w && ay < this.h; },
    // Brings a cell into view, moving the view as little as it can.
    reveal({ r, c }) {
      const cell = S * this.z;
      if (this.ox + c * cell < 0) this.ox = -c * cell;
      if (this.ox + (c + 1) * cell > this.w) this.ox = this.w - (c + 1) * cell;
      if (this.oy + r * cell < 0) this.oy = -r * cell;
      if (this.oy + (r + 1) * cell > this.h) this.oy = this.h - (r + 1) * cell;
      this.fitted = false;
      this.clamp();
    },
  };
  const inarea = (e) => {
    const b = stage.getBoundingClientRect();
    return [e.clientX - b.left - stage.clientLeft - R, e.clientY - b.top - stage.clientTop - R];
  };

  // What the layers show besides the view.
  const state = {
    grid: false, mini: !matchMedia('(max-width: 800px)').matches,
    hover: null,    // the cell under the pointer, {r, c}
    pinned: null,   // the pinned cell, also the keyboard's cursor
    pointer: null,  // the pointer's place in the area, while over the map
    touch: touchonly(),  // the last pointer was a finger
    old: false,     // the old field shown, on a page of changes
  };
  const samecell = (a, b) => a === b || (a !== null && b !== null && a.r === b.r && a.c === b.c);

  // The layers. Each canvas over the stage has the screen's device pixels,
  // its top-left on the whole device pixel at or before the stage's, so
  // that lines drawn at whole pixels are lines on the screen.
  // The rulers share the marks' canvas, drawn over them without a clear:
  // a canvas fewer for the browser to make and compose.
  const overlay = (canvas, clear = true) => {
    const d = view.dpr;
    const x0 = Math.floor(view.left * d), y0 = Math.floor(view.top * d);
    const bw = Math.ceil((view.left + R + view.w) * d) - x0, bh = Math.ceil((view.top + R + view.h) * d) - y0;
    if (canvas.width !== bw || canvas.height !== bh) {
      canvas.width = bw;
      canvas.height = bh;
    }
    canvas.style.width = `${bw / d}px`;
    canvas.style.height = `${bh / d}px`;
    canvas.style.transform = `translate(${x0 / d - view.left}px, ${y0 / d - view.top}px)`;
    const g = canvas.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    if (clear) g.clearRect(0, 0, bw, bh);
    // Map line k's place on the canvas, in device pixels.
    const step = S * view.z * d;
    return { g, x: (k) => view.devx() - x0 + Math.round(k * step), y: (k) => view.devy() - y0 + Math.round(k * step),
             x0, y0 };
  };
  // The rows or columns in view: [first, past the last].
  const visible = (o, span) => {
    const cell = S * view.z;
    return [Math.max(0, Math.floor(-o / cell)), Math.min(N, Math.ceil((span - o) / cell))];
  };
  const layers = {
    map() {
      plane.style.transform = `translate(${R + view.shownx()}px, ${R + view.showny()}px) scale(${view.z})`;
      $('zoom').textContent = `${Math.round(view.z * 100) / 100}\u00d7`;
    },
    grid() {
      const canvas = $('grid');
      if (!state.grid) return;
      const { g, x, y } = overlay(canvas);
      const [c0, c1] = visible(view.ox, view.w), [r0, r1] = visible(view.oy, view.h);
      const line = (k) => {
        const major = k % 8 === 0;
        g.fillStyle = major ? 'rgba(0,0,0,0.9)' : 'rgba(0,0,0,0.35)';
        return major ? Math.max(2, Math.round(view.dpr)) : 1;  // device pixels
      };
      for (let k = c0; k <= c1; ++k) {
        const lw = line(k);
        g.fillRect(x(k) - (k === N ? lw : 0), y(r0), lw, y(r1) - y(r0));
      }
      for (let k = r0; k <= r1; ++k) {
        const lw = line(k);
        g.fillRect(x(c0), y(k) - (k === N ? lw : 0), x(c1) - x(c0), lw);
      }
    },
    // The outlines of the hovered and pinned cells.
    marks() {
      const o = overlay($('marks'));
      const outline = (cell, colour, width) => {
        if (cell === null) return;
        const { g } = o;
        const x0 = o.x(cell.c), y0 = o.y(cell.r), x1 = o.x(cell.c + 1), y1 = o.y(cell.r + 1);
        const lw = Math.max(1, Math.round(width * view.dpr));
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
      outline(state.hover, '#ffffff', 1);
      outline(state.pinned, '#ffd400', 2);
    },
    // The outlines of the cells that changed, on a page of changes.
    changes() {
      if (!old) return;
      const o = overlay($('changes'));
      const [c0, c1] = visible(view.ox, view.w), [r0, r1] = visible(view.oy, view.h);
      const lw = Math.max(1, Math.round(view.dpr));
      for (const { r, c } of changed) {
        if (r < r0 || r >= r1 || c < c0 || c >= c1) continue;
        const x0 = o.x(c), y0 = o.y(r), x1 = o.x(c + 1), y1 = o.y(r + 1);
        o.g.fillStyle = '#000';
        o.g.fillRect(x0, y0, x1 - x0, y1 - y0);
        o.g.clearRect(x0 + 2 * lw, y0 + 2 * lw, x1 - x0 - 4 * lw, y1 - y0 - 4 * lw);
        o.g.fillStyle = '#ff2bd6';
        o.g.fillRect(x0 + lw, y0 + lw, x1 - x0 - 2 * lw, y1 - y0 - 2 * lw);
        o.g.clearRect(x0 + 2 * lw, y0 + 2 * lw, x1 - x0 - 4 * lw, y1 - y0 - 4 * lw);
      }
    },
    // Numbers for the rows and columns in view, as dense as they can be
    // read; the hovered and pinned ones marked.
    rulers() {
      const { g, x0, y0 } = overlay($('marks'), false);
      const d = view.dpr, cell = S * view.z;
      const dark = matchMedia('(prefers-color-scheme: dark)').matches;
      g.setTransform(d, 0, 0, d, view.left * d - x0, view.top * d - y0);
      g.fillStyle = dark ? '#202124' : '#ffffff';
      g.fillRect(0, 0, R + view.w, R);
      g.fillRect(0, 0, R, R + view.h);
      g.font = '11px system-ui, sans-serif';
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      let every = 1;
      while (every * cell < 22 && every < N) every *= 2;
      const { hover, pinned } = state;
      const label = (k, x, y, key) => {
        const on = (hover && hover[key] === k) || (pinned && pinned[key] === k);
        if (k % every !== 0 && !on) return;
        g.fillStyle = on ? (dark ? '#ffd400' : '#0b63c4') : (dark ? '#e8e8e8' : '#1b1b1b');
        g.font = on ? 'bold 11px system-ui, sans-serif' : '11px system-ui, sans-serif';
        g.fillText(String(k), x, y);
      };
      const [c0, c1] = visible(view.ox, view.w), [r0, r1] = visible(view.oy, view.h);
      g.save();
      g.beginPath();
      g.rect(R, 0, view.w, R);
      g.clip();
      for (let k = c0; k < c1; ++k) label(k, R + view.shownx() + (k + 0.5) * cell, R / 2, 'c');
      g.restore();
      g.save();
      g.beginPath();
      g.rect(0, R, R, view.h);
      g.clip();
      for (let k = r0; k < r1; ++k) label(k, R / 2, R + view.showny() + (k + 0.5) * cell, 'r');
      g.restore();
    },
    // The whole field small, the part in view outlined.
    mini() {
      if (!state.mini) return;
      const side = Math.round(MS * view.dpr);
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
      const k = side / (W * view.z);
      const x0 = Math.max(0, -view.ox * k), y0 = Math.max(0, -view.oy * k);
      const x1 = Math.min(side, (view.w - view.ox) * k), y1 = Math.min(side, (view.h - view.oy) * k);
      g.lineWidth = Math.max(1, Math.round(2 * view.dpr));
      g.strokeStyle = '#ffd400';
      g.strokeRect(x0 + 1, y0 + 1, Math.max(2, x1 - x0 - 2), Math.max(2, y1 - y0 - 2));
    },
  };
  const MS = 120;
  const minibase = document.createElement('canvas');

  // One render a frame: the view measured, every layer drawn, the zoom
  // buttons marked, the address brought up to date.
  let marklimits = () => {};
  let animation = null;
  const render = () => {
    view.measure();
    if (animation) animation.frame(performance.now());
    for (const draw of Object.values(layers)) draw();
    marklimits();
    address.later();
    if (animation) invalidate();
  };
  const invalidate = everyframe(render);

  // A zoom step, animated unless the user prefers less motion: the map
  // point at (ax, ay) of the area stays there all the way.
  const ANIMATION_MS = 160;
  const zoomto = (nz, ax, ay) => {
    nz = Math.max(view.least(), Math.min(most, nz));
    if (reducedmotion()) {
      animation = null;
      view.zoomabout(nz, ax, ay);
      return invalidate();
    }
    const from = view.z, start = performance.now();
    animation = {
      target: nz,
      frame(now) {
        const t = Math.min(1, (now - start) / ANIMATION_MS);
        view.zoomabout(t === 1 ? nz : from * Math.pow(nz / from, 1 - (1 - t) * (1 - t)), ax, ay);
        if (t === 1) animation = null;
      },
    };
    invalidate();
  };
  const levels = () => [...new Set([view.least(), view.fit(), 1, 2, 3, 4, 5, 6, 7, 8])]
    .filter((l) => l >= view.least() && l <= most).sort((a, b) => a - b);
  // The next level in direction d from where the zoom is going.
  const nextlevel = (d) => {
    const z = animation ? animation.target : view.z, eps = 1e-6;
    const l = levels();
    return d > 0 ? l.find((v) => v > z + eps) : [...l].reverse().find((v) => v < z - eps);
  };
  // About the pinned cell (brought into view first), else the pointer over
  // the map, else the middle of the view.
  const anchor = () => {
    if (state.pinned) {
      let [ax, ay] = view.middle(state.pinned);
      if (!view.inview(ax, ay)) {
        view.centreon((state.pinned.c + 0.5) * S, (state.pinned.r + 0.5) * S);
        [ax, ay] = view.middle(state.pinned);
      }
      return [ax, ay];
    }
    return state.pointer ?? [view.w / 2, view.h / 2];
  };
  const stepabout = (d, ax, ay) => {
    const next = nextlevel(d);
    if (next !== undefined) zoomto(next, ax, ay);
  };
  const step = (d) => stepabout(d, ...anchor());
  const tofit = () => {
    animation = null;
    view.tofit();
    invalidate();
  };

  // The readout: the pinned cell, else the cell under the pointer.
  const tilezoom = $('tile').getContext('2d');
  const readout = () => {
    const cell = state.pinned ?? state.hover;
    $('unpin').hidden = state.pinned === null;
    if (state.pinned === null) $('pin').textContent = '';
    if (cell === null) return;
    const { r, c } = cell;
    const cells = state.old ? old : field;
    const tile = cells[N * r + c];
    $('change').textContent = old && old[N * r + c] !== field[N * r + c]
      ? `Changed: ${old[N * r + c]} \u2192 ${field[N * r + c]}` : '';
    const type = typeof_(tile);
    $('where').textContent = `Row ${r}, column ${c}`;
    $('which').textContent = `Tile ${tile} (0x${tile.toString(16).toUpperCase().padStart(2, '0')})`;
    const what = $('what');
    what.replaceChildren(swatch(type), `Type ${data.names[type]} (${type})`);
    what.dataset.type = type;
    $('pin').textContent = !state.pinned ? '' : state.touch ? 'Pinned: tap it again to let it go' : 'Pinned: Esc lets go';
    tilezoom.imageSmoothingEnabled = false;
    tilezoom.clearRect(0, 0, S, S);
    tilezoom.drawImage(state.old ? oldcanvas : tilecanvas, c * S, r * S, S, S, 0, 0, S, S);
  };

  // The address carries the view: #z=4&r=10&c=20 with a pinned cell, else
  // #z=4&centre=10,20 (row, column). A pin is a step in the browser's
  // history; other changes of the view replace the address as they settle.
  const address = {
    timer: 0,
    text() {
      const z = `z=${Math.round(view.z * 100) / 100}`;
      const p = state.pinned;
      if (p) return `#${z}&r=${p.r}&c=${p.c}`;
      const cx = (view.w / 2 - view.ox) / (S * view.z), cy = (view.h / 2 - view.oy) / (S * view.z);
      const clip = (v) => Math.max(0, Math.min(N - 1, Math.floor(v)));
      return `#${z}&centre=${clip(cy)},${clip(cx)}`;
    },
    write(push) {
      clearTimeout(this.timer);
      const where = location.pathname + location.search + this.text();
      if (where === location.pathname + location.search + location.hash) return;
      if (push) history.pushState(null, '', where);
      else history.replaceState(null, '', where);
    },
    later() {
      clearTimeout(this.timer);
      this.timer = setTimeout(() => this.write(false), 300);
    },
    // The view the address names: that cell in the middle at that zoom.
    read() {
      const m = /^#(?:z=([0-9]*\.?[0-9]+)&)?(?:r=([0-9]{1,2})&c=([0-9]{1,2})|centre=([0-9]{1,2}),([0-9]{1,2}))$/
        .exec(location.hash);
      if (!m) return;
      const r = Number(m[2] ?? m[4]), c = Number(m[3] ?? m[5]);
      if (r >= N || c >= N) return;
      animation = null;
      if (m[1] !== undefined) view.z = Math.max(view.least(), Math.min(most, Number(m[1])));
      view.centreon((c + 0.5) * S, (r + 0.5) * S);
      pin(m[2] !== undefined ? { r, c } : null, false);
      invalidate();
    },
  };

  const pin = (cell, push) => {
    const was = state.pinned;
    state.pinned = cell;
    if (!samecell(was, cell)) {
      $('announce').textContent = cell ? `Pinned row ${cell.r}, column ${cell.c}` : 'Unpinned';
      if (push !== false) address.write(push);
    }
    readout();
    invalidate();
  };

  // The switches show their state at once; the layers follow in the frame.
  const togglegrid = () => {
    state.grid = !state.grid;
    $('grid').hidden = !state.grid;
    $('gridbtn').setAttribute('aria-pressed', String(state.grid));
    invalidate();
  };
  const toggleoverview = () => {
    overcanvas.hidden = !overcanvas.hidden;
    $('overbtn').setAttribute('aria-pressed', String(!overcanvas.hidden));
  };
  const showmini = () => {
    mini.hidden = !state.mini;
    $('minibtn').setAttribute('aria-pressed', String(state.mini));
  };
  const togglemini = () => {
    state.mini = !state.mini;
    showmini();
    invalidate();
  };
  showmini();
  const togglehelp = () => {
    const help = $('help');
    help.hidden = !help.hidden;
    $('helpbtn').setAttribute('aria-expanded', String(!help.hidden));
  };
  const toggleold = () => {
    if (!old) return false;
    state.old = !state.old;
    oldcanvas.hidden = !state.old;
    tilecanvas.hidden = state.old;
    $('oldbtn').setAttribute('aria-pressed', String(state.old));
    readout();
    return true;
  };
  if (old) $('oldbtn').addEventListener('click', toggleold);
  $('gridbtn').addEventListener('click', togglegrid);
  $('overbtn').addEventListener('click', toggleoverview);
  $('minibtn').addEventListener('click', togglemini);
  $('fitbtn').addEventListener('click', tofit);
  $('helpbtn').addEventListener('click', togglehelp);
  $('unpin').addEventListener('click', () => pin(null, true));

  // Keys. The arrows move the pinned cell (the view following), or pan the
  // view when none is pinned: a bit, or with Shift a screen. PageUp and
  // PageDown pan a screen up and down.
  const PANSTEP = 64;
  const arrow = (dr, dc) => (e) => {
    if (state.pinned) {
      const to = { r: Math.max(0, Math.min(N - 1, state.pinned.r + dr)), c: Math.max(0, Math.min(N - 1, state.pinned.c + dc)) };
      view.reveal(to);
      pin(to, false);
      address.later();
      return;
    }
    const by = e.shiftKey ? 0.9 : 0;
    view.pan(-dc * (by ? by * view.w : PANSTEP), -dr * (by ? by * view.h : PANSTEP));
    invalidate();
  };
  const page = (d) => () => { view.pan(0, -d * 0.9 * view.h); invalidate(); };
  marklimits = viewcontrols(step, () => [view.z <= view.least() + 1e-6, view.z >= most - 1e-6], {
    g: togglegrid, o: toggleoverview, m: togglemini, b: toggleold, f: tofit, 0: tofit, Home: tofit, '?': togglehelp,
    Escape: () => { if (!$('help').hidden) togglehelp(); else pin(null, true); },
    ArrowUp: arrow(-1, 0), ArrowDown: arrow(1, 0), ArrowLeft: arrow(0, -1), ArrowRight: arrow(0, 1),
    PageUp: page(-1), PageDown: page(1),
  });

  // The pointer: hover reads a cell; a drag (mouse or one finger) pans;
  // two fingers pinch, zooming and panning at once; a click or tap that did
  // not move pins a cell, or lets the pinned one go; two in quick
  // succession zoom in about the point (out with Shift).
  const down = new Map();
  let gesture = null;
  const fingers = () => {
    const [a, b] = [...down.values()];
    return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, spread: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)) };
  };
  const dragfrom = (x, y, moved) => ({ kind: 'drag', x, y, ox: view.ox, oy: view.oy, moved });
  const pinchfrom = () => {
    const f = fingers();
    return { kind: 'pinch', spread: f.spread, z: view.z, mx: (f.x - view.ox) / view.z, my: (f.y - view.oy) / view.z };
  };
  stage.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    stage.setPointerCapture(e.pointerId);
    const [ax, ay] = inarea(e);
    down.set(e.pointerId, { x: ax, y: ay });
    state.touch = e.pointerType === 'touch';
    animation = null;
    if (down.size === 1) gesture = dragfrom(ax, ay, false);
    if (down.size === 2) gesture = pinchfrom();
  });
  stage.addEventListener('pointermove', (e) => {
    const [ax, ay] = inarea(e);
    if (down.has(e.pointerId)) down.set(e.pointerId, { x: ax, y: ay });
    if (gesture?.kind === 'pinch' && down.size === 2) {
      // The map point first between the fingers stays between them.
      const f = fingers();
      view.z = Math.max(view.least(), Math.min(most, gesture.z * (f.spread / gesture.spread)));
      view.ox = f.x - gesture.mx * view.z;
      view.oy = f.y - gesture.my * view.z;
      view.fitted = false;
      view.clamp();
      return invalidate();
    }
    if (gesture?.kind === 'drag' && down.has(e.pointerId)) {
      if (Math.hypot(ax - gesture.x, ay - gesture.y) > 4) {
        gesture.moved = true;
        stage.classList.add('dragging');
      }
      if (gesture.moved) {
        view.ox = gesture.ox + ax - gesture.x;
        view.oy = gesture.oy + ay - gesture.y;
        view.fitted = false;
        view.clamp();
        return invalidate();
      }
    }
    const cell = view.inview(ax, ay) ? view.cellat(ax, ay) : null;
    state.pointer = cell ? [ax, ay] : null;
    if (!samecell(cell, state.hover)) {
      state.hover = cell;
      readout();
      invalidate();
    }
  });
  const TAP_MS = 350, TAP_PX = 20;
  let lasttap = null, unpinlater = 0;
  const tap = (ax, ay, shift) => {
    const now = performance.now();
    if (lasttap && now - lasttap.t < TAP_MS && Math.hypot(ax - lasttap.x, ay - lasttap.y) < TAP_PX) {
      clearTimeout(unpinlater);
      lasttap = null;
      return stepabout(shift ? -1 : 1, ax, ay);
    }
    lasttap = { t: now, x: ax, y: ay };
    const cell = view.cellat(ax, ay);
    if (!cell) return;
    state.hover = cell;
    if (samecell(cell, state.pinned)) unpinlater = setTimeout(() => pin(null, true), TAP_MS);
    else pin(cell, true);
  };
  const up = (e) => {
    if (!down.has(e.pointerId)) return;
    const [ax, ay] = inarea(e);
    down.delete(e.pointerId);
    if (gesture?.kind === 'drag' && !gesture.moved && e.type === 'pointerup') tap(ax, ay, e.shiftKey);
    if (down.size === 1) {
      const [rest] = down.values();
      gesture = dragfrom(rest.x, rest.y, true);
    }
    if (down.size === 0) {
      gesture = null;
      stage.classList.remove('dragging');
    }
  };
  stage.addEventListener('pointerup', up);
  stage.addEventListener('pointercancel', up);
  stage.addEventListener('pointerleave', (e) => {
    if (e.pointerType !== 'mouse' || down.size > 0) return;
    state.hover = null;
    state.pointer = null;
    invalidate();
  });
  stage.addEventListener('dblclick', (e) => e.preventDefault());
  mini.addEventListener('pointerdown', (e) => {
    e.stopPropagation();
    const b = mini.getBoundingClientRect();
    animation = null;
    view.centreon(((e.clientX - b.left) / b.width) * W, ((e.clientY - b.top) / b.height) * W);
    invalidate();
  });

  // The wheel zooms about the pointer, as smoothly as the wheel turns.
  stage.addEventListener('wheel', (e) => {
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? 800 : 1;
    const [ax, ay] = inarea(e);
    animation = null;
    view.zoomabout(view.z * Math.exp(-e.deltaY * lines * 0.0025), ax, ay);
    invalidate();
  }, { passive: false });
  window.addEventListener('resize', () => {
    view.measure();
    if (view.fitted) view.tofit();
    view.z = Math.max(view.least(), Math.min(most, view.z));
    view.clamp();
    invalidate();
  });
  window.addEventListener('hashchange', () => address.read());
  window.addEventListener('popstate', () => address.read());

  view.measure();
  view.tofit();
  address.read();
  readout();
  render();  // the first view drawn before the first frame shows the page
  document.body.dataset.drawn = String(performance.now());
})();
