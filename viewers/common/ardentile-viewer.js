// Ardentile's viewer: shows the tile pyramids the tiling job writes with OpenSeadragon.
// Classic script, not a module: pages opened from disk may not load modules.
(function (global) {
  'use strict';

  const OSD = global.OpenSeadragon;

  // One side of a level's tile grid: every tile `full` pixels long except the last one.
  // The level builder halves each pair of neighbouring tiles, rounding down but never
  // below one pixel, and halves a lone last tile on its own; so full tiles stay full and
  // only the last tile's length needs following.
  function halveSide(side) {
    if (side.count === 1) return { full: side.full, count: 1, last: Math.max(1, side.last >> 1) };
    if (side.count % 2 === 0)
      return { full: side.full, count: side.count / 2, last: Math.max(1, (side.full + side.last) >> 1) };
    return { full: side.full, count: (side.count + 1) / 2, last: Math.max(1, side.last >> 1) };
  }

  function firstSide(length, tile) {
    const count = Math.ceil(length / tile);
    return { full: tile, count, last: length - (count - 1) * tile };
  }

  // Levels from full resolution (index 0) down through `halvings` halvings.
  function halvingLevels(width, height, tileWidth, tileHeight, halvings) {
    let across = firstSide(width, tileWidth);
    let down = firstSide(height, tileHeight);
    const levels = [];
    for (let k = 0; k <= halvings; k++) {
      levels.push({
        width: (across.count - 1) * across.full + across.last,
        height: (down.count - 1) * down.full + down.last,
        columns: across.count,
        rows: down.count,
        lastColumnWidth: across.last,
        lastRowHeight: down.last,
      });
      across = halveSide(across);
      down = halveSide(down);
    }
    return levels;
  }

  // Halvings, rounding down, until the larger side fits the tile width.
  function tiledLevelCount(width, height, tileWidth) {
    let m = Math.max(width, height);
    let levels = 0;
    while (m > tileWidth) {
      m = Math.floor(m / 2);
      levels++;
    }
    return levels;
  }

  // Halvings, rounding up, until the larger side is one pixel.
  function deepZoomLevelCount(width, height) {
    let m = Math.max(width, height);
    let levels = 0;
    while (m > 1) {
      m = Math.ceil(m / 2);
      levels++;
    }
    return levels;
  }

  // Zoomify spreads tiles over groups of 256 by a count over a table that assumes square
  // tiles of the tile width and plain halving; the group must follow that table even where
  // the real grid differs from it.
  function zoomifyGroups(width, height, tileWidth, levelCount) {
    const table = [];
    let w = width;
    let h = height;
    for (let s = levelCount; s >= 0; s--) {
      const columns = Math.ceil(w / tileWidth);
      table[s] = { columns, count: columns * Math.ceil(h / tileWidth) };
      w = Math.floor(w / 2);
      h = Math.floor(h / 2);
    }
    let base = 0;
    return table.map((row) => {
      const group = { groupBase: base, groupColumns: row.columns };
      base += row.count;
      return group;
    });
  }

  // A tile source over levels listed from the smallest (index 0) to full resolution, the
  // numbering OpenSeadragon uses. A level's tiles are placed where the full-resolution
  // pixels they were made from lie, so levels whose sizes were rounded still line up and
  // the last, cropped tile of a row or column reaches the image's edge.
  function pyramidSource(info, tileUrl) {
    const { width, height, tileWidth, tileHeight, levels } = info;
    const top = levels.length - 1;
    const isLast = (index, count) => index === count - 1;
    return new OSD.TileSource({
      width,
      height,
      tileWidth,
      tileHeight,
      tileOverlap: 0,
      minLevel: 0,
      maxLevel: top,
      getNumTiles(level) {
        const g = levels[level];
        return new OSD.Point(g.columns, g.rows);
      },
      getTileBounds(level, x, y, isSource) {
        const g = levels[level];
        if (isSource) {
          return new OSD.Rect(0, 0, isLast(x, g.columns) ? g.lastColumnWidth : tileWidth,
                              isLast(y, g.rows) ? g.lastRowHeight : tileHeight);
        }
        const f = Math.pow(2, top - level);
        const left = x * tileWidth * f;
        const right = isLast(x, g.columns) ? width : Math.min(width, (x + 1) * tileWidth * f);
        const upper = y * tileHeight * f;
        const lower = isLast(y, g.rows) ? height : Math.min(height, (y + 1) * tileHeight * f);
        return new OSD.Rect(left / width, upper / width, (right - left) / width, (lower - upper) / width);
      },
      tileExists(level, x, y) {
        const g = levels[level];
        return !!g && x >= 0 && y >= 0 && x < g.columns && y < g.rows;
      },
      getTileUrl(level, x, y) {
        return tileUrl(level, x, y);
      },
    });
  }

  // OpenSeadragon's canvas drawer hides the seams between tiles that do not overlap by
  // drawing each tile one screen pixel wider and taller than its place. That stretch
  // resamples every tile, so at 100% no image pixel lands on a screen pixel and fine detail
  // is smeared. Putting every tile edge on a whole device pixel closes the seams just as
  // well (neighbours share the rounded edge, nothing is left half covered), and a level
  // whose scale is one to one is then drawn pixel on pixel, wherever the view was panned.
  // Both methods are the drawer's own and not public; the package pins the version they
  // were read from.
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

  function showProblem(element, text) {
    const note = document.createElement('div');
    note.className = 'ardentile-problem';
    note.textContent = text;
    element.appendChild(note);
    document.documentElement.dataset.viewer = 'error';
  }

  function openViewer(element, source) {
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
    viewer.addHandler('open', () => {
      document.documentElement.dataset.viewer = 'open';
    });
    viewer.addHandler('open-failed', (event) => showProblem(element, 'Cannot open the image: ' + event.message));
    element.ardentileViewer = viewer;
    global.ardentileViewer = viewer;
    return viewer;
  }

  function pad5(n) {
    return (n < 0 || n > 99999 ? 0 : n).toString().padStart(5, '0');
  }

  function urlPath(folder) {
    return folder.split('/').filter((part) => part !== '').map(encodeURIComponent).join('/') + '/';
  }

  // The PanoJS page's call. Tiles are folder/prefix + level + "_" + column + "_" + row,
  // level 0 at full resolution. The tile height is not given: an image narrower than the
  // tile size has its width as tileWidth, so the first tile's height tells the real one.
  // A name that is not UTF-8 comes with its address part already percent-encoded.
  function createViewer(element, id, folder, prefix, width, height, tileWidth, prefixUrl) {
    const name = prefix.replace(/_$/, '');
    // The title only: the heading is the page's own line, which the job fills in.
    document.title = titleOf(name, width, height);
    const base = urlPath(folder) + (prefixUrl || encodeURIComponent(prefix));
    const url = (level, x, y) => base + pad5(level) + '_' + pad5(x) + '_' + pad5(y) + '.jpg';
    const probe = new Image();
    probe.onload = () => {
      const tileHeight = probe.naturalHeight;
      const halvings = tiledLevelCount(width, height, tileWidth);
      const levels = halvingLevels(width, height, tileWidth, tileHeight, halvings).reverse();
      const top = levels.length - 1;
      openViewer(element, pyramidSource({ width, height, tileWidth, tileHeight, levels },
                                        (level, x, y) => url(top - level, x, y)));
    };
    probe.onerror = () => {
      let shown = probe.src;
      try {
        shown = decodeURIComponent(shown);
      } catch (error) {
        // A name that is not UTF-8: left as written.
      }
      showProblem(element, 'Cannot load the first tile ' + shown);
    };
    probe.src = url(0, 0, 0);
  }

  function fetchXml(url) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', url);
      request.onload = () => {
        const doc = request.status < 300 && new DOMParser().parseFromString(request.responseText, 'application/xml');
        if (doc && !doc.querySelector('parsererror')) resolve(doc);
        else reject(new Error(url + ': status ' + request.status));
      };
      request.onerror = () => reject(new Error(url + ' cannot be read' +
        (location.protocol === 'file:' ? ' from a page opened from disk' : '')));
      request.send();
    });
  }

  function intAttribute(element, name) {
    const value = element && element.getAttribute(name);
    if (value === null || value === undefined || !/^\d+$/.test(value)) throw new Error('missing ' + name);
    return parseInt(value, 10);
  }

  // The title the job wrote into the page (--title), which is kept; null when none.
  function givenTitle() {
    const title = document.querySelector('title[data-given]');
    return title ? title.textContent : null;
  }

  // "rose (2800 × 1840)"; the size alone when the image's name is not known; the given
  // title when there is one.
  function titleOf(name, width, height) {
    const size = width + ' \u00d7 ' + height;
    return givenTitle() || (name ? name + ' (' + size + ')' : 'Ardentile viewer: ' + size);
  }

  function describe(info) {
    document.title = titleOf(info.name, info.width, info.height);
    const heading = document.querySelector('h1');
    if (heading) heading.textContent = document.title;
  }

  // The job leaves the pyramid's description as a script beside the descriptor, which a
  // page opened from disk can load where it may not read files; on a server without it,
  // the descriptor itself is read.
  function describedPyramid(layout, readDescriptor) {
    const data = global.ArdentileViewerData;
    if (data && data.layout === layout) return Promise.resolve(data);
    return readDescriptor();
  }

  function openZoomify(element, folder) {
    folder = urlPath(folder);
    describedPyramid('zoomify', () => fetchXml(folder + 'ImageProperties.xml').then((doc) => {
      const properties = doc.documentElement;
      const width = intAttribute(properties, 'WIDTH');
      const height = intAttribute(properties, 'HEIGHT');
      const tileWidth = intAttribute(properties, 'TILESIZE');
      // Tiles are 256 high, or the whole height when the image is lower.
      const tileHeight = Math.min(256, height);
      const halvings = tiledLevelCount(width, height, tileWidth);
      const groups = zoomifyGroups(width, height, tileWidth, halvings);
      const levels = halvingLevels(width, height, tileWidth, tileHeight, halvings).reverse()
        .map((level, s) => Object.assign(level, groups[s]));
      return { layout: 'zoomify', width, height, tileWidth, tileHeight, levels };
    })).then((info) => {
      describe(info);
      openViewer(element, pyramidSource(info, (s, x, y) => {
        const g = info.levels[s];
        const group = Math.floor((g.groupBase + y * g.groupColumns + x) / 256);
        return folder + 'TileGroup' + group + '/' + s + '-' + x + '-' + y + '.jpg';
      }));
    }).catch((error) => showProblem(element, 'Cannot read the Zoomify image: ' + error.message));
  }

  function openDeepZoom(element, collectionUrl) {
    const collectionFolder = collectionUrl.replace(/[^/]*$/, '');
    let imageFolder = collectionFolder + 'dzc_output_images/img_files/';
    describedPyramid('deepzoom', () => fetchXml(collectionUrl).then((collection) => {
      const item = collection.getElementsByTagName('I')[0];
      if (!item) throw new Error('the collection holds no image');
      // The collection's tile size is the one the tiles have; the image descriptor always says 256.
      const tileWidth = intAttribute(collection.documentElement, 'TileSize');
      const source = collectionFolder + item.getAttribute('Source');
      imageFolder = source.replace(/\.xml$/, '_files/');
      return fetchXml(source).then((image) => {
        const size = image.getElementsByTagName('Size')[0];
        const width = intAttribute(size, 'Width');
        const height = intAttribute(size, 'Height');
        const tileHeight = Math.min(256, height);
        const levels = halvingLevels(width, height, tileWidth, tileHeight,
                                     deepZoomLevelCount(width, height)).reverse();
        return { layout: 'deepzoom', width, height, tileWidth, tileHeight, levels };
      });
    })).then((info) => {
      describe(info);
      openViewer(element, pyramidSource(info, (s, x, y) => imageFolder + s + '/' + x + '_' + y + '.jpg'));
    }).catch((error) => showProblem(element, 'Cannot read the Deep Zoom image: ' + error.message));
  }

  global.createViewer = createViewer;
  global.ArdentileViewer = { openZoomify, openDeepZoom, halvingLevels, tiledLevelCount, deepZoomLevelCount, zoomifyGroups };
})(window);
