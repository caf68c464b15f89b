// The page's keyboard map: which command id a key press stands for. Pure.

export interface MappedKeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// Letters by the key or, on another keyboard layout (a Korean one gives "ㅜ" for N), by the
// physical key.
const CTRL_LETTERS: Readonly<Record<string, string>> = {
  n: 'new-chat',
  o: 'open-file',
  p: 'print',
  f: 'find',
  h: 'replace',
};

function ctrlCommand(press: MappedKeyPress): string | null {
  const { key, code, shiftKey } = press;
  if (key === '+' || key === '=' || code === 'NumpadAdd') return 'zoom-in';
  if (key === '-' || key === '_' || code === 'NumpadSubtract') return 'zoom-out';
  if (shiftKey) return null;
  if (key === '0' || code === 'Digit0' || code === 'Numpad0') return 'zoom-reset';
  if (key === ',') return 'settings';
  const letter = key.length === 1 ? key.toLowerCase() : '';
  const physical = /^Key([A-Z])$/.exec(code)?.[1]?.toLowerCase() ?? '';
  return CTRL_LETTERS[letter] ?? CTRL_LETTERS[physical] ?? null;
}

function altCommand(press: MappedKeyPress): string | null {
  if (press.shiftKey) return null;
  if (press.key === 'ArrowDown') return 'next';
  if (press.key === 'ArrowUp') return 'prev';
  if (press.key === 'F4') return 'quit';
  return null;
}

/** The command id of a key press, or null when the page leaves the key alone. */
export function keyCommand(press: MappedKeyPress): string | null {
  if (press.metaKey) return null;
  if (press.ctrlKey && !press.altKey) return ctrlCommand(press);
  if (press.altKey && !press.ctrlKey) return altCommand(press);
  if (press.ctrlKey || press.altKey || press.shiftKey) return null;
  if (press.key === 'F1') return 'guide';
  if (press.key === 'F11') return 'fullscreen';
  return null;
}

/** The commands a key still runs while a sheet is open. */
export const SHEET_KEYS: ReadonlySet<string> = new Set([
  'settings',
  'zoom-in',
  'zoom-out',
  'zoom-reset',
  'fullscreen',
  'quit',
]);

/** The keys list of the keys sheet, in order; `memoShortcut` adds its row when set. */
export function keysList(memoShortcut: string): Array<[string, string]> {
  const rows: Array<[string, string]> = [
    ['Alt', '위쪽 메뉴로 (밑줄 친 글자와 함께 누르면 그 메뉴가 열려요. 예: Alt+F)'],
    ['Ctrl+N', '새 대화'],
    ['Ctrl+O', '파일 넣기'],
    ['Ctrl+P', '인쇄 (이 학생의 학교생활기록부 글)'],
    ['Ctrl+F', '찾기 (반의 글·기록, 보관함, 대화에서)'],
    ['Ctrl+H', '바꾸기 (반 학생들의 글에서 낱말 바꾸기)'],
    ['Ctrl++ / Ctrl+− / Ctrl+0', '확대 / 축소 / 원래 크기'],
    ['F11', '전체 화면'],
    ['Ctrl+,', '설정'],
    ['Alt+↓ / Alt+↑', '다음 학생 / 이전 학생'],
    ['Esc', '메뉴·창 닫기, 닫을 것이 없으면 AI 멈추기'],
    ['F1', '사용 안내'],
    ['Alt+F4', '끝내기'],
  ];
  if (memoShortcut.trim() !== '') rows.push([memoShortcut.trim(), '3초 메모 (다른 프로그램을 쓰는 중에도)']);
  rows.push(
    ['Enter / Shift+Enter', '입력창에서 보내기 / 줄 바꾸기'],
    ['Ctrl+V', '입력창에 파일이나 글 붙이기'],
    ['Ctrl+Z / Ctrl+Y', '글 칸에서 실행 취소 / 다시 실행'],
  );
  return rows;
}
