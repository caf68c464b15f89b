// Rendering an AI answer: markdown without raw HTML, automatic links or typographic changes,
// single line breaks kept; emphasis with "*" beside Hangul, kana and CJK; only http(s) links stay
// links (their address as title); pictures become links to their address; tables scroll in a
// wrapper; no style or event attribute is ever written (the page's content policy refuses inline
// styles, and no answer may run script). Also the trailing sources block of an answer, and the
// badge of a source's site. Pure but for the render cache.
import MarkdownIt from 'markdown-it';
import type Token from 'markdown-it/lib/token.mjs';

// Hangul syllables and jamo, kana, CJK ideographs and their punctuation block.
const WIDE =
  /[\u1100-\u11ff\u3000-\u30ff\u3130-\u318f\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]/u;
const SPACE = /\s/u;

const isLink = (url: string) => /^https?:\/\/\S/iu.test(url.trim());

function wideEmphasis(md: MarkdownIt): void {
  const Base = md.inline.State;
  class State extends Base {
    override scanDelims(start: number, canSplitWord: boolean) {
      const scanned = super.scanDelims(start, canSplitWord);
      if (this.src.charCodeAt(start) !== 0x2a) return scanned;
      const before = start > 0 ? this.src.charAt(start - 1) : ' ';
      const after = this.src.charAt(start + scanned.length) || ' ';
      if (!WIDE.test(before) && !WIDE.test(after)) return scanned;
      return {
        ...scanned,
        can_open: scanned.can_open || !SPACE.test(after),
        can_close: scanned.can_close || !SPACE.test(before),
      };
    }
  }
  md.inline.State = State as typeof Base;
}

function textToken(state: { Token: typeof Token }, content: string): Token {
  const token = new state.Token('text', '', 0);
  token.content = content;
  return token;
}

// Links keep only an http(s) address; pictures outside links become links to theirs; every other
// link or picture leaves its text.
function safeInline(children: Token[], Tok: typeof Token): Token[] {
  const out: Token[] = [];
  const dropped: boolean[] = [];
  let inLink = 0;
  for (const token of children) {
    if (token.type === 'link_open') {
      const href = token.attrGet('href') ?? '';
      const keep = isLink(href);
      dropped.push(!keep);
      if (!keep) continue;
      inLink++;
      token.attrs = [
        ['href', href],
        ['title', href],
      ];
      out.push(token);
      continue;
    }
    if (token.type === 'link_close') {
      if (dropped.pop() === true) continue;
      inLink--;
      out.push(token);
      continue;
    }
    if (token.type === 'image') {
      const src = token.attrGet('src') ?? '';
      const alt = token.children?.map((child) => child.content).join('') || token.content;
      if (!isLink(src) || inLink > 0) {
        out.push(textToken({ Token: Tok }, alt));
        continue;
      }
      const open = new Tok('link_open', 'a', 1);
      open.attrs = [
        ['href', src],
        ['title', src],
      ];
      out.push(open, textToken({ Token: Tok }, alt || src), new Tok('link_close', 'a', -1));
      continue;
    }
    out.push(token);
  }
  return out;
}

function answerRules(md: MarkdownIt): void {
  md.validateLink = () => true;
  md.core.ruler.push('answer_safety', (state) => {
    for (const token of state.tokens) {
      if (token.type === 'inline' && token.children) token.children = safeInline(token.children, state.Token);
      if (token.type === 'heading_open') token.attrJoin('class', 'answer-heading');
      if (token.type === 'th_open' || token.type === 'td_open') {
        const style = token.attrGet('style') ?? '';
        token.attrs = null;
        const align = /text-align:\s*(left|right|center)/u.exec(style);
        if (align) token.attrJoin('class', `align-${align[1]}`);
      }
    }
  });
  const rules = md.renderer.rules;
  rules.table_open = () => '<div class="answer-table"><table>\n';
  rules.table_close = () => '</table>\n</div>\n';
}

const md = new MarkdownIt({ html: false, linkify: false, typographer: false, breaks: true });
wideEmphasis(md);
answerRules(md);

export const RENDER_CACHE_SIZE = 400;
const cache = new Map<string, string>();

// The HTML of an answer's text, its "•" items read as list items.
const renderMarkdown = (text: string) => md.render(text.replace(/^([ \t]*)•[ \t]*/gmu, '$1- '));

/** The answer's HTML; the last 400 answers are kept, the least recently used dropped first. */
export function renderAnswer(text: string): string {
  const hit = cache.get(text);
  if (hit !== undefined) {
    cache.delete(text);
    cache.set(text, hit);
    return hit;
  }
  const html = renderMarkdown(text);
  cache.set(text, html);
  if (cache.size > RENDER_CACHE_SIZE) cache.delete(cache.keys().next().value as string);
  return html;
}

export const renderCacheSize = () => cache.size;

// An answer with every kind of block and mark the renderer knows.
export const SAMPLE_ANSWER = [
  '## 제목',
  '**굵게**와 *기울임*, `코드`, [링크](https://example.org) 한 줄',
  '바로 다음 줄',
  '',
  '- 항목 하나',
  '  - 안의 항목',
  '• 점 항목',
  '1. 번호 항목',
  '',
  '| 왼쪽 | 가운데 |',
  '| :--- | :---: |',
  '| 칸 | 칸 |',
  '',
  '> 인용',
  '',
  '---',
  '```',
  '코드 블록',
  '```',
].join('\n');

// --- The trailing sources block -----------------------------------------------------------

export interface WebSource {
  title?: string;
  url?: string;
  snippet?: string;
}

const SOURCES_HEAD =
  /^[ \t]*(?:#{1,6}[ \t]*)?(?:\*\*|__)?[ \t]*(?:출처|참고[ \t]?자료|sources?|references?)[ \t]*(?:\*\*|__)?[ \t]*:?[ \t]*(?:\*\*|__)?[ \t]*$/iu;
const LIST_ITEM = /^[ \t]*(?:[-*+•]|\d+[.)])[ \t]+/u;
const ADDRESS = /https?:\/\/[^\s)<>\]]+/giu;

/** An address as sources are compared: trimmed, without fragment and trailing slashes, lower-cased. */
export function sameAddress(url: string): string {
  return url.trim().replace(/#.*$/su, '').replace(/\/+$/u, '').toLowerCase();
}

/** The answer without its trailing sources block (only when the message has sources); the block's
 *  items that are not among the sources are shown again under "**출처**". */
export function withoutSourcesBlock(say: string, sources: readonly WebSource[] | undefined): string {
  if (!sources || sources.length === 0) return say;
  const lines = say.split('\n');
  let end = lines.length;
  while (end > 0 && lines[end - 1]!.trim() === '') end--;
  let at = end;
  while (at > 0 && LIST_ITEM.test(lines[at - 1]!) && new RegExp(ADDRESS.source, 'iu').test(lines[at - 1]!)) at--;
  if (at === end) return say;
  let head = at - 1;
  while (head >= 0 && lines[head]!.trim() === '') head--;
  if (head < 0 || !SOURCES_HEAD.test(lines[head]!)) return say;
  const known = new Set(sources.map((source) => sameAddress(source.url ?? '')));
  const others = lines
    .slice(at, end)
    .filter((line) => (line.match(ADDRESS) ?? []).some((url) => !known.has(sameAddress(url))));
  const rest = lines.slice(0, head).join('\n').replace(/\s+$/u, '');
  return others.length > 0 ? `${rest}\n\n**출처**\n${others.join('\n')}` : rest;
}

// --- The badge of a source's site -----------------------------------------------------------

const SKIPPED_LABELS = new Set(['go', 'co', 'or', 'ac', 'ne', 're', 'com', 'net', 'org', 'gov', 'edu']);

export interface SiteBadge {
  host: string;
  initial: string;
  hue: number;
}

/** The site's host (without "www.", port or user), its initial and the hue of its badge. */
export function siteBadge(url: string): SiteBadge {
  let host = '';
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    host = '';
  }
  host = host.replace(/^www\./u, '');
  const labels = host.split('.').filter(Boolean);
  const inner = labels.slice(0, -1);
  while (inner.length > 1 && SKIPPED_LABELS.has(inner[inner.length - 1]!)) inner.pop();
  const name = inner[inner.length - 1] ?? labels[0] ?? '';
  let hue = 0;
  for (const char of host) hue = (hue * 31 + char.codePointAt(0)!) % 360;
  return { host, initial: (name.charAt(0) || '?').toUpperCase(), hue };
}
