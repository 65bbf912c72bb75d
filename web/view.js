// SPDX-License-Identifier: MIT
'use strict';
// What both pages share: their data, and colours as ImageData wants them.
const pagedata = JSON.parse(document.getElementById('data').textContent);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const rgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
const rgba32 = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;  // ImageData bytes, little-endian
const $ = (id) => document.getElementById(id);

// The zoom buttons and the keys, the same on both pages: + (or =) and -
// call step(1) and step(-1), and keys maps keys to the page's own actions,
// letters with or without Shift or Caps Lock. After each step the page's
// limits() says whether the zoom is at its least and its most, and the
// buttons are disabled there.
function viewcontrols(step, limits, keys) {
  const zoomin = $('zoomin'), zoomout = $('zoomout');
  const mark = () => {
    const [least, most] = limits();
    zoomout.disabled = least;
    zoomin.disabled = most;
  };
  const go = (d) => { step(d); mark(); };
  zoomin.addEventListener('click', () => go(1));
  zoomout.addEventListener('click', () => go(-1));
  const acts = { '+': () => go(1), '=': () => go(1), '-': () => go(-1), ...keys };
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const act = acts[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (act) {
      act(e);
      mark();
      e.preventDefault();
    }
  });
  mark();
  return mark;
}
