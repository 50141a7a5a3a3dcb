// Opens pyramids that ardentile-cli made of six shapes in third-party clients from npm, none of
// them ours: OpenLayers (its IIIF source for 3.0 and 2.1, its XYZ and Zoomify sources),
// Leaflet-IIIF, MapLibre GL over the XYZ tiles, and Mirador with the manifest. No tile request
// may fail, by HTTP or by the client's own error events, and the screen at full extent and at
// native zoom on the top-left corner must show the source scaled the same way.
// Usage: node clients.test.mjs BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { decodePng, psnr, readTiff, resampleArea, serveFolder } from './support.mjs';

const buildDir = path.resolve(process.argv[2] ?? process.env.ARDENTILE_BUILD_DIR ?? 'build');
const evidenceDir = path.join(buildDir, 'browser-evidence');
const cli = path.join(buildDir, 'ardentile-cli');
const modules = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'node_modules');

const SHAPES = [[3000, 2000], [300, 5000], [1, 1], [257, 257], [512, 512], [1537, 1029]];
const VIEWPORT = { width: 800, height: 600 };
// The whole image shrunk by the client's own resampling; at native zoom, the pixels.
const FULL_EXTENT_PSNR = 20;
const NATIVE_PSNR = 30;
// Each output: how it is made, and the clients that read it.
const OUTPUTS = [
  { name: 'iiif3', args: ['--layout', 'iiif'], id: true },
  { name: 'iiif2', args: ['--layout', 'iiif', '--iiif-version', '2'], id: true },
  { name: 'xyz', args: ['--layout', 'xyz', '--format', 'png'] },
  { name: 'zoomify', args: ['--layout', 'zoomify'] },
];
// The clients' files, copied from node_modules into the served folder.
const LIBRARIES = {
  'ol.js': 'ol/dist/ol.js',
  'ol.css': 'ol/ol.css',
  'leaflet.js': 'leaflet/dist/leaflet.js',
  'leaflet.css': 'leaflet/dist/leaflet.css',
  'leaflet-iiif.js': 'leaflet-iiif/leaflet-iiif.js',
  'maplibre-gl.js': 'maplibre-gl/dist/maplibre-gl.js',
  'maplibre-gl.css': 'maplibre-gl/dist/maplibre-gl.css',
  'mirador.min.js': 'mirador/dist/mirador.min.js',
};

let work;
let server;
let browser;
const sources = new Map();

const shapeName = ([width, height]) => `${width}x${height}`;
const outputDir = (output, shape) => path.join(work, output, shapeName(shape));
const urlOf = (file) => `${server.url}/${path.relative(work, file).split(path.sep).map(encodeURIComponent).join('/')}`;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ardentile-clients-'));
  fs.mkdirSync(evidenceDir, { recursive: true });
  server = await serveFolder(work);
  fs.mkdirSync(path.join(work, 'lib'));
  for (const [name, file] of Object.entries(LIBRARIES)) fs.copyFileSync(path.join(modules, file), path.join(work, 'lib', name));
  for (const shape of SHAPES) {
    const tiff = path.join(work, `${shapeName(shape)}.tif`);
    execFileSync(path.join(buildDir, 'ardentile-sample'), [tiff, String(shape[0]), String(shape[1])]);
    sources.set(shapeName(shape), readTiff(tiff));
    for (const output of OUTPUTS) {
      const out = outputDir(output.name, shape);
      const args = [tiff, '-o', out, ...output.args];
      if (output.id) args.push('--iiif-id', urlOf(out));
      execFileSync(cli, args, { stdio: ['ignore', 'ignore', 'ignore'] });
    }
  }
  fs.writeFileSync(path.join(work, 'clients.html'), CLIENTS_PAGE);
  // MapLibre draws with WebGL: software WebGL in headless Chromium.
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
           '--disable-background-networking', '--disable-component-update'],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// One page for every client: each opens an image in #map, filling the view, and answers
// where the image is on the screen and whether its tiles are all in.
const CLIENTS_PAGE = `<!DOCTYPE html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="lib/ol.css"><link rel="stylesheet" href="lib/leaflet.css">
<link rel="stylesheet" href="lib/maplibre-gl.css">
<style>html, body { margin: 0; height: 100%; background: #fff; } #map { position: absolute; inset: 0; background: #fff; }
.ol-control, .leaflet-control-container, .maplibregl-ctrl { display: none !important; }</style>
<script src="lib/ol.js"></script><script src="lib/leaflet.js"></script><script src="lib/leaflet-iiif.js"></script>
<script src="lib/maplibre-gl.js"></script><script src="lib/mirador.min.js"></script>
</head><body><div id="map"></div><script>
window.tileErrors = [];
let client = null;
function fresh() {
  client?.close?.();
  const old = document.getElementById('map');
  const map = document.createElement('div');
  map.id = 'map';
  old.replaceWith(map);
  return map;
}
// OpenLayers: image pixel (x, y) is map coordinate (x, -y) at resolution 1.
function openLayers(source, width, height) {
  const target = fresh();
  source.on('tileloaderror', (e) => tileErrors.push(e.tile.src_ ?? String(e.tile.getTileCoord())));
  let pending = 0;
  source.on('tileloadstart', () => pending++);
  source.on(['tileloadend', 'tileloaderror'], () => pending--);
  const extent = [0, -height, width, 0];
  const view = new ol.View({ resolutions: source.getTileGrid().getResolutions().concat([0.5, 0.25]), extent,
                             constrainOnlyCenter: true, showFullExtent: true });
  const map = new ol.Map({ target, layers: [new ol.layer.Tile({ source, transition: 0 })], view, controls: [],
                           interactions: [] });
  let rendered = false;
  map.on('rendercomplete', () => (rendered = true));
  client = {
    close: () => map.setTarget(null),
    full: () => { rendered = false; view.fit(extent, { size: map.getSize() }); },
    native: () => { rendered = false; view.setResolution(1); view.setCenter([map.getSize()[0] / 2, -map.getSize()[1] / 2]); },
    ready: () => rendered && pending === 0,
    rect: () => {
      const a = map.getPixelFromCoordinate([0, 0]);
      const b = map.getPixelFromCoordinate([width, -height]);
      return { x: a[0], y: a[1], width: b[0] - a[0], height: b[1] - a[1] };
    },
  };
}
window.openOlIiif = async (info) => {
  const json = await (await fetch(info)).json();
  const options = new ol.format.IIIFInfo(json).getTileSourceOptions();
  openLayers(new ol.source.IIIF({ ...options, transition: 0, interpolate: false }), json.width, json.height);
};
window.openOlZoomify = (url, width, height) =>
  openLayers(new ol.source.Zoomify({ url, size: [width, height], transition: 0, interpolate: false }), width, height);
window.openOlXyz = (url, width, height, maxZoom) => {
  const resolutions = [];
  for (let z = 0; z <= maxZoom; z++) resolutions.push(2 ** (maxZoom - z));
  const tileGrid = new ol.tilegrid.TileGrid({ origin: [0, 0], resolutions, tileSize: 256, extent: [0, -height, width, 0] });
  openLayers(new ol.source.XYZ({ url, tileGrid, transition: 0, interpolate: false }), width, height);
};
// Leaflet-IIIF: image pixel (x, y) is map.unproject([x, y], the layer's top zoom).
window.openLeafletIiif = (info, width, height) => new Promise((resolve) => {
  const target = fresh();
  const map = L.map(target, { crs: L.CRS.Simple, zoomControl: false, attributionControl: false, zoomSnap: 0,
                              fadeAnimation: false, zoomAnimation: false, center: [0, 0], zoom: 0 });
  const layer = L.tileLayer.iiif(info, { fitBounds: false, setMaxBounds: false });
  layer.on('tileerror', (e) => tileErrors.push(e.tile.src));
  layer.addTo(map);
  const top = () => layer.maxNativeZoom;
  const corner = (x, y) => map.latLngToContainerPoint(map.unproject([x, y], top()));
  client = {
    close: () => map.remove(),
    full: () => map.fitBounds(L.latLngBounds(map.unproject([0, height], top()), map.unproject([width, 0], top())),
                              { animate: false, padding: [0, 0] }),
    native: () => map.setView(map.unproject([map.getSize().x / 2, map.getSize().y / 2], top()), top(), { animate: false }),
    ready: () => !layer.isLoading() && [...target.querySelectorAll('img.leaflet-tile')].every((t) => t.complete),
    rect: () => {
      const a = corner(0, 0);
      const b = corner(width, height);
      return { x: a.x, y: a.y, width: b.x - a.x, height: b.y - a.y };
    },
  };
  layer.once('load', resolve);
  const wait = () => (layer.maxNativeZoom === undefined ? setTimeout(wait, 20) : resolve());
  wait();
});
// MapLibre: the XYZ tiles in Web Mercator, the image in the north-west corner of the world;
// its zoom z draws 512 * 2^z pixels to the world. It never shows the world smaller than its
// view, and the world of the top level is 256 pixels at least: a view of that size.
window.openMapLibre = (url, width, height, maxZoom) => new Promise((resolve) => {
  const target = fresh();
  Object.assign(target.style, { right: 'auto', bottom: 'auto', width: '256px', height: '256px' });
  const world = 256 * 2 ** maxZoom;
  const lngLat = (x, y) => [x / world * 360 - 180, Math.atan(Math.sinh(Math.PI * (1 - 2 * y / world))) * 180 / Math.PI];
  const map = new maplibregl.Map({
    container: target, interactive: false, attributionControl: false, fadeDuration: 0, renderWorldCopies: false,
    minZoom: -2, maxZoom: maxZoom + 1, center: lngLat(width / 2, height / 2), zoom: 0,
    style: { version: 8, sources: { image: { type: 'raster', tiles: [url], tileSize: 256, maxzoom: maxZoom,
                                             bounds: [...lngLat(0, height), ...lngLat(width, 0)] } },
             layers: [{ id: 'background', type: 'background', paint: { 'background-color': '#fff' } },
                      { id: 'image', type: 'raster', source: 'image', paint: { 'raster-fade-duration': 0, 'raster-resampling': 'nearest' } }] },
  });
  map.on('error', (e) => tileErrors.push(String(e.error?.message ?? e.error)));
  const bounds = [lngLat(0, height), lngLat(width, 0)];
  client = {
    close: () => map.remove(),
    full: () => map.fitBounds(bounds, { animate: false, padding: 0 }),
    native: () => map.jumpTo({ zoom: maxZoom - 1,
                               center: lngLat(map.getContainer().clientWidth / 2, map.getContainer().clientHeight / 2) }),
    ready: () => map.loaded() && map.areTilesLoaded() && !map.isMoving(),
    rect: () => {
      const a = map.project(lngLat(0, 0));
      const b = map.project(lngLat(width, height));
      return { x: a.x, y: a.y, width: b.x - a.x, height: b.y - a.y };
    },
  };
  map.once('load', resolve);
});
window.openMirador = (manifestId) => {
  const target = fresh();
  const viewer = Mirador.viewer({ id: 'map', windows: [{ manifestId, thumbnailNavigationPosition: 'off' }],
                                  window: { allowClose: false, allowMaximize: false, hideWindowTitle: true, sideBar: false },
                                  workspaceControlPanel: { enabled: false } });
  client = { close: () => viewer.unmount?.(), ready: () => document.querySelector('.openseadragon-canvas canvas') !== null };
};
window.showFull = () => client.full();
window.showNative = () => client.native();
window.isReady = () => client.ready();
window.imageRect = () => {
  const view = document.getElementById('map').getBoundingClientRect();
  return { ...client.rect(), view: { width: view.width, height: view.height } };
};
</script></body></html>`;

// A page of the clients that gathers every failed request, HTTP error and page error, and
// every picture asked for.
async function openPage() {
  const page = await browser.newPage({ viewport: VIEWPORT });
  const watched = { page, problems: [], tileRequests: [] };
  page.on('request', (request) => {
    if (/\.(jpe?g|png|webp)$/.test(new URL(request.url()).pathname)) watched.tileRequests.push(request.url());
  });
  // A request the client gave up on itself, as the view moved on, is no failure.
  page.on('requestfailed', (request) => {
    if (request.failure()?.errorText !== 'net::ERR_ABORTED')
      watched.problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) watched.problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('pageerror', (error) => watched.problems.push(`page error: ${error.message}`));
  await page.goto(`${server.url}/clients.html`);
  return watched;
}

async function settle(page) {
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await frames();
  await page.waitForFunction(() => window.isReady(), null, { timeout: 30000, polling: 50 });
  await frames();
}

// The screen over the image (whole screen pixels inside it) against the source resampled to
// the same pixels.
async function compareView(t, page, source, label) {
  await settle(page);
  const r = await page.evaluate(() => window.imageRect());
  const x0 = Math.max(0, Math.ceil(r.x - 1e-3));
  const y0 = Math.max(0, Math.ceil(r.y - 1e-3));
  const x1 = Math.min(r.view.width, Math.floor(r.x + r.width + 1e-3));
  const y1 = Math.min(r.view.height, Math.floor(r.y + r.height + 1e-3));
  assert.ok(x1 > x0 && y1 > y0, `${label}: the image is not on the screen: ${JSON.stringify(r)}`);
  const png = await page.screenshot({ clip: { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } });
  fs.writeFileSync(path.join(evidenceDir, `${label}.png`), png);
  const shot = decodePng(png);
  const sx = source.width / r.width;
  const sy = source.height / r.height;
  // A client's rounding error must not push a whole row of source pixels aside.
  const snap = (v) => (Math.abs(v - Math.round(v)) < 1e-6 ? Math.round(v) : v);
  const expected = resampleArea(source, snap((x0 - r.x) * sx), snap((y0 - r.y) * sy), snap((x1 - x0) * sx),
                                snap((y1 - y0) * sy), x1 - x0, y1 - y0);
  const value = psnr(shot.rgba, expected);
  t.diagnostic(`${label}: ${(x1 - x0)}x${y1 - y0} at ${JSON.stringify(r)}: ${value.toFixed(1)} dB`);
  return value;
}

// Opens each shape in the client, in one page, and checks both views and every tile request.
async function checkClient(t, name, open) {
  const { page, problems, tileRequests } = await openPage();
  try {
    for (const shape of SHAPES) {
      const label = `${name}-${shapeName(shape)}`;
      const source = sources.get(shapeName(shape));
      await page.evaluate(() => (window.tileErrors = []));
      await open(page, shape);
      await page.evaluate(() => window.showFull());
      const full = await compareView(t, page, source, `${label}-full`);
      assert.ok(full >= FULL_EXTENT_PSNR, `${label} at full extent differs: ${full.toFixed(1)} dB`);
      await page.evaluate(() => window.showNative());
      const native = await compareView(t, page, source, `${label}-native`);
      assert.ok(native >= NATIVE_PSNR, `${label} at native zoom differs: ${native.toFixed(1)} dB`);
      assert.deepEqual(await page.evaluate(() => window.tileErrors), [], `${label}: the client's tile errors`);
    }
    assert.deepEqual(problems, []);
    assert.ok(tileRequests.length > 0, 'no tile was asked for');
  } catch (error) {
    await page.screenshot({ path: path.join(evidenceDir, `${name}-failure.png`) }).catch(() => {});
    t.diagnostic(`problems: ${JSON.stringify(problems)}; last pictures asked: ${JSON.stringify(tileRequests.slice(-8))}`);
    throw error;
  } finally {
    await page.close();
  }
}

const xyzZoom = ([width, height]) => Math.max(0, Math.ceil(Math.log2(Math.max(width, height) / 256)));

describe('OpenLayers', () => {
  for (const version of [3, 2]) {
    test(`IIIF ${version === 3 ? '3.0' : '2.1'} through IIIFInfo`, (t) =>
      checkClient(t, `ol-iiif${version}`, (page, shape) =>
        page.evaluate((info) => window.openOlIiif(info), urlOf(path.join(outputDir(`iiif${version}`, shape), 'info.json')))));
  }
  test('XYZ', (t) =>
    checkClient(t, 'ol-xyz', (page, shape) =>
      page.evaluate(([url, w, h, z]) => window.openOlXyz(url, w, h, z),
                    [`${urlOf(outputDir('xyz', shape))}/{z}/{x}/{y}.png`, shape[0], shape[1], xyzZoom(shape)])));
  test('Zoomify', (t) =>
    checkClient(t, 'ol-zoomify', (page, shape) =>
      page.evaluate(([url, w, h]) => window.openOlZoomify(url, w, h),
                    [`${urlOf(outputDir('zoomify', shape))}/img/`, shape[0], shape[1]])));
});

describe('Leaflet-IIIF', () => {
  for (const version of [3, 2]) {
    test(`IIIF ${version === 3 ? '3.0' : '2.1'}`, (t) =>
      checkClient(t, `leaflet-iiif${version}`, (page, shape) =>
        page.evaluate(([info, w, h]) => window.openLeafletIiif(info, w, h),
                      [urlOf(path.join(outputDir(`iiif${version}`, shape), 'info.json')), shape[0], shape[1]])));
  }
});

describe('MapLibre GL', () => {
  test('XYZ as a raster source', (t) =>
    checkClient(t, 'maplibre-xyz', (page, shape) =>
      page.evaluate(([url, w, h, z]) => window.openMapLibre(url, w, h, z),
                    [`${urlOf(outputDir('xyz', shape))}/{z}/{x}/{y}.png`, shape[0], shape[1], xyzZoom(shape)])));
});

// Mirador draws through its own OpenSeadragon: the manifest opens, every tile it asks for is
// there, and what it shows is the image.
describe('Mirador', () => {
  for (const version of [3, 2]) {
    test(`manifest with a IIIF ${version === 3 ? '3.0' : '2.1'} service`, async () => {
      const { page, problems, tileRequests } = await openPage();
      try {
        for (const shape of SHAPES) {
          const label = `mirador-iiif${version}-${shapeName(shape)}`;
          const before = tileRequests.length;
          await page.evaluate((m) => window.openMirador(m), urlOf(path.join(outputDir(`iiif${version}`, shape), 'manifest.json')));
          await page.waitForFunction(() => window.isReady(), null, { timeout: 30000 });
          for (let waited = 0; tileRequests.length === before && waited < 15000; waited += 100)
            await new Promise((r) => setTimeout(r, 100));
          await new Promise((r) => setTimeout(r, 1000));
          await page.screenshot({ path: path.join(evidenceDir, `${label}.png`) });
          assert.ok(tileRequests.length > before, `${label}: Mirador asked for no picture`);
        }
        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    });
  }
});
