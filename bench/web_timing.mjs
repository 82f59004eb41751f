// The module's side of bench/web.sh: times velkamo.mjs's hull of a 12 MP
// RGBA buffer (the copy into the module's memory included, as a caller's
// call has it) and its drawHull of a 12 MP drawing PNG (the outlined PNG
// copied out included), and, for the record, the copy of the buffer alone.
// Prints one JSON line of seconds: {"hull": [...], "draw": [...], "copy": [...]}.
//   node bench/web_timing.mjs WEB_FOLDER RGBA_FILE PNG_FILE CALLS
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

const [web, rgbaFile, pngFile, callsText] = process.argv.slice(2);
const calls = Number(callsText);
const { default: createVelkamo } = await import(pathToFileURL(join(web, 'velkamo.mjs')).href);
const velkamo = await createVelkamo();

const data = new Uint8Array(readFileSync(rgbaFile));
const image = { data, width: 4000, height: 3000, channels: 4 };
const png = new Uint8Array(readFileSync(pngFile));
const target = new Uint8Array(data.length);
const own = velkamo.createImage(4000, 3000, 4);
own.data.set(data);

function time(work) {
  work();  // the first call grows the module's memory; not counted
  const seconds = [];
  for (let i = 0; i < calls; ++i) {
    const start = performance.now();
    work();
    seconds.push((performance.now() - start) / 1000);
  }
  return seconds;
}

console.log(JSON.stringify({
  hull: time(() => velkamo.hull(image)),
  own: time(() => velkamo.hull(own)),
  draw: time(() => velkamo.drawHull(png)),
  copy: time(() => target.set(data)),
}));
