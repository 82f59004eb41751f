// The module under Node against the native build: the same corners,
// points and measures as `velkamo --json`, the same outlined pixels as `Velkamo`, the
// same messages for files it refuses, on a generated corpus and the sample.
// VELKAMO_WEB is the module's folder (default build/web), VELKAMO_NATIVE the
// native build's (default build/gcc).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { png, readPng, writeCorpus } from './corpus.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../../..');
const webFolder = resolve(root, process.env.VELKAMO_WEB || 'build/web');
const nativeFolder = resolve(root, process.env.VELKAMO_NATIVE || 'build/gcc');
const velkamoCommand = join(nativeFolder, 'shell/velkamo');
const velkamoTool = join(nativeFolder, 'console/Velkamo');
const sample = join(root, 'examples/sample.png');

const { default: createVelkamo } = await import(pathToFileURL(join(webFolder, 'velkamo.mjs')).href);
const velkamo = await createVelkamo();

let folder;
let corpus;

before(() => {
  folder = mkdtempSync(join(tmpdir(), 'velkamo-web-'));
  corpus = writeCorpus(folder);
  corpus.push({ name: 'sample.png', path: sample });
});

after(() => rmSync(folder, { recursive: true, force: true }));

// `velkamo --json` on every file at once: path -> {points, corners}.
function nativeHulls(paths, options = {}) {
  const args = ['--json', '--quiet', '-j', '4'];
  if (options.white !== undefined) {
    args.push('--white', String(options.white));
  }
  if (options.minAlpha !== undefined) {
    args.push('--min-alpha', String(options.minAlpha));
  }
  if (options.minSpeck !== undefined) {
    args.push('--min-speck', String(options.minSpeck));
  }
  const run = spawnSync(velkamoCommand, [...args, ...paths], { encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, run.stderr);
  return new Map(run.stdout.trim().split('\n').map((line) => {
    const record = JSON.parse(line);
    return [record.path, { corners: record.corners, points: record.points }];
  }));
}

// The tool's run: its output file's bytes, or the text after "Fatal error: ".
function nativeDraw(input) {
  const output = join(folder, 'native-out.png');
  rmSync(output, { force: true });
  const run = spawnSync(velkamoTool, [input, '-o', output], { encoding: 'utf8' });
  if (run.status !== 0) {
    const line = run.stdout.split('\n').find((text) => text.startsWith('Fatal error: ') ||
      text.startsWith('Error: '));
    return { error: line.replace(/^(Fatal error|Error): /, '') };
  }
  return { png: readFileSync(output) };
}

const optionSets = [{}, { white: 200, minAlpha: 128 }, { white: 0 }, { minAlpha: 255 }, { minSpeck: 2 },
  { white: 200, minAlpha: 128, minSpeck: 20 }];

describe('hullOfFile and hull against velkamo --json', () => {
  for (const options of optionSets) {
    test(`the corpus and the sample with ${JSON.stringify(options)}`, () => {
      assert.ok(corpus.length >= 40, `${corpus.length} files`);
      const expected = nativeHulls(corpus.map((file) => file.path), options);
      for (const file of corpus) {
        const bytes = readFileSync(file.path);
        assert.deepEqual(velkamo.hullOfFile(bytes, options), expected.get(file.path), file.name);
        if (file.pixels) {
          assert.deepEqual(velkamo.hull(file.pixels, options), expected.get(file.path), `${file.name} as pixels`);
        }
      }
    });
  }

  test('takes an ArrayBuffer, a Uint8ClampedArray, a DataView and a view into a larger buffer', () => {
    const bytes = readFileSync(sample);
    const expected = velkamo.hullOfFile(bytes);
    const copy = new Uint8Array(bytes.length + 10);
    copy.set(bytes, 5);
    assert.deepEqual(velkamo.hullOfFile(copy.slice(5, 5 + bytes.length).buffer), expected);
    assert.deepEqual(velkamo.hullOfFile(new Uint8ClampedArray(copy.buffer, 5, bytes.length)), expected);
    assert.deepEqual(velkamo.hullOfFile(new DataView(copy.buffer, 5, bytes.length)), expected);
    assert.deepEqual(velkamo.hullOfFile(copy.subarray(5, 5 + bytes.length)), expected);
  });
});

describe('drawHull against Velkamo', () => {
  test('the outlined pixels of every file the tool outlines, the messages of those it refuses', () => {
    for (const file of corpus) {
      const native = nativeDraw(file.path);
      const bytes = readFileSync(file.path);
      if (native.error) {
        assert.throws(() => velkamo.drawHull(bytes), { message: native.error }, file.name);
        continue;
      }
      const drawn = velkamo.drawHull(bytes);
      const mine = readPng(Buffer.from(drawn.png));
      const theirs = readPng(native.png);
      assert.deepEqual([mine.width, mine.height, mine.channels], [theirs.width, theirs.height, theirs.channels],
        file.name);
      assert.ok(mine.data.equals(theirs.data), `${file.name}: pixels differ`);
      // With the native build's own writer (the g++ build's, and the one
      // scripts/test-web.sh makes) the files are the same byte for byte.
      assert.ok(Buffer.from(drawn.png).equals(native.png), `${file.name}: the files differ`);
      assert.deepEqual({ corners: drawn.corners, points: drawn.points }, velkamo.hullOfFile(bytes), file.name);
    }
  });
});

describe('files it refuses', () => {
  const cases = [
    ['random bytes', () => Buffer.from('this is not an image at all, only text')],
    ['an empty file', () => Buffer.alloc(0)],
    ['a PNG cut in its pixels', () => {
      const whole = png(new Uint8Array(200 * 100 * 3).fill(7), 200, 100, 3);
      return whole.subarray(0, whole.length >> 1);
    }],
    ['a PPM whose header claims 20000 x 20000', () => Buffer.from('P6\n20000 20000\n255\n\0\0\0')],
    ['a PGM of no pixels', () => Buffer.from('P5\n0 5\n255\n')],
  ];
  for (const [name, make] of cases) {
    test(`${name}: Error with the tool's message, as hullOfFile and drawHull`, () => {
      const path = join(folder, 'bad.bin');
      writeFileSync(path, make());
      const native = nativeDraw(path);
      assert.ok(native.error, `the tool took ${name}`);
      for (const call of [velkamo.hullOfFile, velkamo.drawHull]) {
        assert.throws(() => call(readFileSync(path)), (error) => {
          assert.ok(error instanceof Error);
          assert.equal(error.message, native.error);
          assert.match(error.kind, /^(decode|truncated|too-large|no-pixels)$/);
          return true;
        });
      }
      // The module goes on working after a failure.
      assert.equal(velkamo.hullOfFile(readFileSync(sample)).points, 11856);
    });
  }
});

describe('arguments', () => {
  const image = { data: new Uint8Array(4 * 4 * 4).fill(255), width: 4, height: 4 };

  test('white and minAlpha take every integer from 0 to 255, as the tool counts', () => {
    // One row of every grey value, each pixel's alpha its own value.
    const data = new Uint8Array(256 * 2);
    for (let value = 0; value < 256; ++value) {
      data[2 * value] = value;
      data[2 * value + 1] = value;
    }
    const greys = { data, width: 256, height: 1, channels: 2 };
    for (let value = 0; value <= 255; ++value) {
      // Points: grey below white and alpha at least minAlpha.
      assert.equal(velkamo.hull(greys, { white: value }).points, value, `white ${value}`);
      assert.equal(velkamo.hull(greys, { minAlpha: value }).points, 255 - value, `minAlpha ${value}`);
    }
  });

  test('refused before anything runs: out-of-range and non-integer options, wrong images', () => {
    const refusals = [
      [{ white: -1 }, RangeError], [{ white: 256 }, RangeError], [{ minAlpha: 300 }, RangeError],
      [{ white: 1.5 }, TypeError], [{ white: '200' }, TypeError], [{ minAlpha: NaN }, TypeError],
      [{ minSpeck: -1 }, RangeError], [{ minSpeck: 1048577 }, RangeError], [{ minSpeck: 2.5 }, TypeError],
    ];
    for (const [options, type] of refusals) {
      assert.throws(() => velkamo.hull(image, options), type, JSON.stringify(options));
      assert.throws(() => velkamo.hullOfFile(readFileSync(sample), options), type, JSON.stringify(options));
    }
    const images = [
      [{ ...image, width: 0 }, RangeError], [{ ...image, height: 2.5 }, RangeError],
      [{ ...image, channels: 5 }, RangeError], [{ ...image, channels: 0 }, RangeError],
      [{ ...image, data: new Uint8Array(10) }, RangeError], [{ ...image, data: [255, 255] }, TypeError],
      [null, TypeError],
    ];
    for (const [bad, type] of images) {
      assert.throws(() => velkamo.hull(bad), type);
    }
    assert.throws(() => velkamo.hullOfFile('sample.png'), TypeError);
    assert.throws(() => velkamo.hullOfFile(readFileSync(sample), 255), TypeError);
  });

  test('minSpeck leaves out groups below the size, pixels touching at a corner counted as one group', () => {
    // A 3 x 3 square, a diagonal pair, a lone pixel and a run of 4 at the
    // right edge, in grey.
    const art = [
      '#.........',
      '.#..###..#',
      '....###..#',
      '....###..#',
      '.........#',
      '..#.......',
    ];
    const data = new Uint8Array(art.join('').split('').map((cell) => (cell === '#' ? 0 : 255)));
    const image = { data, width: 10, height: 6, channels: 1 };
    const counts = [0, 1, 2, 3, 4, 5, 9, 10].map((minSpeck) => velkamo.hull(image, { minSpeck }).points);
    assert.deepEqual(counts, [16, 16, 15, 13, 13, 9, 9, 0]);
    assert.deepEqual(velkamo.hull(image, { minSpeck: 5 }).corners, [[4, 3], [4, 1], [6, 1], [6, 3]]);
    assert.equal(velkamo.hull(image, { minSpeck: 1048576 }).points, 0);
  });

  test('an ImageData-like buffer of 1 to 4 channels, its alpha read by minAlpha', () => {
    for (let channels = 1; channels <= 4; ++channels) {
      const data = new Uint8Array(5 * 3 * channels).fill(255);
      data[(1 * 5 + 2) * channels] = 10;  // (2, 1): dark
      if (channels === 2 || channels === 4) {
        data[(1 * 5 + 2) * channels + channels - 1] = 100;  // half transparent
      }
      const hull = velkamo.hull({ data, width: 5, height: 3, channels });
      assert.deepEqual(hull, { corners: [[2, 1]], points: 1 });
      const expected = channels === 2 || channels === 4 ? 0 : 1;
      assert.equal(velkamo.hull({ data, width: 5, height: 3, channels }, { minAlpha: 101 }).points, expected);
    }
  });
});

describe('measures against velkamo --json', () => {
  test('the corpus and the sample: the same area and box, the same perimeter and rectangle to the last bits', () => {
    const run = spawnSync(velkamoCommand, ['--json', '--quiet', ...corpus.map((file) => file.path)],
      { encoding: 'utf8', maxBuffer: 1 << 28 });
    assert.equal(run.status, 0, run.stderr);
    const records = new Map(run.stdout.trim().split('\n').map((line) => {
      const record = JSON.parse(line);
      return [record.path, record];
    }));
    // The module's mathematics library may round hypot and atan2 apart from
    // the native one's, by an ulp or so.
    const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 1e-12 * (1 + Math.abs(want)),
      `${what}: ${got} against ${want}`);
    let measured = 0;
    for (const file of corpus) {
      const record = records.get(file.path);
      const got = velkamo.measures(velkamo.hullOfFile(readFileSync(file.path)));
      assert.equal(got.area, record.area, file.name);
      assert.deepEqual(got.box, record.box, file.name);
      near(got.perimeter, record.perimeter, `${file.name} perimeter`);
      if (record.rect === null) {
        assert.equal(got.rect, null, file.name);
        continue;
      }
      measured += 1;
      for (const key of ['width', 'height', 'angle']) {
        near(got.rect[key], record.rect[key], `${file.name} ${key}`);
      }
      got.rect.corners.forEach((corner, i) => corner.forEach((value, j) =>
        near(value, record.rect.corners[i][j], `${file.name} rectangle corner ${i}`)));
    }
    assert.ok(measured >= 30, `${measured} files with corners`);
  });

  test('corners as pairs or a hull; anything else refused', () => {
    const triangle = [[0, 0], [4, 0], [1, 1]];
    assert.deepEqual(velkamo.measures(triangle), {
      area: 2, perimeter: 4 + Math.sqrt(10) + Math.sqrt(2), box: [0, 0, 4, 1],
      rect: { corners: [[0, 0], [4, 0], [4, 1], [0, 1]], width: 4, height: 1, angle: 0 },
    });
    assert.deepEqual(velkamo.measures({ corners: [] }), { area: 0, perimeter: 0, box: null, rect: null });
    assert.equal(velkamo.measures([[-2147483648, 2147483647], [-2147483648, -2147483648],
      [2147483647, -2147483648], [2147483647, 2147483647]]).area, (2 ** 32 - 1) ** 2);
    for (const [corners, error] of [[[[0.5, 1]], TypeError], [[[1, 2, 3]], TypeError], [[['1', 2]], TypeError],
      [[[2 ** 31, 0]], RangeError], [[[NaN, 0]], TypeError], ['0,0', TypeError], [null, TypeError]]) {
      assert.throws(() => velkamo.measures(corners), error, JSON.stringify(corners));
    }
  });
});

test('a 48 MP RGBA buffer', () => {
  const width = 8000;
  const height = 6000;
  const data = new Uint8Array(width * height * 4).fill(255);
  const put = (x, y) => {
    data[(y * width + x) * 4] = 0;
  };
  put(4000, 0);
  put(0, 3000);
  put(7999, 3000);
  put(4000, 5999);
  put(1234, 2345);
  // Clockwise on the image, ending on the rightmost point of the lowest row.
  assert.deepEqual(velkamo.hull({ data, width, height }),
    { corners: [[0, 3000], [4000, 0], [7999, 3000], [4000, 5999]], points: 5 });
});

test('an image in the module\'s memory: the same hull as a copy, refused once freed', () => {
  const own = velkamo.createImage(300, 200, 3);
  own.data.fill(255);
  const copy = new Uint8Array(300 * 200 * 3).fill(255);
  for (const [x, y] of [[10, 20], [290, 5], [150, 199], [3, 100]]) {
    own.data.fill(0, (y * 300 + x) * 3, (y * 300 + x) * 3 + 3);
    copy.fill(0, (y * 300 + x) * 3, (y * 300 + x) * 3 + 3);
  }
  const expected = velkamo.hull({ data: copy, width: 300, height: 200, channels: 3 });
  assert.equal(expected.points, 4);
  assert.deepEqual(velkamo.hull(own), expected);
  // Growing the module's memory (a large call in between) leaves the image readable.
  velkamo.hull({ data: new Uint8Array(4000 * 4000 * 4), width: 4000, height: 4000 });
  assert.deepEqual(velkamo.hull(own, { white: 255 }), expected);
  own.free();
  assert.throws(() => velkamo.hull(own), /freed/);
  own.free();
  assert.throws(() => velkamo.createImage(0, 5), RangeError);
  assert.throws(() => velkamo.createImage(5, 5, 6), RangeError);
  // Past the module's 4 GB, and within it but more than its memory can grow to.
  assert.throws(() => velkamo.createImage(70000, 70000, 4), { message: 'Out of memory', kind: 'memory' });
  assert.throws(() => velkamo.createImage(40000, 26000, 4), { message: 'Out of memory', kind: 'memory' });
  assert.equal(velkamo.hullOfFile(readFileSync(sample)).points, 11856);
});

test('npm pack makes a package of the module alone that imports and runs', () => {
  const packed = mkdtempSync(join(tmpdir(), 'velkamo-pack-'));
  try {
    const listing = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', packed],
      { cwd: webFolder, encoding: 'utf8' }));
    assert.deepEqual(listing[0].files.map((file) => file.path).sort(),
      ['LICENSE', 'README.md', 'package.json', 'velkamo.d.ts', 'velkamo.mjs', 'velkamo.wasm']);
    execFileSync('tar', ['-xzf', join(packed, listing[0].filename), '-C', packed]);
    // Imported by its package name, as a dependency is.
    const project = join(packed, 'user');
    execFileSync('mkdir', ['-p', join(project, 'node_modules')]);
    execFileSync('mv', [join(packed, 'package'), join(project, 'node_modules', 'velkamo')]);
    writeFileSync(join(project, 'use.mjs'), "import createVelkamo from 'velkamo';\n" +
      "import { readFileSync } from 'node:fs';\n" +
      'const v = await createVelkamo();\n' +
      `console.log(v.hullOfFile(readFileSync(${JSON.stringify(sample)})).points);\n`);
    assert.equal(execFileSync(process.execPath, [join(project, 'use.mjs')], { encoding: 'utf8' }).trim(), '11856');
  } finally {
    rmSync(packed, { recursive: true, force: true });
  }
});

test('imports with no flags and names its version', () => {
  const version = readFileSync(join(root, 'CMakeLists.txt'), 'utf8').match(/VERSION (\d+\.\d+\.\d+)/)[1];
  assert.equal(velkamo.version, version);
  const run = execFileSync(process.execPath, ['--input-type=module', '-e',
    `import create from ${JSON.stringify(pathToFileURL(join(webFolder, 'velkamo.mjs')).href)};` +
    'const v = await create(); console.log(v.version);'], { encoding: 'utf8' });
  assert.equal(run.trim(), version);
});
