// Opens each viewer page in Chromium, from disk and from a web server, over pyramids that
// ardentile-cli made of sample images of several shapes, and checks what the page shows.
// Usage: node viewers.test.mjs BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { decodePng, psnr, readTiff, resampleArea, rgbOf, serveFolder, subsample } from './support.mjs';

const buildDir = path.resolve(process.argv[2] ?? process.env.ARDENTILE_BUILD_DIR ?? 'build');
const evidenceDir = path.join(buildDir, 'browser-evidence');

const SHAPES = [
  { file: 'wide image', width: 10000, height: 5000 },
  { file: 'odd', width: 513, height: 513 },
  // The name must survive the page's JavaScript string and the tile URLs.
  { file: "O'Brien <1> & co", width: 300, height: 200 },
  { file: 'narrow', width: 200, height: 1000 },
  { file: 'single', width: 200, height: 150 },
];
const LAYOUTS = [
  { layout: 'panojs', page: 'PanoJS.html' },
  { layout: 'zoomify', page: 'OpenZoom.html', data: 'img/ImageProperties.js' },
  { layout: 'deepzoom', page: 'DeepZoom.html', data: 'ClientBin/GeneratedImages/dzc_output.js' },
];
const VIEWPORT = { width: 900, height: 700 };
// Home shows the whole image shrunk: a sanity check that the right pixels are in the right place.
const HOME_PSNR = 20;
const FULL_RESOLUTION_PSNR = 30;
const LEVEL_PSNR = 28;
// A view panned by a fraction of a pixel at 1:1 must show the very pixels of the aligned one.
const SUB_PIXEL_PAN_PSNR = 50;

let work;
let browser;
let server;
let serverWithoutData;
const sources = new Map();

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ardentile-browser-'));
  fs.mkdirSync(evidenceDir, { recursive: true });
  for (const shape of SHAPES) {
    const tiff = path.join(work, `${shape.file}.tif`);
    execFileSync(path.join(buildDir, 'ardentile-sample'), [tiff, String(shape.width), String(shape.height)]);
    sources.set(shape.file, readTiff(tiff));
    for (const { layout } of LAYOUTS) {
      // The window's settings, named: with the nearest filter the lower levels checked below hold
      // source pixels as they are, and quality 100 keeps them close.
      execFileSync(path.join(buildDir, 'ardentile-cli'),
                   [tiff, '-o', outputDir(layout, shape), '--layout', layout, '--filter', 'nearest',
                    '--quality', '100'],
                   { stdio: ['ignore', 'ignore', 'inherit'] });
    }
  }
  const dataScripts = new Set(LAYOUTS.filter((l) => l.data).map((l) => path.basename(l.data)));
  server = await serveFolder(work);
  serverWithoutData = await serveFolder(work, (relative) => dataScripts.has(path.basename(relative)));
  // A fresh profile; Playwright takes it as the persistent context's folder.
  browser = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: VIEWPORT,
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  await serverWithoutData?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

function outputDir(layout, shape) {
  return path.join(work, layout, `${shape.width}x${shape.height}`);
}

// Where a requested URL lies on disk, to check that every tile asked for exists.
function fileOfUrl(url) {
  const parsed = new URL(url);
  if (parsed.protocol === 'file:') return fileURLToPath(parsed);
  return path.join(work, decodeURIComponent(parsed.pathname));
}

// Waits until the viewer has drawn the current view with every tile it needs: first lets it
// take in the view, since the loaded flag still speaks of the previous one until then.
async function settle(page) {
  const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await frames();
  await page.waitForFunction(() => window.ardentileViewer?.world.getItemAt(0)?.getFullyLoaded(), null, { timeout: 30000 });
  await frames();
}

// The image's rectangle on the screen and its size in image pixels.
async function imageOnScreen(page) {
  return page.evaluate(() => {
    const viewer = window.ardentileViewer;
    const item = viewer.world.getItemAt(0);
    const r = viewer.viewport.viewportToViewerElementRectangle(item.getBounds(true));
    const e = viewer.element.getBoundingClientRect();
    const origin = item.viewerElementToImageCoordinates(new OpenSeadragon.Point(0, 0));
    const scale = item.viewportToImageZoom(viewer.viewport.getZoom(true));
    const levels = [...new Set(item.getTilesToDraw().map((info) => info.tile.level))];
    return { x: r.x + e.left, y: r.y + e.top, width: r.width, height: r.height,
             element: { x: e.left, y: e.top, width: e.width, height: e.height }, origin, scale,
             levels, maxLevel: item.source.maxLevel, singleTileLevel: item.source.getClosestLevel() };
  });
}

async function screenshotRegion(page, clip, evidenceName) {
  const png = await page.screenshot({ clip });
  if (evidenceName) fs.writeFileSync(path.join(evidenceDir, evidenceName), png);
  return decodePng(png);
}

// Shows image pixel (px, py) near the middle with `step` image pixels to a screen pixel,
// screen pixels on whole steps of image pixels, so a level of that scale lies pixel on pixel;
// or `shift` screen pixels further, as a user's pan leaves it.
async function zoomToScale(page, px, py, step, shift = 0) {
  await page.evaluate(([px, py, step, shift]) => {
    const viewer = window.ardentileViewer;
    const item = viewer.world.getItemAt(0);
    // Draw from the level made for this scale, not a finer one shrunk by the browser.
    item.minPixelRatio = 0.9;
    // Images smaller than the viewer are shown at 1:1 too.
    viewer.viewport.minZoomLevel = Math.min(viewer.viewport.getMinZoom(), item.imageToViewportZoom(1 / step));
    viewer.viewport.zoomTo(item.imageToViewportZoom(1 / step), null, true);
    viewer.viewport.panTo(item.imageToViewportCoordinates(px, py), true);
    viewer.viewport.applyConstraints(true);
    const origin = item.viewerElementToImageCoordinates(new OpenSeadragon.Point(0, 0));
    const center = item.viewportToImageCoordinates(viewer.viewport.getCenter(true));
    const snap = (v) => v - (Math.round(v / step) + shift) * step;
    viewer.viewport.panTo(item.imageToViewportCoordinates(center.x - snap(origin.x), center.y - snap(origin.y)), true);
    viewer.forceRedraw();
  }, [px, py, step, shift]);
}

// Compares what the viewer shows at that scale with the source as the level drawn holds it,
// shrunk by averaging where the browser has to shrink that level further.
async function compareAtScale(t, page, source, px, py, step, name, shift = 0) {
  await zoomToScale(page, px, py, step, shift);
  await settle(page);
  const view = await imageOnScreen(page);
  assert.ok(Math.abs(view.scale * step - 1) < 1e-6, `not at 1/${step}: ${view.scale}`);
  // Levels below the largest one that fits a single tile are never drawn.
  const level = Math.max(view.maxLevel - Math.log2(step), view.singleTileLevel);
  assert.equal(Math.max(...view.levels), level, `levels drawn at 1/${step}: ${view.levels}`);
  // Where the image's pixels lie once the view's offset is rounded to whole screen pixels.
  const ox = Math.round(view.origin.x / step - shift);
  const oy = Math.round(view.origin.y / step - shift);
  assert.ok(Math.abs(view.origin.x / step - ox - shift) < 0.01 && Math.abs(view.origin.y / step - oy - shift) < 0.01,
            `pixels not where asked: ${JSON.stringify(view.origin)}`);
  // The part of the image inside the viewer, in screen pixels from the image's corner.
  const x0 = Math.max(0, ox);
  const y0 = Math.max(0, oy);
  const x1 = Math.min(Math.floor(source.width / step), ox + Math.floor(view.element.width));
  const y1 = Math.min(Math.floor(source.height / step), oy + Math.floor(view.element.height));
  const region = { x: view.element.x + x0 - ox, y: view.element.y + y0 - oy, width: x1 - x0, height: y1 - y0 };
  const shot = await screenshotRegion(page, region, `${name}-${step}-${Math.round(px)}-${Math.round(py)}${shift ? '-shifted' : ''}.png`);
  const factor = 2 ** (view.maxLevel - level);
  const held = factor === 1 ? source : subsample(source, factor);
  const k = step / factor;
  const expected = resampleArea(held, x0 * k, y0 * k, (x1 - x0) * k, (y1 - y0) * k, x1 - x0, y1 - y0);
  const value = psnr(shot.rgba, expected);
  t.diagnostic(`1/${step}${shift ? ` shifted ${shift}` : ''} at ${Math.round(px)},${Math.round(py)} (${x1 - x0}x${y1 - y0}): ${value.toFixed(1)} dB, levels ${view.levels} of ${view.maxLevel}`);
  return { value, shot: shot.rgba };
}

async function checkPage(t, url, shape, label) {
  const source = sources.get(shape.file);
  const page = await browser.newPage();
  const problems = [];
  const requested = new Set();
  page.on('request', (request) => requested.add(request.url()));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const slug = label.replace(/[^A-Za-z0-9]+/g, '-');
  let title;
  try {
    await page.goto(url);
    await page.waitForFunction(() => document.documentElement.dataset.viewer, null, { timeout: 15000 });
    const state = await page.evaluate(() => [document.documentElement.dataset.viewer,
                                              document.querySelector('.ardentile-problem')?.textContent]);
    assert.equal(state[0], 'open', `viewer did not open: ${state[1]}`);
    await page.evaluate(() => {
      const viewer = window.ardentileViewer;
      viewer.addHandler('tile-load-failed', (e) => (window.failedTiles ??= []).push(e.message));
    });
    await settle(page);
    title = await page.title();

    // Home: the whole image inside the viewer, in its own proportions, and looking like the source.
    const home = await imageOnScreen(page);
    const e = home.element;
    assert.ok(home.x >= e.x - 0.5 && home.y >= e.y - 0.5 && home.x + home.width <= e.x + e.width + 0.5 &&
              home.y + home.height <= e.y + e.height + 0.5, `image leaves the viewer at home: ${JSON.stringify(home)}`);
    assert.ok(Math.max(home.width, home.height) >= 100, `image too small at home: ${JSON.stringify(home)}`);
    const aspect = home.width / home.height;
    assert.ok(Math.abs(aspect / (shape.width / shape.height) - 1) < 0.01, `aspect ${aspect} at home`);
    await page.evaluate(() => {
      const viewer = window.ardentileViewer;
      for (const control of viewer.controls) control.setVisible(false);
      if (viewer.navigator) viewer.navigator.element.style.display = 'none';
    });
    const clip = { x: Math.ceil(home.x), y: Math.ceil(home.y) };
    clip.width = Math.floor(home.x + home.width) - clip.x;
    clip.height = Math.floor(home.y + home.height) - clip.y;
    const shot = await screenshotRegion(page, clip, `${slug}-home.png`);
    const k = shape.width / home.width;
    const expected = resampleArea(source, (clip.x - home.x) * k, (clip.y - home.y) * k, clip.width * k,
                                  clip.height * k, clip.width, clip.height);
    const homePsnr = psnr(shot.rgba, expected);
    t.diagnostic(`home ${clip.width}x${clip.height}: ${homePsnr.toFixed(1)} dB`);
    assert.ok(homePsnr >= HOME_PSNR, `home view differs from the source: ${homePsnr.toFixed(1)} dB`);

    // Full resolution at the corners, where cropped tiles lie, and in the middle.
    const points = [[shape.width / 2, shape.height / 2], [0, 0], [shape.width - 1, shape.height - 1],
                    [shape.width - 1, 0], [0, shape.height - 1]];
    let middle;
    for (const [px, py] of points) {
      const { value, shot } = await compareAtScale(t, page, source, px, py, 1, `${slug}-full`);
      assert.ok(value >= FULL_RESOLUTION_PSNR, `full resolution at ${px},${py} differs: ${value.toFixed(1)} dB`);
      middle ??= shot;
    }
    // A pan that stops between whole pixels still shows every image pixel on a screen pixel.
    const shifted = await compareAtScale(t, page, source, points[0][0], points[0][1], 1, `${slug}-full`, 0.4);
    assert.ok(shifted.value >= FULL_RESOLUTION_PSNR, `full resolution after a sub-pixel pan differs: ${shifted.value.toFixed(1)} dB`);
    assert.equal(shifted.shot.length, middle.length, 'a sub-pixel pan changes the part of the image shown');
    const same = psnr(shifted.shot, rgbOf(middle));
    assert.ok(same >= SUB_PIXEL_PAN_PSNR, `a sub-pixel pan changes the pixels at 1:1: ${same.toFixed(1)} dB`);
    // Lower levels shown pixel on pixel at the far corner, where rounded level sizes would show.
    for (let step = 2; step <= 8 && Math.max(shape.width, shape.height) / step >= 64; step *= 2) {
      const { value } = await compareAtScale(t, page, source, shape.width - 1, shape.height - 1, step, `${slug}-level`);
      assert.ok(value >= LEVEL_PSNR, `level 1/${step} differs: ${value.toFixed(1)} dB`);
    }

    const failedTiles = await page.evaluate(() => window.failedTiles ?? []);
    problems.push(...failedTiles.map((m) => `tile failed: ${m}`));
    const tiles = [...requested].filter((u) => u.endsWith('.jpg'));
    assert.ok(tiles.length > 0, 'no tile requested');
    for (const tile of tiles) if (!fs.existsSync(fileOfUrl(tile))) problems.push(`tile does not exist: ${tile}`);
  } catch (error) {
    await page.screenshot({ path: path.join(evidenceDir, `${slug}-failure.png`) }).catch(() => {});
    throw error;
  } finally {
    await page.close();
  }
  return { problems, title };
}

for (const { layout, page, data } of LAYOUTS) {
  describe(layout, () => {
    for (const shape of SHAPES) {
      const where = () => path.relative(work, path.join(outputDir(layout, shape), page)).split(path.sep).map(encodeURIComponent).join('/');
      const name = `${shape.width}x${shape.height}`;
      test(`${name} from disk`, async (t) => {
        const { problems, title } = await checkPage(t, pathToFileURL(path.join(outputDir(layout, shape), page)).href,
                                                    shape, `${layout}-${name}-file`);
        assert.deepEqual(problems, []);
        if (layout === 'panojs') assert.equal(title, shape.file);
        else assert.match(title, new RegExp(`${shape.width} . ${shape.height}`));
      });
      test(`${name} from a web server`, async (t) => {
        const { problems } = await checkPage(t, `${server.url}/${where()}`, shape, `${layout}-${name}-http`);
        assert.deepEqual(problems, []);
      });
      if (data) {
        test(`${name} from a web server without the data script`, async (t) => {
          const { problems } = await checkPage(t, `${serverWithoutData.url}/${where()}`, shape, `${layout}-${name}-xml`);
          // Only the missing data script may fail.
          assert.deepEqual(problems.filter((p) => !p.includes(path.basename(data))), []);
        });
      }
    }
  });
}
