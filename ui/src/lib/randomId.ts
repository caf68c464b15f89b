// Random ids of the page. Pure over the random source it is handed.

// n base-36 characters; bytes of 252 and above are drawn again so no character is favoured.
export function randomBase36(n: number, randomBytes: (n: number) => Uint8Array): string {
  let out = '';
  while (out.length < n) {
    for (const byte of randomBytes(n)) {
      if (byte < 252 && out.length < n) out += (byte % 36).toString(36);
    }
  }
  return out;
}
