import { describe, expect, it } from 'vitest';
import {
  cleanActivityNames,
  firstQuestion,
  fittedPlaceholder,
  PLACEHOLDERS,
  placeholderList,
  suggestions,
} from './starters';

describe('fittedPlaceholder', () => {
  const measure = (text: string) => text.length * 10;
  it.each([
    [1000, PLACEHOLDERS.student[0]],
    [200, '자유롭게 적거나 파일을 붙이세요'],
    [10, '메시지'],
  ])('at %i px', (width, expected) => {
    expect(fittedPlaceholder(PLACEHOLDERS.student, width, measure)).toBe(expected);
  });
});

describe('firstQuestion', () => {
  const base = { name: '김가람', memo: null, subject: null, activityNames: [] };
  it('asks about the latest memo with the particle after the name', () => {
    const q = firstQuestion({ ...base, memo: { date: '2026-04-03', text: ' 발표 준비를 도움 ' } });
    expect(q.say).toBe('4/3에 「발표 준비를 도움」라고 적어 두셨네요.');
    expect(q.question).toBe('그때 김가람이 보인 모습에 가까운 것은?');
    expect(q.options).toHaveLength(5);
  });
  it('asks about a lesson in a subject class', () => {
    const q = firstQuestion({ ...base, name: '이나래', subject: '화학' });
    expect(q.question).toBe('화학 수업에서 이나래가 눈에 띈 장면은?');
    expect(q.options).toEqual(['수행평가', '발표', '토론', '모둠 활동', '수업 중 질문', '글쓰기']);
  });
  it('offers the class activities, cleaned, with the defaults when the class has none', () => {
    expect(firstQuestion({ ...base, name: '이나래' }).options).toEqual([
      '학급 임원 선거',
      '체육대회',
      '현장체험학습',
      '학급 회의',
      '수업 시간',
      '쉬는 시간',
    ]);
    const own = firstQuestion({ ...base, activityNames: ['3월 봉사 (교내)', '  ', '축제'] });
    expect(own.question).toBe('김가람을 떠올리면 어떤 장면이 먼저 보이나요?');
    expect(own.options).toEqual(['봉사', '축제', '수업 시간', '쉬는 시간']);
  });
  it('cleans activity names', () => {
    expect(cleanActivityNames(['10월 축제 학급 부스', '(없음)', '1인 1역'])).toEqual(['축제 학급 부스', '1인 1역']);
  });
});

describe('suggestions', () => {
  const base = {
    view: 'student',
    sent: false,
    hasStudent: true,
    filesWithText: false,
    subject: null,
    ready: false,
  } as const;
  const labels = (fields: Partial<Parameters<typeof suggestions>[0]>) =>
    suggestions({ ...base, ...fields }).map((s) => (s.send ? `${s.label} → ${s.send}` : s.label));
  it.each([
    ['a student without files', {}, ['반 자료 넣기', '진로 쓸 거리 물어봐 줘 → 진로활동에 쓸 거리를 물어봐 줘.']],
    [
      'a ready student with files',
      { filesWithText: true, ready: true },
      [
        '자료에서 찾아 줘',
        '자료 보고 행동특성 및 종합의견 써 줘 → 반 자료에서 이 학생 부분을 읽고 행동특성 및 종합의견을 써 줘.',
        '행동특성 및 종합의견 초안 써 줘 → 행동특성 및 종합의견 써 줘',
        '진로 쓸 거리 물어봐 줘 → 진로활동에 쓸 거리를 물어봐 줘.',
      ],
    ],
    [
      'a subject class',
      { subject: '문학' },
      ['반 자료 넣기', '수업 장면 물어봐 줘 → 문학 수업에서 이 학생이 보인 모습을 물어봐 줘.'],
    ],
    ['after the teacher sent something', { sent: true, filesWithText: true }, ['자료에서 찾아 줘']],
    ['after sending, without files', { sent: true }, []],
    ['no student', { hasStudent: false }, []],
    ['the room without files', { view: 'room' }, ['반 자료 넣기']],
    [
      'the room with files',
      { view: 'room', filesWithText: true },
      [
        '자료에서 학생별 기록 모두 찾아 줘 → 반 자료를 모두 읽고, 학생별로 학생부에 쓸 만한 사실을 찾아 기록해 줘.',
        '기록이 부족한 학생 알려 줘 → 행동특성 및 종합의견 기록이 없거나 적은 학생을 알려 주고, 어떤 기록이 더 있으면 좋을지 짧게 정리해 줘.',
        '기록 있는 학생 행동특성 및 종합의견 한꺼번에 써 줘 → 기록이 있는 학생들의 행동특성 및 종합의견 초안을 한꺼번에 써 줘.',
      ],
    ],
    ['the room after sending', { view: 'room', sent: true, filesWithText: true }, []],
    ['a general conversation', { view: 'general' }, []],
  ] as const)('%s', (_, fields, expected) => {
    expect(labels(fields)).toEqual(expected);
  });
});

describe('placeholderList', () => {
  it.each([
    ['student', 'homeroom', '자유롭게 적거나 파일을 붙이세요. 예: 상담 기록 보고 행동특성 및 종합의견 써 줘'],
    ['student', 'subject', '자유롭게 적거나 파일을 붙이세요. 예: 수업 메모 보고 과목별 세부능력 및 특기사항 써 줘'],
    ['student', 'club', '자유롭게 적거나 파일을 붙이세요. 예: 활동 메모 보고 동아리활동 써 줘'],
    ['student', undefined, '자유롭게 적거나 파일을 붙이세요. 예: 상담 기록 보고 행동특성 및 종합의견 써 줘'],
    ['room', 'subject', '반 전체에 시킬 일을 적어 주세요. 파일을 붙여도 돼요.'],
  ] as const)('%s in a %s class', (view, kind, first) => {
    const list = placeholderList(view, kind);
    expect(list[0]).toBe(first);
    expect(list.slice(1)).toEqual(PLACEHOLDERS[view].slice(1));
  });
});
