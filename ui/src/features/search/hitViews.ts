// Bringing the place of a hit into view once the page has drawn it: the conversation's message in
// the centre of the log, the file's row on the shelf. Each try waits 60 ms for the next, 30 at most.
import type { PageEnv } from '../../pageEnv';

export const VIEW_RETRY_MS = 60;
export const VIEW_TRIES = 30;

function onScreen(element: Element, frame: Element | null): boolean {
  const box = element.getBoundingClientRect();
  const outer = (frame ?? document.documentElement).getBoundingClientRect();
  if (box.height === 0 && box.width === 0) return false;
  const middle = (box.top + box.bottom) / 2;
  return middle >= outer.top && middle <= outer.bottom;
}

function retry(env: Pick<PageEnv, 'setTimer'>, attempt: () => boolean): void {
  let tries = 0;
  // Twice on screen in a row: a log that follows its end may still jump once after the first.
  let seen = 0;
  const run = () => {
    seen = attempt() ? seen + 1 : 0;
    tries += 1;
    if (seen < 2 && tries < VIEW_TRIES) env.setTimer(run, VIEW_RETRY_MS);
  };
  run();
}

export function scrollToMessage(env: Pick<PageEnv, 'setTimer'>, messageId: string): void {
  retry(env, () => {
    const element = document.querySelector(`.chat-log [data-msg-id="${CSS.escape(messageId)}"]`);
    if (!element) return false;
    element.scrollIntoView({ block: 'center' });
    return onScreen(element, element.closest('.chat-log'));
  });
}

export function showFileRow(fileId: string, env: Pick<PageEnv, 'setTimer'>): void {
  retry(env, () => {
    const row = document.querySelector<HTMLElement>(`.file-row[data-file-id="${CSS.escape(fileId)}"]`);
    if (!row) return false;
    if (!onScreen(row, row.closest('.shelf'))) row.scrollIntoView({ block: 'center' });
    row.querySelector<HTMLElement>('button, [tabindex]')?.focus({ preventScroll: true });
    return true;
  });
}
