// SPDX-License-Identifier: MIT
'use strict';
// What both pages share: their data, colours as ImageData wants them, the
// zoom buttons and keys, one render a frame, and what the pages show only
// where their script runs.
const pagedata = JSON.parse(document.getElementById('data').textContent);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const rgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
const rgba32 = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;  // ImageData bytes, little-endian
const $ = (id) => document.getElementById(id);
const reducedmotion = () => matchMedia('(prefers-reduced-motion: reduce)').matches;
const touchonly = () => matchMedia('(hover: none) and (pointer: coarse)').matches;

// The controls that need the script are hidden in the page as written.
for (const e of document.querySelectorAll('[data-script]')) e.hidden = false;

// A render at most once a frame, however many events ask for one. While one
// is due, or the page animates, body's data-busy is set.
function everyframe(render) {
  let due = false;
  const run = () => {
    due = false;
    render();
    if (!due) delete document.body.dataset.busy;
  };
  return () => {
    if (due) return;
    due = true;
    document.body.dataset.busy = '';
    requestAnimationFrame(run);
  };
}

// Disables a button without losing the keyboard's focus on it: the focus
// moves to the button given first.
function disable(button, off, instead) {
  if (off && document.activeElement === button) instead.focus();
  button.disabled = off;
}

// A key typed into a field belongs to the field alone.
const typing = (e) => e.target instanceof Element && e.target.closest('input, textarea, select, [contenteditable]') !== null;

// The zoom buttons and the keys, the same on both pages: + (or =) and -
// call step(1) and step(-1), and keys maps keys to the page's own actions,
// letters with or without Shift or Caps Lock. After each key the page's
// limits() says whether the zoom is at its least and its most, and the
// buttons are disabled there. Returns that marking, for the page to call.
function viewcontrols(step, limits, keys) {
  const zoomin = $('zoomin'), zoomout = $('zoomout');
  const mark = () => {
    const [least, most] = limits();
    disable(zoomout, least, zoomin);
    disable(zoomin, most, zoomout);
  };
  const go = (d) => { step(d); mark(); };
  zoomin.addEventListener('click', () => go(1));
  zoomout.addEventListener('click', () => go(-1));
  const acts = { '+': () => go(1), '=': () => go(1), '-': () => go(-1), ...keys };
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || typing(e)) return;
    const act = acts[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (act && act(e) !== false) {
      mark();
      e.preventDefault();
    }
  });
  mark();
  return mark;
}
