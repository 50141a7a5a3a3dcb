// Helpers of the viewer page tests: the source pixels, a loopback web server, image comparison.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

// Uncompressed, interleaved 8-bit TIFF; anything else is first rewritten by tiffcp.
export function readTiff(file) {
  let buffer = fs.readFileSync(file);
  let image = parseTiff(buffer);
  if (!image) {
    const plain = path.join(os.tmpdir(), `ardentile-plain-${process.pid}.tif`);
    execFileSync('tiffcp', ['-c', 'none', '-p', 'contig', file, plain]);
    buffer = fs.readFileSync(plain);
    fs.rmSync(plain);
    image = parseTiff(buffer);
    if (!image) throw new Error(`${file}: cannot read its pixels`);
  }
  return image;
}

// Classic or BigTIFF, either byte order.
function parseTiff(b) {
  const little = b.toString('latin1', 0, 2) === 'II';
  const u16 = (o) => (little ? b.readUInt16LE(o) : b.readUInt16BE(o));
  const u32 = (o) => (little ? b.readUInt32LE(o) : b.readUInt32BE(o));
  const u64 = (o) => Number(little ? b.readBigUInt64LE(o) : b.readBigUInt64BE(o));
  const big = u16(2) === 43;
  const offset = big ? u64 : u32;
  const ifd = big ? u64(8) : u32(4);
  const entrySize = big ? 20 : 12;
  const first = ifd + (big ? 8 : 2);
  const sizes = { 3: 2, 4: 4, 16: 8 };
  const read = { 3: u16, 4: u32, 16: u64 };
  const tags = new Map();
  for (let i = 0, n = big ? u64(ifd) : u16(ifd); i < n; i++) {
    const e = first + i * entrySize;
    const type = u16(e + 2);
    if (!sizes[type]) continue;
    const count = big ? u64(e + 4) : u32(e + 4);
    const field = e + (big ? 12 : 8);
    const at = count * sizes[type] <= (big ? 8 : 4) ? field : offset(field);
    const values = [];
    for (let k = 0; k < count; k++) values.push(read[type](at + k * sizes[type]));
    tags.set(u16(e), values);
  }
  const get = (tag, fallback) => (tags.get(tag) ?? [fallback])[0];
  const width = get(256);
  const height = get(257);
  const samples = get(277, 1);
  if (get(259, 1) !== 1 || get(258, 8) !== 8 || get(284, 1) !== 1 || samples < 3) return null;
  const offsets = tags.get(273);
  const counts = tags.get(279);
  const raw = Buffer.concat(offsets.map((o, i) => b.subarray(o, o + counts[i])));
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; p++) raw.copy(rgb, p * 3, p * samples, p * samples + 3);
  return { width, height, rgb };
}

// Serves a folder on 127.0.0.1; `hidden` paths answer 404 as if they were never written.
export async function serveFolder(root, hidden = () => false) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.xml': 'application/xml',
                  '.jpg': 'image/jpeg', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const relative = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, relative);
    if (!file.startsWith(root + path.sep) || hidden(relative) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// PSNR in dB of a screenshot region (RGBA) against source pixels (RGB) at the same size.
export function psnr(rgba, rgb) {
  let sum = 0;
  const n = rgb.length / 3;
  for (let p = 0; p < n; p++)
    for (let c = 0; c < 3; c++) sum += (rgba[p * 4 + c] - rgb[p * 3 + c]) ** 2;
  const mse = sum / (n * 3);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

export function rgbOf(rgba) {
  const rgb = Buffer.alloc((rgba.length / 4) * 3);
  for (let p = 0; p < rgba.length / 4; p++) for (let c = 0; c < 3; c++) rgb[p * 3 + c] = rgba[p * 4 + c];
  return rgb;
}

// The source area (x, y, w, h in image pixels, fractional) resampled to outW x outH by
// averaging the source pixels under each output pixel (the nearest one when enlarging).
export function resampleArea(image, x, y, w, h, outW, outH) {
  const out = Buffer.alloc(outW * outH * 3);
  const fx = w / outW;
  const fy = h / outH;
  const clampX = (v) => Math.min(image.width - 1, Math.max(0, v));
  const clampY = (v) => Math.min(image.height - 1, Math.max(0, v));
  for (let j = 0; j < outH; j++) {
    const y0 = clampY(Math.floor(y + j * fy));
    const y1 = Math.max(y0 + 1, clampY(Math.floor(y + (j + 1) * fy)));
    for (let i = 0; i < outW; i++) {
      const x0 = clampX(Math.floor(x + i * fx));
      const x1 = Math.max(x0 + 1, clampX(Math.floor(x + (i + 1) * fx)));
      const sums = [0, 0, 0];
      for (let sy = y0; sy < y1; sy++)
        for (let sx = x0; sx < x1; sx++)
          for (let c = 0; c < 3; c++) sums[c] += image.rgb[(sy * image.width + sx) * 3 + c];
      for (let c = 0; c < 3; c++) out[(j * outW + i) * 3 + c] = Math.round(sums[c] / ((y1 - y0) * (x1 - x0)));
    }
  }
  return out;
}

// Every `factor`-th pixel across and down from the top-left corner, as the tiler's nearest
// filter keeps the top-left pixel of each two by two at every halving.
export function subsample(image, factor) {
  const width = Math.ceil(image.width / factor);
  const height = Math.ceil(image.height / factor);
  const rgb = Buffer.alloc(width * height * 3);
  for (let j = 0; j < height; j++)
    for (let i = 0; i < width; i++)
      image.rgb.copy(rgb, (j * width + i) * 3, ((j * factor) * image.width + i * factor) * 3,
                     ((j * factor) * image.width + i * factor) * 3 + 3);
  return { width, height, rgb };
}

// Decodes the 8-bit, non-interlaced RGB or RGBA PNG files that screenshots are, into RGBA.
export function decodePng(png) {
  const chunks = [];
  let width = 0;
  let height = 0;
  let channels = 0;
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0 || (data[9] !== 2 && data[9] !== 6)) throw new Error('unexpected PNG form');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      chunks.push(data);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + i] = v & 255;
    }
  }
  if (channels === 4) return { width, height, rgba: pixels };
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let p = 0; p < width * height; p++) pixels.copy(rgba, p * 4, p * 3, p * 3 + 3);
  return { width, height, rgba };
}
