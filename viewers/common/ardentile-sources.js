// Ardentile's viewer for the pyramids readers of today share: a Deep Zoom image (.dzi) and a
// static IIIF image (info.json), both shown through OpenSeadragon's own tile sources.
// Classic script, not a module: pages opened from disk may not load modules.
(function (global) {
  'use strict';

  const OSD = global.OpenSeadragon;
  const { showProblem, describe, blankTiles } = global.ArdentilePage;

  // OpenSeadragon's canvas drawer hides the seams between tiles that do not overlap by
  // drawing each tile one screen pixel wider and taller than its place. That stretch
  // resamples every tile, so at 100% no image pixel lands on a screen pixel and fine detail
  // is smeared. Putting every tile edge on a whole device pixel closes the seams just as
  // well (neighbours share the rounded edge, nothing is left half covered), and a level
  // whose scale is one to one is then drawn pixel on pixel, wherever the view was panned.
  // Both methods are the drawer's own and not public; the package pins the version they
  // were read from. The pages of the older layouts carry the same drawer in their own
  // script, which stays as those pages have always shipped it.
  class PixelEdgeCanvasDrawer extends OSD.CanvasDrawer {
    minimumOverlapRequired() {
      return false;
    }

    _drawTile(tile, tiledImage, useSketch, scale, translate, ...rest) {
      const k = (typeof scale === 'number' && scale !== 0 ? scale : 1) * OSD.pixelDensityRatio;
      const dx = translate instanceof OSD.Point ? translate.x : 0;
      const dy = translate instanceof OSD.Point ? translate.y : 0;
      const { position, size } = tile;
      const left = Math.round(position.x * k + dx);
      const top = Math.round(position.y * k + dy);
      const right = Math.round((position.x + size.x) * k + dx);
      const bottom = Math.round((position.y + size.y) * k + dy);
      // The drawer scales and shifts what it is given, so it gets the place that lands there.
      tile.position = new OSD.Point((left - dx) / k, (top - dy) / k);
      tile.size = new OSD.Point((right - left) / k, (bottom - top) / k);
      try {
        super._drawTile(tile, tiledImage, useSketch, scale, translate, ...rest);
      } finally {
        // Placed once per update but drawn on every frame: later frames start from OpenSeadragon's place.
        tile.position = position;
        tile.size = size;
      }
    }
  }

  function openViewer(element, source, name) {
    const viewer = OSD({
      element,
      prefixUrl: 'viewer/images/',
      tileSources: source,
      // The WebGL drawer cannot take tiles from file:// pages as textures.
      drawer: PixelEdgeCanvasDrawer,
      showNavigator: true,
      navigatorPosition: 'BOTTOM_RIGHT',
      showRotationControl: false,
      visibilityRatio: 0.5,
      maxZoomPixelRatio: 4,
      immediateRender: false,
    });
    const blank = blankTiles(global.ArdentileData, 1);
    if (blank)
      viewer.world.addHandler('add-item', (event) => {
        const tiles = event.item.source;
        const url = tiles.getTileUrl.bind(tiles);
        tiles.getTileUrl = (level, x, y) => blank(url(level, x, y));
      });
    viewer.addHandler('open', () => {
      const item = viewer.world.getItemAt(0);
      describe(name, item.source.width, item.source.height);
      document.documentElement.dataset.viewer = 'open';
    });
    viewer.addHandler('open-failed', (event) => showProblem(element, 'Cannot open the image: ' + event.message));
    element.ardentileViewer = viewer;
    global.ardentileViewer = viewer;
    return viewer;
  }

  function fetchJson(url) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', url);
      request.onload = () => {
        try {
          if (request.status >= 300) throw new Error('status ' + request.status);
          resolve(JSON.parse(request.responseText));
        } catch (error) {
          reject(new Error(url + ': ' + error.message));
        }
      };
      request.onerror = () => reject(new Error(url + ' cannot be read' +
        (location.protocol === 'file:' ? ' from a page opened from disk' : '')));
      request.send();
    });
  }

  // The job writes the pyramid's description as a script beside the page, which a page
  // opened from disk can load where it may not read files.
  function dataFor(layout) {
    const data = global.ArdentileData;
    return data && data.layout === layout ? JSON.parse(JSON.stringify(data)) : null;
  }

  function stemOf(url) {
    const last = url.replace(/[?#].*$/, '').replace(/^.*\//, '');
    let name = last;
    try {
      name = decodeURIComponent(last);
    } catch (error) {
      // Left as written.
    }
    return name.replace(/\.dzi$/i, '');
  }

  function parameter(name) {
    return new URLSearchParams(location.search).get(name);
  }

  // A .dzi named in the page's address (index.html?dzi=NAME.dzi, relative or absolute) is
  // read by OpenSeadragon itself; otherwise the description the job wrote beside the page.
  function openDzi(element) {
    const named = parameter('dzi');
    const data = dataFor('dzi');
    if (named) {
      openViewer(element, named, stemOf(named));
    } else if (data && data.Image) {
      // The tiles' folder is given as an address relative to this page, as the descriptor's is.
      // A pyramid whose smallest levels were left out names the smallest it has.
      const source = { Image: data.Image };
      if (data.minLevel) source.minLevel = data.minLevel;
      openViewer(element, source, data.name || stemOf(data.dzi || ''));
    } else {
      showProblem(element, 'Cannot read the Deep Zoom image: ardentile-data.js is missing beside this page; ' +
                  'name the descriptor in the address instead, as in index.html?dzi=NAME.dzi');
    }
  }

  // Without a given address the job leaves an id that stands for wherever the folder is
  // served from: the one its description names, anything that is not an absolute web
  // address, or a host under the reserved ".invalid" domain.
  function isPlaceholderId(id, folderId) {
    if (typeof id !== 'string' || id === folderId || !/^https?:\/\//i.test(id)) return true;
    try {
      return /(^|\.)invalid$/i.test(new URL(id).hostname);
    } catch (error) {
      return true;
    }
  }

  function folderUrl() {
    return new URL('.', location.href).href.replace(/\/$/, '');
  }

  function placeIiif(info, folderId) {
    const key = '@id' in info ? '@id' : 'id';
    if (isPlaceholderId(info[key], folderId)) info[key] = folderUrl();
    return info;
  }

  // An info.json named in the page's address (index.html?info=URL) is read by OpenSeadragon
  // itself; otherwise the page's own folder holds the image: its description from the
  // script the job wrote, or from info.json when the folder is served without that script.
  function openIiif(element) {
    const named = parameter('info');
    if (named) {
      openViewer(element, named, null);
      return;
    }
    const data = dataFor('iiif');
    const info = data && data.info ? Promise.resolve(data.info) : fetchJson('info.json');
    info.then((description) => openViewer(element, placeIiif(description, data && data.folderId), data && data.name))
      .catch((error) => showProblem(element, 'Cannot read the IIIF image: ' + error.message));
  }

  global.ArdentileSources = { openDzi, openIiif, isPlaceholderId };
})(window);
