// Hangul facts that sentences of the page depend on. Pure.

/** Whether the last syllable of a word has a final consonant (a digit or Latin letter counts by
 *  its Korean reading only roughly: none). */
export function hasFinal(word: string): boolean {
  const last = word.trim().codePointAt(word.trim().length - 1) ?? 0;
  if (last < 0xac00 || last > 0xd7a3) return false;
  return (last - 0xac00) % 28 !== 0;
}

/** The word with its subject particle: 이 after a final consonant, else 가. */
export const withSubject = (word: string) => word + (hasFinal(word) ? '이' : '가');

/** The word with its particle: the first form after a final consonant (은, 이, 을, 과), else the
 *  second (는, 가, 를, 와). */
export const particle = (word: string, withFinal: string, without: string) =>
  word + (hasFinal(word) ? withFinal : without);
