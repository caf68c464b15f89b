// What a conversation view shows: the messages of a filter, the exchange that cutting a message
// removes, the class room's introduction and the texts of the chat heads. Pure.
import type { ChatMessage } from '../../bridge/records';

export type MessageFilter = 'all' | 'draft' | 'question' | 'file' | 'memo';

export const FILTER_LABELS: ReadonlyArray<[MessageFilter, string]> = [
  ['all', '전체'],
  ['draft', '초안'],
  ['question', '질문'],
  ['file', '파일'],
  ['memo', '메모'],
];

export const NOTHING_FILTERED = '해당하는 대화가 없어요';

const KNOWN_ROLES: Record<'student' | 'general' | 'room', readonly string[]> = {
  student: ['me', 'ai', 'draft', 'note', 'job', 'wrote'],
  general: ['me', 'ai', 'note'],
  room: ['me', 'ai', 'job', 'wrote', 'note'],
};

const hasQuestions = (m: ChatMessage) => m.role === 'ai' && Array.isArray(m.questions) && m.questions.length > 0;
const hasFiles = (m: ChatMessage) => m.role === 'me' && Array.isArray(m.files) && m.files.length > 0;

/** The messages a view shows under a filter; a message of a role the view does not know is left out. */
export function filterMessages(
  messages: readonly ChatMessage[],
  view: 'student' | 'general' | 'room',
  filter: MessageFilter,
): ChatMessage[] {
  const shown = messages.filter((m) => typeof m.role === 'string' && KNOWN_ROLES[view].includes(m.role));
  switch (filter) {
    case 'all':
      return shown;
    case 'draft':
      return shown.filter((m) => m.role === 'draft' || m.role === 'wrote' || m.role === 'job');
    case 'question':
      return shown.filter((m, i) => hasQuestions(m) || (m.role === 'me' && i > 0 && hasQuestions(shown[i - 1]!)));
    case 'file':
      return shown.filter(hasFiles);
    case 'memo':
      return shown.filter((m) => m.role === 'note' && m.retry == null);
  }
}

/** The messages left after cutting the exchange of `messageId`: from the teacher's message that
 *  starts it up to, not including, the next teacher message. Null when the id is not there. */
export function cutExchange(messages: readonly ChatMessage[], messageId: string): ChatMessage[] | null {
  const index = messages.findIndex((m) => m.id === messageId);
  if (index < 0) return null;
  let start = index;
  if (messages[index]!.role !== 'me') {
    for (let i = index - 1; i >= 0; i--) {
      if (messages[i]!.role === 'me') {
        start = i;
        break;
      }
    }
  }
  let end = messages.length;
  for (let i = start + 1; i < messages.length; i++) {
    if (messages[i]!.role === 'me') {
      end = i;
      break;
    }
  }
  return [...messages.slice(0, start), ...messages.slice(end)];
}

export const ROOM_INTRO_SUBJECT =
  '교과 반 전체에 한 번에 시킬 일을 적어 주세요. 여러 반이 섞여 있어 학생 이름은 **학생07**처럼 명단 순서 번호로 바꿔 보내고, 답은 이름으로 되돌려 보여 드려요.\n- 수행평가 관찰에서 학생별로 쓸 만한 사실을 찾아 기록해 줘\n- 기록이 있는 학생 과목별 세부능력 및 특기사항 한꺼번에 써 줘\n- 기록이 부족한 학생 알려 줘';
export const ROOM_INTRO =
  '반 전체에 한 번에 시킬 일을 적어 주세요. 학생 이름은 **학생07**처럼 번호로 바꿔 보내고, 답은 이름으로 되돌려 보여 드려요.\n- 상담 기록에서 학생별로 쓸 만한 사실을 찾아 기록해 줘\n- 기록이 있는 학생 행동특성 및 종합의견 한꺼번에 써 줘\n- 기록이 부족한 학생 알려 줘';

export interface StudentHeadInput {
  title: string;
  subjectClass: boolean;
  grade: number;
  ban: number;
  no: number;
  profile: Record<string, unknown> | null;
  memoCount: number;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The line after a student's name in the chat head, its parts joined with " · ". */
export function studentHeadLine(input: StudentHeadInput): string {
  const parts: string[] = [];
  if (input.title) parts.push(input.title);
  parts.push(input.subjectClass ? `${input.grade}-${input.ban} ${input.no}번` : `${input.no}번`);
  if (!input.subjectClass) {
    const role = text(input.profile?.role);
    const club = text(input.profile?.club);
    const career = text(input.profile?.career);
    if (role) parts.push(role);
    if (club) parts.push(club);
    if (career) parts.push(`진로 관심: ${career}`);
  }
  if (input.memoCount > 0) parts.push(`학기 중 메모 ${input.memoCount}개`);
  return parts.join(' · ');
}

export function roomHeadLine(
  title: string,
  className: string,
  students: number,
  files: number,
  subject: boolean,
): string {
  const names = subject ? '이름은 학생07처럼 명단 순서 번호로 바꿔 보내요' : '이름은 학생07처럼 번호로 바꿔 보내요';
  return `${title ? `${title} · ` : ''}${className} · ${students}명 · 자료 ${files}개 · ${names}`;
}

/** "{s}초" or "{m}분 {s}초", at least one second. */
export function tookText(ms: number): string {
  const seconds = Math.max(1, Math.round(ms / 1000));
  return seconds < 60 ? `${seconds}초` : `${Math.floor(seconds / 60)}분 ${seconds % 60}초`;
}
