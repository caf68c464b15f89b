/**
 * Base64 kept as bytes. A page picture's base64 is megabytes long; as a string it is copied again
 * on the page's thread when a request body is made of it (the web view re-encodes strings), while
 * bytes handed to a `Blob` are not. `commandBody` places these bytes into a body as they are.
 */

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const PAD = 0x3d; // '='

/** Base64 text as its ASCII bytes. */
export class Base64Bytes {
  private blob: Blob | null = null;

  constructor(readonly bytes: Uint8Array) {}

  /**
   * The bytes in a `Blob`, made once. Making it copies the bytes to the web view on the page's
   * thread (milliseconds for a page picture); a body built of it later copies nothing.
   */
  asBlob(): Blob {
    this.blob ??= new Blob([this.bytes as BlobPart]);
    return this.blob;
  }

  get length(): number {
    return this.bytes.length;
  }

  toString(): string {
    return new TextDecoder().decode(this.bytes);
  }
}

// Every 12-bit value as its two base64 characters, stored as one 16-bit unit whose two bytes lie
// in memory in the order of the characters (whatever the machine's byte order).
let pairs: Uint16Array | null = null;

function pairTable(): Uint16Array {
  if (pairs) return pairs;
  const table = new Uint16Array(4096);
  const bytes = new Uint8Array(table.buffer);
  for (let v = 0; v < 4096; v++) {
    bytes[2 * v] = ALPHABET.charCodeAt(v >> 6);
    bytes[2 * v + 1] = ALPHABET.charCodeAt(v & 63);
  }
  pairs = table;
  return table;
}

/** `data` in base64 (with padding), as ASCII bytes. */
export function base64Bytes(data: Uint8Array): Base64Bytes {
  const n = data.length;
  const whole = n - (n % 3);
  const out = new Uint8Array(4 * Math.ceil(n / 3));
  const units = new Uint16Array(out.buffer, 0, out.length >> 1);
  const table = pairTable();
  let u = 0;
  for (let i = 0; i < whole; i += 3) {
    const v = (data[i]! << 16) | (data[i + 1]! << 8) | data[i + 2]!;
    units[u++] = table[v >> 12]!;
    units[u++] = table[v & 0xfff]!;
  }
  const rest = n - whole;
  if (rest > 0) {
    const o = 2 * u;
    const v = (data[whole]! << 16) | (rest === 2 ? data[whole + 1]! << 8 : 0);
    out[o] = ALPHABET.charCodeAt(v >> 18);
    out[o + 1] = ALPHABET.charCodeAt((v >> 12) & 63);
    out[o + 2] = rest === 2 ? ALPHABET.charCodeAt((v >> 6) & 63) : PAD;
    out[o + 3] = PAD;
  }
  return new Base64Bytes(out);
}
