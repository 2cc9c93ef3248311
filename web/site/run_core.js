// The run of one input on the module (tarnwel.js), for the Web Worker and for node: the
// model options, the record's bytes, the run, and what came of it. onRows(bytes, steps) gets
// the table's pieces as they are written; beforeRun(N, S, eps) may refuse the run by
// returning a message (the table would not fit).
"use strict";

function runInput(M, bytes, options, onRows, beforeRun) {
  M.onRows = onRows;
  M._page_reset();
  const call = (name, ...strings) => {
    const pointers = strings.map((s) => {
      const b = new TextEncoder().encode(s + "\0");
      const p = M._malloc(b.length);
      M.HEAPU8.set(b, p);
      return p;
    });
    const r = M["_" + name](...pointers);
    pointers.forEach((p) => M._free(p));
    return r;
  };
  const text = (p) => M.UTF8ToString(p);
  let status = 0;
  for (const name of ["lz", "mass", "a", "h"]) {
    const value = options[name];
    if (value !== undefined && value !== null && value !== "") {
      if (call("page_option", "--" + name, String(value)) !== 0) {
        status = 1;
        break;
      }
    }
  }
  const done = (extra) =>
    Object.assign({status, messages: text(M._page_messages()), lines: M._page_lines(),
                   end: text(M._page_end()), table: status !== 1 && status !== 2 &&
                   !(status === 3 && extra.readFault)}, extra);
  if (status === 1) return Object.assign(done({}), {table: false, end: "wrong_options"});
  const p = M._malloc(Math.max(1, bytes.length));
  M.HEAPU8.set(bytes, p);
  status = M._page_read(p, bytes.length);
  M._free(p);
  if (status !== 0) {
    return Object.assign(done({readFault: status === 3}), {table: false, end: status === 3 ? "read_fault" : "short_read"});
  }
  const N = M._page_N(), S = M._page_S(), eps = M._page_eps();
  if (beforeRun) {
    const refusal = beforeRun(N, S, eps);
    if (refusal) return {status: 2, messages: text(M._page_messages()) + refusal, lines: 0,
                         end: "refused", table: false, N, S, eps};
  }
  status = M._page_run();
  return Object.assign(done({}), {N, S, eps, result: JSON.parse(text(M._page_result()))});
}

if (typeof module !== "undefined") module.exports = {runInput};
