import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../bridge/records';
import { answerFileName, conversationText, headingOnly } from './saveAsFile';

describe('saving as a file', () => {
  it.each([
    ['## 학급 회의 정리\n본문', '학급 회의 정리'],
    ['> 인용한 말', '인용한 말'],
    ['- 첫 항목\n- 둘째', '첫 항목'],
    ['| 번호 | 이름 |', '번호 | 이름 |'],
    ['\n\n  \n셋째 줄이 첫 줄', '셋째 줄이 첫 줄'],
    ['### ---', 'AI 답'],
    ['', 'AI 답'],
    ['가'.repeat(40), '가'.repeat(30)],
    ['가'.repeat(29) + '😀끝', '가'.repeat(29) + '😀'],
  ])('answerFileName(%j)', (text, name) => {
    expect(answerFileName(text)).toBe(name);
  });

  const msg = (role: string, fields: Record<string, unknown>, id = role): ChatMessage => ({
    id,
    at: '',
    role,
    ...fields,
  });
  const parts = {
    sectionLabel: (key: string) => (key === 'behavior' ? '행동특성 및 종합의견' : null),
    draftText: (message: ChatMessage) => (message.versionId === 'v1' ? '성실함.' : ''),
  };

  it('writes each message with text, drafts under their section, notes left out', () => {
    const text = conversationText(
      '상담',
      [
        msg('me', { text: '정리해 줘' }),
        msg('ai', { say: '정리했어요.' }),
        msg('note', { text: '메모 저장됨' }),
        msg('draft', { sectionKey: 'behavior', versionId: 'v1' }, 'd1'),
        msg('draft', { sectionKey: 'unknown', versionId: 'v1' }, 'd2'),
        msg('draft', { sectionKey: 'behavior', versionId: 'gone' }, 'd3'),
        msg('ai', { say: '' }),
      ],
      parts,
    );
    expect(text).toBe(
      '# 상담\n\n교사: 정리해 줘\n\nAI: 정리했어요.\n\n[행동특성 및 종합의견]\n성실함.\n\n[초안]\n성실함.\n',
    );
    expect(headingOnly(text)).toBe(false);
  });

  it('is only the heading for a conversation with nothing said, titled "대화" without a title', () => {
    const text = conversationText(' ', [msg('note', { text: '안내' })], parts);
    expect(text).toBe('# 대화\n');
    expect(headingOnly(text)).toBe(true);
  });
});
