// Opens each viewer page in Chromium, from disk and from a web server, over pyramids that
// ardentile-cli made of sample images of several shapes, and checks what the page shows.
// Usage: node viewers.test.mjs BUILD_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { readTiff, serveFolder } from './support.mjs';
import { checkPage, context, launchBrowser, openViewer, watchedPage } from './viewer-checks.mjs';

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
  browser = await launchBrowser(work);
  Object.assign(context, { browser, work, evidenceDir });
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

for (const { layout, page, data } of LAYOUTS) {
  describe(layout, () => {
    for (const shape of SHAPES) {
      const where = () => path.relative(work, path.join(outputDir(layout, shape), page)).split(path.sep).map(encodeURIComponent).join('/');
      const name = `${shape.width}x${shape.height}`;
      test(`${name} from disk`, async (t) => {
        const { problems, title } = await checkPage(t, pathToFileURL(path.join(outputDir(layout, shape), page)).href,
                                                    sources.get(shape.file), `${layout}-${name}-file`);
        assert.deepEqual(problems, []);
        // Every page's title names the image and its size.
        assert.equal(title, `${shape.file} (${shape.width} \u00d7 ${shape.height})`);
      });
      test(`${name} from a web server`, async (t) => {
        const { problems } = await checkPage(t, `${server.url}/${where()}`, sources.get(shape.file), `${layout}-${name}-http`);
        assert.deepEqual(problems, []);
      });
      if (data) {
        test(`${name} from a web server without the data script`, async (t) => {
          const { problems } = await checkPage(t, `${serverWithoutData.url}/${where()}`, sources.get(shape.file), `${layout}-${name}-xml`);
          // Only the missing data script may fail.
          assert.deepEqual(problems.filter((p) => !p.includes(path.basename(data))), []);
        });
      }
    }
  });
}

// --title and --attribution in every layout's page: shown as given, markup and all, as text;
// the PanoJS page keeps its heading line, the image's name. The page opens with no failed
// request.
describe('title and attribution', () => {
  const TITLE = 'Rosé <b>&"quoted"';
  const ATTRIBUTION = '© Someone & <i>others</i>';
  const PAGES = [...LAYOUTS, { layout: 'dzi', page: 'index.html' }, { layout: 'iiif', page: 'index.html' },
                 { layout: 'xyz', page: 'index.html' }, { layout: 'google', page: 'index.html' }];
  for (const { layout, page } of PAGES) {
    test(layout, async () => {
      const shape = SHAPES[1];
      const out = path.join(work, 'captioned', layout);
      execFileSync(path.join(buildDir, 'ardentile-cli'),
                   [path.join(work, `${shape.file}.tif`), '-o', out, '--layout', layout, '--title', TITLE,
                    '--attribution', ATTRIBUTION],
                   { stdio: ['ignore', 'ignore', 'inherit'] });
      const { page: tab, problems } = await watchedPage();
      try {
        await openViewer(tab, pathToFileURL(path.join(out, page)).href);
        await tab.waitForLoadState('networkidle');
        const shown = await tab.evaluate(() => ({
          title: document.title,
          heading: document.querySelector('h1')?.textContent,
          attribution: document.querySelector('footer.ardentile-attribution')?.textContent,
          markup: document.querySelectorAll('body b, body i').length,
        }));
        assert.equal(shown.title, TITLE);
        assert.equal(shown.heading, layout === 'panojs' ? shape.file : TITLE);
        assert.equal(shown.attribution, ATTRIBUTION);
        assert.equal(shown.markup, 0);
        assert.deepEqual(problems, []);
      } finally {
        await tab.close();
      }
    });
  }
});
