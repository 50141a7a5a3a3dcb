// What the pages of the standard pyramids share, whichever viewer draws the image: the
// title, a problem told in the page, and the tiles the job skipped as blank.
// Classic script, not a module: pages opened from disk may not load modules.
(function (global) {
  'use strict';

  function showProblem(element, text) {
    const note = document.createElement('div');
    note.className = 'ardentile-problem';
    note.textContent = text;
    element.appendChild(note);
    document.documentElement.dataset.viewer = 'error';
  }

  // The title the job wrote into the page (--title), which is kept; null when none.
  function givenTitle() {
    const title = document.querySelector('title[data-given]');
    return title ? title.textContent : null;
  }

  function describe(name, width, height) {
    const size = width + ' \u00d7 ' + height;
    document.title = givenTitle() || (name ? name + ' (' + size + ')' : 'Ardentile viewer: ' + size);
    const heading = document.querySelector('h1');
    if (heading) heading.textContent = document.title;
  }

  // The tiles the job skipped as blank (--skip-blanks), by their address, and a picture of
  // the colour drawn there instead, made here (a tile's size, so that nothing is blended at
  // its edges): asked for, they would fail. Null when none was skipped; else a function
  // from a tile's address to the one to load.
  function blankTiles(data, size) {
    const blank = data && data.blankTiles;
    if (!blank || !blank.paths.length) return null;
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = size;
    if (blank.colour !== 'transparent') {
      const context = canvas.getContext('2d');
      context.fillStyle = blank.colour;
      context.fillRect(0, 0, size, size);
    }
    const paths = new Set(blank.paths.map((path) => new URL(path, document.baseURI).href));
    const picture = canvas.toDataURL('image/png');
    return (url) => (paths.has(new URL(url, document.baseURI).href) ? picture : url);
  }

  global.ArdentilePage = { showProblem, describe, blankTiles };
})(window);
