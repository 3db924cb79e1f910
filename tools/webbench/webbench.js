// The page's cost in Debian's chromium, measured from outside: CPU per frame of each of the
// browser's processes (schedstat of every thread) while the page runs a seed at a size and speed,
// and the time from navigation to the first frame over several loads.
// Usage: node webbench.js URL_OF_INDEX_HTML SECONDS WxH SPEED [LOADS]
'use strict';
const fs = require('fs');
const { Browser } = require('../../tests/platform/web/cdp.js');

const [url, seconds, size, speed, loads = '5'] = process.argv.slice(2);
const sleep = ms => new Promise(r => setTimeout(r, ms));

function descendants(root) {
  const parent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try { parent.set(+d, +fs.readFileSync(`/proc/${d}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]); } catch (e) { /* gone */ }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [p, pp] of parent) if (pp === out[i]) out.push(p);
  return out;
}
function kind(pid) {
  try {
    const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');  // children's come as one line
    const type = /--type=(\S+)/.exec(cmd), sub = /--utility-sub-type=(\S+)/.exec(cmd);
    return type ? type[1] + (sub ? ':' + sub[1].split('.').pop() : '') : 'browser';
  } catch (e) { return 'gone'; }
}
function cpuNs(pid) {
  let ns = 0;
  try {
    for (const t of fs.readdirSync(`/proc/${pid}/task`)) ns += +fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ')[0];
  } catch (e) { /* gone */ }
  return ns;
}

(async () => {
  const browser = await Browser.launch();
  const page = await browser.newPage();
  const firsts = [];
  for (let i = 0; i < +loads; i++) {
    await page.goto(`${url}?seed=856&size=${size}&speed=${speed}&frames=2&l=${i}`);
    await page.waitFor("document.body.dataset.state === 'stopped'");
    firsts.push(await page.eval('window.tolvaneFirstFrameMs'));
  }
  const isolation = await page.eval("JSON.stringify({ crossOriginIsolated: self.crossOriginIsolated, sharedArrayBuffer: typeof SharedArrayBuffer })");
  console.log(`page ${url}: ${isolation}`);
  firsts.sort((a, b) => a - b);
  console.log(`first_frame_ms loads=${firsts.length} median=${firsts[firsts.length >> 1].toFixed(1)} all=${firsts.map(f => f.toFixed(1)).join(',')}`);

  await page.goto(`${url}?seed=856&size=${size}&speed=${speed}`);
  await page.waitFor('tolvaneFrames > 10');
  const pids = descendants(browser.child.pid);
  if (process.env.WEBBENCH_DEBUG) console.log(pids.map(p => `${p}:${kind(p)}`).join(" "));
  const before = new Map(pids.map(p => [p, cpuNs(p)]));
  const f0 = +await page.eval('tolvaneFrames');
  await sleep(+seconds * 1000);
  const f1 = +await page.eval('tolvaneFrames');
  const frames = f1 - f0;
  const byKind = new Map();
  for (const p of pids) {
    const k = kind(p);
    byKind.set(k, (byKind.get(k) || 0) + cpuNs(p) - before.get(p));
  }
  let total = 0;
  for (const [k, ns] of byKind) {
    total += ns;
    console.log(`page ${k} cpu_us_per_frame=${(ns / 1000 / frames).toFixed(1)}`);
  }
  console.log(`page all cpu_us_per_frame=${(total / 1000 / frames).toFixed(1)} frames=${frames} seconds=${seconds} ms_per_frame=${(+seconds * 1000 / frames).toFixed(2)}`);
  await browser.close();
})().catch(e => { console.error(e); process.exit(1); });
