import { describe, expect, it } from 'vitest';
import { parseRosterText } from './parseRoster';
import { parsedRosterMessage, rosterPreview } from './rosterMessages';

describe('rosterPreview', () => {
  it.each([
    ['1\t김하늘\n2\t이서준', { read: '학생 2명을 읽었어요.', unread: [], sameNames: null }],
    [
      '1\t김하늘\n\n김하늘 전학\n3\t김하늘',
      {
        read: '학생 2명을 읽었어요.',
        unread: ['3번째 줄 「김하늘 전학」: 번호가 없습니다: 김하늘 전학'],
        sameNames: '이름이 같은 학생이 있어요: 김하늘 2명 (번호로 구별해요)',
      },
    ],
  ])('%j', (text, want) => {
    expect(rosterPreview(parseRosterText(text, { grade: 1, ban: 1 }))).toEqual(want);
  });
});

describe('parsedRosterMessage', () => {
  it('quotes every line it could not read', () => {
    const parsed = parseRosterText('1\t김하늘\n강지우\n\t\n이서준\t\t', { grade: 1, ban: 1 });
    expect(parsedRosterMessage(parsed, false, undefined)).toBe(
      '명단에서 읽지 못한 줄이 있어요. 고친 뒤 다시 눌러 주세요. ' +
        '2번째 줄 「강지우」: 번호가 없습니다: 강지우 / 4번째 줄 「이서준」: 번호가 없습니다: 이서준',
    );
  });
});
