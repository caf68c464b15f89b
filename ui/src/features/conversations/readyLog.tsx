// Getting the message log ready before the first conversation is opened. The first opening of a
// long conversation used to pay for what happens once per page life: the message components' and
// the answer renderer's code compiled on their first runs, and the log's text styles (table heads,
// headings, bold, sources) laid out for the first time.
// Once per page life, when the page is idle after a conversation is listed, a teacher message
// and an AI answer holding every block and mark the renderer knows are drawn out of sight through
// the log's own components in a root of their own, laid out, and taken away again in the same
// task, so nothing of them is ever painted, focused or read out.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { ChatMessage } from '../../bridge/records';
import { whenIdle } from '../../lib/idle';
import { SAMPLE_ANSWER } from './markdown';
import { AiMessage, TeacherMessage } from './Messages';

// A key no conversation has: nothing of the page's state belongs to it.
const SAMPLE_KEY = 'general:ready-log';
const SAMPLE_TEACHER: ChatMessage = {
  id: 'ready-log-me',
  at: '',
  role: 'me',
  text: '오늘 수업에서 본 모습을 적어 둡니다. 발표 준비를 꼼꼼히 했고 질문에도 차분히 답했어요.',
};
const SAMPLE_AI: ChatMessage = {
  id: 'ready-log-ai',
  at: '',
  role: 'ai',
  say: SAMPLE_ANSWER,
  sources: [{ title: '기사', url: 'https://example.org/' }],
};

function SampleLog() {
  return (
    <div className="chat-log">
      <div className="log-content">
        <TeacherMessage message={SAMPLE_TEACHER} chatKey={SAMPLE_KEY} />
        <AiMessage message={SAMPLE_AI} chatKey={SAMPLE_KEY} live={false} />
      </div>
    </div>
  );
}

let readied = false;

/** Draws the sample log out of sight and takes it away, once per page life. */
export function readyLog(): void {
  if (readied) return;
  readied = true;
  const host = document.createElement('div');
  host.className = 'log-warmup';
  host.setAttribute('aria-hidden', 'true');
  host.inert = true;
  document.body.append(host);
  const root = createRoot(host);
  try {
    flushSync(() => root.render(<SampleLog />));
    void host.offsetHeight;
  } catch {
    // Only readying: whatever failed here fails again, and is reported, when a log is shown.
  } finally {
    root.unmount();
    host.remove();
  }
}

/** `readyLog` once the page is idle; a canceller. */
export function readyLogSoon(): () => void {
  return readied ? () => undefined : whenIdle(readyLog, 1000);
}
