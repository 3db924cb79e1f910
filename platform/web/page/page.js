// The page around the saver: its controls, the user's picture, full screen, and the bridge that
// the program (tolvane.js, platform/web) calls as Module.tolvane. Everything the saver does is the
// program's; this file only passes input in and pixels out.
'use strict';
(function () {
  const MouseMove = 1, MouseDown = 2, KeyDown = 3, Restart = 4, Speed = 5, Frequency = 6;
  const Utensils = [  // the dialog's rows, in UtensilKind order, with the run parameters' names
    ['Spoon Stir', 's', 'spoon-stir'], ['Spoon Smear', 'e', 'spoon-smear'], ['Shaker', 'h', 'shaker'],
    ['Knife', 'k', 'knife'], ['Rolling Pin', 'r', 'rolling-pin'], ['Mixer', 'm', 'mixer'],
    ['Spatula', 'a', 'spatula']];
  const MaxPicturePixels = 8192 * 8192;  // as the program's own picture loader
  const MinSide = 16, MaxSide = 8192;    // as the recorder's screens

  window.tolvaneFrames = 0;
  const canvas = document.getElementById('saver');
  // Opaque, and drawn without waiting on the page's other layers: measured in Chromium without a
  // GPU, that takes a third off the CPU a frame costs (tools/webbench).
  const ctx = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const stage = document.getElementById('stage');
  const lineBox = document.getElementById('line');
  const runBox = document.getElementById('run');
  const speedInput = document.getElementById('speed');
  const freqInputs = [];

  // --- what the address asks for: a shared or tested run ---
  const params = new URLSearchParams(location.search);
  const complaints = [];
  function whole(name, min, max) {
    if (!params.has(name)) return null;
    const text = params.get(name);
    const v = /^\d+$/.test(text) ? Number(text) : NaN;
    if (v >= min && v <= max) return v;
    complaints.push(`${name}=${text} is not used: give a whole number from ${min} to ${max}.`);
    return null;
  }
  const asked = {
    seed: whole('seed', 0, 4294967295),
    frames: whole('frames', 1, 1e9),
    speed: whole('speed', 1, 9),
    freqs: Utensils.map(u => whole(u[2], 0, 9)),
    size: null,
  };
  if (params.has('size')) {
    const m = /^(\d+)x(\d+)$/.exec(params.get('size'));
    if (m && +m[1] >= MinSide && +m[1] <= MaxSide && +m[2] >= MinSide && +m[2] <= MaxSide) asked.size = [+m[1], +m[2]];
    else complaints.push(`size=${params.get('size')} is not used: give WxH, ${MinSide} to ${MaxSide} pixels a side.`);
  }

  // --- events for the program, taken in its message pump ---
  const events = [];
  let wake = null;
  function post(type, a, b) {
    events.push([type, a, b]);
    if (wake) wake();
  }
  const channel = new MessageChannel();  // a yield with no timer's minimum delay
  let yielded = null;
  channel.port1.onmessage = () => { const r = yielded; yielded = null; if (r) r(); };
  function wait(ms) {
    if (events.length) return Promise.resolve();
    return new Promise(resolve => {
      let timer = 0;
      const done = () => { wake = null; clearTimeout(timer); resolve(); };
      wake = done;
      if (ms === 0) { yielded = done; channel.port2.postMessage(0); }
      else if (ms > 0) timer = setTimeout(done, ms);
    });
  }

  // --- the picture ---
  let picture = null;  // a decoded image element, or null for the sample desktop
  function showLine(text) { lineBox.textContent = text; }
  async function usePicture(file) {
    const url = URL.createObjectURL(file);
    const img = new Image();
    const name = file.name ? `“${file.name}”` : 'That file';
    try {
      await new Promise((ok, fail) => { img.onload = ok; img.onerror = fail; img.src = url; });
      const w = img.naturalWidth, h = img.naturalHeight;
      if (!(w > 0 && h > 0)) throw new Error(`${name} cannot be used: it has no pixels.`);
      if (w * h > MaxPicturePixels) throw new Error(`${name} cannot be used: it is ${w}x${h}, more pixels than 8192x8192.`);
      await img.decode();
    } catch (e) {
      URL.revokeObjectURL(url);
      showLine(e instanceof Error ? e.message : `${name} cannot be used: it is no picture this browser can read.`);
      return;
    }
    picture = img;
    showLine('');
    post(Restart, 0, 0);
  }
  function picturePixels(w, h) {
    if (!picture) return null;
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const g = c.getContext('2d', { alpha: false });  // transparency over black, as elsewhere
    // Scaled to cover the screen and cut from its centre, as a wallpaper set to fill.
    const pw = picture.naturalWidth, ph = picture.naturalHeight;
    const scale = Math.max(w / pw, h / ph);
    const sw = w / scale, sh = h / scale;
    g.imageSmoothingQuality = 'high';
    g.drawImage(picture, (pw - sw) / 2, (ph - sh) / 2, sw, sh, 0, 0, w, h);
    return g.getImageData(0, 0, w, h).data;
  }
  document.getElementById('picture').addEventListener('change', e => {
    if (e.target.files.length) usePicture(e.target.files[0]);
    e.target.value = '';
  });
  document.getElementById('sample').addEventListener('click', () => { picture = null; showLine(''); post(Restart, 0, 0); });
  addEventListener('dragover', e => { e.preventDefault(); document.body.classList.add('dropping'); });
  addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  addEventListener('drop', e => {
    e.preventDefault();
    document.body.classList.remove('dropping');
    if (e.dataTransfer.files.length) usePicture(e.dataTransfer.files[0]);
  });

  // --- the dialog's controls: a change reaches the running saver and the store at once ---
  function row(label, key, input, output) {
    const div = document.createElement('div');
    div.className = 'row';
    const l = document.createElement('label');
    const at = label.toLowerCase().indexOf(key);
    l.append(label.slice(0, at), Object.assign(document.createElement('u'), { textContent: label[at] }), label.slice(at + 1));
    l.accessKey = key;
    l.htmlFor = input.id;
    div.append(l, input, output);
    return div;
  }
  Utensils.forEach(([label, key], i) => {
    const input = Object.assign(document.createElement('input'), { type: 'range', min: 0, max: 9, step: 1, value: 5, id: 'freq' + i });
    const output = Object.assign(document.createElement('output'), { textContent: '5' });
    freqInputs.push(input);
    document.getElementById('freqs').append(row(label, key, input, output));
  });
  // As on the dialog's scroll bars, a digit key sets the focused control (the speed takes 1 to 9).
  function control(input, first, send) {
    const output = input.parentElement.querySelector('output');
    input.addEventListener('input', () => { output.textContent = input.value; });
    input.addEventListener('change', () => { send(+input.value); showRun(); });
    input.addEventListener('keydown', e => {
      if (e.key.length === 1 && e.key >= String(first) && e.key <= '9') {
        e.preventDefault();
        if (input.value !== e.key) {
          input.value = e.key;
          output.textContent = e.key;
          send(+e.key);
          showRun();
        }
      }
    });
  }
  control(speedInput, 1, v => { asked.speed = null; post(Speed, v, 0); });
  freqInputs.forEach((input, i) => control(input, 0, v => { asked.freqs[i] = null; post(Frequency, i, v); }));
  // The run's size and seed, with a link that makes the same run again elsewhere: with the
  // settings as the controls show them, on the sample desktop.
  let current = null;
  function showRun() {
    if (!current) return;
    const q = new URLSearchParams({ seed: current.seed, size: current.size.join('x'), speed: speedInput.value });
    Utensils.forEach((u, i) => q.set(u[2], freqInputs[i].value));
    runBox.textContent = `${current.size.join('x')}, seed ${current.seed}` + (asked.frames ? `, ${asked.frames} frames` : '') + ': ';
    runBox.append(Object.assign(document.createElement('a'), { href: '?' + q, textContent: 'link to this run' }));
  }
  function showSettings(speed, freqs) {
    speedInput.value = speed;
    speedInput.parentElement.querySelector('output').textContent = speed;
    freqInputs.forEach((input, i) => {
      input.value = freqs[i];
      input.parentElement.querySelector('output').textContent = freqs[i];
    });
    showRun();
  }

  // --- full screen: the saver's own mode, ended by the mouse ---
  let fullScreenRun = false;
  document.getElementById('fullscreen').addEventListener('click', () => {
    document.activeElement.blur();
    canvas.requestFullscreen().catch(e => showLine(`The browser refused full screen: ${e.message}`));
  });
  document.addEventListener('fullscreenchange', () => post(Restart, 0, 0));
  // A move counts only where the pointer really moved: browsers also send one when the layout
  // changes under a still mouse, as when full screen begins, and that one moves by nothing.
  document.addEventListener('mousemove', e => {
    if (fullScreenRun && (e.movementX || e.movementY)) post(MouseMove, 0, 0);
  });
  document.addEventListener('mousedown', e => {
    if (fullScreenRun) post(MouseDown, 1 << e.button, 0);
  });
  // In full screen keys belong to the saver, which ignores them: none reaches the page's controls
  // (Enter or space on the focused button would start full screen afresh).
  document.addEventListener('keydown', e => {
    if (!fullScreenRun) return;
    e.preventDefault();
    post(KeyDown, e.keyCode, 0);
  }, true);

  // --- the runs ---
  let pageSize = null;
  function stageSize() {
    const dpr = devicePixelRatio || 1;
    // The page's size, up to the screen's.
    const side = (css, screenCss) => Math.max(MinSide, Math.min(MaxSide, Math.round(Math.min(css, screenCss) * dpr)));
    return [side(stage.clientWidth, screen.width), side(stage.clientHeight, screen.height)];
  }
  let resizeTimer = 0;
  new ResizeObserver(() => {
    if (asked.size || fullScreenRun) return;
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (fullScreenRun || document.fullscreenElement) return;  // full screen has a run of its own
      const s = stageSize();
      if (pageSize && (s[0] !== pageSize[0] || s[1] !== pageSize[1])) post(Restart, 0, 0);
    }, 250);
  }).observe(stage);
  function wholeMagnification(f) { return f >= 1.5 && f < 1e6 ? Math.floor(f + 0.5) : 1; }
  function nextRun() {
    const dpr = devicePixelRatio || 1;
    fullScreenRun = document.fullscreenElement === canvas;
    let size;
    if (fullScreenRun) size = [Math.round(screen.width * dpr), Math.round(screen.height * dpr)];
    else size = asked.size || (pageSize = stageSize());
    canvas.width = size[0];
    canvas.height = size[1];
    canvas.style.width = fullScreenRun ? '' : `${size[0] / dpr}px`;
    canvas.style.height = fullScreenRun ? '' : `${size[1] / dpr}px`;
    const seed = asked.seed !== null ? asked.seed : crypto.getRandomValues(new Uint32Array(1))[0];
    document.body.dataset.state = 'running';
    document.body.dataset.mode = fullScreenRun ? 'fullscreen' : 'page';
    window.tolvaneFrames = 0;
    current = { size, seed };
    showRun();
    return {
      width: size[0], height: size[1],
      magnification: asked.size ? 1 : wholeMagnification(dpr),
      fullScreen: fullScreenRun, seed, frames: asked.frames, cursor: null,
      speed: asked.speed, freqs: asked.freqs,
    };
  }
  function runEnded(how) {
    // The saver ended itself (the mouse): full screen goes with it, and the page's run comes back.
    if (how === 2 && document.fullscreenElement) document.exitFullscreen();
    if (how === 1) document.body.dataset.state = 'stopped';
    fullScreenRun = false;
  }
  // The frames of the run so far, for tests and benchmarks: kept out of the document, whose
  // every change costs a style pass.
  function frameShown(n) {
    if (n === 1 && !window.tolvaneFirstFrameMs) window.tolvaneFirstFrameMs = performance.now();
    window.tolvaneFrames = n;
  }
  function present(pixels, x, y, w, h, cw, ch) {
    ctx.putImageData(new ImageData(pixels, cw, ch), 0, 0, x, y, w, h);
  }

  window.Module = {
    tolvane: {
      nextEvent: () => events.shift(),
      eventWaiting: () => events.length > 0,
      wait, nextRun, picturePixels, present, frameShown, runEnded, showSettings, showLine,
      cursorHidden: hidden => canvas.classList.toggle('nocursor', hidden),
      storageGet(key) { try { return localStorage.getItem(key); } catch (e) { return null; } },
      storageSet(key, value) { try { localStorage.setItem(key, value); return true; } catch (e) { return false; } },
    },
    print: text => console.log(text),
    printErr: text => console.warn(text),
  };
  if (complaints.length) showLine(complaints.join(' '));
  stage.classList.toggle('scrolls', asked.size !== null);
})();
