import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../bridge/records';
import type { SectionKey } from '../../lib/sections';
import { asksSubjectSection, composeAnswers, detectIntent, detectLength, detectUseThat } from './requests';

const HOMEROOM: SectionKey[] = ['behavior', 'autonomy', 'career', 'club'];
const SUBJECT: SectionKey[] = ['subject_detail'];

describe('detectLength', () => {
  it.each([
    ['1,500바이트로 써 줘', 1500],
    ['500자 정도', 1500],
    ['100자 더 늘려', null],
    ['더 짧게 200자 줄여', null],
    ['3000B', 3000],
    ['3000bytes로', 3000],
    ['3000Bytes로', null],
    ['1500바이트에서 줄여 900바이트로', 900],
    ['행특 1500바이트로 써 줘', 1500],
    ['2026년 500자', 1500],
    ['12,5000자', null],
    ['5자', null],
    ['700자가 넘지 않게 1000바이트까지', 1000],
    ['1500바이트에서 시작', null],
  ])('%s → %s', (text, bytes) => {
    expect(detectLength(text)).toBe(bytes);
  });
});

describe('detectIntent', () => {
  const none = () => false;
  const has =
    (...keys: SectionKey[]) =>
    (key: SectionKey) =>
      keys.includes(key);
  it.each([
    ['행특 1500바이트로 써 줘', null, none, HOMEROOM, { kind: 'write', sections: ['behavior'], targetBytes: 1500 }],
    [
      '행특 1500바이트로 써 줘',
      null,
      has('behavior'),
      HOMEROOM,
      { kind: 'edit', section: 'behavior', instruction: '행특 1500바이트로 써 줘', targetBytes: 1500 },
    ],
    ['세특 써 줘', null, none, HOMEROOM, null],
    ['진로 쓸 거리 물어봐 줘', null, none, HOMEROOM, null],
    ['진로 써 줘 질문 말고', null, none, HOMEROOM, null],
    ['초안 좀', null, none, HOMEROOM, { kind: 'write', sections: ['behavior'], targetBytes: null }],
    [
      '창체 써 줘',
      null,
      none,
      HOMEROOM,
      { kind: 'write', sections: ['autonomy', 'career', 'club'], targetBytes: null },
    ],
    ['써 줘', null, none, SUBJECT, { kind: 'write', sections: ['subject_detail'], targetBytes: null }],
    [
      '더 따뜻하게',
      'career',
      has('career'),
      HOMEROOM,
      { kind: 'edit', section: 'career', instruction: '더 따뜻하게', targetBytes: null },
    ],
    ['더 따뜻하게', 'career', none, HOMEROOM, null],
    ['더 따뜻하게', 'subject_detail', has('subject_detail'), HOMEROOM, null],
    // A named section decides; the hint does not stand in for it.
    ['동아리 고쳐 줘', 'behavior', has('behavior'), HOMEROOM, null],
    ['  ', null, none, HOMEROOM, null],
    ['오늘 발표를 잘했어요', null, none, HOMEROOM, null],
  ])('%s (hint %s)', (text, hint, hasText, sections, intent) => {
    expect(detectIntent(text, hint, hasText, sections)).toEqual(intent);
  });
});

describe('detectUseThat', () => {
  const msg = (role: string, fields: Partial<ChatMessage> = {}): ChatMessage => ({ id: role, at: '', role, ...fields });
  const draft = msg('draft', { sectionKey: 'behavior', versionId: 'v1' });
  const answer = msg('ai', { say: '모둠 활동에서 의견을 조율함.' });

  it('takes the AI answer after a draft as the basis of the hinted section', () => {
    expect(detectUseThat([draft, answer], '이 내용으로 바꿔 줘', 'behavior', HOMEROOM)).toEqual({
      basis: '모둠 활동에서 의견을 조율함.',
      section: 'behavior',
    });
  });
  it.each([
    ['the draft message is the latest', [answer, draft], '이 내용으로 바꿔 줘', 'behavior'],
    ['no section at all', [answer], '이 내용으로 바꿔 줘', null],
    ['a question', [answer], '이 내용으로 바꿔도 되는지 물어봐', 'behavior'],
    ['nothing to apply', [answer], '이 내용 좋네요', 'behavior'],
    ['a section the class does not write', [answer], '이 내용으로 세특 써 줘', 'behavior'],
    ['only blank answers', [msg('ai', { say: '  ' })], '이걸로 바꿔 줘', 'behavior'],
  ])('none when %s', (_, messages, text, hint) => {
    expect(detectUseThat(messages, text, hint, HOMEROOM)).toBeNull();
  });
  it('a named section wins over the hint', () => {
    expect(detectUseThat([answer], '그 글로 진로 바꿔 줘', 'behavior', HOMEROOM)?.section).toBe('career');
  });
});

describe('asksSubjectSection', () => {
  it.each([
    ['세특 써 줘', HOMEROOM, true],
    ['세부 능력은 어디에 써요?', HOMEROOM, true],
    ['세특 이야기', HOMEROOM, false],
    ['세특 써 줘', SUBJECT, false],
    ['행특 써 줘', HOMEROOM, false],
  ])('%s', (text, sections, asks) => {
    expect(asksSubjectSection(text, sections)).toBe(asks);
  });
});

describe('composeAnswers', () => {
  const questions = [
    { text: '어떤 장면이었나요?', options: ['발표', '토론', '모둠'], multi: true },
    { text: '언제였나요?', options: ['1학기', '2학기'] },
  ];
  it('writes every question with its picked and own answers, skipped ones and the free text', () => {
    expect(
      composeAnswers(
        questions,
        [
          { picked: ['발표', '토론'], own: ' 질문을 많이 함 ' },
          { picked: [], own: '' },
        ],
        '수업 시간에',
        3,
      ),
    ).toEqual({
      teacherMessage:
        '질문: 어떤 장면이었나요?\n답: 발표, 토론, 질문을 많이 함\n질문: 언제였나요?\n답: (건너뜀)\n교사가 직접 한 말: 수업 시간에',
      display: '발표, 토론, 질문을 많이 함\n수업 시간에',
      idk: 0,
    });
  });
  it('joins the questions of the display with a slash', () => {
    const composed = composeAnswers(
      questions,
      [
        { picked: ['모둠'], own: '' },
        { picked: ['2학기'], own: '' },
      ],
      '',
      0,
    );
    expect(composed.display).toBe('모둠 / 2학기');
    expect(composed.teacherMessage).toBe('질문: 어떤 장면이었나요?\n답: 모둠\n질문: 언제였나요?\n답: 2학기');
  });
  it.each([
    ['only "잘 모르겠어요" everywhere answered', [{ picked: ['잘 모르겠어요'], own: '' }, undefined], 2, 3],
    ['"잘 모르겠어요" with an own answer', [{ picked: ['잘 모르겠어요'], own: '음' }], 2, 0],
    [
      'one normal answer beside it',
      [
        { picked: ['잘 모르겠어요'], own: '' },
        { picked: ['1학기'], own: '' },
      ],
      2,
      0,
    ],
  ])('idk: %s', (_, answers, before, after) => {
    const given = answers.map((a) => a ?? { picked: [], own: '' });
    expect(composeAnswers(questions, given, '', before).idk).toBe(after);
  });
  it('sends "교사가 파일을 붙였다." when nothing was said', () => {
    expect(composeAnswers([], [], '  ', 0)).toEqual({ teacherMessage: '교사가 파일을 붙였다.', display: '', idk: 0 });
  });
  it('sends the plain text as what the teacher said', () => {
    expect(composeAnswers([], [], '질문을 자주 해요', 1)).toEqual({
      teacherMessage: '교사가 직접 한 말: 질문을 자주 해요',
      display: '질문을 자주 해요',
      idk: 0,
    });
  });
});
