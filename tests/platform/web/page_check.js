// Drives the page in Debian's chromium: a seed's frames against the recorder's, the user's picture
// (file chooser, a corrupt file), the settings kept over a reload, and the full-screen saver's ends.
// Usage: node page_check.js URL_OF_INDEX_HTML RECORDER WORK_DIR
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { Browser } = require('./cdp.js');
const { readPng, writePng } = require('./png.js');

const [pageUrl, recorder, work] = process.argv.slice(2);
let failures = 0;
function report(ok, what, detail = '') {
  console.log(`${ok ? 'PASS' : 'FAIL'}: ${what}${ok || !detail ? '' : ` (${detail})`}`);
  if (!ok) failures++;
}
const sleep = ms => new Promise(r => setTimeout(r, ms));

// The recorder's frame N (counted from 1) for a seed, size and settings: `ini` is the text of the
// settings file, `args` run options.
function recordedFrame(name, { seed, size, frames, args = [], ini = null, desktop = null }) {
  const home = path.join(work, `${name}-config`), out = path.join(work, `${name}-frames`);
  fs.rmSync(home, { recursive: true, force: true });
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(home, { recursive: true });
  if (ini !== null) fs.writeFileSync(path.join(home, 'Quindle.ini'), ini);
  const cmd = ['--record', out + '/', '--seed', String(seed), '--frames', String(frames), '--size', size, ...args];
  if (desktop) cmd.push('--desktop', desktop);
  execFileSync(recorder, cmd, { env: { ...process.env, XDG_CONFIG_HOME: home }, stdio: ['ignore', 'ignore', 'inherit'] });
  return readPng(path.join(out, `frame-${String(frames - 1).padStart(6, '0')}.png`));
}

function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let n = 0;
  for (let i = 0; i < a.rgba.length; i += 4)
    if (a.rgba[i] !== b.rgba[i] || a.rgba[i + 1] !== b.rgba[i + 1] || a.rgba[i + 2] !== b.rgba[i + 2] || a.rgba[i + 3] !== b.rgba[i + 3]) n++;
  return n;
}

async function stoppedCanvas(page, query) {
  await page.goto(`${pageUrl}?${query}`);
  if (!await page.waitFor("document.body.dataset.state === 'stopped'", 30000)) return null;
  return page.canvasRgba('#saver');
}

const state = page => page.eval(`JSON.stringify({ full: document.fullscreenElement === document.getElementById('saver'),
  state: document.body.dataset.state, frames: tolvaneFrames, line: document.getElementById('line').textContent,
  speed: document.getElementById('speed').value, freqs: [...document.querySelectorAll('#freqs input')].map(i => i.value).join(''),
  stored: [localStorage.getItem('Speed'), localStorage.getItem('Freqs')], hidden: document.getElementById('saver').classList.contains('nocursor') })`).then(JSON.parse);

async function seedRows(page) {
  // Each row: the page's address, and what the recorder is given for the same run.
  const rows = [
    { name: 'seed 856, 640x360, 300 frames, default settings', query: 'seed=856&frames=300&size=640x360',
      rec: { seed: 856, size: '640x360', frames: 300 } },
    { name: 'seed 7, 320x240, 400 frames, speed 9 and frequencies in the address', query: 'seed=7&frames=400&size=320x240&speed=9&spoon-stir=0&knife=9&mixer=7&spatula=1',
      rec: { seed: 7, size: '320x240', frames: 400, args: ['--speed', '9', '--spoon-stir', '0', '--knife', '9', '--mixer', '7', '--spatula', '1'] } },
  ];
  for (const row of rows) {
    const canvas = await stoppedCanvas(page, row.query);
    if (!canvas) { report(false, `page frame equals the recorder's: ${row.name}`, 'the page never stopped'); continue; }
    const n = differingPixels(canvas, recordedFrame(row.name.split(',')[0].replace(' ', ''), row.rec));
    report(n === 0, `page frame equals the recorder's byte for byte: ${row.name}`, `${n} pixels differ`);
  }
  // Stored settings that need repair: a speed of two characters and a letter among the frequencies,
  // read as the store reads them (speed 5, written back; Knife... 1,2,0,4,5,6,7, left as stored).
  await page.goto(`${pageUrl}?frames=1`);
  await page.eval("localStorage.setItem('Speed', '12'); localStorage.setItem('Freqs', '12a4567')");
  const canvas = await stoppedCanvas(page, 'seed=3&frames=250&size=400x300');
  const s = await state(page);
  const n = canvas ? differingPixels(canvas, recordedFrame('repaired', { seed: 3, size: '400x300', frames: 250, ini: '[Tolvane]\nSpeed=12\nFreqs=12a4567\n' })) : -1;
  report(n === 0, 'stored Speed 12 and Freqs 12a4567: the page frame equals the recorder\'s on the same stored settings', `${n} pixels differ`);
  report(s.speed === '5' && s.freqs === '1204567' && s.stored[0] === '5' && s.stored[1] === '12a4567',
    'the bad stored speed is repaired to 5, the frequencies read as 1204567 and are left as stored', JSON.stringify(s));
  await page.eval('localStorage.clear()');
}

// A HiDPI screen: device pixels twice the page's, the utensils magnified twice, as the recorder's
// --magnify 2 draws them.
async function hiDpiRow() {
  const browser = await Browser.launch({ extraArgs: ['--force-device-scale-factor=2'] });
  try {
    const page = await browser.newPage();
    await page.goto(`${pageUrl}?seed=856&frames=200`);
    const stopped = await page.waitFor("document.body.dataset.state === 'stopped'", 30000);
    const c = await page.canvasRgba('#saver');
    const css = await page.eval("(() => { const r = document.getElementById('saver').getBoundingClientRect(); return [r.width, r.height]; })()");
    const size = `${c.width}x${c.height}`;
    const n = stopped ? differingPixels(c, recordedFrame('hidpi', { seed: 856, size, frames: 200, args: ['--magnify', '2'] })) : -1;
    report(n === 0 && c.width === css[0] * 2 && c.height === css[1] * 2,
      `at device scale 2 the canvas has the device pixels (${size}) and frame 200 equals the recorder's with --magnify 2`, `${n} pixels differ, css ${css}`);
  } finally {
    await browser.close();
  }
}

async function pictureRows(page) {
  const picture = path.join(work, 'picture.png');
  writePng(picture, 320, 180, (x, y) => [(x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255]);
  const broken = path.join(work, 'broken.png');
  fs.writeFileSync(broken, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(300, 0x5a)]));

  const sample = await stoppedCanvas(page, 'seed=5&frames=60&size=320x180');
  await page.setFile('#picture', broken);
  const lined = await page.waitFor("document.getElementById('line').textContent.includes('broken.png')", 10000);
  await sleep(300);
  const s = await state(page);
  const after = await page.canvasRgba('#saver');
  report(lined && /cannot be used/.test(s.line), 'a corrupt picture shows one line on the page', JSON.stringify(s.line));
  report(s.state === 'stopped' && differingPixels(after, sample) === 0, 'after a corrupt picture the sample desktop stays as it was');

  await page.setFile('#picture', picture);
  const restarted = await page.waitFor("document.body.dataset.state === 'running'", 10000) &&
    await page.waitFor("document.body.dataset.state === 'stopped'", 30000);
  const canvas = await page.canvasRgba('#saver');
  const recorded = recordedFrame('picture', { seed: 5, size: '320x180', frames: 60, desktop: picture });
  const n = restarted ? differingPixels(canvas, recorded) : -1;
  report(n === 0, 'a picture from the file chooser becomes the desktop: frame 60 equals the recorder\'s on that picture', `${n} pixels differ`);
  const line = (await state(page)).line;
  report(line === '', 'the line about the corrupt picture goes once a good one is used', JSON.stringify(line));
}

async function settingsRows(page) {
  await page.goto(pageUrl);
  await page.waitFor('tolvaneFrames > 0');
  // The dialog's digit keys on the focused control: speed 8, Knife 0, Mixer 9.
  const digit = async (selector, d) => { await page.eval(`document.querySelector('${selector}').focus()`); await page.key(String(d), `Digit${d}`, 48 + d); };
  await digit('#speed', 8);
  await digit('#freq3', 0);
  await digit('#freq5', 9);
  await page.waitFor("localStorage.getItem('Freqs') === '5550595'", 3000);
  await page.reload();
  await page.waitFor('tolvaneFrames > 0');
  const s = await state(page);
  report(s.speed === '8' && s.freqs === '5550595' && s.stored[0] === '8' && s.stored[1] === '5550595',
    'settings changed on the page are there after a reload (speed 8, frequencies 5550595)', JSON.stringify(s));
  for (let i = 0; i < 7; i++) await digit(`#freq${i}`, 0);
  await sleep(200);
  const z = await state(page);
  // Six went to the store one by one; the seventh zero is refused.
  report(z.line === 'At least one Frequency must be greater than 0.' && z.stored[1] === '0000005',
    'seven zero frequencies are refused with the dialog\'s line and not stored', JSON.stringify(z));
  await page.eval('localStorage.clear()');
}

async function fullScreenRows(page) {
  await page.goto(pageUrl);
  await page.waitFor('tolvaneFrames > 0');
  let x = 200, y = 200;
  const enter = async () => {
    await page.clickElement('#fullscreen');
    const ok = await page.waitFor("document.fullscreenElement !== null && document.body.dataset.mode === 'fullscreen' && tolvaneFrames > 2", 10000);
    const r = await page.eval('JSON.stringify([screen.width, screen.height])');
    return ok ? JSON.parse(r) : null;
  };
  const move = async () => { x += 2; await page.mouse('mouseMoved', x, y); await sleep(120); };
  // After full screen: the page's own run back at the stage's size.
  const pageRunBack = () => page.waitFor("document.fullscreenElement === null && document.body.dataset.mode === 'page' && tolvaneFrames > 2", 5000);

  let screenSize = await enter();
  let s = await state(page);
  const c = await page.eval("[document.getElementById('saver').width, document.getElementById('saver').height].join('x')");
  report(screenSize && s.full && s.hidden && c === screenSize.join('x'), 'Full screen covers the screen at its size with the cursor hidden', JSON.stringify({ s, c, screenSize }));
  for (let i = 0; i < 3; i++) await move();
  s = await state(page);
  report(s.full && s.state === 'running', 'three small mouse moves leave the full-screen saver running', JSON.stringify(s));
  const framesBefore = s.frames;
  await page.key('a', 'KeyA', 65);
  await page.key(' ', 'Space', 32);
  await page.key('Enter', 'Enter', 13);
  await sleep(300);
  s = await state(page);
  report(s.full && s.state === 'running' && s.frames > framesBefore, 'keys (a, space, Enter) do not end it', JSON.stringify(s));
  await move();
  const back = await pageRunBack();
  s = await state(page);
  report(back && !s.full && !s.hidden && s.state === 'running', 'the fourth mouse move ends it, and the page runs on', JSON.stringify(s));

  screenSize = await enter();
  await page.mouse('mousePressed', x, y, { button: 'left', clickCount: 1 });
  await page.mouse('mouseReleased', x, y, { button: 'left', clickCount: 1 });
  const clickedBack = await pageRunBack();
  s = await state(page);
  report(screenSize && clickedBack && !s.full, 'a click ends it', JSON.stringify(s));

  screenSize = await enter();
  await page.key('Escape', 'Escape', 27);
  const escapedBack = await pageRunBack();
  s = await state(page);
  report(screenSize && escapedBack && !s.full && s.state === 'running', 'Escape leaves full screen (the browser\'s own rule), and the page runs on', JSON.stringify(s));
}

(async () => {
  const browser = await Browser.launch();
  try {
    const page = await browser.newPage();
    for (const rows of [seedRows, pictureRows, settingsRows, fullScreenRows]) {
      try { await rows(page); } catch (e) { report(false, rows.name, e.stack); }
    }
    try { await hiDpiRow(); } catch (e) { report(false, 'hiDpiRow', e.stack); }
    if (failures) console.log(page.console.slice(-20).join('\n'));
  } finally {
    await browser.close();
  }
  process.exit(failures ? 1 : 0);
})().catch(e => { console.error(e); process.exit(1); });
