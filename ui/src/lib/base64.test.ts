import { describe, expect, it } from 'vitest';

import { base64Bytes } from './base64';
import { commandBody } from './wellFormed';

function noise(length: number, seed = 7): Uint8Array {
  const bytes = new Uint8Array(length);
  let s = seed;
  for (let i = 0; i < length; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    bytes[i] = s >>> 24;
  }
  return bytes;
}

describe('base64Bytes', () => {
  it.each([0, 1, 2, 3, 4, 5, 6, 7, 1000, 65_537])('encodes %i bytes as the standard base64', (length) => {
    const data = noise(length, length + 1);
    const encoded = base64Bytes(data);
    expect(encoded.toString()).toBe(Buffer.from(data).toString('base64'));
    expect(encoded.length).toBe(4 * Math.ceil(length / 3));
  });

  it('uses the whole alphabet in its order, padding the last group', () => {
    expect(base64Bytes(new Uint8Array([0xfb, 0xef, 0xbe, 0, 0, 0, 0xff])).toString()).toBe('++++AAAA/w==');
    expect(base64Bytes(new Uint8Array([0xff, 0xff, 0xff, 0xff])).toString()).toBe('/////w==');
  });
});

describe('commandBody with bytes', () => {
  const picture = () => base64Bytes(noise(4000));
  const asText = (args: Record<string, unknown>) =>
    JSON.stringify(args, (_k, v: unknown) => (v instanceof Object && 'bytes' in v ? String(v) : v));

  it('places the bytes into a JSON body that reads as the text body would', async () => {
    const image = picture();
    const args = { id: 'm1', page: 2, image, parts: [{ image, top: 0 }], note: 'a\uD83D' };
    const body = commandBody(args);
    expect(body).toBeInstanceOf(Blob);
    const blob = body as Blob;
    expect(blob.type).toBe('application/json');
    const text = await blob.text();
    expect(text).toBe(asText({ ...args, note: 'a\uFFFD' }));
    expect(JSON.parse(text)).toMatchObject({ image: image.toString(), parts: [{ image: image.toString() }] });
  });

  it('keeps a text that looks like a placeholder as it is', async () => {
    const mimic = '"mrd-bytes-abc-0"';
    const body = commandBody({ image: picture(), note: mimic, other: 'mrd-bytes-abc-0' });
    const parsed = JSON.parse(await (body as Blob).text()) as Record<string, string>;
    expect(parsed.note).toBe(mimic);
    expect(parsed.other).toBe('mrd-bytes-abc-0');
  });

  it('leaves a body without bytes a text', () => {
    expect(commandBody({ id: 'm1', text: '가나다' })).toBe('{"id":"m1","text":"가나다"}');
  });
});
