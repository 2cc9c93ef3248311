// The page: the input (seven values, the record's text, or a file's bytes, and the model
// options), the run in a Web Worker (worker.js) with its progress and Stop, what tarnwel
// says, the table (kept as Blob parts for the download, its first and last rows on screen),
// the figures and the pictures, and the link that holds the inputs.
"use strict";

const ORBITS = {
  example: "8 0.5\n10 -20\n0.001 5000 50\n",
  disc: "9.7 0.1\n5 3\n0.001 20000 20\n",
  halo: "8 3\n0 150\n0.001 50000 50\n",
  eccentric: "8 0\n150 10\n0.001 30000 30\n",
  unbound: "8 0\n400 0\n0.001 5000 10\n",
};
const NAMES = ["r", "z", "vr", "vz", "eps", "N", "S"];
const OPTIONS = ["lz", "mass", "a", "h"];
// The table the page keeps at most, as the worker's module keeps it (page_run.cpp).
const TABLE_LIMIT = 2 ** 30;
const ROW_BYTES = 74;  // a row at its narrowest, CR LF included

const $ = (id) => document.getElementById(id);
const state = {
  file: null,  // {name, bytes} of an opened file, used as it is until the input is edited
  worker: null,
  parts: [], rows: 0, bytes: 0, firstRow: "", lastRow: "", steps: 0, N: 0,
  started: 0, blob: null, url: null,
  assets: null,  // the worker's scripts and the module, fetched once: runs need no network
};

// The worker's scripts and the WebAssembly module, fetched when the page loads, so that a run
// works offline from then on; without them (a page opened from a file), the worker loads
// them itself.
function fetchAssets() {
  const get = (name, how) => fetch(name).then((r) => {
    if (!r.ok) throw new Error(name + ": " + r.status);
    return r[how]();
  });
  return Promise.all([get("tarnwel.js", "text"), get("run_core.js", "text"),
                      get("worker.js", "text"), get("tarnwel.wasm", "arrayBuffer")])
    .then(([module, core, worker, wasm]) => {
      state.assets = {
        script: URL.createObjectURL(new Blob([module, "\n", core, "\n", worker],
                                             {type: "text/javascript"})),
        wasm,
      };
    })
    .catch(() => { state.assets = null; });
}
window.tarnwelPage = state;

// ---- the input ----

function recordText() { return $("record").value; }

// The fields into the record, in the banner's layout.
function fieldsToRecord() {
  const v = NAMES.map((n) => $("v-" + n).value.trim());
  $("record").value = `${v[0]} ${v[1]}\n${v[2]} ${v[3]}\n${v[4]} ${v[5]} ${v[6]}\n`;
  dropFile();
}

// The record into the fields, when it is seven words.
function recordToFields() {
  const words = recordText().trim().split(/\s+/);
  NAMES.forEach((n, k) => { $("v-" + n).value = words.length === 7 ? words[k] : ""; });
}

function dropFile() {
  if (!state.file) return;
  state.file = null;
  $("file").value = "";
  $("file-note").textContent = "";
}

function inputBytes() {
  return state.file ? state.file.bytes : new TextEncoder().encode(recordText());
}

function options() {
  const o = {};
  for (const n of OPTIONS) o[n] = $("o-" + n).value.trim();
  return o;
}

function setRecord(text) {
  $("record").value = text;
  recordToFields();
  dropFile();
}

// ---- the link ----

function linkOf() {
  const p = new URLSearchParams();
  p.set("in", state.file ? new TextDecoder().decode(state.file.bytes) : recordText());
  for (const [n, v] of Object.entries(options())) if (v !== "") p.set(n, v);
  return location.href.replace(/#.*$/, "") + "#" + p.toString();
}

function readLink() {
  if (location.hash.length < 2) return false;
  const p = new URLSearchParams(location.hash.slice(1));
  if (!p.has("in")) return false;
  setRecord(p.get("in"));
  for (const n of OPTIONS) $("o-" + n).value = p.get(n) || "";
  if (OPTIONS.some((n) => p.get(n))) $("model").open = true;
  return true;
}

// ---- the run ----

function rowCount(N, S) {
  if (N <= 0) return 0;
  if (S === 0) return 1;
  const every = Math.abs(S);
  return every === 1 ? N : 1 + Math.floor(N / every);
}

function megabytes(n) { return (n / 2 ** 20).toFixed(n < 10 * 2 ** 20 ? 1 : 0); }

function duration(seconds) {
  if (!isFinite(seconds)) return "";
  if (seconds < 1) return "under a second";
  if (seconds < 90) return Math.round(seconds) + " s";
  return Math.round(seconds / 60) + " min";
}

function showProgress() {
  const done = state.N > 0 ? state.steps / state.N : 0;
  $("progress").value = done;
  const elapsed = (performance.now() - state.started) / 1000;
  const left = done > 0 ? elapsed * (1 - done) / done : NaN;
  $("progress-text").textContent =
    `Step ${state.steps} of ${state.N} (${(100 * done).toFixed(1)} %), ${state.rows} rows` +
    (done > 0 && done < 1 ? `; about ${duration(left)} left` : "");
}

// The last line of a piece of the table ("" when it has none).
function lastLine(bytes) {
  let end = bytes.length;
  if (end < 2) return "";
  let start = end - 2;
  while (start > 0 && bytes[start - 1] !== 10) start--;
  return new TextDecoder().decode(bytes.subarray(start, end - 2));
}

function takeRows(chunk, steps) {
  state.steps = steps;
  if (chunk.length > 0) {
    state.parts.push(new Blob([chunk]));
    state.bytes += chunk.length;
    for (let k = 0; k < chunk.length; k++) if (chunk[k] === 10) state.rows++;
    if (state.firstRow === "") {
      const end = chunk.indexOf(13);
      state.firstRow = new TextDecoder().decode(chunk.subarray(0, end < 0 ? chunk.length : end));
    }
    state.lastRow = lastLine(chunk);
  }
  showProgress();
}

function resetResult() {
  if (state.url) URL.revokeObjectURL(state.url);
  Object.assign(state, {parts: [], rows: 0, bytes: 0, firstRow: "", lastRow: "", steps: 0,
                        N: 0, blob: null, url: null});
  $("result").hidden = true;
  $("download").hidden = true;
  document.body.dataset.state = "running";
}

function run() {
  if (state.worker) return;
  resetResult();
  $("run").disabled = true;
  $("stop").disabled = false;
  $("progress").value = 0;
  $("progress-text").textContent = "Starting…";
  state.started = performance.now();
  const worker = new Worker(state.assets ? state.assets.script : "worker.js");
  state.worker = worker;
  worker.onmessage = (ev) => {
    const m = ev.data;
    if (m.type === "start") {
      state.N = m.N;
      state.started = performance.now();
      showProgress();
    } else if (m.type === "rows") {
      takeRows(m.chunk, m.steps);
    } else if (m.type === "done") {
      finish(m.result);
    }
  };
  worker.onerror = (ev) => {
    finish({status: -1, messages: "the page's worker failed: " + (ev.message || "unknown") + "\n",
            lines: 0, end: "error", table: false});
  };
  worker.postMessage({bytes: inputBytes(), options: options(), limit: TABLE_LIMIT, rowBytes: ROW_BYTES,
                      wasm: state.assets ? state.assets.wasm.slice(0) : null});
}

// Stop: the worker is ended at once; every piece of the table it handed over is whole rows,
// and what it had done is said as tarnwel says an interrupt.
function stop() {
  if (!state.worker) return;
  state.worker.terminate();
  finish({status: 130, interrupted: true,
          messages: `tarnwel: interrupted by Stop after step ${state.steps} of ${state.N}\r\n`,
          lines: state.steps, end: "interrupted", table: true});
}

const STATUS_WORDS = {0: "complete", 1: "a wrong option", 2: "the input cannot be run",
                      3: "stopped by the run", 130: "interrupted"};

function finish(r) {
  if (state.worker) state.worker.terminate();
  state.worker = null;
  $("run").disabled = false;
  $("stop").disabled = true;
  if (r.status === 0) state.steps = state.N > 0 ? state.N : 0;
  showProgress();
  if (r.end === "complete") $("progress").value = 1;
  $("progress-text").textContent = r.end === "complete" ? `Done: ${state.N > 0 ? state.N : 0} steps, ${state.rows} rows.` :
    r.end === "interrupted" ? `Stopped after step ${state.steps}.` : "Ended: " + r.end.replace(/_/g, " ") + ".";
  $("result").hidden = false;
  $("status").textContent = `Exit status ${r.status} (${STATUS_WORDS[r.status] || r.end}); the run: ${r.end}.`;
  $("status").dataset.status = r.status;
  $("status").dataset.end = r.end;
  $("messages").textContent = r.messages;
  $("lines").textContent = `Standard output: ${r.lines} step lines (not shown).`;
  $("lines").dataset.lines = r.lines;
  if (r.table) {
    state.blob = new Blob(state.parts, {type: "application/octet-stream"});
    state.parts = [];
    state.url = URL.createObjectURL(state.blob);
    $("download").href = state.url;
    $("download").hidden = false;
    $("download").dataset.bytes = state.bytes;
    $("table-note").textContent = `${state.rows} rows, ${state.bytes} bytes (CR LF line ends).` +
      (state.rows === 0 ? " The table is empty." : "");
    $("first-row").textContent = state.firstRow;
    $("last-row").textContent = state.rows > 1 ? state.lastRow : "";
  } else {
    $("table-note").textContent = "No table: tarnwel does not make tarnwel.out for this input.";
    $("first-row").textContent = "";
    $("last-row").textContent = "";
  }
  $("download").dataset.table = r.table ? "yes" : "no";
  showFigures(r.result);
  drawPictures(r.result);
  document.body.dataset.state = "done";
}

// ---- the figures ----

function fmt(v, digits = 4) {
  if (v === null || v === undefined || !isFinite(v)) return "not defined";
  const a = Math.abs(v);
  if (a !== 0 && (a >= 1e7 || a < 1e-3)) return v.toExponential(3);
  return v.toFixed(digits);
}

function showFigures(f) {
  const body = $("figures").tBodies[0];
  body.textContent = "";
  const add = (name, value) => {
    const tr = body.insertRow();
    const th = document.createElement("th");
    th.scope = "row";
    th.textContent = name;
    tr.appendChild(th);
    tr.insertCell().textContent = value;
  };
  if (!f || !f.defined) {
    add("figures", "none: the run gave no state to measure");
    return;
  }
  const unbound = !f.bound;
  const notBound = "not defined (unbound: E >= 0)";
  add("pericentre", `rperi = ${fmt(f.rperi)} kpc (spherical radius)`);
  add("apocentre", unbound ? "rap " + notBound : `rap = ${fmt(f.rap)} kpc`);
  add("eccentricity", unbound ? "e " + notBound : `e = ${fmt(f.e)} ((rap - rperi)/(rap + rperi))`);
  add("cylindrical r", `Rmin = ${fmt(f.Rmin)} kpc, Rmax = ${fmt(f.Rmax)} kpc`);
  add("largest |z|", `zmax = ${fmt(f.zmax)} kpc`);
  add("radial period", unbound ? "Tr " + notBound : f.Tr !== null
      ? `Tr = ${fmt(f.Tr)} kpc/(km/s) = ${fmt(f.Tr * 978.5, 1)} Myr (mean of ${f.pericentres - 1} between pericentres)`
      : "not defined (fewer than 2 pericentres)");
  add("vertical period", f.Tz !== null
      ? `Tz = ${fmt(f.Tz)} kpc/(km/s) = ${fmt(f.Tz * 978.5, 1)} Myr (mean of ${f.crossings - 1} between upward crossings of z = 0)`
      : "not defined (fewer than 2 upward crossings of z = 0)");
  add("energy", `E = ${fmt(f.E)} (km/s)^2 per unit mass, at t = 0` + (unbound ? ": unbound, the star escapes" : ""));
  add("ang. momentum", `Lz = ${fmt(f.Lz, 1)} kpc km/s`);
  add("energy error", f.dEmax !== null
      ? `largest (E - E(0))/|E(0)| = ${f.dEmax.toExponential(3)} at t = ${fmt(f.dEmax_t, 3)}, every step`
      : "not defined (E(0) is zero or not defined)");
  add("advice", f.advice);
  add("section", `${f.crossings} points (vr against r at upward crossings of z = 0)`);
  if (f.samples_every > 1) add("note", `the figures and the pictures of r, z and the section take every ${f.samples_every}th step`);
}

// ---- wiring ----

function init() {
  $("orbit").addEventListener("change", () => setRecord(ORBITS[$("orbit").value]));
  for (const n of NAMES) $("v-" + n).addEventListener("input", fieldsToRecord);
  $("record").addEventListener("input", () => { recordToFields(); dropFile(); });
  $("file").addEventListener("change", async () => {
    const f = $("file").files[0];
    if (!f) return;
    const bytes = new Uint8Array(await f.arrayBuffer());
    $("record").value = new TextDecoder().decode(bytes);
    recordToFields();
    state.file = {name: f.name, bytes};
    $("file-note").textContent = `Using the bytes of ${f.name} as they are (${bytes.length} bytes).`;
  });
  $("run").addEventListener("click", run);
  $("stop").addEventListener("click", stop);
  $("share").addEventListener("click", () => {
    const link = linkOf();
    history.replaceState(null, "", link);
    $("link").textContent = link;
  });
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape" && state.worker) stop();
    if (ev.key === "Enter" && (ev.ctrlKey || ev.metaKey) && !state.worker) run();
  });
  window.addEventListener("hashchange", readLink);
  if (!readLink()) setRecord(ORBITS.example);
  fetchAssets().then(() => { document.body.dataset.state = "ready"; });
}

init();
