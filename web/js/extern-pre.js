// velkamo.mjs: the convex hull of an image's non-white pixels, in
// WebAssembly, for browsers, Web Workers and Node. `createVelkamo()` loads
// velkamo.wasm from beside this file and resolves to the module; see
// velkamo.d.ts for its functions.
//
// Under Node the .wasm is read from the file system; the dynamic import
// runs only there, so the file needs no bundler and no flags anywhere.
const velkamoReadFile = (url) => import('node:fs/promises').then((fs) => fs.readFile(url));
