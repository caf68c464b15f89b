// Types of the test-only HWP writer (hwpWriter.mjs) for the TypeScript tests.
export interface CompoundStream {
  name: string;
  data: Uint8Array;
}
export interface CompoundStorage {
  name: string;
  children: CompoundChild[];
}
export type CompoundChild = CompoundStream | CompoundStorage;

export interface CompoundOptions {
  sectorShift?: 9 | 12;
  minFatSectors?: number;
  skew?: boolean;
}

export interface StreamPlace {
  start: number;
  mini: boolean;
  size: number;
  id: number;
}

export interface WrittenCompound {
  bytes: Uint8Array;
  sectorSize: number;
  streams: Record<string, StreamPlace>;
  /** The byte offset of the first directory sector. */
  directoryStart: number;
}

export function writeCompound(children: CompoundChild[], options?: CompoundOptions): WrittenCompound;
export function record(tag: number, level: number, body?: Uint8Array): Uint8Array;
export function paragraph(level: number, ...parts: Array<string | number[]>): Uint8Array;
export function table(level: number): Uint8Array;
export function cell(level: number, row: number, size?: number): Uint8Array;
export function section(...records: Uint8Array[]): Uint8Array;
export function fileHeader(properties: number): Uint8Array;
export function previewText(text: string): Uint8Array;
export function deflateRaw(bytes: Uint8Array): Uint8Array;
export function fuzzSeed(fallback: number): number;

export interface HwpOptions extends CompoundOptions {
  sections?: Uint8Array[];
  properties?: number;
  preview?: string | Uint8Array;
  body?: boolean;
  names?: string[];
  fileHeader?: boolean;
}

export function writeHwp(options?: HwpOptions): WrittenCompound & { stored: Uint8Array[] };
