import { describe, expect, it } from 'vitest';
import {
  advanceTrail,
  answerSay,
  cleanQuestions,
  failureNote,
  footerSteps,
  newTrail,
  particle,
  waitingPhrase,
  waitingView,
  type ChatProgress,
  type Trail,
} from './exchange';

describe('cleanQuestions', () => {
  it('keeps the first three questions with text, six trimmed options without the "don\'t know" ones', () => {
    const options = [' 발표 ', '잘 모르겠어요', '토론', '모르겠어요', '', 'a', 'b', 'c', 'd', 'e'];
    expect(
      cleanQuestions([
        { text: ' 장면은? ', options, multi: true },
        { text: '   ', options: ['x'] },
        { text: '언제?', options: 'not a list' },
        { text: '어디서?' },
        { text: '넷째' },
      ]),
    ).toEqual([
      { text: '장면은?', options: ['발표', '토론', 'a', 'b', 'c', 'd'], multi: true },
      { text: '언제?', options: [], multi: false },
    ]);
  });
  it.each([
    [' 좋아요 ', [], '좋아요'],
    ['', [], '알겠어요.'],
    [null, [], '알겠어요.'],
    ['', [{ text: 'q', options: [], multi: false }], ''],
  ])('the answer %j with %j questions reads %j', (say, questions, shown) => {
    expect(answerSay(say, questions)).toBe(shown);
  });
});

describe('failureNote', () => {
  const retry = { kind: 'turn' as const, text: 't', display: 'd' };
  it.each([
    [{ code: 'CANCELLED', message: '취소됨', retryable: false }, { text: '멈췄어요.' }],
    [
      { code: 'NETWORK', message: '연결이 끊겼습니다.', retryable: true },
      { text: '연결이 끊겼습니다.', retry },
    ],
    ['이 대화에서 AI가 아직 일하는 중입니다.', { text: '이 대화에서 AI가 아직 일하는 중입니다.', retry }],
    [undefined, { text: '알 수 없는 오류가 났습니다.', retry }],
  ])('%j', (error, note) => {
    expect(failureNote(error, retry)).toEqual(note);
  });
});

describe('particle', () => {
  it.each([
    ['김가람', '은', '는', '김가람은'],
    ['이나래', '은', '는', '이나래는'],
    ['진로활동', '을', '를', '진로활동을'],
    ['행동특성 및 종합의견', '을', '를', '행동특성 및 종합의견을'],
    ['자율·자치활동', '이', '가', '자율·자치활동이'],
    ['Kim', '이', '가', 'Kim가'],
  ])('%s + %s/%s', (word, a, b, out) => {
    expect(particle(word, a, b)).toBe(out);
  });
});

describe('advanceTrail', () => {
  const run = (events: ChatProgress[], start: Trail = newTrail(0)) =>
    events.reduce((trail, event, i) => advanceTrail(trail, event, (i + 1) * 100), start);

  it('turns new steps into finished lines and a web search into the live line', () => {
    const long = '웹 검색: ' + '가'.repeat(25);
    const trail = run([{ steps: ['기록 읽음'] }, { steps: ['기록 읽음', '웹 검색: 급식 안내', long], model: 'm1' }]);
    expect(trail.lines).toEqual([
      { now: '기록 읽음', done: '기록 읽음', over: true },
      { now: '웹 검색: 급식 안내', done: '웹 검색: 급식 안내', over: true },
      { now: long, done: long, over: true },
      { now: `'${'가'.repeat(23)}…' 찾아보는 중`, done: '', over: false },
    ]);
    expect([trail.seen, trail.bumps, trail.stepAt, trail.model]).toEqual([3, 2, 200, 'm1']);
  });
  it('cuts a web search only past 24 characters', () => {
    const trail = run([{ steps: ['웹 검색: ' + '나'.repeat(24)] }]);
    expect(trail.lines.at(-1)?.now).toBe(`'${'나'.repeat(24)}' 찾아보는 중`);
  });
  it('keeps quiet texts out of the lines and rewrites the masking and the file steps', () => {
    const trail = run([
      { step: { now: '이름을 가리고 보내는 중' } },
      { step: { now: '', done: '이름 가림 3곳' } },
      { step: { now: 'OpenRouter에 보내는 중', done: '가릴 이름 없음' } },
      { step: { now: '', done: '읽음: 상담.hwp' } },
      { step: { now: '자료 읽는 중' } },
      { step: { now: '자료에서 찾는 중' } },
    ]);
    expect(trail.lines).toEqual([
      { now: '이름 3곳 가림', done: '이름 3곳 가림', over: true },
      { now: '읽음: 상담.hwp', done: '읽음: 상담.hwp', over: true },
      { now: '보관함 파일 읽는 중 · 1개 읽음', done: '', over: true },
      { now: '보관함에서 찾는 중', done: '', over: false },
    ]);
    expect(trail.bumps).toBe(6);
    expect(footerSteps(trail, ['이름 3곳 가림', '글 씀'])).toEqual(['이름 3곳 가림', '읽음: 상담.hwp', '글 씀']);
  });
  it('does not bump for the same live line again', () => {
    const trail = run([{ step: { now: '답 쓰는 중' } }, { step: { now: '답 쓰는 중' } }, { label: 'x' }]);
    expect([trail.lines.length, trail.bumps, trail.stepAt]).toEqual([1, 1, 100]);
  });
});

describe('the waiting display', () => {
  const trail = (fields: Partial<Trail>): Trail => ({ ...newTrail(10_000), ...fields });
  it.each([
    // kind, live line, ms since the last step, ms since the start, phrase
    ['turn', '기록 읽는 중', 2499, 2499, null],
    ['turn', '기록 읽는 중', 2500, 2500, '행간 읽는 중'],
    ['turn', '기록 읽는 중', 5000, 5000, '출석부 넘기는 중'],
    ['turn', '기록 읽는 중', 7500, 7500, '교무수첩 펼치는 중'],
    ['turn', '답 쓰는 중', 2500, 2500, '연필 깎는 중'],
    ['turn', '행특 쓰는 중', 2500, 2500, '학생 장점 찾는 중'],
    ['draft', '', 2500, 2500, '학생 장점 찾는 중'],
    ['turn', '', 2500, 21000, '2교시까지는 안 걸려요'],
  ])('%s "%s" after %i ms', (kind, live, quiet, since, phrase) => {
    const start = 10_000;
    const now = start + since;
    const lines = live ? [{ now: live, done: '', over: false }] : [];
    expect(waitingPhrase(kind, trail({ lines, startedAt: start, stepAt: now - quiet }), now)).toBe(phrase);
  });
  it('shows the last three finished lines with a current text, else the last four', () => {
    const lines = ['a', 'b', 'c', 'd', 'e'].map((t) => ({ now: t, done: t, over: true }));
    const entry = { kind: 'draft', label: '쓰는 중', trail: trail({ lines, stepAt: 10_000 }) };
    expect(waitingView(entry, 10_100)).toEqual({ lines: ['c', 'd', 'e'], current: '쓰는 중…' });
    expect(waitingView({ kind: 'turn', trail: trail({ lines, stepAt: 10_000 }) }, 10_100)).toEqual({
      lines: ['b', 'c', 'd', 'e'],
      current: '',
    });
  });
});
