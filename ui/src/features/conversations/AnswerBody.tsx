// An AI answer's text as rendered markdown, with its links opened through the shell's opener
// (https only; any other address, or a refusal, copies the address instead), and the answer's
// web sources as links with a peek of the site after 300 ms of pointing or focus.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import type { ChatMessage } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { renderAnswer, siteBadge, withoutSourcesBlock, type WebSource } from './markdown';

export const LINK_COPIED = '주소를 복사했어요. 브라우저에 붙여 넣으세요.';
const PEEK_SHOW_MS = 300;
const PEEK_HIDE_MS = 150;
const MAX_SOURCES = 8;

export async function openAddress(url: string): Promise<void> {
  const store = getPageStore().getState();
  if (/^https:\/\//iu.test(url)) {
    try {
      await getPageStore().getState().openUrl(url);
      return;
    } catch {
      // the opener refused: the teacher gets the address instead
    }
  }
  await store.copyWithNotice(url, LINK_COPIED);
}

function onLinkClick(event: MouseEvent<HTMLElement>) {
  const link = (event.target as Element).closest('a');
  if (!link) return;
  event.preventDefault();
  if (event.type === 'auxclick' && event.button !== 1) return;
  void openAddress(link.getAttribute('href') ?? '');
}

export function sourcesOf(message: ChatMessage): WebSource[] {
  return Array.isArray(message.sources)
    ? (message.sources as WebSource[]).filter((s) => typeof s?.url === 'string')
    : [];
}

export function AnswerText({ message }: { message: ChatMessage }) {
  const say = typeof message.say === 'string' ? message.say : '';
  const html = renderAnswer(withoutSourcesBlock(say, sourcesOf(message)));
  const found = usePage((s) => s.foundMessage === message.id);
  return (
    <div
      className={`answer-text${found ? ' found' : ''}`}
      data-ctx="bubble"
      data-role="ai"
      data-msg-id={message.id}
      onClick={onLinkClick}
      onAuxClick={onLinkClick}
      // The markup comes from the answer renderer, which writes no raw HTML of the answer.
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}

function Peek({ source, anchor }: { source: WebSource; anchor: DOMRect }) {
  const badge = siteBadge(source.url ?? '');
  const title = source.title?.trim() ?? '';
  return (
    <div className="source-peek" role="tooltip" style={{ left: anchor.left, top: anchor.bottom + 6 }}>
      <div className="peek-head">
        <span className="site-badge" style={{ background: `hsl(${badge.hue}, 42%, 52%)` }}>
          {badge.initial}
        </span>
        <span className="peek-host">{badge.host}</span>
      </div>
      {title && title !== badge.host && <div className="peek-title">{title}</div>}
      {source.snippet && <div className="peek-snippet">{source.snippet}</div>}
      <div className="peek-url">{source.url}</div>
    </div>
  );
}

export function SourceLinks({ sources }: { sources: readonly WebSource[] }) {
  const [peek, setPeek] = useState<{ index: number; anchor: DOMRect } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const later = (run: () => void, ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(run, ms);
  };
  useEffect(() => {
    if (!peek) return;
    const hide = () => setPeek(null);
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') hide();
    };
    addEventListener('keydown', key);
    addEventListener('scroll', hide, true);
    return () => {
      removeEventListener('keydown', key);
      removeEventListener('scroll', hide, true);
    };
  }, [peek]);
  useEffect(() => () => clearTimeout(timer.current), []);
  if (sources.length === 0) return null;
  const shown = sources.slice(0, MAX_SOURCES);
  const point = (index: number, element: HTMLElement) =>
    later(() => setPeek({ index, anchor: element.getBoundingClientRect() }), PEEK_SHOW_MS);
  const leave = () => later(() => setPeek(null), PEEK_HIDE_MS);
  return (
    <div className="answer-sources">
      {shown.map((source, index) => (
        <a
          key={`${index}:${source.url}`}
          className="source-link"
          href={source.url}
          onClick={(e) => {
            e.preventDefault();
            void openAddress(source.url ?? '');
          }}
          onMouseEnter={(e) => point(index, e.currentTarget)}
          onFocus={(e) => point(index, e.currentTarget)}
          onMouseLeave={leave}
          onBlur={leave}
        >
          {source.title?.trim() || siteBadge(source.url ?? '').host}
        </a>
      ))}
      {peek && shown[peek.index] && <Peek source={shown[peek.index]!} anchor={peek.anchor} />}
    </div>
  );
}
