import { afterEach, describe, expect, it, vi } from 'vitest';
import { NO_INFLATER, NOT_INFLATED } from './hwpMessages';
import { inflateRaw } from './inflateRaw';
import { deflateRaw } from '../../../../tests/support/hwpWriter.mjs';

const text = new TextEncoder().encode('학교생활기록부 '.repeat(5000));

describe('inflateRaw', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('inflates raw deflate data, and keeps the data before junk after its end', async () => {
    const packed = deflateRaw(text);
    expect(await inflateRaw(packed)).toEqual(text);
    const junk = new Uint8Array([...packed, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(await inflateRaw(junk)).toEqual(text);
  });

  it('fails with its sentences for bytes that are no deflate data and without a decompression stream', async () => {
    const noise = Uint8Array.from({ length: 512 }, (_, i) => 0xff - (i % 3));
    await expect(inflateRaw(noise)).rejects.toThrow(NOT_INFLATED);
    vi.stubGlobal('DecompressionStream', undefined);
    await expect(inflateRaw(deflateRaw(text))).rejects.toThrow(NO_INFLATER);
  });
});
