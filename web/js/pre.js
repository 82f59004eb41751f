// Runs inside the module's factory, before emscripten's loader. The loader
// is built for browsers and workers only (its Node branch calls require(),
// which an ES module has not, and installs process-wide handlers), and
// under Node 20, whose fetch() does not read files, the stock loader would
// fetch() the .wasm's path. So the module is loaded here, in every
// environment: read from the file beside velkamo.mjs under Node, fetched
// and compiled as it streams elsewhere, or taken from the caller's
// `wasmBinary` or `locateFile`.
if (!Module['instantiateWasm']) {
  Module['instantiateWasm'] = function (imports, receiveInstance) {
    var isNode = typeof process == 'object' && typeof process.versions == 'object' &&
      typeof process.versions.node == 'string';
    var url = Module['locateFile'] ? Module['locateFile']('velkamo.wasm', '') :
      new URL('velkamo.wasm', _scriptDir).href;
    var loading;
    if (Module['wasmBinary']) {
      loading = WebAssembly.instantiate(Module['wasmBinary'], imports);
    } else if (isNode) {
      loading = velkamoReadFile(url.startsWith('file:') ? new URL(url) : url).then(function (bytes) {
        return WebAssembly.instantiate(bytes, imports);
      });
    } else {
      loading = fetch(url, { credentials: 'same-origin' }).then(function (response) {
        if (!response.ok) {
          throw new Error('velkamo.wasm: ' + response.status + ' ' + response.statusText + ' (' + url + ')');
        }
        // A server that names the file other than application/wasm cannot
        // stream it; compiling the whole file works the same.
        var streamed = (response.headers.get('Content-Type') || '').split(';')[0] == 'application/wasm';
        return streamed ? WebAssembly.instantiateStreaming(response, imports) :
          response.arrayBuffer().then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
      });
    }
    loading.then(function (result) {
      receiveInstance(result.instance, result.module);
    }, function (error) {
      readyPromiseReject(error);
    });
    return {};
  };
}
