import { describe, expect, it } from 'vitest';
import { LOG_UNREADABLE, logReader, type LogView } from './aiLogReader';

function deferred() {
  let resolve: (value: unknown) => void = () => undefined;
  let reject: (error: unknown) => void = () => undefined;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('reading the log month by month', () => {
  it('drops the answer of a month that was left meanwhile', async () => {
    const answers = new Map([
      ['2026-03', deferred()],
      ['2026-02', deferred()],
    ]);
    const shown: LogView[] = [];
    const reader = logReader(
      (month) => answers.get(month)!.promise,
      (view) => shown.push(view),
    );
    const march = reader.read('2026-03');
    const february = reader.read('2026-02');
    answers.get('2026-02')!.resolve([]);
    await february;
    answers.get('2026-03')!.resolve([{ at: '2026-03-02T01:00:00.000Z' }]);
    await march;
    expect(shown.at(-1)).toEqual({ month: '2026-02', phase: 'read', entries: [] });
    expect(shown.some((view) => view.month === '2026-03' && view.phase === 'read')).toBe(false);
  });

  it('drops an answer that comes after the sheet closed', async () => {
    const answer = deferred();
    const shown: LogView[] = [];
    const reader = logReader(
      () => answer.promise,
      (view) => shown.push(view),
    );
    const reading = reader.read('2026-03');
    reader.close();
    answer.resolve([{ at: 'x' }]);
    await reading;
    expect(shown).toEqual([{ month: '2026-03', phase: 'reading' }]);
  });

  it.each([
    ['a text failure as it is', '달은 YYYY-MM 꼴이어야 합니다.', '달은 YYYY-MM 꼴이어야 합니다.'],
    ['a missing command', 'Command ai_log_list not found', LOG_UNREADABLE],
    ['anything else', { code: 500 }, LOG_UNREADABLE],
  ])('shows %s', async (_title, error, message) => {
    const shown: LogView[] = [];
    await logReader(
      () => Promise.reject(error),
      (view) => shown.push(view),
    ).read('2026-03');
    expect(shown.at(-1)).toEqual({ month: '2026-03', phase: 'failed', message });
  });
});
