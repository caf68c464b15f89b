// The name checks every in-place name field shares. Pure.

export const NAME_MISSING = '이름을 적어 주세요.';
export const NAME_TAKEN = '같은 이름이 이미 있어요.';
export const FILE_NAME_REFUSED = '/ \\ : * ? " < > | 는 파일 이름에 쓸 수 없어요.';

const fold = (name: string) => name.normalize('NFC').trim().replace(/\s+/gu, ' ').toLowerCase();

export function checkName(name: string, others: readonly string[]): string | null {
  if (name.trim() === '') return NAME_MISSING;
  const folded = fold(name);
  return others.some((other) => fold(other) === folded) ? NAME_TAKEN : null;
}

// eslint-disable-next-line no-control-regex
const REFUSED_IN_FILE_NAMES = /[/\\:*?"<>|\u0000-\u001f\u007f-\u009f]/u;

export function checkFileName(name: string, others: readonly string[]): string | null {
  return REFUSED_IN_FILE_NAMES.test(name) ? FILE_NAME_REFUSED : checkName(name, others);
}

// The old name's extension (a final "." and 1 to 8 characters without "." or white space) is
// put back when the new name lost it; the comparison ignores case.
export function keepExtension(newName: string, oldName: string): string {
  const name = newName.trim();
  const match = /\.[^.\s]{1,8}$/u.exec(oldName);
  if (!match) return name;
  return name.toLowerCase().endsWith(match[0].toLowerCase()) ? name : name + match[0];
}
