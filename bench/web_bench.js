// bench/web-bench.sh's timing: the page in headless Chromium (served from here on
// 127.0.0.1) against the native software real, best of three each, same table.
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const {spawnSync} = require("child_process");
const puppeteer = require(path.join(__dirname, "..", "web", "test", "node_modules", "puppeteer-core"));

const [site, soft] = process.argv.slice(2);
const record = "8 0.5 10 -20 0.001 10000000 10000\n";
const work = fs.mkdtempSync(path.join(os.tmpdir(), "web-bench-"));
const TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm"};

function native() {
  fs.writeFileSync(path.join(work, "tarnwel.in"), record);
  const t0 = process.hrtime.bigint();
  const r = spawnSync(soft, ["-q"], {cwd: work});
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  if (r.status !== 0) throw new Error("tarnwel failed: " + r.stderr);
  return {seconds, table: fs.readFileSync(path.join(work, "tarnwel.out"))};
}

(async () => {
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, "http://x").pathname;
    const file = path.join(site, name === "/" ? "index.html" : name);
    if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, {"Content-Type": TYPES[path.extname(file)] || "application/octet-stream"});
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const argv = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + fs.mkdtempSync(path.join(work, "profile-"))];
  if (process.getuid?.() === 0) argv.push("--no-sandbox");
  const chromium = process.env.TARNWEL_CHROMIUM || "chromium";
  const browser = await puppeteer.launch({executablePath: spawnSync("sh", ["-c", "command -v " + chromium]).stdout.toString().trim() || chromium,
                                          headless: true, args: argv, ignoreDefaultArgs: ["--user-data-dir"]});
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector("body[data-state=ready]");
  await page.$eval("#record", (e, text) => { e.value = text; e.dispatchEvent(new Event("input")); }, record);
  const pageTimes = [];
  let pageTable = null;
  for (let k = 0; k < 3; k++) {
    const t0 = Date.now();
    await page.click("#run");
    await page.waitForSelector("body[data-state=done]", {timeout: 600000});
    pageTimes.push((Date.now() - t0) / 1000);
    pageTable = Buffer.from(await page.evaluate(async () =>
      Array.from(new Uint8Array(await window.tarnwelPage.blob.arrayBuffer()))));
  }
  await browser.close();
  server.close();
  const nativeRuns = [native(), native(), native()];
  const best = (xs) => Math.min(...xs);
  const page_s = best(pageTimes), native_s = best(nativeRuns.map((r) => r.seconds));
  const same = pageTable.equals(nativeRuns[0].table);
  console.log(`10^7 steps, a row every 10^4: page in Chromium ${page_s.toFixed(2)} s ` +
              `(runs ${pageTimes.map((t) => t.toFixed(2)).join(", ")}), native software real ` +
              `${native_s.toFixed(2)} s: ${(page_s / native_s).toFixed(2)} x (goal 2 x); ` +
              `tables ${same ? "the same" : "DIFFER"}`);
  fs.rmSync(work, {recursive: true, force: true});
  process.exit(same ? 0 : 1);
})().catch((e) => { console.error(e); process.exit(1); });
