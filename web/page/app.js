// The page: files chosen or dropped are outlined one at a time by the
// module in a Web Worker, each shown with its outline, its counts and its
// downloads; the options redraw every file at once.
const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });

const filesInput = document.getElementById('files');
const drop = document.getElementById('drop');
const whiteInput = document.getElementById('white');
const minAlphaInput = document.getElementById('min-alpha');
const minSpeckInput = document.getElementById('min-speck');
const progress = document.getElementById('progress');
const results = document.getElementById('results');
const allGroup = document.getElementById('all');

// Every file shown, in the order chosen: {id, file, name, li, result, error}.
const items = [];
let nextId = 1;
// Files still to outline with the current options, and the one the worker has.
let queue = [];
let running = null;
let workerReady = false;
let workerFailed = null;

function option(input, fallback) {
  const value = Number(input.value);
  return Number.isInteger(value) && value >= 0 && value <= Number(input.max) ? value : fallback;
}

function options() {
  return { white: option(whiteInput, 255), minAlpha: option(minAlphaInput, 0), minSpeck: option(minSpeckInput, 0) };
}

function showProgress() {
  if (workerFailed) {
    progress.textContent = `The outliner could not start: ${workerFailed}`;
    return;
  }
  const done = items.filter((item) => item.result || item.error).length;
  const failed = items.filter((item) => item.error).length;
  if (items.length === 0) {
    progress.textContent = 'No image yet.';
  } else if (done < items.length) {
    progress.textContent = `Outlining: ${done} of ${items.length} done…`;
  } else {
    progress.textContent = `${items.length} ${items.length === 1 ? 'image' : 'images'} outlined` +
      (failed > 0 ? `, ${failed} could not be read.` : '.');
  }
  allGroup.hidden = !items.some((item) => item.result);
}

// The worker takes one file at a time, so that new options or new files go
// ahead of work that is no longer wanted.
async function runNext() {
  if (running || !workerReady || queue.length === 0) {
    return;
  }
  const item = queue.shift();
  running = { item, generation: item.generation };
  let bytes;
  try {
    bytes = await item.file.arrayBuffer();
  } catch (error) {
    finish(item, { error: `The file cannot be read: ${error.message}`, kind: 'open' });
    running = null;
    runNext();
    return;
  }
  worker.postMessage({ id: item.id, bytes, ...item.options }, [bytes]);
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.ready) {
    workerReady = true;
    document.getElementById('version').textContent = message.version;
    runNext();
    return;
  }
  if (message.failed) {
    workerFailed = message.failed;
    showProgress();
    return;
  }
  const current = running;
  running = null;
  if (current && current.item.id === message.id && current.generation === current.item.generation) {
    finish(current.item, message);
  }
  runNext();
};

worker.onerror = (event) => {
  workerFailed = event.message || 'the worker failed';
  showProgress();
};

function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function element(tag, properties = {}, children = []) {
  const node = Object.assign(document.createElement(tag), properties);
  node.append(...children);
  return node;
}

function schedule(item) {
  item.generation = (item.generation || 0) + 1;
  item.options = options();
  item.result = null;
  item.error = null;
  item.li.classList.add('pending');
  item.li.setAttribute('aria-busy', 'true');
  queue.push(item);
}

function addFiles(fileList) {
  for (const file of fileList) {
    const item = { id: nextId++, file, name: file.name };
    const heading = element('h3', { className: 'name', textContent: file.name });
    const status = element('p', { className: 'counts', textContent: 'Waiting…' });
    const figure = element('div', { className: 'figure' });
    const downloads = element('div', { className: 'downloads', hidden: true });
    downloads.setAttribute('role', 'group');
    downloads.setAttribute('aria-label', `Download the results of ${file.name}`);
    for (const [format, label] of [['png', 'PNG'], ['json', 'JSON'], ['csv', 'CSV'], ['geojson', 'GeoJSON']]) {
      const button = element('button', { type: 'button', textContent: label });
      button.dataset.format = format;
      button.setAttribute('aria-label', `${label} of ${file.name}`);
      button.addEventListener('click', () => downloadOne(item, format));
      downloads.append(button);
    }
    item.li = element('li', { className: 'result' }, [heading, status, figure, downloads]);
    item.status = status;
    item.figure = figure;
    item.downloads = downloads;
    results.append(item.li);
    items.push(item);
    schedule(item);
  }
  showProgress();
  runNext();
}

async function finish(item, message) {
  item.li.classList.remove('pending');
  item.li.removeAttribute('aria-busy');
  item.figure.replaceChildren();
  if (message.error !== undefined) {
    item.error = message.error;
    item.li.classList.add('failed');
    const text = message.kind === 'memory' ?
      `This image is too large for the browser's memory (${message.error}).` : message.error;
    item.status.replaceChildren(element('span', { className: 'error', textContent: text }));
    item.status.setAttribute('role', 'alert');
    item.downloads.hidden = true;
    showProgress();
    return;
  }
  item.li.classList.remove('failed');
  item.status.removeAttribute('role');
  item.result = { corners: message.corners, points: message.points, png: message.png, measures: message.measures };
  item.status.replaceChildren(
    element('span', { className: 'points', textContent: String(message.points) }), ' points, ',
    element('span', { className: 'corner-count', textContent: String(message.corners.length) }), ' corners');
  item.downloads.hidden = false;
  showProgress();
  try {
    const bitmap = await createImageBitmap(new Blob([message.png], { type: 'image/png' }));
    const canvas = element('canvas', { width: bitmap.width, height: bitmap.height });
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label',
      `${item.name} with its outline: ${message.points} points, ${message.corners.length} corners`);
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    bitmap.close();
    item.figure.replaceChildren(canvas);
  } catch {
    item.figure.replaceChildren(element('p', { className: 'hint',
      textContent: 'The outlined image is too large for the browser to show; its PNG still downloads.' }));
  }
}

// The formats of the command velkamo: a JSON object, a CSV row and a GeoJSON
// feature a file, corners as x,y with y down, each with the hull's measures.
function jsonRecord(item) {
  return { path: item.name, points: item.result.points, corners: item.result.corners, ...item.result.measures };
}

function csvField(text) {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

// A number as velkamo writes one: a whole one with ".0".
function numberText(value) {
  return Number.isInteger(value) ? value.toFixed(1) : String(value);
}

const csvHeader = 'path,points,corners,area,perimeter,box_xmin,box_ymin,box_xmax,box_ymax,rect_corners,rect_width,' +
  'rect_height,rect_angle\n';

function csvRow(item) {
  const { corners, points, measures } = item.result;
  const fields = [csvField(item.name), points, csvField(corners.map(([x, y]) => `${x},${y}`).join(' ')),
    numberText(measures.area), numberText(measures.perimeter)];
  if (measures.rect === null) {
    fields.push('', '', '', '', '', '', '', '');
  } else {
    const rect = measures.rect;
    const rectCorners = rect.corners.map(([x, y]) => `${numberText(x)},${numberText(y)}`).join(' ');
    fields.push(...measures.box, csvField(rectCorners), numberText(rect.width), numberText(rect.height),
      numberText(rect.angle));
  }
  return fields.join(',') + '\n';
}

// The corners run clockwise on the image; read with y north, as GeoJSON
// reads them, that is counter-clockwise, as an exterior ring must be.
function geometry(corners) {
  if (corners.length === 0) {
    return null;
  }
  if (corners.length === 1) {
    return { type: 'Point', coordinates: corners[0] };
  }
  if (corners.length === 2) {
    return { type: 'LineString', coordinates: corners };
  }
  return { type: 'Polygon', coordinates: [[...corners, corners[0]]] };
}

function feature(item) {
  return { type: 'Feature', geometry: geometry(item.result.corners),
    properties: { path: item.name, points: item.result.points, ...item.result.measures } };
}

function formatted(done, format) {
  switch (format) {
  case 'json':
    return new Blob([JSON.stringify(done.length === 1 ? jsonRecord(done[0]) : done.map(jsonRecord)) + '\n'],
      { type: 'application/json' });
  case 'csv':
    return new Blob([csvHeader, ...done.map(csvRow)], { type: 'text/csv' });
  case 'geojson':
    return new Blob([JSON.stringify({ type: 'FeatureCollection', features: done.map(feature) }) + '\n'],
      { type: 'application/geo+json' });
  }
  return null;
}

function save(name, blob) {
  const url = URL.createObjectURL(blob);
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function downloadOne(item, format) {
  if (!item.result) {
    return;
  }
  const base = `${baseName(item.name)}-hull`;
  if (format === 'png') {
    save(`${base}.png`, new Blob([item.result.png], { type: 'image/png' }));
  } else {
    save(`${base}.${format}`, formatted([item], format));
  }
}

function downloadAll(format) {
  const done = items.filter((item) => item.result);
  if (done.length === 0) {
    return;
  }
  if (format === 'png') {
    const used = new Set();
    const entries = done.map((item) => {
      let name = `${baseName(item.name)}-hull.png`;
      for (let n = 2; used.has(name); ++n) {
        name = `${baseName(item.name)}-hull (${n}).png`;
      }
      used.add(name);
      return { name, bytes: item.result.png };
    });
    save('velkamo-hulls.zip', storedZip(entries));
  } else {
    save(`velkamo-hulls.${format}`, formatted(done, format));
  }
}

// A ZIP archive of files stored as they are (PNG files are compressed
// already): local headers, the files, the central directory.
const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) {
      c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    }
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; ++i) {
    crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

function storedZip(entries) {
  const encoder = new TextEncoder();
  const parts = [];
  const directory = [];
  let offset = 0;
  for (const { name, bytes } of entries) {
    const nameBytes = encoder.encode(name);
    const crc = crc32(bytes);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, 0x0800, true);  // names in UTF-8
    local.setUint32(14, crc, true);
    local.setUint32(18, bytes.length, true);
    local.setUint32(22, bytes.length, true);
    local.setUint16(26, nameBytes.length, true);
    parts.push(local, nameBytes, bytes);
    const central = new DataView(new ArrayBuffer(46));
    central.setUint32(0, 0x02014b50, true);
    central.setUint16(4, 20, true);
    central.setUint16(6, 20, true);
    central.setUint16(8, 0x0800, true);
    central.setUint32(16, crc, true);
    central.setUint32(20, bytes.length, true);
    central.setUint32(24, bytes.length, true);
    central.setUint16(28, nameBytes.length, true);
    central.setUint32(42, offset, true);
    directory.push(central, nameBytes);
    offset += 30 + nameBytes.length + bytes.length;
  }
  const directorySize = directory.reduce((size, part) => size + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, directorySize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...directory, end], { type: 'application/zip' });
}

filesInput.addEventListener('change', () => {
  addFiles(filesInput.files);
  filesInput.value = '';
});

for (const name of ['dragenter', 'dragover']) {
  drop.addEventListener(name, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
for (const name of ['dragleave', 'drop']) {
  drop.addEventListener(name, () => drop.classList.remove('over'));
}
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  addFiles(event.dataTransfer.files);
});
// A file dropped beside the zone is not opened by the browser instead.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

function redraw() {
  queue = [];
  for (const item of items) {
    schedule(item);
  }
  showProgress();
  runNext();
}

for (const input of [whiteInput, minAlphaInput, minSpeckInput]) {
  input.addEventListener('input', () => {
    input.setAttribute('aria-invalid', String(!input.checkValidity() || input.value === ''));
    if (input.checkValidity() && input.value !== '') {
      redraw();
    }
  });
}

allGroup.addEventListener('click', (event) => {
  const format = event.target.dataset && event.target.dataset.all;
  if (format) {
    downloadAll(format);
  }
});
