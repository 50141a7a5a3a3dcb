// Opens the pyramids of the standard layouts (dzi, iiif, xyz) that ardentile-cli made of
// sample images of several shapes: in our pages, from disk and from a web server, and in
// OpenSeadragon's own tile sources given the .dzi or info.json address; checks what is shown.
// Usage: node pyramids.test.mjs BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { psnr, readTiff, resampleArea, rgbOf, serveFolder } from './support.mjs';
import { FULL_RESOLUTION_PSNR, LEVEL_PSNR, checkPage, checkTiles, context, launchBrowser, openViewer,
         screenshotRegion, watchedPage } from './viewer-checks.mjs';

const buildDir = path.resolve(process.argv[2] ?? process.env.ARDENTILE_BUILD_DIR ?? 'build');
const evidenceDir = path.join(buildDir, 'browser-evidence');
const cli = path.join(buildDir, 'ardentile-cli');

// Wide, tall, a single pixel, one pixel over the layout's tile, odd sizes, a pixel thin; the
// name holds characters that mean something in HTML, JavaScript strings and URLs.
const shapesFor = (tile) => [
  { file: 'wide', width: 3000, height: 1100 },
  { file: 'tall', width: 300, height: 1700 },
  { file: 'dot', width: 1, height: 1 },
  { file: 'over', width: tile + 1, height: tile + 1 },
  { file: "O'Brien <1> & co #2", width: 777, height: 333 },
  { file: 'odd', width: 257, height: 4097 },
  { file: 'thread', width: 1, height: 3000 },
];
const DATA_SCRIPT = 'ardentile-data.js';
// Each output: the layout's options, and where it is looked at.
const OUTPUTS = [
  { name: 'dzi', tile: 254, args: ['--layout', 'dzi'] },
  // The smallest levels left out, the levels keeping their Deep Zoom numbers.
  { name: 'dzi-onetile', tile: 254, args: ['--layout', 'dzi', '--depth', 'onetile'] },
  { name: 'dzi-one', tile: 254, args: ['--layout', 'dzi', '--depth', 'one'] },
  { name: 'iiif3', tile: 512, args: ['--layout', 'iiif'] },
  { name: 'iiif2', tile: 512, args: ['--layout', 'iiif', '--iiif-version', '2'] },
  // Tile addresses built on the server's URL, for OpenSeadragon reading info.json itself.
  { name: 'iiif3-id', tile: 512, args: ['--layout', 'iiif'], id: true },
  { name: 'iiif2-id', tile: 512, args: ['--layout', 'iiif', '--iiif-version', '2'], id: true },
  { name: 'xyz', tile: 256, args: ['--layout', 'xyz'] },
  // Z/Y/X, shown by the same page through the URL template of its data.
  { name: 'google', tile: 256, args: ['--layout', 'google'] },
  // The image in the middle of its square, only the tiles that touch it written.
  { name: 'google-centre', tile: 256, args: ['--layout', 'google', '--centre'] },
];

let work;
let browser;
let server;
let serverWithoutData;
const sources = new Map();

function outputDir(output, shape) {
  return path.join(work, output.name, `${shape.width}x${shape.height}`);
}

// The folder's address on the loopback server, `folder` relative to the served one.
function urlOf(base, file) {
  return `${base}/${path.relative(work, file).split(path.sep).map(encodeURIComponent).join('/')}`;
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ardentile-pyramids-'));
  fs.mkdirSync(evidenceDir, { recursive: true });
  // The servers come first: the IIIF outputs made for OpenSeadragon's own reading carry their address.
  server = await serveFolder(work);
  serverWithoutData = await serveFolder(work, (relative) => path.basename(relative) === DATA_SCRIPT);
  for (const output of OUTPUTS) {
    for (const shape of shapesFor(output.tile)) {
      const tiff = path.join(work, `${shape.file} ${shape.width}x${shape.height}.tif`);
      const source = path.join(work, `${shape.file}.tif`);
      if (!sources.has(tiff)) {
        execFileSync(path.join(buildDir, 'ardentile-sample'), [tiff, String(shape.width), String(shape.height)]);
        sources.set(tiff, readTiff(tiff));
      }
      // The image's own name, as the layouts name their files after it.
      fs.copyFileSync(tiff, source);
      const out = outputDir(output, shape);
      const args = [source, '-o', out, ...output.args];
      if (output.id) args.push('--iiif-id', urlOf(server.url, out));
      execFileSync(cli, args, { stdio: ['ignore', 'ignore', 'inherit'] });
      fs.rmSync(source);
    }
  }
  browser = await launchBrowser(work);
  Object.assign(context, { browser, work, evidenceDir });
});

after(async () => {
  await browser?.close();
  await server?.close();
  await serverWithoutData?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Every page's title names the image and its size.
const titleOf = (shape) => `${shape.file} (${shape.width} \u00d7 ${shape.height})`;

function sourceOf(output, shape) {
  return sources.get(path.join(work, `${shape.file} ${shape.width}x${shape.height}.tif`));
}

describe('dzi', () => {
  const output = OUTPUTS.find((o) => o.name === 'dzi');
  for (const shape of shapesFor(output.tile)) {
    const name = `${shape.width}x${shape.height}`;
    const page = () => path.join(outputDir(output, shape), 'index.html');
    test(`${name} from disk`, async (t) => {
      const { problems, title } = await checkPage(t, pathToFileURL(page()).href, sourceOf(output, shape),
                                                  `dzi-${name}-file`, { lowerLevels: 'area' });
      assert.deepEqual(problems, []);
      assert.equal(title, titleOf(shape));
    });
    test(`${name} from a web server`, async (t) => {
      const { problems } = await checkPage(t, urlOf(server.url, page()), sourceOf(output, shape), `dzi-${name}-http`,
                                           { lowerLevels: 'area' });
      assert.deepEqual(problems, []);
    });
    test(`${name} in OpenSeadragon's Deep Zoom source from the .dzi address`, async (t) => {
      const dzi = urlOf(serverWithoutData.url, path.join(outputDir(output, shape), `${shape.file}.dzi`));
      const url = `${urlOf(serverWithoutData.url, page())}?dzi=${encodeURIComponent(dzi)}`;
      const { problems, title } = await checkPage(t, url, sourceOf(output, shape), `dzi-${name}-osd`, { lowerLevels: 'area' });
      assert.deepEqual(problems.filter((p) => !p.includes(DATA_SCRIPT)), []);
      assert.ok(title.startsWith(shape.file), `title ${title}`);
    });
  }
});

// Our page tells OpenSeadragon which level is the smallest there, so it asks for none below
// it and draws the smallest one it has, shrunk, where the view wants a smaller one.
// OpenSeadragon given the .dzi itself never asks below the level that fits in one tile, so
// it reads `onetile` as well; of `one` it knows nothing to draw until the full resolution.
for (const depth of ['onetile', 'one']) {
  describe(`dzi --depth ${depth}`, () => {
    const output = OUTPUTS.find((o) => o.name === `dzi-${depth}`);
    for (const shape of shapesFor(output.tile)) {
      const name = `${shape.width}x${shape.height}`;
      const page = () => path.join(outputDir(output, shape), 'index.html');
      const dzi = () => urlOf(serverWithoutData.url, path.join(outputDir(output, shape), `${shape.file}.dzi`));
      const ways = [['from disk', () => pathToFileURL(page()).href],
                    ['from a web server', () => urlOf(server.url, page())]];
      if (depth === 'onetile')
        ways.push(["in OpenSeadragon's Deep Zoom source from the .dzi address",
                   () => `${urlOf(serverWithoutData.url, page())}?dzi=${encodeURIComponent(dzi())}`]);
      for (const [where, url] of ways)
        test(`${name} ${where}`, async (t) => {
          const { problems, title } = await checkPage(t, url(), sourceOf(output, shape),
                                                      `dzi-${depth}-${name}-${where.split(' ').at(-1)}`,
                                                      { lowerLevels: 'area' });
          assert.deepEqual(problems.filter((p) => !p.includes(DATA_SCRIPT)), []);
          assert.ok(title.startsWith(shape.file), `title ${title}`);
        });
    }
  });
}

for (const version of [3, 2]) {
  describe(`iiif ${version}`, () => {
    const output = OUTPUTS.find((o) => o.name === `iiif${version}`);
    const withId = OUTPUTS.find((o) => o.name === `iiif${version}-id`);
    for (const shape of shapesFor(output.tile)) {
      const name = `${shape.width}x${shape.height}`;
      const page = (o) => path.join(outputDir(o, shape), 'index.html');
      test(`${name} from disk`, async (t) => {
        const { problems, title } = await checkPage(t, pathToFileURL(page(output)).href, sourceOf(output, shape),
                                                    `iiif${version}-${name}-file`, { lowerLevels: 'area' });
        assert.deepEqual(problems, []);
        assert.equal(title, titleOf(shape));
      });
      test(`${name} from a web server`, async (t) => {
        const { problems } = await checkPage(t, urlOf(server.url, page(output)), sourceOf(output, shape),
                                             `iiif${version}-${name}-http`, { lowerLevels: 'area' });
        assert.deepEqual(problems, []);
      });
      test(`${name} from a web server without the data script`, async (t) => {
        const { problems } = await checkPage(t, urlOf(serverWithoutData.url, page(output)), sourceOf(output, shape),
                                             `iiif${version}-${name}-info`, { lowerLevels: 'area' });
        assert.deepEqual(problems.filter((p) => !p.includes(DATA_SCRIPT)), []);
      });
      test(`${name} in OpenSeadragon's IIIF source from the info.json address`, async (t) => {
        const info = urlOf(server.url, path.join(outputDir(withId, shape), 'info.json'));
        const url = `${urlOf(server.url, page(withId))}?info=${encodeURIComponent(info)}`;
        const { problems } = await checkPage(t, url, sourceOf(withId, shape), `iiif${version}-${name}-osd`,
                                             { lowerLevels: 'area' });
        assert.deepEqual(problems, []);
      });
    }
  });
}

// Leaflet has drawn the view: no tile on its way, every tile shown faded in, and all of
// them from the zoom whose tiles that view needs.
async function settleMap(page, zoom) {
  const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await frames();
  await page.waitForFunction((zoom) => {
    const tiles = [...document.querySelectorAll('img.leaflet-tile')];
    return !window.ardentileTiles.isLoading() && tiles.length > 0 &&
           tiles.every((tile) => tile.classList.contains('leaflet-tile-loaded') && getComputedStyle(tile).opacity === '1' &&
                                 new URL(tile.src).pathname.split('/').at(-3) === String(zoom));
  }, zoom, { timeout: 30000 });
  await frames();
}

// Puts image point (x, y) (in full-resolution pixels) at the middle of the map at `zoom`,
// and returns where the image's top-left corner is on the screen. Points are placed through
// Leaflet's flat projection alone: at the top zoom, a map pixel is an image pixel.
// Where the image's corner lies in the top zoom: the map's origin unless placed on a canvas.
const placement = (page) => page.evaluate(() => ({ left: window.ArdentileData.left || 0, top: window.ArdentileData.top || 0 }));

async function showPoint(page, x, y, zoom, maxZoom) {
  const { left, top } = await placement(page);
  await page.evaluate(([x, y, zoom, maxZoom]) => {
    window.ardentileMap.setView(L.latLng(-y / 2 ** maxZoom, x / 2 ** maxZoom), zoom, { animate: false });
  }, [x + left, y + top, zoom, maxZoom]);
  await settleMap(page, Math.min(zoom, maxZoom));
  return page.evaluate(([left, top, maxZoom]) => {
    const map = window.ardentileMap;
    const p = map.latLngToContainerPoint(L.latLng(-top / 2 ** maxZoom, left / 2 ** maxZoom));
    const e = map.getContainer().getBoundingClientRect();
    return { x: p.x + e.left, y: p.y + e.top, element: { x: e.left, y: e.top, width: e.width, height: e.height },
             background: getComputedStyle(map.getContainer()).backgroundColor };
  }, [left, top, maxZoom]);
}

// A square of the screen around image point (x, y) at 1/step: the image's pixels where it
// lies (the source averaged over step x step), the map's background beyond its edges.
async function compareAround(t, page, source, x, y, step, maxZoom, name) {
  const origin = await showPoint(page, x, y, maxZoom - Math.log2(step), maxZoom);
  const ox = Math.round(origin.x);
  const oy = Math.round(origin.y);
  assert.ok(Math.abs(origin.x - ox) < 0.01 && Math.abs(origin.y - oy) < 0.01,
            `image corner between screen pixels: ${JSON.stringify(origin)}`);
  const e = origin.element;
  const half = 48;
  const cx = ox + Math.round(x / step);
  const cy = oy + Math.round(y / step);
  const left = Math.max(e.x, cx - half);
  const top = Math.max(e.y, cy - half);
  const clip = { x: left, y: top, width: Math.min(e.x + e.width, cx + half) - left,
                 height: Math.min(e.y + e.height, cy + half) - top };
  const shot = await screenshotRegion(page, clip, `${name}-${step}-${x}-${y}.png`);
  const background = origin.background.match(/\d+/g).slice(0, 3).map(Number);
  // The level's pixels in the square, from the image's corner; a level's last pixel stands
  // for what is left of the image there.
  const x0 = clip.x - ox;
  const y0 = clip.y - oy;
  const ix0 = Math.max(0, x0);
  const iy0 = Math.max(0, y0);
  const ix1 = Math.min(Math.ceil(source.width / step), x0 + clip.width);
  const iy1 = Math.min(Math.ceil(source.height / step), y0 + clip.height);
  const inside = ix1 > ix0 && iy1 > iy0
    ? resampleArea(source, ix0 * step, iy0 * step, (ix1 - ix0) * step, (iy1 - iy0) * step, ix1 - ix0, iy1 - iy0)
    : null;
  const expected = Buffer.alloc(clip.width * clip.height * 3);
  for (let j = 0; j < clip.height; j++) {
    for (let i = 0; i < clip.width; i++) {
      const lx = x0 + i;
      const ly = y0 + j;
      const within = lx >= ix0 && lx < ix1 && ly >= iy0 && ly < iy1;
      for (let c = 0; c < 3; c++)
        expected[(j * clip.width + i) * 3 + c] = within ? inside[((ly - iy0) * (ix1 - ix0) + lx - ix0) * 3 + c] : background[c];
    }
  }
  const value = psnr(shot.rgba, expected);
  t.diagnostic(`1/${step} around ${x},${y} (${clip.width}x${clip.height}): ${value.toFixed(1)} dB`);
  return value;
}

async function checkMap(t, url, source, label) {
  const { page, problems, requested } = await watchedPage();
  const slug = label.replace(/[^A-Za-z0-9]+/g, '-');
  let title;
  try {
    await openViewer(page, url);
    await page.evaluate(() => window.ardentileTiles.on('tileerror', (e) => (window.failedTiles ??= []).push(e.tile.src)));
    await page.addStyleTag({ content: '.leaflet-control-container { display: none; }' });
    title = await page.title();
    const maxZoom = await page.evaluate(() => window.ArdentileData.maxZoom);
    assert.equal(maxZoom, Math.max(0, Math.ceil(Math.log2(Math.max(source.width, source.height) / 256))), 'top zoom');

    // Home: the whole image inside the map, in its own proportions.
    const { left, top } = await placement(page);
    const home = await page.evaluate(([w, h, maxZoom, left, top]) => {
      const map = window.ardentileMap;
      const a = map.latLngToContainerPoint(L.latLng(-top / 2 ** maxZoom, left / 2 ** maxZoom));
      const b = map.latLngToContainerPoint(L.latLng(-(top + h) / 2 ** maxZoom, (left + w) / 2 ** maxZoom));
      const size = map.getSize();
      return { x: a.x, y: a.y, width: b.x - a.x, height: b.y - a.y, element: { width: size.x, height: size.y },
               zoom: map.getZoom() };
    }, [source.width, source.height, maxZoom, left, top]);
    assert.ok(home.x >= -0.5 && home.y >= -0.5 && home.x + home.width <= home.element.width + 0.5 &&
              home.y + home.height <= home.element.height + 0.5, `image leaves the map at home: ${JSON.stringify(home)}`);
    assert.ok(Math.max(home.width, home.height) >= Math.min(100, 4 * Math.max(source.width, source.height)) - 0.5 ||
              home.zoom === 0, `image too small at home: ${JSON.stringify(home)}`);
    await settleMap(page, Math.min(home.zoom, maxZoom));

    // Full resolution in the middle and at the four corners: the image's pixels inside, the
    // background outside, so an image shifted or cut short by a pixel shows.
    const points = [[Math.floor(source.width / 2), Math.floor(source.height / 2)], [0, 0], [source.width, 0],
                    [0, source.height], [source.width, source.height]];
    for (const [x, y] of points) {
      const value = await compareAround(t, page, source, x, y, 1, maxZoom, `${slug}-full`);
      assert.ok(value >= FULL_RESOLUTION_PSNR, `full resolution around ${x},${y} differs: ${value.toFixed(1)} dB`);
    }
    // Lower zooms at the far corner, where rounded level sizes and padded tiles lie; of an
    // image placed on a canvas, those whose pixels its corner starts on.
    for (let step = 2; step <= 8 && step <= 2 ** maxZoom && Math.max(source.width, source.height) / step >= 64 &&
         left % step === 0 && top % step === 0; step *= 2) {
      const value = await compareAround(t, page, source, source.width, source.height, step, maxZoom, `${slug}-level`);
      assert.ok(value >= LEVEL_PSNR, `zoom at 1/${step} differs: ${value.toFixed(1)} dB`);
    }

    await checkTiles(page, requested, problems);
  } catch (error) {
    await page.screenshot({ path: path.join(evidenceDir, `${slug}-failure.png`) }).catch(() => {});
    throw error;
  } finally {
    await page.close();
  }
  return { problems, title };
}

for (const layout of ['xyz', 'google', 'google-centre']) {
  describe(layout, () => {
    const output = OUTPUTS.find((o) => o.name === layout);
    for (const shape of shapesFor(output.tile)) {
      const name = `${shape.width}x${shape.height}`;
      const page = () => path.join(outputDir(output, shape), 'index.html');
      test(`${name} from disk`, async (t) => {
        const { problems, title } = await checkMap(t, pathToFileURL(page()).href, sourceOf(output, shape), `${layout}-${name}-file`);
        assert.deepEqual(problems, []);
        assert.equal(title, titleOf(shape));
      });
      test(`${name} from a web server`, async (t) => {
        const { problems } = await checkMap(t, urlOf(server.url, page()), sourceOf(output, shape), `${layout}-${name}-http`);
        assert.deepEqual(problems, []);
      });
    }
  });
}

// The map has the buttons the OpenSeadragon pages have: home shows the whole image again
// after a pan and zoom, full page gives the map the whole window and takes it back.
test('xyz home and full page buttons', async () => {
  const output = OUTPUTS.find((o) => o.name === 'xyz');
  const shape = shapesFor(output.tile)[0];
  const { page, problems } = await watchedPage();
  try {
    await openViewer(page, pathToFileURL(path.join(outputDir(output, shape), 'index.html')).href);
    const view = () => page.evaluate(() => {
      const map = window.ardentileMap;
      const e = map.getContainer().getBoundingClientRect();
      return { center: map.getCenter(), zoom: map.getZoom(),
               rect: { x: e.left, y: e.top, width: e.width, height: e.height } };
    });
    const moved = () => page.evaluate(() => new Promise((resolve) => window.ardentileMap.once('moveend', resolve)));
    const home = await view();
    await page.evaluate(() => window.ardentileMap.setView(L.latLng(-1, 3), 5, { animate: false }));
    assert.notDeepEqual((await view()).zoom, home.zoom);
    const homed = moved();
    await page.click('a[title="Go home"]');
    await homed;
    assert.deepEqual((await view()).center, home.center);
    assert.equal((await view()).zoom, home.zoom);

    await page.click('a[title="Toggle full page"]');
    const full = await view();
    const viewport = page.viewportSize();
    assert.deepEqual(full.rect, { x: 0, y: 0, width: viewport.width, height: viewport.height });
    assert.deepEqual(await page.evaluate(() => window.ardentileMap.getSize()),
                     { x: viewport.width, y: viewport.height }, 'the map knows its new size');
    await page.click('a[title="Toggle full page"]');
    assert.deepEqual((await view()).rect, home.rect);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});

// Served without its data script, a page with nothing else to read says what is missing.
describe('pages without their data script', () => {
  for (const name of ['dzi', 'xyz']) {
    test(name, async () => {
      const output = OUTPUTS.find((o) => o.name === name);
      const shape = shapesFor(output.tile)[0];
      const page = await context.browser.newPage();
      try {
        await page.goto(urlOf(serverWithoutData.url, path.join(outputDir(output, shape), 'index.html')));
        await page.waitForFunction(() => document.documentElement.dataset.viewer, null, { timeout: 15000 });
        const [state, text] = await page.evaluate(() => [document.documentElement.dataset.viewer,
                                                         document.querySelector('.ardentile-problem')?.textContent]);
        assert.equal(state, 'error');
        assert.match(text, /ardentile-data\.js is missing/);
      } finally {
        await page.close();
      }
    });
  }
});

// --skip-blanks: a scan with white margins. The blank tiles are not written; our pages know
// them from their data, never ask for them and draw the background there: the page opens
// with no failed request, and looks as the page of every tile does.
describe('skipped blank tiles', () => {
  const shoot = async (out, label, check) => {
    const { page, problems, requested } = await watchedPage();
    try {
      await openViewer(page, pathToFileURL(path.join(out, 'index.html')).href);
      await page.waitForLoadState('networkidle');
      await page.waitForTimeout(500);
      check?.([...requested].map((url) => decodeURIComponent(new URL(url).pathname)));
      assert.deepEqual(problems, []);
      const box = await page.locator('.ardentile-viewer').boundingBox();
      return await screenshotRegion(page, { x: Math.ceil(box.x), y: Math.ceil(box.y), width: Math.floor(box.width) - 2,
                                            height: Math.floor(box.height) - 2 }, `blanks-${label}.png`);
    } finally {
      await page.close();
    }
  };
  for (const layout of [['dzi'], ['iiif'], ['iiif', '--iiif-version', '2'], ['xyz'], ['google'], ['google', '--centre'],
                      ['dzi', '--depth', 'one']]) {
    test(layout.join(' '), async () => {
      const image = path.join(work, 'margins.png');
      if (!fs.existsSync(image))
        execFileSync('convert', ['-size', '900x700', 'xc:white', '-fill', '#336699', '-draw',
                                 'rectangle 300,200 500,400', image]);
      const label = layout.join('-');
      const out = path.join(work, 'blanks', label), whole = path.join(work, 'blanks', label + '-whole');
      for (const [folder, extra] of [[out, ['--skip-blanks']], [whole, []]])
        execFileSync(cli, [image, '-o', folder, '--layout', ...layout, '--quality', '100', ...extra],
                     { stdio: ['ignore', 'ignore', 'inherit'] });
      const script = fs.readFileSync(path.join(out, DATA_SCRIPT), 'utf8');
      const paths = JSON.parse(script.match(/blankTiles = (\{.*\});/)[1]).paths;
      assert.ok(paths.length > 0, 'no tile was skipped');
      for (const blank of paths) assert.ok(!fs.existsSync(path.join(out, blank)), `${blank} was written`);
      const shown = await shoot(out, label, (asked) => {
        assert.ok(asked.some((url) => /\.jpe?g$/.test(url)), 'no tile asked for');
        for (const blank of paths) assert.ok(!asked.some((url) => url.endsWith('/' + blank)), `${blank} asked for`);
      });
      const expected = await shoot(whole, label + '-whole');
      const same = psnr(shown.rgba, rgbOf(expected.rgba));
      assert.ok(same >= 35, `the page differs from the page of every tile: ${same.toFixed(1)} dB`);
    });
  }
});

// --zoom: a pyramid of some zooms only. The map asks for no zoom left out, at any zoom it
// is shown at (drawing the nearest written one there), and shows the image as it is.
describe('zoom ranges', () => {
  const shape = { file: 'ranged', width: 3000, height: 1100 };
  for (const args of [['xyz'], ['google'], ['google', '--centre']]) {
    const label = ['zoom', ...args].join('-').replace(/-+/g, '-');
    test(args.join(' '), async (t) => {
      const image = path.join(work, 'ranged.tif');
      if (!fs.existsSync(image))
        execFileSync(path.join(buildDir, 'ardentile-sample'), [image, String(shape.width), String(shape.height)]);
      const out = path.join(work, 'zoom', label);
      execFileSync(cli, [image, '-o', out, '--layout', ...args, '--zoom', '1-3'], { stdio: ['ignore', 'ignore', 'inherit'] });
      const written = fs.readdirSync(out).filter((name) => /^\d+$/.test(name)).sort();
      assert.deepEqual(written, ['1', '2', '3']);
      const { page, problems, requested } = await watchedPage();
      try {
        await openViewer(page, pathToFileURL(path.join(out, 'index.html')).href);
        await page.evaluate(() => window.ardentileTiles.on('tileerror', (e) => (window.failedTiles ??= []).push(e.tile.src)));
        const maxZoom = await page.evaluate(() => window.ArdentileData.maxZoom);
        assert.equal(maxZoom, 4, 'top zoom');
        // Each zoom the map offers, at the image's far corner, where the edge tiles lie.
        const { left, top } = await placement(page);
        for (let zoom = 0; zoom <= maxZoom + 2; zoom++) {
          await page.evaluate(([x, y, zoom, maxZoom]) => {
            window.ardentileMap.setView(L.latLng(-y / 2 ** maxZoom, x / 2 ** maxZoom), zoom, { animate: false });
          }, [left + shape.width - 1, top + shape.height - 1, zoom, maxZoom]);
          await settleMap(page, Math.min(3, Math.max(1, zoom)));
        }
        const value = await compareAround(t, page, readTiff(image), shape.width, shape.height, 2, maxZoom, label);
        assert.ok(value >= LEVEL_PSNR, `zoom 3 differs: ${value.toFixed(1)} dB`);
        await checkTiles(page, requested, problems);
        const zooms = new Set([...requested].map((url) => new URL(url).pathname.split('/'))
          .filter((parts) => /^\d+$/.test(parts.at(-3) ?? '') && /\.jpg$/.test(parts.at(-1)))
          .map((parts) => parts.at(-3)));
        assert.deepEqual([...zooms].sort(), ['1', '2', '3']);
        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    });
  }
});
