// SPDX-License-Identifier: MIT
'use strict';
// What both pages share: their data, and colours as ImageData wants them.
const pagedata = JSON.parse(document.getElementById('data').textContent);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const rgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
const rgba32 = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;  // ImageData bytes, little-endian
const $ = (id) => document.getElementById(id);

// The zoom buttons and keys, the same on both pages: + (or =) and - step the
// zoom between 1x and 8x, and keys maps letters to the page's own actions,
// with or without Shift or Caps Lock. get and set read and set the page's zoom.
function viewcontrols(get, set, keys) {
  const step = (d) => set(Math.max(1, Math.min(8, get() + d)));
  $('zoomin').addEventListener('click', () => step(1));
  $('zoomout').addEventListener('click', () => step(-1));
  const acts = { '+': () => step(1), '=': () => step(1), '-': () => step(-1), ...keys };
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const act = acts[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (act) {
      act();
      e.preventDefault();
    }
  });
}
