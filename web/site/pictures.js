// The pictures, drawn on canvases from the reduced sets the run kept: the orbit in (r, z) at
// equal scales, r(t), z(t), the energy error and the surface of section. Each set is a flat
// array x0, y0, x1, y1, ...
"use strict";

function niceStep(span, count) {
  const raw = span / count;
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  const m = raw / p;
  return (m < 1.5 ? 1 : m < 3 ? 2 : m < 7 ? 5 : 10) * p;
}

function tickText(v, step) {
  if (Math.abs(v) < step * 1e-6) return "0";  // a sum of steps that misses 0 by its rounding
  const a = Math.abs(v);
  if (a !== 0 && (a >= 1e5 || a < 1e-3)) return v.toExponential(1);
  const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  return v.toFixed(Math.min(decimals, 6));
}

function extent(xs) {
  let lo = Infinity, hi = -Infinity;
  for (const v of xs) if (isFinite(v)) { if (v < lo) lo = v; if (v > hi) hi = v; }
  if (lo === Infinity) return [0, 1];
  if (lo === hi) { const d = lo === 0 ? 1 : Math.abs(lo) * 0.05; return [lo - d, hi + d]; }
  return [lo, hi];
}

// opts: {xlabel, ylabel, equal: same scale on both axes, dots: points, not a line, empty: text}
function drawSet(canvas, flat, opts) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(200, canvas.clientWidth || 400), height = Math.round(width * 3 / 4);
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.fillStyle = "#fff";
  g.fillRect(0, 0, width, height);
  g.font = "12px system-ui, sans-serif";
  g.fillStyle = "#222";
  g.strokeStyle = "#222";
  const left = 62, right = 12, top = 12, bottom = 40;
  const pw = width - left - right, ph = height - top - bottom;
  const xs = [], ys = [];
  for (let k = 0; k + 1 < flat.length; k += 2) {
    if (isFinite(flat[k]) && isFinite(flat[k + 1])) { xs.push(flat[k]); ys.push(flat[k + 1]); }
  }
  g.strokeRect(left, top, pw, ph);
  g.fillText(opts.xlabel, left + pw / 2 - g.measureText(opts.xlabel).width / 2, height - 6);
  g.save();
  g.translate(14, top + ph / 2 + g.measureText(opts.ylabel).width / 2);
  g.rotate(-Math.PI / 2);
  g.fillText(opts.ylabel, 0, 0);
  g.restore();
  if (xs.length === 0) {
    g.fillText(opts.empty || "nothing to draw", left + 10, top + 20);
    return 0;
  }
  let [x0, x1] = extent(xs), [y0, y1] = extent(ys);
  const padX = (x1 - x0) * 0.04, padY = (y1 - y0) * 0.06;
  x0 -= padX; x1 += padX; y0 -= padY; y1 += padY;
  if (opts.equal) {
    // One kpc the same length across as up.
    const scale = Math.min(pw / (x1 - x0), ph / (y1 - y0));
    const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    x0 = cx - pw / scale / 2; x1 = cx + pw / scale / 2;
    y0 = cy - ph / scale / 2; y1 = cy + ph / scale / 2;
  }
  const X = (x) => left + (x - x0) / (x1 - x0) * pw;
  const Y = (y) => top + ph - (y - y0) / (y1 - y0) * ph;
  // Ticks and grid.
  g.strokeStyle = "#ddd";
  g.fillStyle = "#444";
  const sx = niceStep(x1 - x0, 5), sy = niceStep(y1 - y0, 5);
  for (let v = Math.ceil(x0 / sx) * sx; v <= x1; v += sx) {
    g.beginPath(); g.moveTo(X(v), top); g.lineTo(X(v), top + ph); g.stroke();
    const t = tickText(v, sx);
    g.fillText(t, X(v) - g.measureText(t).width / 2, top + ph + 14);
  }
  for (let v = Math.ceil(y0 / sy) * sy; v <= y1; v += sy) {
    g.beginPath(); g.moveTo(left, Y(v)); g.lineTo(left + pw, Y(v)); g.stroke();
    const t = tickText(v, sy);
    g.fillText(t, left - 4 - g.measureText(t).width, Y(v) + 4);
  }
  g.save();
  g.beginPath();
  g.rect(left, top, pw, ph);
  g.clip();
  g.strokeStyle = "#1d5fa8";
  g.fillStyle = "#1d5fa8";
  g.lineWidth = 1;
  if (opts.dots) {
    for (let k = 0; k < xs.length; k++) g.fillRect(X(xs[k]) - 1.5, Y(ys[k]) - 1.5, 3, 3);
  } else {
    g.beginPath();
    g.moveTo(X(xs[0]), Y(ys[0]));
    for (let k = 1; k < xs.length; k++) g.lineTo(X(xs[k]), Y(ys[k]));
    g.stroke();
  }
  g.restore();
  return xs.length;
}

function drawPictures(f) {
  const none = !f || !f.defined;
  const sets = none ? {orbit: [], r: [], z: [], energy: [], section: []} : f;
  drawSet(document.getElementById("pic-orbit"), sets.orbit,
          {xlabel: "r (kpc)", ylabel: "z (kpc)", equal: true});
  drawSet(document.getElementById("pic-r"), sets.r, {xlabel: "t (kpc/(km/s))", ylabel: "r (kpc)"});
  drawSet(document.getElementById("pic-z"), sets.z, {xlabel: "t (kpc/(km/s))", ylabel: "z (kpc)"});
  drawSet(document.getElementById("pic-energy"), sets.energy,
          {xlabel: "t (kpc/(km/s))", ylabel: "(E - E(0))/|E(0)|", empty: "no energy error (E(0) not defined)"});
  drawSet(document.getElementById("pic-section"), sets.section,
          {xlabel: "r (kpc)", ylabel: "vr (km/s)", dots: true, empty: "no upward crossing of z = 0"});
}
