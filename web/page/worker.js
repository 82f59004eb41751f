// Decodes and outlines one file at a time with the module, off the page's
// thread. Takes {id, bytes, white, minAlpha, minSpeck}; answers {id, corners,
// points, png, measures} or {id, error, kind}. Says {ready, version} once
// the module is loaded, or {failed} when it cannot be.
import createVelkamo from './velkamo.mjs';

const loading = createVelkamo();

loading.then(
  (velkamo) => postMessage({ ready: true, version: velkamo.version }),
  (error) => postMessage({ failed: String(error && error.message ? error.message : error) }));

self.onmessage = async (event) => {
  const { id, bytes, white, minAlpha, minSpeck } = event.data;
  let velkamo;
  try {
    velkamo = await loading;
  } catch {
    return;
  }
  try {
    const { corners, points, png } = velkamo.drawHull(new Uint8Array(bytes), { white, minAlpha, minSpeck });
    postMessage({ id, corners, points, png, measures: velkamo.measures(corners) }, [png.buffer]);
  } catch (error) {
    postMessage({ id, error: error.message, kind: error.kind || 'decode' });
  }
};
