// Types of velkamo.mjs: the convex hull of an image's non-white pixels.

/** Which pixels are background: white and minAlpha 0 to 255, minSpeck 0 to 1048576 (TypeError or RangeError otherwise). */
export interface VelkamoOptions {
  /** A pixel is background when its grey value, or each of red, green and blue, is at least this. Default 255. */
  white?: number;
  /** A pixel with alpha (2 or 4 channels) is background when its alpha is below this; 0, the default, looks at no alpha. */
  minAlpha?: number;
  /** Above 1, pixels in an 8-connected group (touching at a side or a corner) of fewer non-background pixels than this are background too; 0, the default, and 1 keep every one. */
  minSpeck?: number;
}

/** Pixels in memory: `height` rows of `width` pixels of `channels` bytes, rows without gaps. */
export interface VelkamoImage {
  data: Uint8Array | Uint8ClampedArray | ArrayBuffer | ArrayBufferView;
  width: number;
  height: number;
  /** 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA (the default, as a canvas ImageData). */
  channels?: 1 | 2 | 3 | 4;
}

/** A corner: [x, y], x the column, y the row, row 0 at the top. */
export type VelkamoCorner = [number, number];

export interface VelkamoHull {
  /** The hull's strict corners, clockwise on the image (y down), the first not repeated; the last is the rightmost point of the lowest row. */
  corners: VelkamoCorner[];
  /** How many pixels are not background. */
  points: number;
}

export interface VelkamoDrawing extends VelkamoHull {
  /** The outlined image as the tool saves it: a PNG file's bytes. */
  png: Uint8Array;
}

/** The rectangle of least area around a hull's corners. */
export interface VelkamoRect {
  /** Its top left corner once turned level by `angle`, then the others clockwise on the image as the hull's corners run (top left, bottom left, bottom right, top right for corners the other way round). */
  corners: [VelkamoPoint, VelkamoPoint, VelkamoPoint, VelkamoPoint];
  /** The side at `angle`, nearer to horizontal. */
  width: number;
  height: number;
  /** Degrees in (-45, 45] from the x axis to the width side, clockwise on the image (y down); OpenCV's minAreaRect angle less 90 where that is above 45. Rotate by it as given to deskew (a canvas: ctx.rotate(-angle * Math.PI / 180)). */
  angle: number;
}

/** A point anywhere: [x, y]. */
export type VelkamoPoint = [number, number];

/** A hull's measures in pixels, as velkamo --json gives them. */
export interface VelkamoMeasures {
  /** Shoelace area in square pixels, exact; 0 below three corners. */
  area: number;
  /** Length of the closed outline; twice the distance for two corners, 0 for one or none. */
  perimeter: number;
  /** [xmin, ymin, xmax, ymax] of the corners; null without corners. */
  box: [number, number, number, number] | null;
  /** null without corners. */
  rect: VelkamoRect | null;
}

/** A failed run: the tool's message, and what kind of failure it was. */
export interface VelkamoError extends Error {
  kind: 'open' | 'decode' | 'truncated' | 'too-large' | 'no-pixels' | 'save' | 'memory' | 'argument';
}

/** An image in the module's memory (createImage): hull reads its pixels there, without a copy. */
export interface VelkamoOwnImage {
  readonly width: number;
  readonly height: number;
  readonly channels: 1 | 2 | 3 | 4;
  /** The pixels, not cleared; a new view at each read (take it again after any other call). */
  readonly data: Uint8Array;
  /** Gives the memory back; `data` throws afterwards. */
  free(): void;
}

export interface Velkamo {
  /** The library's version, "0.3.0" for instance. */
  readonly version: string;
  /** The hull of pixels in memory (a canvas ImageData, or any buffer with its channel count). */
  hull(image: VelkamoImage, options?: VelkamoOptions): VelkamoHull;
  /** Room for an image in the module's memory, to fill and pass to hull without a copy (RangeError for a bad size). */
  createImage(width: number, height: number, channels?: 1 | 2 | 3 | 4): VelkamoOwnImage;
  /** The hull of an image file's bytes, decoded as the tool decodes them (JPEG, PNG, BMP, GIF, PSD, TGA, HDR, PIC, PGM/PPM). */
  hullOfFile(bytes: ArrayBuffer | ArrayBufferView, options?: VelkamoOptions): VelkamoHull;
  /** hullOfFile, and the image with its outline painted in cyan, as PNG. */
  drawHull(bytes: ArrayBuffer | ArrayBufferView, options?: VelkamoOptions): VelkamoDrawing;
  /** A hull's measures from its corners (whole numbers within 32 bits; TypeError or RangeError otherwise), or from a hull itself. */
  measures(corners: VelkamoCorner[] | VelkamoHull): VelkamoMeasures;
}

/** Settings of emscripten's loader that a caller may give. */
export interface VelkamoModuleSettings {
  /** Where velkamo.wasm is, when it is not beside velkamo.mjs. */
  locateFile?(path: string, prefix: string): string;
  /** velkamo.wasm's bytes, instead of loading them. */
  wasmBinary?: ArrayBuffer | Uint8Array;
}

/** Loads velkamo.wasm and resolves to the module. */
export default function createVelkamo(settings?: VelkamoModuleSettings): Promise<Velkamo>;
