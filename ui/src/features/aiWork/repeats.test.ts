import { describe, expect, it } from 'vitest';
import { dice, withoutRepeats } from './repeats';

const WRITTEN =
  '모둠 활동에서 의견이 엇갈릴 때 친구들의 생각을 차분히 정리해 합의를 이끌어 냄. 학급 회의에서 청소 구역 배정 방식을 새로 제안함.';

describe('dice', () => {
  it.each([
    ['abcd', 'abcd', 1],
    ['aaaa', 'aa', 0.5],
    ['ab', 'cd', 0],
    ['a', 'a', 1],
    ['a', 'ab', 0],
  ])('%s ~ %s = %s', (a, b, value) => {
    expect(dice(a, b)).toBeCloseTo(value);
  });
});

describe('withoutRepeats', () => {
  it('drops the lines that only repeat the written text, and the heading before them', () => {
    const answer = [
      '행동특성 및 종합의견을 썼어요.',
      '',
      '쓴 글:',
      '모둠 활동에서 의견이 엇갈릴 때 친구들의 생각을 차분히 정리해 합의를 이끌어 냄.',
      '',
      '',
      '',
      '학급 회의에서 청소 구역 배정 방식을 새로 제안함. 다음에는 진로 기록을 더 모아 보세요.',
    ].join('\n');
    expect(withoutRepeats(answer, [WRITTEN])).toBe(
      '행동특성 및 종합의견을 썼어요.\n\n다음에는 진로 기록을 더 모아 보세요.',
    );
  });
  it('leaves an answer that repeats nothing exactly as it was', () => {
    const answer = '  기록 세 개를 저장했어요.\n\n\n\n다음 학생으로 넘어갈까요?  ';
    expect(withoutRepeats(answer, [WRITTEN])).toBe(answer);
    expect(withoutRepeats(answer, [])).toBe(answer);
  });
  it('keeps a short sentence that only resembles the text', () => {
    const answer = '합의를 이끌어 냄.';
    expect(withoutRepeats(answer, [WRITTEN])).toBe(answer);
  });
});
