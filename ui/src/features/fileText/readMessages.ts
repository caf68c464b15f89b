// The sentence a teacher sees for a file whose text could not be read: the error's own message
// when it is Korean, the password sentence for a locked PDF, else one sentence per kind. Pure.
import type { FileKind } from './kinds';

const HANGUL = /[\uAC00-\uD7A3]/u;

export const PDF_PASSWORD =
  '암호가 걸린 파일이에요. 암호를 푼 파일로 다시 넣어 주세요. PDF 보기 프로그램에서 「인쇄 → PDF로 저장」하면 암호 없는 파일이 돼요.';

const BY_KIND: Partial<Record<FileKind, string>> = {
  hwp: '파일이 깨졌거나 한글 파일이 아니에요.',
  hwpx: '파일이 깨졌거나 한글 파일이 아니에요.',
  docx: '파일이 깨졌거나 워드 파일이 아니에요.',
  pdf: '파일이 깨졌거나 PDF 파일이 아니에요.',
  sheet: '파일이 깨졌거나 엑셀 파일이 아니에요.',
  image: '이 사진 형식은 열 수 없어요. JPG나 PNG로 바꿔 넣어 주세요.',
};

export const hasHangul = (text: string) => HANGUL.test(text);

function partsOf(error: unknown): { name: string; message: string } {
  if (error instanceof Error) return { name: error.name, message: error.message };
  if (error && typeof error === 'object') {
    const { name, message } = error as { name?: unknown; message?: unknown };
    return { name: typeof name === 'string' ? name : '', message: typeof message === 'string' ? message : '' };
  }
  return { name: '', message: typeof error === 'string' ? error : '' };
}

/** The error's name and message as one text, for the log. */
export function errorText(error: unknown): string {
  const { name, message } = partsOf(error);
  return [name, message].filter((part) => part !== '').join(': ');
}

export function readFileMessage(kind: FileKind, error: unknown): string {
  const { name, message } = partsOf(error);
  if (hasHangul(message)) return message;
  if (name === 'PasswordException') return PDF_PASSWORD;
  return BY_KIND[kind] ?? '파일을 읽지 못했어요.';
}
