// The page's Web Worker: one run on the module, the table's pieces handed to the page as they
// are written, and what came of it at the end. A run whose table would not fit in what the
// page keeps is refused before it starts.
"use strict";
// Made by the page from its own copies of the scripts (so that it runs offline once loaded),
// they are here already; else they are loaded beside this file.
if (typeof createTarnwel === "undefined") importScripts("tarnwel.js", "run_core.js");

onmessage = async (ev) => {
  const {bytes, options, limit, rowBytes, wasm} = ev.data;
  const M = await createTarnwel(wasm ? {wasmBinary: wasm} : {});
  const result = runInput(M, bytes, options,
    (chunk, steps) => postMessage({type: "rows", chunk, steps}, [chunk.buffer]),
    (N, S) => {
      const rows = N <= 0 ? 0 : S === 0 ? 1 : Math.abs(S) === 1 ? N : 1 + Math.floor(N / Math.abs(S));
      if (rows * rowBytes > limit) {
        return `tarnwel: not run here: the table would hold ${rows} rows, at least ` +
               `${Math.round(rows * rowBytes / 2 ** 20)} MB, more than the ${limit / 2 ** 20} MB ` +
               `this page keeps; write a row less often (a larger S), or run tarnwel itself\r\n`;
      }
      postMessage({type: "start", N});
      return null;
    });
  postMessage({type: "done", result});
};
