// What the viewer page tests share: the browser, and the checks of an OpenSeadragon page
// against the source image it shows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { decodePng, psnr, resampleArea, rgbOf, subsample } from './support.mjs';

export const VIEWPORT = { width: 900, height: 700 };
// Home shows the whole image shrunk: a sanity check that the right pixels are in the right place.
const HOME_PSNR = 20;
export const FULL_RESOLUTION_PSNR = 30;
export const LEVEL_PSNR = 28;
// A view panned by a fraction of a pixel at 1:1 must show the very pixels of the aligned one.
const SUB_PIXEL_PAN_PSNR = 50;
// Tiles are the requests for pictures.
export const TILE_URL = /\.(jpe?g|png|webp)$/i;

// The test's browser and folders: `work` is the folder the loopback servers serve.
export const context = { browser: null, work: null, evidenceDir: null };

export async function launchBrowser(work) {
  // A fresh profile; Playwright takes it as the persistent context's folder.
  return chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: VIEWPORT,
  });
}

// Where a requested URL lies on disk, to check that every tile asked for exists.
export function fileOfUrl(url) {
  const parsed = new URL(url);
  if (parsed.protocol === 'file:') return fileURLToPath(parsed);
  return path.join(context.work, decodeURIComponent(parsed.pathname));
}

// Waits until the viewer has drawn the current view with every tile it needs: first lets it
// take in the view, since the loaded flag still speaks of the previous one until then.
export async function settle(page) {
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

export async function screenshotRegion(page, clip, evidenceName) {
  const png = await page.screenshot({ clip });
  if (evidenceName) fs.writeFileSync(path.join(context.evidenceDir, evidenceName), png);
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
// shrunk by averaging where the browser has to shrink that level further. Levels are made
// either by the nearest filter, which keeps the top-left pixel of every two by two, or from
// the pixels of the level above averaged ('area').
async function compareAtScale(t, page, source, px, py, step, name, shift = 0, lowerLevels = 'nearest') {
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
  const factor = lowerLevels === 'area' ? 1 : 2 ** (view.maxLevel - level);
  const held = factor === 1 ? source : subsample(source, factor);
  const k = step / factor;
  const expected = resampleArea(held, x0 * k, y0 * k, (x1 - x0) * k, (y1 - y0) * k, x1 - x0, y1 - y0);
  const value = psnr(shot.rgba, expected);
  t.diagnostic(`1/${step}${shift ? ` shifted ${shift}` : ''} at ${Math.round(px)},${Math.round(py)} (${x1 - x0}x${y1 - y0}): ${value.toFixed(1)} dB, levels ${view.levels} of ${view.maxLevel}`);
  return { value, shot: shot.rgba };
}

// A new page that gathers every failed request, HTTP error and page error into `problems`,
// and every address it asks for into `requested`.
export async function watchedPage() {
  const page = await context.browser.newPage();
  const problems = [];
  const requested = new Set();
  page.on('request', (request) => requested.add(request.url()));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  return { page, problems, requested };
}

// Loads the page and waits until its viewer has opened, failing with the page's own words
// when it could not.
export async function openViewer(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.viewer, null, { timeout: 15000 });
  const state = await page.evaluate(() => [document.documentElement.dataset.viewer,
                                            document.querySelector('.ardentile-problem')?.textContent]);
  assert.equal(state[0], 'open', `viewer did not open: ${state[1]}`);
}

// Adds the tiles the viewer could not load (window.failedTiles) and the tiles it asked for
// that are not on disk to `problems`; at least one tile must have been asked for.
export async function checkTiles(page, requested, problems) {
  const failedTiles = await page.evaluate(() => window.failedTiles ?? []);
  problems.push(...failedTiles.map((m) => `tile failed: ${m}`));
  const tiles = [...requested].filter((u) => TILE_URL.test(new URL(u).pathname));
  assert.ok(tiles.length > 0, 'no tile requested');
  for (const tile of tiles) if (!fs.existsSync(fileOfUrl(tile))) problems.push(`tile does not exist: ${tile}`);
}

// Opens an OpenSeadragon page and checks what it shows against the source image.
export async function checkPage(t, url, source, label, { lowerLevels = 'nearest' } = {}) {
  const { page, problems, requested } = await watchedPage();
  const slug = label.replace(/[^A-Za-z0-9]+/g, '-');
  let title;
  try {
    await openViewer(page, url);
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
    // The page enlarges an image at most four times.
    const homeSize = Math.min(100, 4 * Math.max(source.width, source.height));
    assert.ok(Math.max(home.width, home.height) >= homeSize - 0.5, `image too small at home: ${JSON.stringify(home)}`);
    const aspect = home.width / home.height;
    assert.ok(Math.abs(aspect / (source.width / source.height) - 1) < 0.01, `aspect ${aspect} at home`);
    await page.evaluate(() => {
      const viewer = window.ardentileViewer;
      for (const control of viewer.controls) control.setVisible(false);
      if (viewer.navigator) viewer.navigator.element.style.display = 'none';
    });
    const clip = { x: Math.ceil(home.x), y: Math.ceil(home.y) };
    clip.width = Math.floor(home.x + home.width) - clip.x;
    clip.height = Math.floor(home.y + home.height) - clip.y;
    // An image a pixel thin covers no whole screen pixel at home: there is nothing to compare.
    if (clip.width > 0 && clip.height > 0) {
      const shot = await screenshotRegion(page, clip, `${slug}-home.png`);
      const k = source.width / home.width;
      const expected = resampleArea(source, (clip.x - home.x) * k, (clip.y - home.y) * k, clip.width * k,
                                    clip.height * k, clip.width, clip.height);
      const homePsnr = psnr(shot.rgba, expected);
      t.diagnostic(`home ${clip.width}x${clip.height}: ${homePsnr.toFixed(1)} dB`);
      assert.ok(homePsnr >= HOME_PSNR, `home view differs from the source: ${homePsnr.toFixed(1)} dB`);
    }

    // Full resolution at the corners, where cropped tiles lie, and in the middle.
    const points = [[source.width / 2, source.height / 2], [0, 0], [source.width - 1, source.height - 1],
                    [source.width - 1, 0], [0, source.height - 1]];
    let middle;
    for (const [px, py] of points) {
      const { value, shot } = await compareAtScale(t, page, source, px, py, 1, `${slug}-full`, 0, lowerLevels);
      assert.ok(value >= FULL_RESOLUTION_PSNR, `full resolution at ${px},${py} differs: ${value.toFixed(1)} dB`);
      middle ??= shot;
    }
    // A pan that stops between whole pixels still shows every image pixel on a screen pixel.
    const shifted = await compareAtScale(t, page, source, points[0][0], points[0][1], 1, `${slug}-full`, 0.4,
                                         lowerLevels);
    assert.ok(shifted.value >= FULL_RESOLUTION_PSNR, `full resolution after a sub-pixel pan differs: ${shifted.value.toFixed(1)} dB`);
    assert.equal(shifted.shot.length, middle.length, 'a sub-pixel pan changes the part of the image shown');
    const same = psnr(shifted.shot, rgbOf(middle));
    assert.ok(same >= SUB_PIXEL_PAN_PSNR, `a sub-pixel pan changes the pixels at 1:1: ${same.toFixed(1)} dB`);
    // Lower levels shown pixel on pixel at the far corner, where rounded level sizes would show.
    // Averaged levels are compared only where they are drawn at their own scale: the
    // browser's own shrinking of the smallest level drawn is no averaging.
    const smallestStep = 2 ** (home.maxLevel - home.singleTileLevel);
    // (not of an image thinner than the step, which covers no whole pixel of that level).
    for (let step = 2; step <= 8 && Math.max(source.width, source.height) / step >= 64 &&
                       Math.min(source.width, source.height) >= step &&
                       (lowerLevels !== 'area' || step <= Math.max(2, smallestStep)); step *= 2) {
      const { value } = await compareAtScale(t, page, source, source.width - 1, source.height - 1, step, `${slug}-level`,
                                             0, lowerLevels);
      assert.ok(value >= LEVEL_PSNR, `level 1/${step} differs: ${value.toFixed(1)} dB`);
    }

    await checkTiles(page, requested, problems);
  } catch (error) {
    await page.screenshot({ path: path.join(context.evidenceDir, `${slug}-failure.png`) }).catch(() => {});
    throw error;
  } finally {
    await page.close();
  }
  return { problems, title };
}
