// Cleaning an agent's answer of what only repeats the texts it wrote into the record: the answer's
// sentences are compared with the written texts in a normal form (digits, Latin letters and
// Hangul syllables only), by containment and by the bigram Dice similarity. Pure.

const normal = (text: string) => text.replace(/[^0-9A-Za-z\uAC00-\uD7A3]/gu, '');

const sentences = (text: string) =>
  text
    .split(/(?<=[.!?。])\s+/u)
    .map((s) => s.trim())
    .filter((s) => s !== '');

/** Twice the shared two-character pieces (with multiplicity) over the pieces of both. */
export function dice(a: string, b: string): number {
  if (a.length < 2 || b.length < 2) return a === b ? 1 : 0;
  const counts = new Map<string, number>();
  for (let i = 0; i < a.length - 1; i++) {
    const pair = a.slice(i, i + 2);
    counts.set(pair, (counts.get(pair) ?? 0) + 1);
  }
  let shared = 0;
  for (let i = 0; i < b.length - 1; i++) {
    const pair = b.slice(i, i + 2);
    const left = counts.get(pair) ?? 0;
    if (left > 0) {
      shared++;
      counts.set(pair, left - 1);
    }
  }
  return (2 * shared) / (a.length - 1 + b.length - 1);
}

/** The answer without the lines that repeat the written texts; unchanged when nothing repeats. */
export function withoutRepeats(answer: string, written: readonly string[]): string {
  const wholes = written.map(normal).filter((w) => w.length >= 20);
  const refs = written
    .flatMap(sentences)
    .map(normal)
    .filter((s) => s.length >= 6);
  if (wholes.length === 0 && refs.length === 0) return answer;
  const repeats = (sentence: string, threshold: number, min: number) => {
    const n = normal(sentence);
    return n.length >= min && (wholes.some((w) => w.includes(n)) || refs.some((r) => dice(n, r) >= threshold));
  };
  const lines = answer.split('\n');
  let changed = false;
  const removed = new Set<number>();
  const out = lines.map((line, i) => {
    const parts = sentences(line);
    if (!parts.some((part) => repeats(part, 0.8, 12))) return line;
    changed = true;
    const kept = parts.filter((part) => !repeats(part, 0.6, 6)).join(' ');
    if (normal(kept).length < 8) removed.add(i);
    return kept;
  });
  if (!changed) return answer;
  const nextShown = (i: number) => {
    for (let j = i + 1; j < lines.length; j++) if (lines[j]!.trim() !== '') return j;
    return -1;
  };
  return out
    .filter((line, i) => {
      if (removed.has(i)) return false;
      const next = nextShown(i);
      return !(/[:：]\s*$/u.test(line) && next >= 0 && removed.has(next));
    })
    .join('\n')
    .replace(/\n{3,}/gu, '\n\n')
    .trim();
}
