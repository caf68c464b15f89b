// What a teacher's message asks for: the target length it names, whether it asks to write or
// change a record section (or to use an earlier answer for one), whether it asks about the subject
// section in a class that does not write it, and the teacher message and display made from the
// answer chips of the AI's questions. Pure.
import type { ChatMessage } from '../../bridge/records';
import type { SectionKey } from '../../lib/sections';

export const DONT_KNOW = '잘 모르겠어요';
export const SUBJECT_SECTION_ANSWER =
  '「과목별 세부능력 및 특기사항」은 교과 반에서 써요. 교과 반을 만들면 그 반의 학생마다 이 칸 하나를 같은 방식으로 써요.';

// Which words name which record section, in the order sections are named.
export const SECTION_ALIASES: ReadonlyArray<[SectionKey, RegExp]> = [
  ['behavior', /행특|행발|행동\s?특성|종합\s?의견/u],
  ['autonomy', /자율|자치|창체|창의적\s?체험/u],
  ['career', /진로|창체|창의적\s?체험/u],
  ['club', /동아리|창체|창의적\s?체험/u],
  ['subject_detail', /세특|세부\s?능력|교과/u],
];

const WRITE = /써\s?(줘|주세요|줄래|봐|주라|달라)|작성(해|\s?부탁)|초안\s?(써|만들|부탁|좀)/u;
const CHANGE =
  /고쳐|바꿔|줄여|늘려|빼\s?(줘|주세요|고)|넣어|\d[\d,]*\s?(글자|자|바이트|[Bb])\s?(로|안팎|정도|내외|이내)|따뜻|구체|짧게|길게|부드럽|자연스럽|딱딱|간결|담백/u;
const LENGTH =
  /(?<![\d,.])(\d{1,2},\d{3}|\d{2,5})\s?(바이트|bytes?|[Bb](?![a-zA-Z])|글자|자)(?=$|[^가-힣]|으로|로|정도|안팎|내외|이내|쯤|가량|까지|에|가|이|을|를|은|는|만|씩|짜리)/gu;
const RELATIVE = /^(?:\s|만|씩|을|를|정도|쯤|가량|만큼)*(?:더|추가|늘|줄|빼|덜|짧|길)/u;
const FROM = /^\s?에서/u;
const THAT_ONE =
  /(이|그|위|앞|방금|아까)\s?(의\s?)?(내용|글|거|것|걸|초안|버전|문장)|이걸로|그걸로|이대로|그대로|시범/u;
const APPLY = /바꿔|넣어|써\s?(줘|주세요|줄래|달라)|반영|적용|고쳐|옮겨|올려|저장/u;
const QUESTION = /물어|질문|묻/u;
const WHERE = /어디|어떻게|쓰고\s?싶|쓰려/u;
const SUBJECT_WORDS = /세특|세부\s?능력/u;

/** The target length in NEIS bytes the text names (characters count three bytes), or null. */
export function detectLength(text: string): number | null {
  let found: number | null = null;
  for (const match of text.matchAll(LENGTH)) {
    const after = text.slice((match.index ?? 0) + match[0].length);
    if (RELATIVE.test(after) || FROM.test(after)) continue;
    const n = Number((match[1] ?? '').replace(/,/gu, ''));
    const unit = match[2] ?? '';
    found = unit === '글자' || unit === '자' ? n * 3 : n;
  }
  return found;
}

export type Intent =
  | { kind: 'write'; sections: SectionKey[]; targetBytes: number | null }
  | { kind: 'edit'; section: SectionKey; instruction: string; targetBytes: number | null };

/** The sections the text names, and those of them the class writes. */
function namedSections(text: string, classSections: readonly SectionKey[]) {
  const named = SECTION_ALIASES.filter(([, alias]) => alias.test(text)).map(([key]) => key);
  return { named, inClass: named.filter((key) => classSections.includes(key)) };
}

/** A request to write or change a record section, or null. `hint` is the section the
 *  conversation was last about; `hasText` tells whether the student has text in a section. */
export function detectIntent(
  text: string,
  hint: string | null,
  hasText: (key: SectionKey) => boolean,
  classSections: readonly SectionKey[],
): Intent | null {
  const trimmed = text.trim();
  if (trimmed === '' || QUESTION.test(trimmed)) return null;
  const { named, inClass } = namedSections(trimmed, classSections);
  if (named.length > 0 && inClass.length === 0) return null;
  const hinted = classSections.find((key) => key === hint);
  const toChange = named.length > 0 ? inClass.find(hasText) : hinted && hasText(hinted) ? hinted : undefined;
  const targetBytes = detectLength(trimmed);
  if (CHANGE.test(trimmed) && toChange) return { kind: 'edit', section: toChange, instruction: trimmed, targetBytes };
  if (WRITE.test(trimmed)) {
    const sections = inClass.length > 0 ? inClass : classSections.slice(0, 1);
    return sections.length > 0 ? { kind: 'write', sections: [...sections], targetBytes } : null;
  }
  return null;
}

export interface UseThat {
  basis: string;
  section: SectionKey;
}

const sayOf = (message: ChatMessage) => (typeof message.say === 'string' ? message.say : '');

/** "이 내용으로 바꿔 줘": the section to write from the last AI answer, when no draft came after
 *  that answer. */
export function detectUseThat(
  messages: readonly ChatMessage[],
  text: string,
  hint: string | null,
  classSections: readonly SectionKey[],
): UseThat | null {
  const trimmed = text.trim();
  if (!THAT_ONE.test(trimmed) || !APPLY.test(trimmed) || QUESTION.test(trimmed)) return null;
  const { named, inClass } = namedSections(trimmed, classSections);
  if (named.length > 0 && inClass.length === 0) return null;
  const section = inClass[0] ?? classSections.find((key) => key === hint);
  if (!section) return null;
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i]!;
    if (message.role === 'draft') return null;
    if (message.role === 'ai' && sayOf(message).trim() !== '') return { basis: sayOf(message), section };
  }
  return null;
}

/** A question about the subject section in a class that does not write it (the page answers). */
export function asksSubjectSection(text: string, classSections: readonly SectionKey[]): boolean {
  if (classSections.includes('subject_detail')) return false;
  return SUBJECT_WORDS.test(text) && (WRITE.test(text) || WHERE.test(text));
}

export interface AskedQuestion {
  text: string;
  options?: string[];
  multi?: boolean;
}

export interface ChipAnswer {
  picked: string[];
  own: string;
}

export interface ComposedAnswers {
  teacherMessage: string;
  display: string;
  idk: number;
}

const answersOf = (answer: ChipAnswer | undefined) => {
  const own = answer?.own.trim() ?? '';
  return [...(answer?.picked ?? []), ...(own ? [own] : [])];
};

/** The teacher message and display of answered questions and the composer's text; `idk` counts
 *  the answers in a row that were only "잘 모르겠어요". */
export function composeAnswers(
  questions: readonly AskedQuestion[],
  answers: readonly ChipAnswer[],
  freeText: string,
  previousIdk: number,
): ComposedAnswers {
  const lists = questions.map((_, i) => answersOf(answers[i]));
  const lines = questions.map(
    (question, i) => `질문: ${question.text}\n답: ${lists[i]!.length > 0 ? lists[i]!.join(', ') : '(건너뜀)'}`,
  );
  const free = freeText.trim();
  if (free) lines.push(`교사가 직접 한 말: ${free}`);
  const shown = lists.filter((list) => list.length > 0).map((list) => list.join(', '));
  const display = [shown.join(' / '), free].filter((part) => part !== '').join('\n');
  const answered = lists.filter((list) => list.length > 0);
  const onlyDontKnow = answered.length > 0 && answered.every((list) => list.length === 1 && list[0] === DONT_KNOW);
  return {
    teacherMessage: lines.length > 0 ? lines.join('\n') : '교사가 파일을 붙였다.',
    display,
    idk: onlyDontKnow ? previousIdk + 1 : 0,
  };
}
