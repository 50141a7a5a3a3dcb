// Ardentile's viewer for XYZ tiles: the image on a flat Leaflet map, one map pixel at the top
// zoom to one image pixel, the image's top-left corner at the map's origin.
// Classic script, not a module: pages opened from disk may not load modules.
(function (global) {
  'use strict';

  const L = global.L;

  function showProblem(element, text) {
    const note = document.createElement('div');
    note.className = 'ardentile-problem';
    note.textContent = text;
    element.appendChild(note);
    document.documentElement.dataset.viewer = 'error';
  }

  function describe(name, width, height) {
    const size = width + ' \u00d7 ' + height;
    document.title = name ? name + ' (' + size + ')' : 'Ardentile viewer: ' + size;
    const heading = document.querySelector('h1');
    if (heading) heading.textContent = document.title;
  }

  // Tiles on the right and bottom edges are padded to full size; only the part that holds
  // the image is shown, so the image ends where it ends at every zoom. The clip is in parts
  // of the tile, as Leaflet enlarges the tiles of the top zoom when zooming further in.
  function clipToImage(tile, coords, levelSize, tileSize) {
    const cover = (length) => Math.min(1, Math.max(0, length / tileSize));
    const across = cover(levelSize(coords.z).width - coords.x * tileSize);
    const down = cover(levelSize(coords.z).height - coords.y * tileSize);
    tile.style.clipPath = across < 1 || down < 1
      ? 'inset(0 ' + (100 * (1 - across)) + '% ' + (100 * (1 - down)) + '% 0)'
      : '';
  }

  function openXyz(element) {
    const data = global.ArdentileData;
    if (!data || data.layout !== 'xyz') {
      showProblem(element, 'Cannot read the image: ardentile-data.js is missing beside this page.');
      return null;
    }
    const { width, height, maxZoom } = data;
    const tileSize = data.tileSize || 256;
    const format = data.format || 'jpg';
    describe(data.name, width, height);

    // Each zoom below the top halves the image, rounding up.
    const levelSize = (z) => {
      const f = Math.pow(2, maxZoom - z);
      return { width: Math.ceil(width / f), height: Math.ceil(height / f) };
    };
    const map = L.map(element, {
      crs: L.CRS.Simple,
      minZoom: 0,
      maxZoom: maxZoom + 2,
    });
    const imageBounds = L.latLngBounds(map.unproject([0, height], maxZoom), map.unproject([width, 0], maxZoom));
    const tiles = L.tileLayer('{z}/{x}/{y}.' + format, {
      tileSize,
      minZoom: 0,
      maxZoom: maxZoom + 2,
      maxNativeZoom: maxZoom,
      // Only tiles that hold part of the image exist.
      bounds: imageBounds,
      noWrap: true,
    });
    tiles.on('tileloadstart', (event) => clipToImage(event.tile, event.coords, levelSize, tileSize));
    tiles.addTo(map);
    map.fitBounds(imageBounds);

    element.ardentileMap = map;
    global.ardentileMap = map;
    global.ardentileTiles = tiles;
    document.documentElement.dataset.viewer = 'open';
    return map;
  }

  global.ArdentileMap = { openXyz };
})(window);
