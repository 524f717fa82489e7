'use strict';
// The studio's page: the fit's options as controls made from the server's table, the picture sent to
// POST /api/fit after every change (the bytes once, then the id the server keeps them under), a quick
// fit at the default effort first (its first round's picture shown as soon as it comes, the result in
// its place) and, when more effort is asked for, a streamed search whose better pictures replace the
// shown one as they come.

const $ = (id) => document.getElementById(id);
const state = {
  file: null,          // the picture chosen
  kept: null,          // the id under which the server keeps state.file's bytes
  source: null,        // { width, height, bitmap }: the picture's size, and a copy small enough to draw
  shownFrame: null,    // what the original's canvas shows, not to be drawn again
  draws: 0,            // the display's pictures begun: one decoded after a later one is not drawn
  drawn: 0,            // ... and the latest of them drawn
  palette: null,       // the palette file's bytes, in base64
  options: [],         // the table of GET /api/options
  zoom: 1,
  generation: 0,       // the newest change: answers to older ones are dropped
  aborts: [],
  result: null,
  urls: [],
};

function showMessage(text) {
  $('message').textContent = text;
  $('message').hidden = !text;
}

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function base64Of(buffer) {
  const bytes = new Uint8Array(buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// --- the controls, one for each entry of the option table ---

function buildControls() {
  const form = $('options');
  form.textContent = '';
  for (const option of state.options) {
    const key = option.name.replace(/^-+/, '');
    const id = 'option-' + key;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = option.label;
    label.title = option.name;
    let input;
    if (option.control === 'switch') {
      input = document.createElement('input');
      input.type = 'checkbox';
    } else if (option.control === 'choice') {
      input = document.createElement('select');
      for (const choice of option.choices) input.add(new Option(choice, choice));
      input.value = option.default || option.choices[0];
    } else if (option.control === 'number' || option.control === 'decimal') {
      input = document.createElement('input');
      input.type = 'number';
      input.min = option.least;
      input.max = option.most;
      if (option.control === 'decimal') input.step = 'any';
      input.placeholder = option.default;
      if (option.name === '--effort') input.value = option.default;
    } else if (option.control === 'file') {
      input = document.createElement('input');
      input.type = 'file';
      input.id = 'palette';
      label.classList.add('wide');
      input.addEventListener('change', async () => {
        const file = input.files[0];
        state.palette = file ? base64Of(await file.slice(0, 768).arrayBuffer()) : null;
        refit();
      });
      form.append(label, input);
      continue;
    } else if (option.control === 'text') {
      input = document.createElement('input');
      input.type = 'text';
      input.placeholder = option.default;
    } else {
      input = document.createElement('input');
      input.type = 'text';
      input.placeholder = 'X,Y,W,H';
      label.classList.add('wide');
      input.classList.add('wide');
    }
    input.id = id;
    input.dataset.key = key;
    input.dataset.control = option.control;
    input.dataset.default = option.default || '';
    // Typing waits for a pause; a choice or a switch fits at once.
    const typed = input.type === 'text' || input.type === 'number';
    input.addEventListener(typed ? 'input' : 'change', () => {
      if (option.control === 'rectangle') drawSource();
      if (typed) refitSoon();
      else refit();
    });
    form.append(label, input);
  }
}

function cropInput() {
  return document.querySelector('#options [data-control=rectangle]');
}

// The query of the controls as they stand: vexlume-fit's long options by name.
function optionQuery() {
  const query = new URLSearchParams();
  for (const input of document.querySelectorAll('#options [data-key]')) {
    if (input.dataset.control === 'switch') {
      if (input.checked) query.set(input.dataset.key, '1');
    } else if (input.value !== '' && !(input.tagName === 'SELECT' && input.value === input.dataset.default)) {
      // A choice left at its default is not sent: some (--pixel) are refused without another option.
      query.set(input.dataset.key, input.value);
    }
  }
  if (state.palette) query.set('palette', state.palette);
  return query;
}

// --- the picture and its crop rectangle ---

// The picture as drawn beside the options: only its size and a copy at most as wide as the canvas
// are kept, so that a picture of many megapixels holds no memory once it is shown.
async function sourceOf(file) {
  const full = await createImageBitmap(file);
  const scale = Math.min(1, 480 / full.width);
  if (scale === 1) return { width: full.width, height: full.height, bitmap: full };
  try {
    const bitmap = await createImageBitmap(full, { resizeWidth: Math.max(1, Math.round(full.width * scale)),
      resizeHeight: Math.max(1, Math.round(full.height * scale)), resizeQuality: 'medium' });
    return { width: full.width, height: full.height, bitmap };
  } finally {
    full.close();
  }
}

async function choosePicture(file) {
  if (!file) return;
  state.file = file;
  state.kept = null;
  if (state.source) state.source.bitmap.close();
  state.source = null;
  $('picture-name').textContent = file.name;
  const crop = cropInput();
  if (crop) crop.value = '';
  drawSource();
  // The fit need not wait for the browser's own decoding.
  refit();
  let source = null;
  try {
    source = await sourceOf(file);
  } catch {
    // A file the browser cannot draw can still be one the fitter reads, or one it explains.
  }
  // Another picture chosen meanwhile has taken its place.
  if (state.file !== file) {
    if (source) source.bitmap.close();
    return;
  }
  state.source = source;
  drawSource();
}

function sourceRect() {
  const crop = cropInput();
  const match = crop && /^(\d+),(\d+),(\d+),(\d+)$/.exec(crop.value.trim());
  return match ? match.slice(1).map(Number) : null;
}

function drawSource() {
  const canvas = $('source');
  const picture = state.source;
  $('clear-crop').disabled = !sourceRect();
  if (!picture) {
    canvas.width = canvas.height = 0;
    return;
  }
  const scale = Math.min(1, 480 / picture.width);
  canvas.width = Math.max(1, Math.round(picture.width * scale));
  canvas.height = Math.max(1, Math.round(picture.height * scale));
  const context = canvas.getContext('2d');
  context.drawImage(picture.bitmap, 0, 0, canvas.width, canvas.height);
  const rect = sourceRect();
  if (!rect) return;
  const [x, y, w, h] = rect.map((v) => v * canvas.width / picture.width);
  context.fillStyle = 'rgba(0, 0, 0, 0.55)';
  context.fillRect(0, 0, canvas.width, y);
  context.fillRect(0, y + h, canvas.width, canvas.height - y - h);
  context.fillRect(0, y, x, h);
  context.fillRect(x + w, y, canvas.width - x - w, h);
  context.strokeStyle = '#5fa8ff';
  context.lineWidth = 2;
  context.strokeRect(x, y, w, h);
}

function setupCropDrag() {
  const canvas = $('source');
  let start = null;
  const pictureAt = (event) => {
    const box = canvas.getBoundingClientRect();
    const px = (event.clientX - box.left) / box.width * state.source.width;
    const py = (event.clientY - box.top) / box.height * state.source.height;
    return [Math.max(0, Math.min(state.source.width, px)), Math.max(0, Math.min(state.source.height, py))];
  };
  canvas.addEventListener('pointerdown', (event) => {
    if (!state.source || !cropInput()) return;
    start = pictureAt(event);
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!start) return;
    const [x, y] = pictureAt(event);
    const left = Math.floor(Math.min(x, start[0])), top = Math.floor(Math.min(y, start[1]));
    const w = Math.ceil(Math.max(x, start[0])) - left, h = Math.ceil(Math.max(y, start[1])) - top;
    if (w >= 1 && h >= 1) cropInput().value = `${left},${top},${w},${h}`;
    drawSource();
  });
  canvas.addEventListener('pointerup', () => {
    if (!start) return;
    start = null;
    refit();
  });
  $('clear-crop').addEventListener('click', () => {
    cropInput().value = '';
    drawSource();
    refit();
  });
}

// --- fitting ---

// Long enough to gather the steps of a held spinner or a typed number; a fit left behind is stopped.
let refitTimer = 0;
function refitSoon() {
  clearTimeout(refitTimer);
  refitTimer = setTimeout(refit, 60);
}

function stopFits() {
  for (const controller of state.aborts) controller.abort();
  state.aborts = [];
  $('busy').hidden = true;
}

async function postFit(query, onLine) {
  const controller = new AbortController();
  state.aborts.push(controller);
  const file = state.file;
  const kept = state.kept;
  const sent = new URLSearchParams(query);
  if (kept) sent.set('id', kept);
  const response = await fetch('/api/fit?' + sent, {
    method: 'POST', body: kept ? null : file, signal: controller.signal,
    headers: { 'Content-Type': 'application/octet-stream' },
  });
  if (response.status === 404 && kept) {
    // The server has given the picture up: its bytes once more.
    if (state.kept === kept) state.kept = null;
    return postFit(query, onLine);
  }
  if (!response.ok) {
    let text = response.status + ' ' + response.statusText;
    try { text = (await response.json()).error; } catch { /* the status says it */ }
    throw new Error(text);
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let pending = '';
  let last = null;
  for (;;) {
    const { value, done } = await reader.read();
    if (value) pending += decoder.decode(value, { stream: true });
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, end).trim();
      pending = pending.slice(end + 1);
      if (!line) continue;
      const message = JSON.parse(line);
      if (message.error) throw new Error(message.error);
      last = message;
      if (onLine) onLine(message);
    }
    if (done) break;
  }
  if (pending.trim()) last = JSON.parse(pending);
  if (last && last.error) throw new Error(last.error);
  if (last && last.id && state.file === file) state.kept = last.id;
  return last;
}

async function refit() {
  if (!state.file) return;
  stopFits();
  const generation = ++state.generation;
  document.body.dataset.generation = String(generation);
  const current = () => generation === state.generation;
  const query = optionQuery();
  query.set('name', state.file.name);
  const effort = Number(query.get('effort') || 1);
  const quick = new URLSearchParams(query);
  quick.delete('effort');
  quick.set('stream', '1');
  const started = performance.now();
  try {
    const result = await postFit(quick.toString(), (message) => {
      if (!current() || message.type !== 'better') return;
      drawDisplay(message.files.preview).then((drawn) => {
        if (drawn && current()) document.body.dataset.shown = String(generation);
      });
    });
    if (!current()) return;
    showMessage('');
    await showResult(result, performance.now() - started);
    if (effort <= 1) return;
    $('busy').hidden = false;
    $('progress').value = 0;
    query.set('stream', '1');
    const searched = performance.now();
    const final = await postFit(query.toString(), async (message) => {
      if (!current()) return;
      if (message.type === 'progress') $('progress').value = message.fraction;
      if (message.type === 'better') {
        await drawDisplay(message.files.preview);
        makeSaveLinks(message);
        $('report').dataset.state = 'searching';
      }
    });
    if (!current()) return;
    $('busy').hidden = true;
    await showResult(final, performance.now() - searched);
  } catch (error) {
    if (!current() || error.name === 'AbortError') return;
    $('busy').hidden = true;
    showMessage(error.message);
    document.body.dataset.fitted = 'error';
  }
}

// Whether the picture was drawn: not when one begun later has been drawn first.
async function drawDisplay(previewBase64) {
  const draw = ++state.draws;
  const picture = await createImageBitmap(new Blob([bytesOf(previewBase64)], { type: 'image/png' }));
  if (draw < state.drawn) {
    picture.close();
    return false;
  }
  state.drawn = draw;
  const canvas = $('display');
  canvas.width = picture.width;
  canvas.height = picture.height;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(picture, 0, 0);
  picture.close();
  applyZoom();
  return true;
}

async function drawOriginal(frame, width, height) {
  const shown = state.shownFrame;
  if (shown && shown.rgb === frame.rgb && shown.width === width && shown.height === height) return;
  state.shownFrame = null;
  const rgb = bytesOf(frame.rgb);
  const image = new ImageData(frame.width, frame.height);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    image.data[j] = rgb[i];
    image.data[j + 1] = rgb[i + 1];
    image.data[j + 2] = rgb[i + 2];
    image.data[j + 3] = 255;
  }
  const picture = await createImageBitmap(image);
  const canvas = $('original');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(picture, 0, 0, width, height);
  picture.close();
  state.shownFrame = { rgb: frame.rgb, width, height };
}

async function showResult(result, milliseconds) {
  state.result = result;
  await drawDisplay(result.files.preview);
  await drawOriginal(result.frame, $('display').width, $('display').height);
  applyZoom();
  const report = $('report');
  report.textContent = '';
  const entry = (name, value) => {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    report.append(dt, dd);
  };
  entry('Width', result.width + ' pixels a line (' + result.report[0].replace(/^Width: /, '') + ')');
  entry('Lines', String(result.lines));
  entry('Difference', result.difference.toFixed(2) + ' (mean S-CIELAB CIEDE2000)');
  entry('Time', (milliseconds / 1000).toFixed(2) + ' s (fit ' + result.seconds.toFixed(2) + ' s)');
  for (const warning of result.warnings) entry('Warning', warning);
  if (result.cancelled) entry('Search', 'cancelled: the best found so far');
  makeSaveLinks(result);
  report.dataset.state = result.cancelled ? 'cancelled' : 'done';
  document.body.dataset.shown = String(state.generation);
  document.body.dataset.fitted = String(state.generation);
}

function makeSaveLinks(result) {
  for (const url of state.urls) URL.revokeObjectURL(url);
  state.urls = [];
  const save = $('save');
  save.textContent = '';
  const stem = state.file.name.replace(/\.[^.]*$/, '');
  const files = [
    ['mic', stem + '.mic'], ['col', stem + '.col'], ['inv', stem + '.inv'],
    ['preview', stem + '-view.png'], ['picture', stem + '-picture.png'], ['map', stem + '-map.png'],
  ];
  for (const [key, name] of files) {
    if (!result.files[key]) continue;
    const url = URL.createObjectURL(new Blob([bytesOf(result.files[key])], { type: 'application/octet-stream' }));
    state.urls.push(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = name;
    link.dataset.file = key;
    save.append(link);
  }
}

// --- zoom and flicking ---

function applyZoom() {
  for (const canvas of [$('display'), $('original')]) {
    canvas.style.width = canvas.width * state.zoom / 2 + 'px';
    canvas.style.height = canvas.height * state.zoom / 2 + 'px';
  }
  for (const button of document.querySelectorAll('.zoom'))
    button.classList.toggle('active', Number(button.dataset.zoom) === state.zoom);
}

function flick() {
  if (!$('flick').checked) return;
  const original = $('original-view'), display = $('display-view');
  const showOriginal = display.classList.contains('shown');
  original.classList.toggle('shown', showOriginal);
  display.classList.toggle('shown', !showOriginal);
}

function setupViews() {
  for (const button of document.querySelectorAll('.zoom'))
    button.addEventListener('click', () => {
      state.zoom = Number(button.dataset.zoom);
      applyZoom();
    });
  $('flick').addEventListener('change', () => {
    $('views').classList.toggle('flick', $('flick').checked);
    $('display-view').classList.add('shown');
    $('original-view').classList.remove('shown');
  });
  $('views').addEventListener('click', flick);
  document.addEventListener('keydown', (event) => {
    if (event.code === 'Space' && event.target === document.body) {
      event.preventDefault();
      flick();
    }
  });
  $('cancel').addEventListener('click', () => {
    stopFits();
    // What is shown and saved is the best found before the search stopped.
    const report = $('report');
    if (report.dataset.state === 'searching') {
      const dt = document.createElement('dt');
      dt.textContent = 'Search';
      const dd = document.createElement('dd');
      dd.textContent = 'cancelled: showing and saving the best found so far';
      report.append(dt, dd);
    }
    report.dataset.state = 'cancelled';
  });
  applyZoom();
}

function setupPicture() {
  $('picture').addEventListener('change', () => choosePicture($('picture').files[0]));
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    choosePicture(event.dataTransfer.files[0]);
  });
}

async function start() {
  setupViews();
  setupPicture();
  setupCropDrag();
  try {
    state.options = await (await fetch('/api/options')).json();
    buildControls();
  } catch (error) {
    showMessage('The options could not be read: ' + error.message);
  }
  document.body.dataset.ready = 'yes';
}

start();
