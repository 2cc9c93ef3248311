// The browser page in a real browser: Debian's Chromium driven by puppeteer-core, the site
// served from this process on 127.0.0.1, each answer held to the command line's bytes for the
// same input (the built tarnwel, run in a folder of its own).
//   node page_test.js SUITE --site DIR --tarnwel PROGRAM [--chromium PATH] [--shots DIR]
// SUITE: typed (a table of inputs typed into the page), files (inputs opened as files: a
// comma, bytes that are not ASCII, a Ctrl-Z, CR LF, and a few hundred generated records),
// stop (Stop in a long run keeps a prefix of whole rows), busy (the page answers a click
// while 10^6 steps run; a table beyond what the page keeps is refused), link (a shared link
// brings back the inputs, and runs them with the network gone), pictures (each picture's
// screenshot is not blank; the page at 360 px). Prints "N passed, N failed" and exits 1 on
// a failure.
"use strict";

const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const {spawnSync} = require("child_process");

const args = process.argv.slice(2);
const suite = args[0];
const flag = (name, fallback) => {
  const k = args.indexOf("--" + name);
  return k >= 0 ? args[k + 1] : fallback;
};
const site = path.resolve(flag("site"));
const tarnwel = path.resolve(flag("tarnwel"));
const shots = flag("shots", "");
const puppeteer = require(path.join(__dirname, "node_modules", "puppeteer-core"));

function chromiumPath() {
  const given = flag("chromium", process.env.TARNWEL_CHROMIUM || "");
  if (given) return given;
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error("no chromium on PATH (Debian: apt-get install chromium), nor --chromium");
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "tarnwel-web-"));
let passed = 0, failed = 0;
function check(ok, what, detail) {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log(`FAILED: ${what}${detail ? "\n  " + detail : ""}`);
  }
  return ok;
}

// ---- the site, served here ----

const TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
               ".wasm": "application/wasm"};
function serve() {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(site, name === "/" ? "index.html" : name);
    if (!file.startsWith(path.resolve(site)) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {"Content-Type": TYPES[path.extname(file)] || "application/octet-stream"});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// ---- the command line's answer ----

const OPTION_NAMES = ["lz", "mass", "a", "h"];
let runs = 0;
// The step lines: the lines of standard output that are a number alone (the banner has none).
function stepLines(bytes) {
  let n = 0, digits = 0, other = false;
  for (let k = 0; k < bytes.length; k++) {
    const c = bytes[k];
    if (c === 10) {
      if (digits > 0 && !other) n++;
      digits = 0;
      other = false;
    } else if (c >= 48 && c <= 57) {
      digits++;
    } else if (!(c === 13 && bytes[k + 1] === 10)) {
      other = true;
    }
  }
  return n;
}
function commandLine(bytes, options = {}, quiet = false) {
  const dir = path.join(work, "cli-" + runs++);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, "tarnwel.in"), bytes);
  const argv = quiet ? ["-q"] : [];
  for (const n of OPTION_NAMES) if (options[n] !== undefined && options[n] !== "") argv.push("--" + n, options[n]);
  const r = spawnSync(tarnwel, argv, {cwd: dir, maxBuffer: 1 << 30});
  const out = path.join(dir, "tarnwel.out");
  const table = fs.existsSync(out) ? fs.readFileSync(out) : null;
  fs.rmSync(dir, {recursive: true, force: true});
  return {status: r.status, messages: r.stderr.toString("utf8"), table, lines: stepLines(r.stdout)};
}

// ---- the page ----

async function launch() {
  const argv = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + fs.mkdtempSync(path.join(work, "profile-"))];
  if (process.getuid?.() === 0) argv.push("--no-sandbox");
  return puppeteer.launch({executablePath: chromiumPath(), headless: true, args: argv,
                           ignoreDefaultArgs: ["--user-data-dir"]});
}

class Page {
  constructor(browser, url) {
    this.browser = browser;
    this.url = url;
  }
  async open(hash = "") {
    this.page = await this.browser.newPage();
    await this.page.setViewport({width: 1000, height: 900});
    this.page.on("pageerror", (e) => check(false, "no script error on the page", String(e)));
    this.cdp = await this.page.createCDPSession();
    this.downloads = fs.mkdtempSync(path.join(work, "downloads-"));
    await this.cdp.send("Browser.setDownloadBehavior",
                        {behavior: "allowAndName", downloadPath: this.downloads, eventsEnabled: true});
    this.done = new Map();
    this.cdp.on("Browser.downloadProgress", (e) => {
      if (e.state === "completed" || e.state === "canceled") {
        const waiting = this.done.get("next");
        if (waiting) {
          this.done.delete("next");
          waiting(e);
        }
      }
    });
    await this.page.goto(this.url + hash);
    await this.page.waitForSelector("body[data-state=ready]");
    return this;
  }
  async clear(selector) {
    await this.page.$eval(selector, (e) => { e.value = ""; });
  }
  // Types the record and the options as a person would.
  async type(record, options = {}) {
    await this.clear("#record");
    await this.page.type("#record", record);
    const open = await this.page.$eval("#model", (d) => d.open);
    if (!open) await this.page.click("#model summary");
    for (const n of OPTION_NAMES) {
      await this.clear("#o-" + n);
      if (options[n]) await this.page.type("#o-" + n, options[n]);
    }
  }
  async upload(file, options = {}) {
    for (const n of OPTION_NAMES) await this.page.$eval("#o-" + n, (e, v) => { e.value = v; }, options[n] || "");
    await this.page.$eval("#file-note", (e) => { e.textContent = ""; });
    const input = await this.page.$("#file");
    await input.uploadFile(file);
    await this.page.waitForFunction((name) => document.getElementById("file-note").textContent.includes(name),
                                    {}, path.basename(file));
  }
  async run() {
    await this.page.click("#run");
    await this.page.waitForSelector("body[data-state=done]", {timeout: 120000});
    return this.answer();
  }
  async answer() {
    const a = await this.page.evaluate(() => ({
      status: Number(document.getElementById("status").dataset.status),
      end: document.getElementById("status").dataset.end,
      messages: document.getElementById("messages").textContent,
      lines: Number(document.getElementById("lines").dataset.lines),
      table: document.getElementById("download").dataset.table === "yes",
      firstRow: document.getElementById("first-row").textContent,
      lastRow: document.getElementById("last-row").textContent,
    }));
    a.bytes = a.table ? await this.download() : null;
    return a;
  }
  // Download tarnwel.out, as the link gives it: the file the browser saved. An empty table
  // is read from the page's Blob instead: Chromium at times starts no download of an empty
  // file at all.
  async download() {
    const expected = Number(await this.page.$eval("#download", (a) => a.dataset.bytes));
    if (expected === 0) {
      const size = await this.page.evaluate(() => window.tarnwelPage.blob.size);
      return Buffer.alloc(size);
    }
    const completed = new Promise((resolve, reject) => {
      this.done.set("next", resolve);
      this.timer = setTimeout(() => reject(new Error("no download in 60 s")), 60000);
    });
    await this.page.click("#download");
    const e = await completed;
    clearTimeout(this.timer);
    if (e.state !== "completed") throw new Error("the download was " + e.state);
    const file = path.join(this.downloads, e.guid);
    const bytes = fs.readFileSync(file);
    fs.rmSync(file);
    return bytes;
  }
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let k = 0; k < n; k++) if (a[k] !== b[k]) return k;
  return a.length === b.length ? -1 : n;
}

// The page's answer against the command line's for the same bytes and options.
function same(what, page, cli) {
  check(page.status === cli.status, `${what}: exit status`, `page ${page.status}, tarnwel ${cli.status}`);
  check(page.messages === cli.messages, `${what}: messages`,
        `page: ${JSON.stringify(page.messages)}\n  tarnwel: ${JSON.stringify(cli.messages)}`);
  check(page.table === (cli.table !== null), `${what}: a table or none`,
        `page ${page.table}, tarnwel ${cli.table !== null}`);
  if (page.table && cli.table) {
    const at = firstDifference(page.bytes, cli.table);
    check(at < 0, `${what}: tarnwel.out byte for byte`,
          `${page.bytes.length} bytes against ${cli.table.length}, first difference at byte ${at}`);
  }
  check(page.lines === cli.lines, `${what}: step lines`, `page ${page.lines}, tarnwel ${cli.lines}`);
}

// ---- the inputs ----

// Typed: the example, each kind of fault at the start, in step 1 and later, S = 0, S > N,
// N = 0, octal N, a negative S, the model options, wrong options, and short records.
const TYPED = [
  ["the example", "8 0.5\n10 -20\n0.001 5000 50\n"],
  ["four rows", "8 0 0 0 0.001 6 2\n"],
  ["rows 0 2 5 8", "8 0.5 10 -20 0.01 10 3\n"],
  ["ties to even", "8 0 0 0 0.0625 6 1\n"],
  ["divide by 0 at the start", "0 0 0 0 0.001 5 1\n"],
  ["divide by 0 at the start, r underflows", "1e-2000 0 0 0 0.001 5 1\n"],
  ["divide by 0 in step 2, r reaches 0", "1e-100 0 -1e-100 0 0.5 10 1\n", {mass: "0", lz: "1e-300"}],
  ["overflow in step 1", "8 0 1e4000 0 0.001 5 1\n"],
  ["overflow in step 1341", "8 0 1e154 0 0.001 2000 10\n"],
  ["overflow at the start", "8 0 0 0 1e4931 5 1\n"],
  ["domain at the start", "+INF 0 0 0 0.001 3 1\n"],
  ["domain in step 1", "8 0 0 +INF 0.001 3 1\n"],
  ["overflow while reading", "8 0 0 0 2e4932 1 1\n"],
  ["S = 0", "8 0 0 0 0.001 10 0\n"],
  ["S > N", "8 0 0 0 0.001 3 10\n"],
  ["N = 0", "8 0 0 0 0.001 0 1\n"],
  ["N negative", "8 0 0 0 0.001 -5 1\n"],
  ["octal N", "8 0 0 0 0.001 010 1\n"],
  ["08 reads as 0", "8 0 0 0 0.001 08 1\n"],
  ["negative S", "8 0.5 10 -20 0.001 100 -7\n"],
  ["hexadecimal S", "8 0.5 10 -20 0.001 100 0x10\n"],
  ["N beyond 32 bits", "8 0 0 0 0.001 -99999999999 1\n"],
  ["a comma", "8,0 0 0 0.001 10 1\n"],
  ["short", "8 0 0\n"],
  ["empty", ""],
  ["a word", "eight 0 0 0 0.001 10 1\n"],
  ["unbound", "8 0\n400 0\n0.001 5000 10\n"],
  ["no centrifugal term", "8 0.5 10 -20 0.001 2000 10\n", {lz: "0"}],
  ["a thicker disc", "8 0.5 10 -20 0.001 2000 10\n", {h: "0.5", a: "2"}],
  ["another mass and Lz", "8 0.5 10 -20 0.001 2000 10\n", {mass: "500000", lz: "2000"}],
  ["Lz 0 on the axis", "0 0.5 0 0 0.001 200 10\n", {lz: "0"}],
  ["a wrong h", "8 0 0 0 0.001 10 1\n", {h: "0"}],
  ["a wrong mass", "8 0 0 0 0.001 10 1\n", {mass: "-1"}],
  ["not a number", "8 0 0 0 0.001 10 1\n", {lz: "1e"}],
];

// Opened as files: their bytes as they are.
const FILES = [
  ["a comma", Buffer.from("8,0 0 0 0.001 10 1\n")],
  ["a byte-order mark", Buffer.from([0xef, 0xbb, 0xbf, ...Buffer.from("8 0 0 0 0.001 10 1\n")])],
  ["Latin-1 bytes", Buffer.from([0x38, 0x20, 0xe9, 0x20, 0x30, 0x0a])],
  ["UTF-16", Buffer.from("\ufeff8 0 0 0 0.001 10 1\n", "utf16le")],
  ["non-ASCII after the record", Buffer.concat([Buffer.from("8 0 0 0 0.001 4 1\n"), Buffer.from([0xff, 0xfe, 0x80, 0xe2, 0x82, 0xac])])],
  ["a Ctrl-Z", Buffer.from("8 0 0 0 0.001 4 1\x1a garbage\n")],
  ["a Ctrl-Z inside", Buffer.from("8 0 0 0 0.0\x1a01 4 1\n")],
  ["CR LF", Buffer.from("8 0.5\r\n10 -20\r\n0.001 500 5\r\n")],
  ["carriage returns inside", Buffer.from("8 0.\r5 10 -20 0.001 50 5\n")],
  ["a NUL byte", Buffer.from("8 0 0 0\x00 0.001 4 1\n")],
  ["a Fortran exponent", Buffer.from("8 0 0 0 1D-3 4 1\n")],
];

// A few hundred records made from pieces a user might write, the same each run.
function generated(count) {
  let s = 0x9e3779b97f4a7c15n;
  const next = () => {
    s ^= (s << 13n) & 0xffffffffffffffffn;
    s ^= s >> 7n;
    s ^= (s << 17n) & 0xffffffffffffffffn;
    return Number(s % 1000000007n);
  };
  const pick = (xs) => xs[next() % xs.length];
  const reals = ["8", "8.5", "-8", "0", "-0", "0.5", "1e1", "12.25", "+3", ".5", "5.", "1e-3", "2.5e+1",
                 "100", "-20", "10", "1e154", "1e300", "1e-300", "+INF", "-INF", "+NAN", "0.0625",
                 "123456789012345678901", "9.99999999999999999999", "1e", "1e+", "3.3", "-0.0004"];
  const steps = ["0.001", "0.01", "0.0625", "0.1", "-0.001", "0", "1e-5", "0.5", "1"];
  const longs = ["0", "1", "2", "3", "7", "10", "010", "077", "0x1f", "-3", "08", "100", "250", "-1",
                 "4294967295", "2147483648", "99999999999"];
  const counts = ["0", "1", "2", "3", "7", "10", "010", "077", "0x1f", "-3", "08", "100", "250", "-1",
                  "-99999999999", "4294967295"];
  const blanks = [" ", "  ", "\n", "\t", "\r\n", " \n "];
  const cases = [];
  for (let k = 0; k < count; k++) {
    // N of at most a few hundred steps, so that both runs are quick; S of any size.
    const values = [pick(reals), pick(reals), pick(reals), pick(reals), pick(steps),
                    pick(counts), pick(longs)];
    let text = "";
    values.forEach((v, i) => { text += (i > 0 ? pick(blanks) : "") + v; });
    if (next() % 10 === 0) text = text.replace(/ [^ ]*$/, "");  // a record cut short
    if (next() % 8 === 0) text += " trailing words";
    cases.push(text + (next() % 3 === 0 ? "" : "\n"));
  }
  return cases;
}

// ---- the suites ----

async function typed(browser, url) {
  const page = await new Page(browser, url).open();
  for (const [what, record, options] of TYPED) {
    await page.type(record, options || {});
    same(what, await page.run(), commandLine(Buffer.from(record), options || {}));
  }
}

async function files(browser, url) {
  const page = await new Page(browser, url).open();
  const list = FILES.map(([what, bytes]) => [what, bytes]);
  generated(Number(flag("generated", "300"))).forEach((text, k) =>
    list.push([`generated record ${k} ${JSON.stringify(text)}`, Buffer.from(text, "latin1")]));
  for (const [k, [what, bytes]] of list.entries()) {
    const file = path.join(work, `input-${k}.in`);
    fs.writeFileSync(file, bytes);
    if (process.env.TARNWEL_WEB_VERBOSE) console.log(what);
    await page.upload(file);
    same(what, await page.run(), commandLine(bytes));
  }
}

async function stop(browser, url) {
  const page = await new Page(browser, url).open();
  const record = "8 0.5 10 -20 0.001 30000000 100\n";
  await page.type(record);
  await page.page.click("#run");
  // Some pieces of the table first, then Stop from the keyboard: the button, focused, and Enter.
  await page.page.waitForFunction(() => window.tarnwelPage.rows > 20000, {timeout: 60000});
  await page.page.focus("#stop");
  await page.page.keyboard.press("Enter");
  await page.page.waitForSelector("body[data-state=done]");
  const a = await page.answer();
  const cli = commandLine(Buffer.from(record), {}, true);
  const m = /^tarnwel: interrupted by Stop after step (\d+) of 30000000\r\n$/.exec(a.messages);
  check(m !== null, "Stop: the message", a.messages);
  check(a.status === 130 && a.end === "interrupted", "Stop: the status", `${a.status} ${a.end}`);
  check(a.bytes !== null && a.bytes.length > 0, "Stop: a table is kept");
  if (!a.bytes) return;
  const text = a.bytes.toString("latin1");
  check(text.endsWith("\r\n"), "Stop: the table ends with a whole row");
  check(cli.table.subarray(0, a.bytes.length).equals(a.bytes), "Stop: the table is a prefix of the full one");
  // Rows with an index below the step it stopped after, and all of them.
  const step = m ? Number(m[1]) : 0;
  const expected = step === 0 ? 0 : 1 + Math.floor((step - 1) / 100);
  const rows = text.split("\r\n").length - 1;
  check(rows === expected, "Stop: every row before the step it stopped after", `${rows} rows, ${expected} expected after step ${step}`);
  check(step < 30000000, "Stop: it stopped before the end");
}

async function busy(browser, url) {
  const page = await new Page(browser, url).open();
  await page.type("8 0.5 10 -20 0.001 1000000 1\n");
  await page.page.click("#run");
  await page.page.waitForFunction(() => window.tarnwelPage.rows > 0, {timeout: 60000});
  // A click while it runs: the link is made at once, and the run has not ended.
  await page.page.click("#share");
  const during = await page.page.evaluate(() => ({
    link: document.getElementById("link").textContent,
    state: document.body.dataset.state,
  }));
  check(during.link.includes("#in=") && during.state === "running",
        "10^6 steps: the page answers a click while the run goes on", JSON.stringify(during));
  await page.page.waitForSelector("body[data-state=done]", {timeout: 120000});
  const a = await page.answer();
  same("10^6 steps, a row every step", a, commandLine(Buffer.from("8 0.5 10 -20 0.001 1000000 1\n")));
  await refuse(page);
}

// A table beyond what the page keeps is refused before the run starts, with the read's
// warnings first, and no table.
async function refuse(page) {
  await page.type("8 0 0 0 0.001 2000000000 1\n");
  const a = await page.run();
  check(/^tarnwel: not run here: the table would hold 2000000000 rows, at least 141144 MB, more than the 1024 MB this page keeps; write a row less often \(a larger S\), or run tarnwel itself\r\n$/.test(a.messages),
        "a table too large: refused, and why", JSON.stringify(a.messages));
  check(a.status === 2 && !a.table && a.end === "refused", "a table too large: no table", `${a.status} ${a.end}`);
}

async function link(browser, url) {
  const page = await new Page(browser, url).open();
  const record = "8 0.25\n12 -30\n0.002 1500 15\n";
  const options = {lz: "1500", h: "0.4"};
  await page.type(record, options);
  await page.page.click("#share");
  const shared = await page.page.$eval("#link", (e) => e.textContent);
  check(shared.startsWith(url) && shared.includes("#"), "link: made", shared);
  const other = await browser.newPage();
  await other.goto(shared);
  await other.waitForSelector("body[data-state=ready]");
  const got = await other.evaluate(() => ({
    record: document.getElementById("record").value,
    r: document.getElementById("v-r").value, S: document.getElementById("v-S").value,
    lz: document.getElementById("o-lz").value, h: document.getElementById("o-h").value,
    mass: document.getElementById("o-mass").value,
  }));
  check(got.record === record, "link: the same record", JSON.stringify(got.record));
  check(got.r === "8" && got.S === "15", "link: the same values in the fields", JSON.stringify(got));
  check(got.lz === "1500" && got.h === "0.4" && got.mass === "", "link: the same options", JSON.stringify(got));
  // And the run from the link, with the network gone once the page has loaded, is the
  // command line's.
  await other.setOfflineMode(true);
  await other.click("#run");
  await other.waitForSelector("body[data-state=done]");
  const got_run = await other.evaluate(async () => ({
    status: Number(document.getElementById("status").dataset.status),
    messages: document.getElementById("messages").textContent,
    bytes: Array.from(new Uint8Array(await window.tarnwelPage.blob.arrayBuffer())),
  }));
  const cli = commandLine(Buffer.from(record), options);
  check(got_run.status === 0 && got_run.messages === cli.messages,
        "link: offline, its run gives the command line's status and messages", JSON.stringify(got_run.messages));
  check(Buffer.from(got_run.bytes).equals(cli.table), "link: offline, its table is the command line's");
}

// The pixels of a PNG (8-bit RGB or RGBA, not interlaced), decoded here.
function pngPixels(buffer) {
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString("latin1", at + 4, at + 8);
    const data = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = {2: 3, 6: 4}[data[9]];
      if (data[8] !== 8 || !channels || data[12] !== 0) throw new Error("PNG not 8-bit RGB(A)");
    } else if (type === "IDAT") {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[y * stride + x] = (v + predictor) & 0xff;
    }
  }
  return {width, height, channels, data: out};
}

// The share of a picture's pixels in the curve's blue.
function curveShare(png) {
  const {width, height, channels, data} = pngPixels(png);
  let blue = 0;
  for (let k = 0; k < width * height; k++) {
    const r = data[k * channels], g = data[k * channels + 1], b = data[k * channels + 2];
    if (b > 120 && r < 110 && g < 150 && b - r > 60) blue++;
  }
  return blue / (width * height);
}

async function pictures(browser, url) {
  const page = await new Page(browser, url).open();
  await page.page.setViewport({width: 360, height: 800});
  // The example, read at 360 px wide: nothing wider than the screen.
  await page.type("8 0.5\n10 -20\n0.001 20000 20\n");
  await page.run();
  const wide = await page.page.evaluate(() => document.documentElement.scrollWidth);
  check(wide <= 360, "360 px: the page is no wider than the screen", `${wide} px`);
  if (shots) await page.page.screenshot({path: path.join(shots, "page-360.png"), fullPage: true});
  await page.page.setViewport({width: 1000, height: 900});
  await page.run();
  for (const id of ["pic-orbit", "pic-r", "pic-z", "pic-energy", "pic-section"]) {
    const element = await page.page.$("#" + id);
    await element.scrollIntoView();
    const png = await element.screenshot({type: "png"});
    if (shots) fs.writeFileSync(path.join(shots, id + ".png"), png);
    const share = curveShare(png);
    check(share > 0.002, `picture ${id}: not blank`, `${(100 * share).toFixed(3)} % of its pixels drawn`);
  }
  if (shots) await page.page.screenshot({path: path.join(shots, "page.png"), fullPage: true});
  // The figures are there, with their units.
  const figures = await page.page.$eval("#figures", (t) => t.textContent);
  check(/rperi = [0-9.]+ kpc/.test(figures) && /Tz = [0-9.]+ kpc\/\(km\/s\)/.test(figures) &&
        /advice/.test(figures), "the figures with their units", figures);
}

const SUITES = {typed, files, stop, busy, link, pictures};

(async () => {
  if (!SUITES[suite]) throw new Error("no suite " + suite + "; one of " + Object.keys(SUITES).join(" "));
  const server = await serve();
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await launch();
  try {
    await SUITES[suite](browser, url);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(`web ${suite}: ${passed} passed, ${failed} failed`);
  process.exit(failed > 0 ? 1 : 0);
})().catch((e) => {
  console.log(`web ${suite}: ${e.stack || e}`);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
