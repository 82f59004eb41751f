// Image files for the module's tests, written here byte by byte (PNG of
// every colour type through Node's zlib, BMP, TGA, PGM/PPM, Radiance HDR,
// PSD) and, with Debian's ImageMagick (/usr/bin/convert), JPEG and GIF from them;
// and a small PNG reader for the outlined files the tool and the module
// write.
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import zlib from 'node:zlib';

// A picture of `channels` components a pixel: white (or transparent where
// it has alpha) but for what `shape` paints.
export function picture(width, height, channels, shape, seed = 1) {
  const data = new Uint8Array(width * height * channels).fill(255);
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) >>> 0;
    return state >>> 8;
  };
  const paint = (x, y, value, alpha = 255) => {
    if (x < 0 || y < 0 || x >= width || y >= height) {
      return;
    }
    const at = (y * width + x) * channels;
    const colour = channels >= 3 ? [value, (value * 7) & 255, (value * 13) & 255] : [value];
    for (let c = 0; c < (channels >= 3 ? 3 : 1); ++c) {
      data[at + c] = colour[c];
    }
    if (channels === 2 || channels === 4) {
      data[at + channels - 1] = alpha;
    }
  };
  switch (shape) {
  case 'empty':
    break;
  case 'dot':
    paint(width >> 1, height >> 2, 0);
    break;
  case 'line':
    for (let i = 0; i < Math.min(width, height); ++i) {
      paint(i, i, 40);
    }
    break;
  case 'disc': {
    const r = Math.min(width, height) / 3;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        if ((x - width / 2) ** 2 + (y - height / 2) ** 2 < r * r) {
          paint(x, y, (x + y) & 255);
        }
      }
    }
    break;
  }
  case 'specks':
    for (let i = 0; i < 60; ++i) {
      paint(random() % width, random() % height, random() % 250, random() % 256);
    }
    break;
  case 'near-white':
    // Greys from 190 to 254 and alphas across the range: what the options cut.
    for (let i = 0; i < 400; ++i) {
      paint(random() % width, random() % height, 190 + (random() % 65), random() % 256);
    }
    break;
  }
  return data;
}

export const shapes = ['empty', 'dot', 'line', 'disc', 'specks', 'near-white'];

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) {
      crc = crc & 1 ? (crc >>> 1) ^ 0xEDB88320 : crc >>> 1;
    }
  }
  return ~crc >>> 0;
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

export function png(data, width, height, channels) {
  const colourType = [0, 0, 4, 2, 6][channels];
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = colourType;
  const raw = Buffer.alloc((width * channels + 1) * height);
  for (let y = 0; y < height; ++y) {
    raw[y * (width * channels + 1)] = y % 2;  // rows filtered none and sub in turn
    for (let i = 0; i < width * channels; ++i) {
      const value = data[y * width * channels + i];
      const left = i >= channels ? data[y * width * channels + i - channels] : 0;
      raw[y * (width * channels + 1) + 1 + i] = y % 2 ? (value - left) & 255 : value;
    }
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// PGM for grey, PPM for RGB.
export function pnm(data, width, height, channels) {
  return Buffer.concat([Buffer.from(`P${channels === 1 ? 5 : 6}\n${width} ${height}\n255\n`), Buffer.from(data)]);
}

// Uncompressed, top-left origin; 8-bit grey, 24-bit BGR or 32-bit BGRA.
export function tga(data, width, height, channels) {
  const header = Buffer.alloc(18);
  header[2] = channels === 1 ? 3 : 2;
  header.writeUInt16LE(width, 12);
  header.writeUInt16LE(height, 14);
  header[16] = channels * 8;
  header[17] = 0x20 | (channels === 4 ? 8 : 0);
  const body = Buffer.from(data);
  if (channels >= 3) {
    for (let i = 0; i < body.length; i += channels) {
      [body[i], body[i + 2]] = [body[i + 2], body[i]];
    }
  }
  return Buffer.concat([header, body]);
}

// 24-bit BMP, bottom row first, rows padded to 4 bytes.
export function bmp(data, width, height) {
  const stride = (width * 3 + 3) & ~3;
  const out = Buffer.alloc(54 + stride * height);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = (y * width + x) * 3;
      const to = 54 + (height - 1 - y) * stride + x * 3;
      out[to] = data[from + 2];
      out[to + 1] = data[from + 1];
      out[to + 2] = data[from];
    }
  }
  return out;
}

// Radiance HDR with flat (not run-coded) RGBE pixels of the 8-bit values.
export function hdr(data, width, height) {
  const head = Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${height} +X ${width}\n`);
  const body = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const rgb = [data[i * 3] / 255, data[i * 3 + 1] / 255, data[i * 3 + 2] / 255];
    const max = Math.max(...rgb);
    if (max < 1e-32) {
      continue;
    }
    const exponent = Math.ceil(Math.log2(max + 1e-9));
    const scale = 256 / 2 ** exponent;
    body[i * 4] = Math.min(255, Math.floor(rgb[0] * scale));
    body[i * 4 + 1] = Math.min(255, Math.floor(rgb[1] * scale));
    body[i * 4 + 2] = Math.min(255, Math.floor(rgb[2] * scale));
    body[i * 4 + 3] = exponent + 128;
  }
  return Buffer.concat([head, body]);
}

// PSD, 8-bit RGB, raw planes.
export function psd(data, width, height) {
  const header = Buffer.alloc(26);
  header.write('8BPS', 0, 'latin1');
  header.writeUInt16BE(1, 4);
  header.writeUInt16BE(3, 12);
  header.writeUInt32BE(height, 14);
  header.writeUInt32BE(width, 18);
  header.writeUInt16BE(8, 22);
  header.writeUInt16BE(3, 24);
  const sections = Buffer.alloc(12);  // colour mode data, resources, layers: empty
  const compression = Buffer.alloc(2);
  const planes = Buffer.alloc(width * height * 3);
  for (let c = 0; c < 3; ++c) {
    for (let i = 0; i < width * height; ++i) {
      planes[c * width * height + i] = data[i * 3 + c];
    }
  }
  return Buffer.concat([header, sections, compression, planes]);
}

const convert = '/usr/bin/convert';

// Writes the corpus into `folder`: {name, path, pixels?: {data, width,
// height, channels}} for each file, `pixels` where the file holds exactly
// those bytes.
export function writeCorpus(folder) {
  const files = [];
  const add = (name, bytes, pixels) => {
    const path = join(folder, name);
    writeFileSync(path, bytes);
    files.push({ name, path, pixels });
    return path;
  };
  const sizes = [[37, 23], [64, 64], [1, 9], [300, 170]];
  let n = 0;
  for (const shape of shapes) {
    for (let channels = 1; channels <= 4; ++channels) {
      const [width, height] = sizes[n++ % sizes.length];
      const data = picture(width, height, channels, shape, n);
      add(`${shape}-${channels}.png`, png(data, width, height, channels), { data, width, height, channels });
    }
    const [width, height] = [41, 29];
    const grey = picture(width, height, 1, shape, 7);
    const rgb = picture(width, height, 3, shape, 7);
    const rgba = picture(width, height, 4, shape, 7);
    add(`${shape}.pgm`, pnm(grey, width, height, 1), { data: grey, width, height, channels: 1 });
    const ppm = add(`${shape}.ppm`, pnm(rgb, width, height, 3), { data: rgb, width, height, channels: 3 });
    add(`${shape}.tga`, tga(rgba, width, height, 4), { data: rgba, width, height, channels: 4 });
    add(`${shape}.bmp`, bmp(rgb, width, height), { data: rgb, width, height, channels: 3 });
    add(`${shape}.psd`, psd(rgb, width, height));
    add(`${shape}.hdr`, hdr(rgb, width, height));
    if (!existsSync(convert)) {
      throw new Error(`${convert} is missing: apt-get install imagemagick (scripts/setup.sh web)`);
    }
    for (const extension of ['jpg', 'gif']) {
      const path = join(folder, `${shape}.${extension}`);
      execFileSync(convert, [ppm, path]);
      files.push({ name: `${shape}.${extension}`, path });
    }
  }
  return files;
}

// The pixels of an 8-bit, non-interlaced PNG as the tool writes them:
// {width, height, channels, data}.
export function readPng(bytes) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (crc32(bytes.subarray(offset + 4, offset + 8 + length)) !== bytes.readUInt32BE(offset + 8 + length)) {
      throw new Error(`readPng: the ${type} chunk's CRC is wrong`);
    }
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 0: 1, 4: 2, 2: 3, 6: 4 }[body[9]];
      if (body[8] !== 8 || body[12] !== 0 || !channels) {
        throw new Error('readPng: not an 8-bit, non-interlaced grey or RGB PNG');
      }
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; ++i) {
      const value = raw[y * (stride + 1) + 1 + i];
      const a = i >= channels ? data[y * stride + i - channels] : 0;
      const b = y > 0 ? data[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? data[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) {
        predicted = a;
      } else if (filter === 2) {
        predicted = b;
      } else if (filter === 3) {
        predicted = (a + b) >> 1;
      } else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      data[y * stride + i] = (value + predicted) & 255;
    }
  }
  return { width, height, channels, data };
}
