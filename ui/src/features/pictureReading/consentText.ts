// The texts of the consent sheet "사진·스캔본을 AI로 읽을까요?": where the pictures go, what that
// service may do with them, whether names are masked on this PC first, and how many calls the
// reading takes. Pure.
import type { MaterialRecord } from '../../bridge/records';

export const CONSENT_TITLE = '사진·스캔본을 AI로 읽을까요?';
export const CONSENT_REMEMBER = '이번에 쓰는 동안 이 AI에는 다시 묻지 않기';
export const CONSENT_YES = '알고 읽기';
export const CONSENT_NO = '그만두기';

export interface ConsentText {
  where: string;
  note: string;
  /** What the service may do with what it is sent; "" when nothing is said. */
  caution: string;
  masking: [string, string];
  calls: string;
}

export function serviceNote(provider: string, model: string): { note: string; caution: string } {
  if (provider === 'claude-cli') return { note: 'Claude Code(선생님 계정)', caution: '' };
  if (provider === 'codex-cli') return { note: 'Codex(선생님 ChatGPT 계정)', caution: '' };
  if (provider === 'gemini-api')
    return { note: 'Gemini API 무료 등급', caution: '무료 등급은 보낸 내용이 제품 개선에 쓰일 수 있어요.' };
  if (provider === 'openai-compat') {
    const m = model.trim();
    if (m === '' || m.endsWith(':free'))
      return {
        note: `OpenRouter 무료 모델 ${m === '' ? '(기본)' : m}`,
        caution: '무료 모델 운영사가 보낸 내용을 보관하거나 학습에 쓸 수 있어요.',
      };
    return { note: `OpenRouter 모델 ${m}`, caution: '모델 운영사의 정책에 따라 보낸 내용이 보관될 수 있어요.' };
  }
  return { note: '선생님이 연결한 AI', caution: '' };
}

/** A photo is one call; a scanned PDF one per page (at least one). */
export const isPhoto = (file: Pick<MaterialRecord, 'scan' | 'kind'>) => file.scan !== 'scan' && file.kind !== 'pdf';
const pagesOf = (file: Pick<MaterialRecord, 'pages'>) =>
  typeof file.pages === 'number' && file.pages > 0 ? Math.floor(file.pages) : 0;
export const callsOf = (file: Pick<MaterialRecord, 'scan' | 'kind' | 'pages'>) =>
  isPhoto(file) ? 1 : Math.max(1, pagesOf(file));

export function consentText(
  where: string,
  provider: string,
  model: string,
  ocr: boolean,
  files: ReadonlyArray<Pick<MaterialRecord, 'name' | 'scan' | 'kind' | 'pages'>>,
): ConsentText {
  const names = files
    .map((file) => (pagesOf(file) > 0 ? `${file.name ?? ''} (${pagesOf(file)}쪽)` : (file.name ?? '')))
    .join(', ');
  const calls = files.reduce((sum, file) => sum + callsOf(file), 0);
  return {
    where: `보내는 곳: ${where}`,
    ...serviceNote(provider, model),
    masking: ocr
      ? ['이름은 이 PC에서 먼저 가려요.', '손글씨 이름은 못 찾을 수 있어요.']
      : ['이 PC에서는 이름을 가릴 수 없어요.', '그림 그대로 나가요.'],
    calls: `${names} · 한 쪽에 한 번씩, 모두 ${calls}번 불러요.`,
  };
}
