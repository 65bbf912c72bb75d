// SPDX-License-Identifier: MIT
// The library page: every bitmap as peeklib extracts it, in the library
// palette or the terrain palette, zoomed, with the pixel under the pointer.
// A library may hold 65 535 records: the gallery is laid out whole but only
// what is in view (and a screen around it) is made and painted.
(() => {
  const data = pagedata;
  const hex = { library: data.library, terrain: data.terrain };
  const palettes = { library: data.library.map(rgb).map(rgba32), terrain: data.terrain.map(rgb).map(rgba32) };
  const images = bytes(data.images);
  const shapes = bytes(data.shapes);
  const SHAPE = 7;  // bytes a record in shapes: width, height, length (u16 each), shown (u8)
  const u16 = (at) => shapes[at] | (shapes[at + 1] << 8);
  const picturename = (i) => `${data.prefix}${i.toString(16).toUpperCase().padStart(2, '0')}.bmp`;

  // The records: those shown with where their image lies, the others listed.
  const shown = [];
  const skippedlines = [];
  let imageat = 0;
  for (let i = 0, at = 0; at + SHAPE <= shapes.length; ++i, at += SHAPE) {
    const width = u16(at), height = u16(at + 2), length = u16(at + 4), code = shapes[at + 6];
    if (code === 0) {
      const padded = (width + 7) & ~7;
      shown.push({ index: i, width, height, length, padded, at: imageat });
      imageat += (padded / 2) * height;
      continue;
    }
    // Runs of records alike are one line.
    const reason = data.reasons[code - 1];
    const last = skippedlines[skippedlines.length - 1];
    if (last && last.to === i - 1 && last.reason === reason && last.width === width && last.height === height &&
        last.length === length) last.to = i;
    else skippedlines.push({ from: i, to: i, reason, width, height, length });
  }
  const indexat = (bm, x, y) => {
    const b = images[bm.at + (bm.height - 1 - y) * (bm.padded / 2) + (x >> 1)];
    return x % 2 === 0 ? b >> 4 : b & 15;
  };

  const skipped = $('skipped');
  const LISTED = 1000;
  for (const s of skippedlines.slice(0, LISTED)) {
    const li = document.createElement('li');
    li.dataset.index = s.from;
    const which = s.from === s.to ? `BM ${s.from}` : `BM ${s.from}\u2013${s.to}`;
    li.textContent = `${which}: ${s.reason} (${s.width} \u00d7 ${s.height}, record of ${s.length} bytes)`;
    skipped.append(li);
  }
  if (skippedlines.length > LISTED) {
    const li = document.createElement('li');
    li.textContent = `\u2026 and ${skippedlines.length - LISTED} more lines`;
    skipped.append(li);
  }
  if (skippedlines.length === 0) {
    const li = document.createElement('li');
    li.textContent = 'None.';
    skipped.append(li);
  }
  $('summary').textContent = `Length of file: ${data.length} \u00b7 Number of bitmaps in file: ${data.count} \u00b7 ` +
    `${shown.length} shown`;
  if (data.cut) {
    $('cut').hidden = false;
    $('cut').textContent = `Short file: the library ends inside bitmap ${shapes.length / SHAPE}; ` +
      'the bitmaps before it are shown.';
  }

  // The layout: boxes in rows as wide as the gallery, each a bitmap at the
  // zoom above its two caption lines.
  const gallery = $('gallery');
  const sizer = $('sizer');
  const PAD = 7, GAP = 12, CAPTION = 36, CAPTIONWIDTH = 168;
  let zoom = 4;
  let which = 'library';
  let rows = [];  // {top, height, first, last} over shown
  const layout = () => {
    const width = Math.max(200, gallery.clientWidth);
    rows = [];
    let x = 0, y = 0, rowheight = 0, first = 0, widest = width;
    for (let k = 0; k < shown.length; ++k) {
      const bm = shown[k];
      bm.w = Math.max(bm.width * zoom, CAPTIONWIDTH) + 2 * PAD;
      bm.h = bm.height * zoom + CAPTION + 2 * PAD;
      if (x > 0 && x + bm.w > width) {
        rows.push({ top: y, height: rowheight, first, last: k - 1 });
        y += rowheight + GAP;
        x = rowheight = 0;
        first = k;
      }
      bm.x = x;
      bm.y = y;
      x += bm.w + GAP;
      rowheight = Math.max(rowheight, bm.h);
      widest = Math.max(widest, x - GAP);
    }
    if (shown.length > 0) rows.push({ top: y, height: rowheight, first, last: shown.length - 1 });
    sizer.style.width = `${widest}px`;
    sizer.style.height = `${shown.length > 0 ? y + rowheight : 0}px`;
    $('zoom').textContent = `${zoom}\u00d7`;
  };

  // The figures in view, made from a pool; a figure's canvas is painted
  // when it takes another bitmap or the palette changes.
  const live = new Map();  // index in shown -> figure
  const pool = [];
  const make = () => {
    const fig = document.createElement('figure');
    fig.className = 'bitmap';
    const canvas = document.createElement('canvas');
    canvas.setAttribute('role', 'img');
    canvas.tabIndex = 0;
    const cap = document.createElement('figcaption');
    cap.append(document.createElement('span'), document.createElement('span'));
    const mark = document.createElement('div');
    mark.className = 'cursor';
    mark.hidden = true;
    fig.append(canvas, cap, mark);
    return fig;
  };
  const paint = (fig, bm) => {
    const canvas = fig.firstChild;
    canvas.width = bm.width;
    canvas.height = bm.height;
    const ctx = canvas.getContext('2d');
    const img = ctx.createImageData(bm.width, bm.height);
    const px = new Uint32Array(img.data.buffer);
    const colours = palettes[which];
    for (let y = 0; y < bm.height; ++y)
      for (let x = 0; x < bm.width; ++x) px[y * bm.width + x] = colours[indexat(bm, x, y)];
    ctx.putImageData(img, 0, 0);
    fig.dataset.palette = which;
  };
  const place = (fig, bm) => {
    const canvas = fig.firstChild;
    canvas.bitmap = bm;
    if (fig.dataset.index !== String(bm.index)) {
      fig.dataset.index = canvas.dataset.index = bm.index;
      canvas.setAttribute('aria-label', `${picturename(bm.index)}, ${bm.width} by ${bm.height} pixels`);
      const [name, sizes] = fig.children[1].children;
      name.textContent = picturename(bm.index);
      sizes.textContent = `#${bm.index} \u00b7 ${bm.width} \u00d7 ${bm.height} \u00b7 ${bm.length} bytes`;
      paint(fig, bm);
    } else if (fig.dataset.palette !== which) {
      paint(fig, bm);
    }
    fig.style.left = `${bm.x}px`;
    fig.style.top = `${bm.y}px`;
    fig.style.width = `${bm.w}px`;
    canvas.style.width = `${bm.width * zoom}px`;
    canvas.style.height = `${bm.height * zoom}px`;
    fig.classList.toggle('picked', picked === bm);
    const mark = fig.lastChild;
    mark.hidden = !(cursor && cursor.bm === bm);
    if (!mark.hidden) {
      mark.style.left = `${PAD - 1 + cursor.x * zoom}px`;
      mark.style.top = `${PAD - 1 + cursor.y * zoom}px`;
      mark.style.width = mark.style.height = `${zoom}px`;
    }
  };
  const render = () => {
    const top = gallery.scrollTop - gallery.clientHeight, bottom = gallery.scrollTop + 2 * gallery.clientHeight;
    let lo = 0, hi = rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (rows[mid].top + rows[mid].height < top) lo = mid + 1;
      else hi = mid;
    }
    const wanted = new Set();
    for (let r = lo; r < rows.length && rows[r].top <= bottom; ++r)
      for (let k = rows[r].first; k <= rows[r].last; ++k) wanted.add(k);
    for (const [k, fig] of live)
      if (!wanted.has(k)) {
        live.delete(k);
        fig.remove();
        pool.push(fig);
      }
    for (const k of wanted) {
      let fig = live.get(k);
      if (!fig) {
        fig = pool.pop() ?? make();
        live.set(k, fig);
        sizer.append(fig);
      }
      place(fig, shown[k]);
    }
  };
  let queued = false;
  const soon = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => { queued = false; render(); });
  };
  gallery.addEventListener('scroll', soon, { passive: true });
  window.addEventListener('resize', () => { layout(); render(); });

  // The pixel under the pointer, or the keyboard's cursor in the focused
  // bitmap: its place, its index, and its colour in both palettes side by
  // side.
  let picked = null;
  let cursor = null;  // {bm, x, y}, moved by the arrow keys
  const swatch = (h) => {
    const s = document.createElement('span');
    s.className = 'swatch';
    s.style.background = `#${h}`;
    return s;
  };
  const show = (bm, x, y) => {
    const v = indexat(bm, x, y);
    $('where').textContent = `${picturename(bm.index)}: (${x}, ${y})`;
    $('which').textContent = `Palette index ${v}`;
    const both = $('colours');
    both.replaceChildren();
    for (const p of ['library', 'terrain']) {
      const span = document.createElement('span');
      span.className = p === which ? 'colour current' : 'colour';
      span.dataset.palette = p;
      span.append(swatch(hex[p][v]), `${p === 'library' ? 'Library' : 'Terrain'} #${hex[p][v]}`);
      both.append(span);
    }
  };
  const point = (e) => {
    const canvas = e.target;
    if (canvas.tagName !== 'CANVAS') return null;
    const bm = canvas.bitmap;
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((e.clientX - box.left) / box.width) * bm.width);
    const y = Math.floor(((e.clientY - box.top) / box.height) * bm.height);
    if (x < 0 || y < 0 || x >= bm.width || y >= bm.height) return null;
    show(bm, x, y);
    return { bm, x, y };
  };
  sizer.addEventListener('pointermove', point);
  sizer.addEventListener('pointerdown', (e) => {
    const p = point(e);
    if (!p) return;
    cursor = p;
    $('announce').textContent = $('where').textContent;  // spoken on a click or tap, not on every move
    render();
  });
  // A bitmap given the focus by Tab starts its cursor at its top-left.
  sizer.addEventListener('focusin', (e) => {
    const bm = e.target.bitmap;
    if (!bm || (cursor && cursor.bm === bm)) return;
    cursor = { bm, x: 0, y: 0 };
    show(bm, 0, 0);
    render();
  });
  const arrow = (dx, dy) => (e) => {
    const bm = e.target.bitmap;
    if (!bm || !cursor || cursor.bm !== bm) return false;
    cursor.x = Math.max(0, Math.min(bm.width - 1, cursor.x + dx));
    cursor.y = Math.max(0, Math.min(bm.height - 1, cursor.y + dy));
    show(bm, cursor.x, cursor.y);
    $('announce').textContent = $('where').textContent;
    render();
    return true;
  };

  // Going to a bitmap by its index: its row brought into view, the bitmap
  // outlined; a record not shown, or none, is named and why.
  const skippedat = (index) => {
    let lo = 0, hi = skippedlines.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (skippedlines[mid].to < index) lo = mid + 1;
      else hi = mid;
    }
    const s = skippedlines[lo];
    return s && s.from <= index ? s : null;
  };
  const goto = (index) => {
    const note = $('gotonote');
    if (!Number.isInteger(index) || index < 0 || index >= data.count) {
      note.textContent = `no record ${$('goto').value}`;
      return;
    }
    const s = skippedat(index);
    if (s) note.textContent = `record ${index} is skipped: ${s.reason} (${s.width} \u00d7 ${s.height}, record of ${s.length} bytes)`;
    else if (index >= shapes.length / SHAPE) note.textContent = `record ${index} is past where the file ends`;
    else note.textContent = '';
    const k = shown.findIndex((b) => b.index >= index);
    if (k < 0 || s || note.textContent) return;
    picked = shown[k];
    const r = rows.findIndex((row) => row.first <= k && k <= row.last);
    gallery.scrollTop = Math.max(0, rows[r].top - GAP);
    gallery.scrollLeft = Math.max(0, picked.x - GAP);
    render();
  };
  $('goto').addEventListener('change', (e) => goto(e.target.value === '' ? NaN : Number(e.target.value)));

  const togglepalette = () => {
    which = which === 'library' ? 'terrain' : 'library';
    $('palbtn').setAttribute('aria-pressed', String(which === 'terrain'));
    for (const span of $('colours').children) span.classList.toggle('current', span.dataset.palette === which);
    render();
  };
  $('palbtn').addEventListener('click', togglepalette);
  viewcontrols((d) => {
    // The first bitmap in view stays first in view.
    const row = rows.find((r) => r.top + r.height >= gallery.scrollTop);
    const anchor = row ? shown[row.first] : null;
    zoom = Math.max(1, Math.min(8, zoom + d));
    layout();
    if (anchor) gallery.scrollTop = anchor.y;
    render();
  }, () => [zoom <= 1, zoom >= 8], {
    t: togglepalette,
    ArrowLeft: arrow(-1, 0), ArrowRight: arrow(1, 0), ArrowUp: arrow(0, -1), ArrowDown: arrow(0, 1),
  });

  layout();
  render();
  document.body.dataset.drawn = String(performance.now());
})();
