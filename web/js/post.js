// The module's own functions, added to what createVelkamo() resolves to:
// hull, hullOfFile, drawHull and measures over the C functions of
// VelkamoWeb.cpp.
// Arguments are checked here, so that a wrong call throws TypeError or
// RangeError before anything is copied; a failed run throws Error with the
// tool's message and `kind`.

function velkamoLevel(options, name, fallback, highest) {
  var value = options[name];
  var most = highest === undefined ? 255 : highest;
  if (value === undefined) {
    return fallback;
  }
  if (typeof value != 'number' || !Number.isInteger(value)) {
    throw new TypeError('velkamo: ' + name + ' is an integer from 0 to ' + most + ', got ' + String(value));
  }
  if (value < 0 || value > most) {
    throw new RangeError('velkamo: ' + name + ' is 0 to ' + most + ', got ' + value);
  }
  return value;
}

// The largest minSpeck, the library's VELKAMO_MAX_MIN_SPECK.
var velkamoMaxMinSpeck = 1048576;

function velkamoOptions(options) {
  if (options === undefined || options === null) {
    options = {};
  } else if (typeof options != 'object') {
    throw new TypeError('velkamo: options is an object such as {white: 255, minAlpha: 0}');
  }
  return {
    white: velkamoLevel(options, 'white', 255),
    minAlpha: velkamoLevel(options, 'minAlpha', 0),
    minSpeck: velkamoLevel(options, 'minSpeck', 0, velkamoMaxMinSpeck),
  };
}

// The bytes of an ArrayBuffer, a typed array, a DataView or a Node Buffer,
// viewed without a copy.
function velkamoBytes(value, what) {
  if (value instanceof ArrayBuffer) {
    return new Uint8Array(value);
  }
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  throw new TypeError('velkamo: ' + what + ' is an ArrayBuffer or a typed array');
}

function velkamoCheckSize(image, name) {
  var value = image[name];
  if (typeof value != 'number' || !Number.isInteger(value) || value < 1) {
    throw new RangeError('velkamo: image.' + name + ' is an integer of at least 1, got ' + String(value));
  }
  return value;
}

// Copies `bytes` into the module's memory, runs `call` with their address
// and frees them again; bytes that are in the module's memory already (an
// image of createImage) are read where they are.
function velkamoWithCopy(bytes, call) {
  if (bytes.buffer === HEAPU8.buffer && bytes.length > 0) {
    return call(bytes.byteOffset);
  }
  var address = bytes.length > 0 ? _malloc(bytes.length) >>> 0 : 0;
  if (bytes.length > 0 && address === 0) {
    throw velkamoError('Out of memory', 'memory');
  }
  try {
    HEAPU8.set(bytes, address);
    return call(address);
  } finally {
    if (address !== 0) {
      _free(address);
    }
  }
}

function velkamoError(message, kind) {
  var error = new Error(message);
  error.kind = kind;
  return error;
}

// The last call's result, or its failure thrown.
function velkamoResult(done, withPng) {
  try {
    if (!done) {
      throw velkamoError(UTF8ToString(_velkamo_error()), UTF8ToString(_velkamo_error_kind()));
    }
    var count = _velkamo_corner_count() >>> 0;
    var values = HEAP32.subarray((_velkamo_corners() >>> 0) / 4, (_velkamo_corners() >>> 0) / 4 + count * 2);
    var corners = new Array(count);
    for (var i = 0; i < count; ++i) {
      corners[i] = [values[2 * i], values[2 * i + 1]];
    }
    var result = { corners: corners, points: _velkamo_points() };
    if (withPng) {
      var png = _velkamo_png() >>> 0;
      result.png = HEAPU8.slice(png, png + (_velkamo_png_size() >>> 0));
    }
    return result;
  } finally {
    _velkamo_release();
  }
}

Module['hull'] = function (image, options) {
  if (image === null || typeof image != 'object') {
    throw new TypeError('velkamo: hull takes {data, width, height} or {data, width, height, channels}');
  }
  var settings = velkamoOptions(options);
  var width = velkamoCheckSize(image, 'width');
  var height = velkamoCheckSize(image, 'height');
  var channels = image.channels === undefined ? 4 : image.channels;
  if (channels !== 1 && channels !== 2 && channels !== 3 && channels !== 4) {
    throw new RangeError('velkamo: image.channels is 1 to 4, got ' + String(channels));
  }
  var data = velkamoBytes(image.data, 'image.data');
  if (data.length !== width * height * channels) {
    throw new RangeError('velkamo: image.data holds ' + data.length + ' bytes, not width × height × channels = ' +
      width * height * channels);
  }
  return velkamoWithCopy(data, function (address) {
    return velkamoResult(_velkamo_hull_pixels(address, width, height, channels, settings.white, settings.minAlpha,
      settings.minSpeck));
  });
};

function velkamoFile(bytes, options, draw) {
  var settings = velkamoOptions(options);
  var data = velkamoBytes(bytes, 'bytes');
  return velkamoWithCopy(data, function (address) {
    return velkamoResult(_velkamo_file(address, data.length, draw, settings.white, settings.minAlpha,
      settings.minSpeck), draw);
  });
}

// An image whose pixels live in the module's memory, for a caller that
// fills them itself: hull reads them there without a copy. `data` is a
// fresh view each time it is read (the module's memory may have grown and
// replaced the old one's buffer); free() gives the memory back.
Module['createImage'] = function (width, height, channels) {
  var shape = { width: width, height: height, channels: channels === undefined ? 4 : channels };
  velkamoCheckSize(shape, 'width');
  velkamoCheckSize(shape, 'height');
  if ([1, 2, 3, 4].indexOf(shape.channels) < 0) {
    throw new RangeError('velkamo: channels is 1 to 4, got ' + String(shape.channels));
  }
  var size = shape.width * shape.height * shape.channels;
  var address = size <= 0xFFFFFFFF ? _malloc(size) >>> 0 : 0;
  if (address === 0) {
    throw velkamoError('Out of memory', 'memory');
  }
  var freed = false;
  return {
    width: shape.width,
    height: shape.height,
    channels: shape.channels,
    get data() {
      if (freed) {
        throw new Error('velkamo: the image was freed');
      }
      return HEAPU8.subarray(address, address + size);
    },
    free: function () {
      if (!freed) {
        freed = true;
        _free(address);
      }
    },
  };
};

Module['hullOfFile'] = function (bytes, options) {
  return velkamoFile(bytes, options, false);
};

Module['drawHull'] = function (bytes, options) {
  return velkamoFile(bytes, options, true);
};

// A hull's measures from its corners ([x, y] pairs of whole numbers within
// 32 bits, or a result holding them), in the shape of velkamo --json's
// members: area, perimeter, box and rect, box and rect null without corners.
Module['measures'] = function (corners) {
  if (corners !== null && typeof corners == 'object' && !Array.isArray(corners) && 'corners' in corners) {
    corners = corners.corners;
  }
  if (!Array.isArray(corners)) {
    throw new TypeError('velkamo: measures takes an array of [x, y] corners, or a hull');
  }
  var xy = new Int32Array(corners.length * 2);
  for (var i = 0; i < corners.length; ++i) {
    var corner = corners[i];
    if (!Array.isArray(corner) || corner.length !== 2) {
      throw new TypeError('velkamo: corner ' + i + ' is not an [x, y] pair');
    }
    for (var j = 0; j < 2; ++j) {
      var value = corner[j];
      if (typeof value != 'number' || !Number.isInteger(value)) {
        throw new TypeError('velkamo: corner ' + i + ' holds ' + String(value) + ', not a whole number');
      }
      if (value < -2147483648 || value > 2147483647) {
        throw new RangeError('velkamo: corner ' + i + ' holds ' + value + ', beyond 32 bits');
      }
      xy[2 * i + j] = value;
    }
  }
  var out = _malloc(17 * 8) >>> 0;
  if (out === 0) {
    throw velkamoError('Out of memory', 'memory');
  }
  try {
    var done = velkamoWithCopy(new Uint8Array(xy.buffer), function (address) {
      return _velkamo_measures(address, corners.length, out);
    });
    if (!done) {
      throw velkamoError(UTF8ToString(_velkamo_error()), UTF8ToString(_velkamo_error_kind()));
    }
    var v = Array.from(HEAPF64.subarray(out / 8, out / 8 + 17));
    var result = { area: v[0], perimeter: v[1], box: null, rect: null };
    if (corners.length > 0) {
      result.box = v.slice(2, 6);
      result.rect = {
        corners: [v.slice(6, 8), v.slice(8, 10), v.slice(10, 12), v.slice(12, 14)],
        width: v[14], height: v[15], angle: v[16],
      };
    }
    return result;
  } finally {
    _free(out);
    _velkamo_release();
  }
};

// The library's version, once the module's code is there.
addOnInit(function () {
  Module['version'] = UTF8ToString(_velkamo_version());
});
