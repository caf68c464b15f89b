// A page picture made ready for the AI or the scan: drawn on white (transparent areas would turn
// black in a JPEG) with its longer side at most 3,200 pixels, encoded as JPEG at 0.92 in base64
// without any data-address prefix, and cut into two overlapping parts at its blank band when it
// is tall. The band is searched in a copy of the prepared drawing (on white again, at most 2,000
// pixels high); a drawing no higher than that is searched as it is. The copy is drawn and searched
// in a worker while the page's thread encodes the picture. Every canvas is released (its
// sides set to 0) as soon as it has served, so that no more than two live at a time. Runs in the
// page.
import { base64Bytes, type Base64Bytes } from '../../../lib/base64';
import { blankBand, type Band } from './blankBand';
import { bandWorkerReady, searchBandIn } from './bandSearch';

/** Starts the band worker ahead of the pictures it will search (it loads meanwhile). */
export const startBandWorker = (): void => void bandWorkerReady();
import { analysedSize, cutParts, isTall, preparedSize, type PicturePart } from './cutParts';

export const NO_SURFACE = '사진을 준비하지 못했어요.';
export const JPEG_QUALITY = 0.92;

export interface PreparedPicture {
  /** The JPEG in base64, kept as bytes until it is sent. */
  image: Base64Bytes;
  parts: PicturePart[];
}

function surface(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) {
    release(canvas);
    throw new Error(NO_SURFACE);
  }
  context.fillStyle = '#fff';
  context.fillRect(0, 0, width, height);
  return { canvas, context };
}

export function release(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

function jpegOf(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(NO_SURFACE))), 'image/jpeg', JPEG_QUALITY);
  });
}

// The pixels the band is searched in: the prepared drawing's own when it is no higher than the
// analysed height (a copy on white at the same size would hold the same pixels), else those of a
// smaller copy.
function analysedPixels(prepared: HTMLCanvasElement, width: number, height: number): Uint8ClampedArray {
  if (width === prepared.width && height === prepared.height) {
    const context = prepared.getContext('2d');
    if (!context) throw new Error(NO_SURFACE);
    return context.getImageData(0, 0, width, height).data;
  }
  const { canvas, context } = surface(width, height);
  try {
    context.drawImage(prepared, 0, 0, width, height);
    return context.getImageData(0, 0, width, height).data;
  } finally {
    release(canvas);
  }
}

// The band of the prepared drawing, searched in the worker when one runs, else here. The
// drawing's bitmap is taken at once, before the encoder starts. Reading one pixel first makes the
// web view carry out the drawing's pending operations here, once, for the bitmap and the encoder
// alike; a bitmap taken before carries them along, and the worker's drawing carries them out again.
async function bandOf(prepared: HTMLCanvasElement): Promise<{ band: Band | null; height: number }> {
  const { width, height } = analysedSize(prepared.width, prepared.height);
  if (bandWorkerReady())
    try {
      prepared.getContext('2d')?.getImageData(0, 0, 1, 1);
      return { band: await searchBandIn(await createImageBitmap(prepared), width, height), height };
    } catch {
      // Searched here instead.
    }
  return { band: blankBand(analysedPixels(prepared, width, height), width, height), height };
}

/**
 * A canvas already drawn on white (every pixel opaque) at a prepared size, prepared as it is and
 * then released.
 */
export async function prepareDrawn(canvas: HTMLCanvasElement): Promise<PreparedPicture> {
  const { width, height } = canvas;
  try {
    const cut = isTall(width, height) ? bandOf(canvas) : Promise.resolve({ band: null, height });
    cut.catch(() => undefined);
    const jpeg = jpegOf(canvas);
    jpeg.catch(() => undefined);
    const image = base64Bytes(new Uint8Array(await (await jpeg).arrayBuffer()));
    const { band, height: analysedHeight } = await cut;
    return { image, parts: cutParts(width, height, band, analysedHeight) };
  } finally {
    release(canvas);
  }
}

/** The drawable prepared; `drawn` runs once it has been copied (its own surface may go then). */
export async function preparePicture(
  drawable: CanvasImageSource,
  width: number,
  height: number,
  drawn?: () => void,
): Promise<PreparedPicture> {
  const size = preparedSize(width, height);
  let made: ReturnType<typeof surface>;
  try {
    made = surface(size.width, size.height);
    made.context.drawImage(drawable, 0, 0, size.width, size.height);
  } finally {
    drawn?.();
  }
  return prepareDrawn(made.canvas);
}
