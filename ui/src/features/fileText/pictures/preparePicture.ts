// A page picture made ready for the AI or the scan: drawn on white (transparent areas would turn
// black in a JPEG) with its longer side at most 3,200 pixels, encoded as JPEG at 0.92 in base64
// without any data-address prefix, and cut into two overlapping parts at its blank band when it
// is tall. The band is searched in a copy of the prepared drawing (on white again, at most 2,000
// pixels high). Every canvas is released (its sides set to 0) as soon as it has served, so that no
// more than two live at a time. Runs in the page.
import { blankBand, type Band } from './blankBand';
import { analysedSize, cutParts, isTall, preparedSize, type PicturePart } from './cutParts';

export const NO_SURFACE = '사진을 준비하지 못했어요.';
export const JPEG_QUALITY = 0.92;

export interface PreparedPicture {
  /** The JPEG in base64. */
  image: string;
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

const PIECE = 0x8000;

/** Bytes as base64, converted in pieces (a long picture would overflow one call's arguments). */
export function base64Of(bytes: Uint8Array): string {
  let text = '';
  for (let at = 0; at < bytes.length; at += PIECE)
    text += String.fromCharCode(...bytes.subarray(at, Math.min(bytes.length, at + PIECE)));
  return btoa(text);
}

function jpegOf(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(NO_SURFACE))), 'image/jpeg', JPEG_QUALITY);
  });
}

function bandOf(prepared: HTMLCanvasElement): { band: Band | null; height: number } {
  const size = analysedSize(prepared.width, prepared.height);
  const { canvas, context } = surface(size.width, size.height);
  try {
    context.drawImage(prepared, 0, 0, size.width, size.height);
    const pixels = context.getImageData(0, 0, size.width, size.height).data;
    return { band: blankBand(pixels, size.width, size.height), height: size.height };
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
  const { canvas } = made;
  try {
    const jpeg = await jpegOf(canvas);
    const image = base64Of(new Uint8Array(await jpeg.arrayBuffer()));
    const cut = isTall(size.width, size.height) ? bandOf(canvas) : { band: null, height: size.height };
    return { image, parts: cutParts(size.width, size.height, cut.band, cut.height) };
  } finally {
    release(canvas);
  }
}
