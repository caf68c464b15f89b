// The trail: what a conversation shows of a running job, advanced by its progress events, and
// the waiting phrase shown while no step came for a while. Pure.
export interface TrailLine {
  now: string;
  done: string;
  over: boolean;
}

export interface Trail {
  lines: TrailLine[];
  seen: number;
  startedAt: number;
  bumps: number;
  stepAt: number;
  model?: string;
  effort?: string;
}

export interface ChatProgress {
  targetKey?: string;
  label?: string;
  partial?: string;
  steps?: string[];
  step?: { now?: string; done?: string };
  model?: string;
  effort?: string;
}

export const newTrail = (now: number): Trail => ({ lines: [], seen: 0, startedAt: now, bumps: 0, stepAt: now });

const QUIET_TEXTS = ['가릴 이름 없음', '이름을 가리고 보내는 중', '기록 없음'];
const QUIET_ENDINGS = ['에 보내는 중', '에 결과 보내는 중', '에 보냄'];
const WEB = '웹 검색: ';

export const isQuiet = (text: string) =>
  QUIET_TEXTS.includes(text) || QUIET_ENDINGS.some((ending) => text.endsWith(ending));

/** "이름 가림 {n}곳" reads "이름 {n}곳 가림". */
export const shownStep = (text: string) => text.replace(/^이름 가림 (\d+)곳$/u, '이름 $1곳 가림');

function webLine(step: string): string {
  const rest = [...step.slice(WEB.length)];
  const cut = rest.length > 24 ? `${rest.slice(0, 23).join('')}…` : rest.join('');
  return `'${cut}' 찾아보는 중`;
}

const finishAll = (lines: TrailLine[]) => lines.map((line) => (line.over ? line : { ...line, over: true }));

/** The trail after one progress event. */
export function advanceTrail(trail: Trail, event: ChatProgress, now: number): Trail {
  const next: Trail = { ...trail, lines: [...trail.lines] };
  if (event.model) next.model = event.model;
  if (event.effort) next.effort = event.effort;
  const steps = Array.isArray(event.steps) ? event.steps.filter((s) => typeof s === 'string') : [];
  if (steps.length > trail.seen) {
    let web: string | null = null;
    for (const step of steps.slice(trail.seen)) {
      next.lines.push({ now: step, done: step, over: true });
      if (step.startsWith(WEB)) web = webLine(step);
    }
    if (web !== null) next.lines = [...finishAll(next.lines), { now: web, done: '', over: false }];
    next.seen = steps.length;
    next.bumps++;
  }
  const step = event.step;
  if (step) {
    const doneText =
      typeof step.done === 'string' && step.done !== '' && !isQuiet(step.done) ? shownStep(step.done) : '';
    const nowText = typeof step.now === 'string' ? step.now : '';
    if (nowText === '' || isQuiet(nowText)) {
      let changed = false;
      if (nowText !== '') {
        next.lines = finishAll(next.lines);
        changed = true;
      }
      if (doneText !== '') {
        next.lines.push({ now: doneText, done: doneText, over: true });
        changed = true;
      }
      if (changed) next.bumps++;
    } else {
      let live = nowText;
      if (live === '자료 읽는 중') {
        const read = next.lines.filter((line) => line.over && line.done.startsWith('읽음: ')).length;
        live = `보관함 파일 읽는 중${read > 0 ? ` · ${read}개 읽음` : ''}`;
      } else if (live === '자료에서 찾는 중') live = '보관함에서 찾는 중';
      const last = next.lines[next.lines.length - 1];
      if (!last || last.over || last.now !== live) {
        next.lines = [...finishAll(next.lines), { now: live, done: doneText, over: false }];
        next.bumps++;
      }
    }
  }
  if (next.bumps !== trail.bumps) next.stepAt = now;
  return next;
}

/** The footer steps of a stored answer: the trail's finished texts (a live line's too) without quiet ones, then the
 *  answer's own steps not already there. */
export function footerSteps(trail: Trail | undefined, own: readonly string[] = []): string[] {
  const out: string[] = [];
  for (const line of trail?.lines ?? []) {
    const text = shownStep(line.done);
    if (text !== '' && !isQuiet(text) && !out.includes(text)) out.push(text);
  }
  for (const step of own) if (!out.includes(step)) out.push(step);
  return out;
}

// ---- The waiting display ------------------------------------------------------------------------

export const WAIT_MS = 2500;
export const LATE_MS = 20000;
export const PHRASES = {
  read: ['교무수첩 펼치는 중', '형광펜 칠하는 중', '행간 읽는 중', '출석부 넘기는 중'],
  write: [
    '학생 장점 찾는 중',
    '문장에 생기 불어넣는 중',
    '빨간 펜으로 다듬는 중',
    '바이트 세는 중',
    '한 줄 더 꽉 채우는 중',
  ],
  general: ['분필 고쳐 잡는 중', '판서 정리하는 중', '연필 깎는 중', '수업 지도안 짜듯 생각하는 중'],
  late: ['2교시까지는 안 걸려요', '종 치기 전에 끝낼게요'],
} as const;

const READING = /읽는 중|찾는 중|찾아보는 중|살피는 중|보는 중/u;
const WRITING = /글 쓰는 중|다듬는 중|줄이는 중|고치는 중|맞추는 중|바꾸는 중/u;

export interface Waiting {
  /** The finished lines shown above the current one. */
  lines: string[];
  current: string;
}

const liveOf = (trail: Trail | undefined) => {
  const last = trail?.lines[trail.lines.length - 1];
  return last && !last.over ? last.now : '';
};

/** The waiting phrase once no step came for 2.5 s, else null. */
export function waitingPhrase(kind: string, trail: Trail, now: number): string | null {
  const quiet = now - trail.stepAt;
  if (quiet < WAIT_MS) return null;
  const live = liveOf(trail);
  const writing = kind === 'draft' || WRITING.test(live) || (live.endsWith(' 쓰는 중') && live !== '답 쓰는 중');
  const set: string[] = [...(READING.test(live) ? PHRASES.read : writing ? PHRASES.write : PHRASES.general)];
  if (now - trail.startedAt >= LATE_MS) set.push(...PHRASES.late);
  const index = Math.floor((quiet - WAIT_MS) / WAIT_MS) + Math.abs(Math.floor(trail.startedAt / 1000));
  return set[index % set.length]!;
}

/** What the pending element shows of a busy entry at `now`. */
export function waitingView(entry: { kind: string; label?: string; trail?: Trail }, now: number): Waiting {
  const trail = entry.trail;
  const label = entry.label ? (entry.kind === 'draft' ? `${entry.label}…` : entry.label) : '';
  const current = (trail && waitingPhrase(entry.kind, trail, now)) || liveOf(trail) || label;
  const done = (trail?.lines ?? []).filter((line) => line.over && line.done !== '').map((line) => line.done);
  return { lines: done.slice(current ? -3 : -4), current };
}
