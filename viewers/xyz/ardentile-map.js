// Ardentile's viewer for XYZ tiles: the image on a flat Leaflet map, one map pixel at the top
// zoom to one image pixel, the image's top-left corner at the map's origin.
// Classic script, not a module: pages opened from disk may not load modules.
(function (global) {
  'use strict';

  const L = global.L;
  const { showProblem, describe, blankTiles } = global.ArdentilePage;

  // Tiles on the edges of the image are padded to full size; only the part that holds the
  // image is shown, so the image ends where it ends at every zoom. The clip is in parts of
  // the tile, as Leaflet enlarges the tiles of the top zoom when zooming further in.
  function clipToImage(tile, coords, levelBox, tileSize) {
    const box = levelBox(coords.z);
    const part = (length) => Math.min(1, Math.max(0, length / tileSize));
    const x = coords.x * tileSize;
    const y = coords.y * tileSize;
    const inset = [part(box.top - y), part(x + tileSize - box.right), part(y + tileSize - box.bottom),
                   part(box.left - x)];
    tile.style.clipPath = inset.some((side) => side > 0)
      ? 'inset(' + inset.map((side) => 100 * side + '%').join(' ') + ')'
      : '';
  }

  // The buttons OpenSeadragon's pages have below their zoom buttons: home, which shows the
  // whole image again, and full page, which gives the map the whole screen (or the whole
  // window, where the browser refuses the screen).
  const ICONS = {
    home: '<path d="M3 11 12 3l9 8M6 9v11h4v-6h4v6h4V9"/>',
    full: '<path d="M3 9V3h6M15 3h6v6M21 15v6h-6M9 21H3v-6"/>',
  };

  function setFullPage(element, map, on) {
    const style = element.style;
    for (const [key, value] of Object.entries({ position: 'fixed', inset: '0', zIndex: '1000' }))
      style[key] = on ? value : '';
    element.dataset.fullPage = on ? 'true' : '';
    map.invalidateSize();
  }

  function toggleFullPage(element, map) {
    const on = element.dataset.fullPage !== 'true';
    setFullPage(element, map, on);
    if (on && document.documentElement.requestFullscreen && !document.fullscreenElement)
      document.documentElement.requestFullscreen().catch(() => {});
    else if (!on && document.fullscreenElement) document.exitFullscreen().catch(() => {});
  }

  function addViewButtons(map, element, home) {
    const Buttons = L.Control.extend({
      options: { position: 'topleft' },
      onAdd() {
        const bar = L.DomUtil.create('div', 'leaflet-bar ardentile-view-buttons');
        const button = (icon, label, action) => {
          const link = L.DomUtil.create('a', '', bar);
          link.href = '#';
          link.title = label;
          link.setAttribute('role', 'button');
          link.setAttribute('aria-label', label);
          link.innerHTML = '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" ' +
            'stroke-width="2" style="vertical-align: middle">' + icon + '</svg>';
          L.DomEvent.disableClickPropagation(link);
          L.DomEvent.on(link, 'click', (event) => {
            L.DomEvent.preventDefault(event);
            action();
          });
        };
        button(ICONS.home, 'Go home', home);
        button(ICONS.full, 'Toggle full page', () => toggleFullPage(element, map));
        return bar;
      },
    });
    new Buttons().addTo(map);
    // Leaving the full screen with the browser's own key leaves the full page too.
    document.addEventListener('fullscreenchange', () => {
      if (!document.fullscreenElement && element.dataset.fullPage === 'true') setFullPage(element, map, false);
    });
  }

  function openXyz(element) {
    const data = global.ArdentileData;
    // Another layout's tree of the same shape names its tiles by a URL template.
    if (!data || (data.layout !== 'xyz' && !data.tiles)) {
      showProblem(element, 'Cannot read the image: ardentile-data.js is missing beside this page.');
      return null;
    }
    const { width, height, maxZoom } = data;
    const tileSize = data.tileSize || 256;
    const format = data.format || 'jpg';
    describe(data.name, width, height);

    // Where the image lies in the top zoom's tiles: at their corner unless placed on a canvas.
    const left = data.left || 0;
    const top = data.top || 0;
    // Each zoom below the top halves the image: its start rounding down, its end up.
    const levelBox = (z) => {
      const f = Math.pow(2, maxZoom - z);
      return { left: Math.floor(left / f), top: Math.floor(top / f),
               right: Math.ceil((left + width) / f), bottom: Math.ceil((top + height) / f) };
    };
    const map = L.map(element, {
      crs: L.CRS.Simple,
      minZoom: 0,
      maxZoom: maxZoom + 2,
    });
    const imageBounds = L.latLngBounds(map.unproject([left, top + height], maxZoom),
                                       map.unproject([left + width, top], maxZoom));
    const tiles = L.tileLayer(data.tiles || '{z}/{x}/{y}.' + format, {
      tileSize,
      minZoom: 0,
      maxZoom: maxZoom + 2,
      // A pyramid of some zooms only (--zoom): the others are drawn from the nearest written.
      minNativeZoom: data.minNativeZoom || 0,
      maxNativeZoom: data.maxNativeZoom === undefined ? maxZoom : data.maxNativeZoom,
      // Only tiles that hold part of the image exist.
      bounds: imageBounds,
      noWrap: true,
    });
    const blank = blankTiles(data, tileSize);
    if (blank) {
      const url = tiles.getTileUrl.bind(tiles);
      tiles.getTileUrl = (coords) => blank(url(coords));
    }
    tiles.on('tileloadstart', (event) => clipToImage(event.tile, event.coords, levelBox, tileSize));
    tiles.addTo(map);
    const home = () => map.fitBounds(imageBounds);
    home();
    addViewButtons(map, element, home);

    element.ardentileMap = map;
    global.ardentileMap = map;
    global.ardentileTiles = tiles;
    document.documentElement.dataset.viewer = 'open';
    return map;
  }

  global.ArdentileMap = { openXyz };
})(window);
