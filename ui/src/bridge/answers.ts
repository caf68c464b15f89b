// The answers of the AI exchanges (chat_turn, chat_agent, draft_write, chat_compact) as the page
// reads them, with one reader each. The core writes every field; a reader still checks each one
// and keeps only what has the written shape (a missing or malformed field reads as empty), so a
// slice never checks an answer field by field. Pure.
import type { DraftRecord } from './records';

export interface AiWarningLine {
  code: string;
  message: string;
}

export interface AiQuestion {
  text: string;
  options: string[];
  multi: boolean;
}

/** What the interviewer asks the page to do next: write sections, or edit one. */
export type ReplyAction =
  { type: 'write'; sections: string[] } | { type: 'edit'; section?: string; instruction: string };

export interface ChatProfileFields {
  role?: string;
  club?: string;
  career?: string;
}

export interface ChatTurnAnswer {
  say: string;
  questions: AiQuestion[];
  /** How many scenes the turn kept as notes. */
  captured: number;
  savedNoteIds: string[];
  profile: ChatProfileFields;
  ready: string[];
  action: ReplyAction | null;
  sent?: string;
  warnings: AiWarningLine[];
}

export interface WroteItem {
  studentId: string;
  sectionKey: string;
}

export interface WebSource {
  title: string;
  url: string;
}

export interface BatchRequest {
  sectionKey: string;
  studentIds: string[];
  need: string[];
  overwrite: boolean;
}

export interface ChatAgentAnswer {
  say: string;
  steps: string[];
  questions: AiQuestion[];
  savedNoteIds: string[];
  wrote: WroteItem[];
  batch: BatchRequest | null;
  sent?: string;
  warnings: AiWarningLine[];
  files: string[];
  sources: WebSource[];
  masked: boolean;
}

export interface DraftWriteAnswer {
  draft: DraftRecord | null;
  versionId?: string;
  sent?: string;
  warnings: AiWarningLine[];
}

type Fields = Partial<Record<string, unknown>>;

const fieldsOf = (value: unknown): Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : {};
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
const listOf = <T>(value: unknown, read: (item: Fields) => T | null): T[] =>
  Array.isArray(value) ? value.map((item) => read(fieldsOf(item))).filter((item): item is T => item !== null) : [];
const sentOf = (fields: Fields) => (typeof fields.sent === 'string' ? { sent: fields.sent } : {});

export function readWarnings(value: unknown): AiWarningLine[] {
  return listOf(value, (w) => (text(w.message) === '' ? null : { code: text(w.code), message: text(w.message) }));
}

function readQuestions(value: unknown): AiQuestion[] {
  return listOf(value, (q) => ({ text: text(q.text), options: texts(q.options), multi: q.multi === true }));
}

function readAction(value: unknown): ReplyAction | null {
  const fields = fieldsOf(value);
  if (fields.type === 'write') return { type: 'write', sections: texts(fields.sections) };
  if (fields.type !== 'edit') return null;
  return {
    type: 'edit',
    ...(typeof fields.section === 'string' ? { section: fields.section } : {}),
    instruction: text(fields.instruction),
  };
}

function readProfile(value: unknown): ChatProfileFields {
  const fields = fieldsOf(value);
  const out: ChatProfileFields = {};
  for (const key of ['role', 'club', 'career'] as const) {
    if (typeof fields[key] === 'string') out[key] = fields[key];
  }
  return out;
}

function readBatch(value: unknown): BatchRequest | null {
  const fields = fieldsOf(value);
  if (typeof fields.sectionKey !== 'string') return null;
  return {
    sectionKey: fields.sectionKey,
    studentIds: texts(fields.studentIds),
    need: texts(fields.need),
    overwrite: fields.overwrite === true,
  };
}

export function readChatTurn(value: unknown): ChatTurnAnswer {
  const fields = fieldsOf(value);
  return {
    say: text(fields.say),
    questions: readQuestions(fields.questions),
    captured: Array.isArray(fields.captured) ? fields.captured.length : 0,
    savedNoteIds: texts(fields.savedNoteIds),
    profile: readProfile(fields.profile),
    ready: texts(fields.ready),
    action: readAction(fields.action),
    ...sentOf(fields),
    warnings: readWarnings(fields.warnings),
  };
}

export function readChatAgent(value: unknown): ChatAgentAnswer {
  const fields = fieldsOf(value);
  return {
    say: text(fields.say),
    steps: texts(fields.steps),
    questions: readQuestions(fields.questions),
    savedNoteIds: texts(fields.savedNoteIds),
    wrote: listOf(fields.wrote, (w) =>
      typeof w.studentId === 'string' && typeof w.sectionKey === 'string'
        ? { studentId: w.studentId, sectionKey: w.sectionKey }
        : null,
    ),
    batch: readBatch(fields.batch),
    ...sentOf(fields),
    warnings: readWarnings(fields.warnings),
    files: texts(fields.files),
    sources: listOf(fields.sources, (s) => (typeof s.url === 'string' ? { title: text(s.title), url: s.url } : null)),
    masked: fields.masked === true,
  };
}

export function readDraftWrite(value: unknown): DraftWriteAnswer {
  const fields = fieldsOf(value);
  const draft = fieldsOf(fields.draft);
  return {
    draft: typeof draft.id === 'string' ? (draft as unknown as DraftRecord) : null,
    ...(typeof fields.versionId === 'string' ? { versionId: fields.versionId } : {}),
    ...sentOf(fields),
    warnings: readWarnings(fields.warnings),
  };
}

export interface ChatCompactAnswer {
  compacted: boolean;
  warnings: AiWarningLine[];
}

/**
 * chat_compact answers whether it folded anything, or, when the stored memory names another
 * student, `{compacted: true, warnings}`.
 */
export function readChatCompactAnswer(value: unknown): ChatCompactAnswer {
  if (typeof value === 'boolean') return { compacted: value, warnings: [] };
  const fields = fieldsOf(value);
  return { compacted: fields.compacted === true, warnings: readWarnings(fields.warnings) };
}

export function readChatCompact(value: unknown): boolean {
  return readChatCompactAnswer(value).compacted;
}
