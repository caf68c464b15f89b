// The band worker: one prepared picture in, the blank band of its analysed copy out. The copy is
// drawn on white at the analysed size on a surface of the worker's own, released at once, and its
// rows counted in WebAssembly when this web view runs the module.
import { blankBand, darkCounts, type Band } from './blankBand';
import { wasmDarkCounter } from './wasmCounts';

export interface BandRequest {
  id: number;
  picture: ImageBitmap;
  /** The analysed size. */
  width: number;
  height: number;
}
export type BandAnswer = { id: number; band: Band | null } | { id: number; error: string };

function analysedPixels(picture: ImageBitmap, width: number, height: number): Uint8ClampedArray {
  const canvas = new OffscreenCanvas(width, height);
  try {
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no drawing surface');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, width, height);
    context.drawImage(picture, 0, 0, width, height);
    return context.getImageData(0, 0, width, height).data;
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

const count = wasmDarkCounter() ?? darkCounts;

self.onmessage = (event: MessageEvent<BandRequest>) => {
  const { id, picture, width, height } = event.data;
  let answer: BandAnswer;
  try {
    answer = { id, band: blankBand(analysedPixels(picture, width, height), width, height, count) };
  } catch (error) {
    answer = { id, error: error instanceof Error ? error.message : String(error) };
  } finally {
    picture.close();
  }
  self.postMessage(answer);
};
