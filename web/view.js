// SPDX-License-Identifier: MIT
'use strict';
// What both pages share: their data, and colours as ImageData wants them.
const pagedata = JSON.parse(document.getElementById('data').textContent);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const rgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
const rgba32 = ([r, g, b]) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;  // ImageData bytes, little-endian
const $ = (id) => document.getElementById(id);
