// The composer's attachment cards.
import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { attachmentCards, chipIsGone } from './attachments';

const files: MaterialRecord[] = [
  { id: 'f1', name: '상담 기록.pdf', status: 'ok', pages: 3 },
  { id: 'f2', name: '사진.jpg', status: 'needs-ai' },
  { id: 'f3', name: '깨진.hwp', status: 'error', note: '암호가 걸린 파일이에요.' },
  { id: 'f4', name: '지난 자료.txt', status: 'ok', deletedAt: '2026-04-01T00:00:00.000Z' },
];

describe('attachmentCards', () => {
  it('names each attached id by its file, in the order attached', () => {
    expect(attachmentCards(['f3', 'f1', 'f2', 'f4', 'gone'], files).map((c) => [c.id, c.name, c.status])).toEqual([
      ['f3', '깨진.hwp', '못 읽음 · 암호가 걸린 파일이에요.'],
      ['f1', '상담 기록.pdf', '3쪽'],
      ['f2', '사진.jpg', ''],
      ['f4', '지운 파일', ''],
      ['gone', '지운 파일', ''],
    ]);
  });

  it('shows a file still being added by its name, reading', () => {
    const reading = [{ localId: 'local:ab', name: '학부모 상담 안내문.pdf' }];
    expect(attachmentCards(['local:ab', 'local:zz', 'f1'], files, reading).map((c) => [c.name, c.status])).toEqual([
      ['학부모 상담 안내문.pdf', '읽는 중'],
      ['지운 파일', ''],
      ['상담 기록.pdf', '3쪽'],
    ]);
  });
});

describe('chipIsGone', () => {
  it.each([
    ['a stored file', 'f1', true, false],
    ['a deleted file', 'f4', true, true],
    ['an id not among the files', 'gone', true, true],
    ['any id before the files are loaded', 'gone', false, false],
    ['a file still being added', 'local:ab', true, false],
  ])('%s', (_, id, loaded, gone) => {
    expect(chipIsGone(id, files, loaded)).toBe(gone);
  });
});
