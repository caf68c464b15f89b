// The band worker: the pixels of one analysed picture in, its blank band out.
import { blankBand, type Band } from './blankBand';

export interface BandRequest {
  id: number;
  pixels: Uint8ClampedArray;
  width: number;
  height: number;
}
export type BandAnswer = { id: number; band: Band | null } | { id: number; error: string };

self.onmessage = (event: MessageEvent<BandRequest>) => {
  const { id, pixels, width, height } = event.data;
  let answer: BandAnswer;
  try {
    answer = { id, band: blankBand(pixels, width, height) };
  } catch (error) {
    answer = { id, error: error instanceof Error ? error.message : String(error) };
  }
  self.postMessage(answer);
};
