// The band search's dark counts in WebAssembly (darkCounts.c), for the band worker: the same
// counts as `darkCounts`, several times faster. The module's memory grows to the largest picture
// counted and stays while the worker lives, so the page's own thread keeps to `darkCounts`. Null
// when this web view cannot compile the module (no WebAssembly, or none with SIMD).
import moduleBase64 from './darkCounts.c?wasm';
import { darkCounts, type DarkCounter } from './blankBand';

interface Exports {
  memory: WebAssembly.Memory;
  picture_at: () => number;
  bytes_needed: (width: number, height: number) => number;
  count: (width: number, height: number) => number;
}

const PAGE = 65536;
// Pictures whose work would not fit the 2 GiB a module can grow to are counted by `darkCounts`.
const MOST_PIXELS = 2 ** 31 / 8;

function compiled(): Exports | null {
  try {
    const text = atob(moduleBase64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports as unknown as Exports;
  } catch {
    return null;
  }
}

export function wasmDarkCounter(): DarkCounter | null {
  if (typeof WebAssembly === 'undefined') return null;
  const module = compiled();
  if (!module) return null;
  return (rgba, width, height) => {
    const pixels = width * height;
    if (pixels > MOST_PIXELS || rgba.length !== 4 * pixels) return darkCounts(rgba, width, height);
    const { memory } = module;
    const need = module.bytes_needed(width, height);
    if (need > memory.buffer.byteLength)
      try {
        memory.grow(Math.ceil((need - memory.buffer.byteLength) / PAGE));
      } catch {
        return darkCounts(rgba, width, height);
      }
    new Uint8Array(memory.buffer, module.picture_at(), 4 * pixels).set(rgba);
    return new Uint32Array(memory.buffer, module.count(width, height), height).slice();
  };
}
