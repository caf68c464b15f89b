// The changes a replace makes: in each text, the chosen places replaced from the last to the first
// (so earlier places keep their positions), each only where the text there still reads the find text.

export interface PlanText {
  studentId: string;
  sec: string;
  /** The text as it stands when the replace runs, and the revision it was read at. */
  text: string;
  rev: number | undefined;
}

export interface ReplaceChange {
  studentId: string;
  sec: string;
  before: string;
  after: string;
  count: number;
  /** The revision `before` was read at. */
  rev: number | undefined;
}

export function applyStarts(
  text: string,
  starts: readonly number[],
  find: string,
  replacement: string,
): { text: string; count: number } {
  let out = text;
  let count = 0;
  const order = [...new Set(starts)].sort((a, b) => b - a);
  let limit = Infinity;
  for (const start of order) {
    // A place overlapping one replaced after it is no longer there.
    if (start + find.length > limit) continue;
    if (find === '' || out.slice(start, start + find.length) !== find) continue;
    out = out.slice(0, start) + replacement + out.slice(start + find.length);
    count += 1;
    limit = start;
  }
  return { text: out, count };
}

/** `chosen` holds the starts of each text by "{studentId}:{sec}". */
export function replacePlan(
  texts: readonly PlanText[],
  chosen: ReadonlyMap<string, readonly number[]>,
  find: string,
  replacement: string,
): ReplaceChange[] {
  if (find === '' || find === replacement) return [];
  const changes: ReplaceChange[] = [];
  for (const entry of texts) {
    const starts = chosen.get(`${entry.studentId}:${entry.sec}`);
    if (!starts || starts.length === 0) continue;
    const { text, count } = applyStarts(entry.text, starts, find, replacement);
    if (count === 0 || text === entry.text) continue;
    changes.push({
      studentId: entry.studentId,
      sec: entry.sec,
      before: entry.text,
      after: text,
      count,
      rev: entry.rev,
    });
  }
  return changes;
}
