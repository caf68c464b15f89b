import { describe, expect, it } from 'vitest';
import {
  RENDER_CACHE_SIZE,
  renderAnswer,
  renderCacheSize,
  sameAddress,
  siteBadge,
  withoutSourcesBlock,
} from './markdown';

describe('renderAnswer', () => {
  it.each([
    ['raw HTML stays text', '<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['a javascript link keeps only its text', '[누르기](javascript:alert(1))', '<p>누르기</p>'],
    [
      'an https link keeps its address as title',
      '[a](https://a.kr/x)',
      '<a href="https://a.kr/x" title="https://a.kr/x">a</a>',
    ],
    [
      'an http picture becomes a link',
      '![그림](http://a.kr/p.png)',
      '<a href="http://a.kr/p.png" title="http://a.kr/p.png">그림</a>',
    ],
    ['a data picture keeps its text', '![그림](data:image/png;base64,AAAA)', '<p>그림</p>'],
    ['bold beside a particle', '**학생**이', '<strong>학생</strong>이'],
    ['bold after a quote beside Hangul', "**'학생'**이", "<strong>'학생'</strong>이"],
    ['single line breaks kept', '가\n나', '가<br>\n나'],
    ['a bullet at a line start', '• 하나', '<li>하나</li>'],
    ['headings get the answer style', '## 제목', '<h2 class="answer-heading">제목</h2>'],
    ['no typographic quotes', '"따옴표"', '&quot;따옴표&quot;'],
  ])('%s', (_name, text, html) => {
    expect(renderAnswer(text)).toContain(html);
  });

  it('wraps tables for scrolling and writes no style or event attribute', () => {
    const html = renderAnswer('| 가 | 나 |\n|:--|--:|\n| 1 | 2 |\n\n<b onclick="x()">b</b>');
    expect(html).toContain('<div class="answer-table"><table>');
    expect(html).toContain('<th class="align-left">');
    expect(html).not.toMatch(/<[^>]+\s(style|on\w+)=/u);
  });

  it('leaves a picture inside a link as text', () => {
    expect(renderAnswer('[![그림](https://a.kr/p.png)](https://a.kr)')).toBe(
      '<p><a href="https://a.kr" title="https://a.kr">그림</a></p>\n',
    );
  });

  it('keeps at most the last answers in its cache', () => {
    for (let i = 0; i < RENDER_CACHE_SIZE + 20; i++) renderAnswer(`답 ${i}`);
    expect(renderCacheSize()).toBe(RENDER_CACHE_SIZE);
  });
});

describe('withoutSourcesBlock', () => {
  const sources = [{ url: 'https://a.kr/one/' }, { url: 'https://b.kr/two' }, { url: 'https://c.kr' }];
  const answer = '본문입니다.\n\n**출처:**\n- [하나](https://A.kr/one#top)\n- [다른 곳](https://z.kr/x)\n';
  it('strips the block and shows again the links not among the sources', () => {
    expect(withoutSourcesBlock(answer, sources)).toBe('본문입니다.\n\n**출처**\n- [다른 곳](https://z.kr/x)');
  });
  it.each([
    ['a heading in English', '본문\n### References\n1. https://b.kr/two', '본문'],
    ['참고 자료 with a space', '본문\n참고 자료\n- https://c.kr/', '본문'],
  ])('recognises %s', (_name, text, expected) => {
    expect(withoutSourcesBlock(text, sources)).toBe(expected);
  });
  it.each([
    ['without sources on the message', answer, []],
    ['when an item carries no link', '본문\n출처\n- 책 한 권', sources],
    ['when the block is not last', '출처\n- https://c.kr\n\n뒤에 더', sources],
  ])('keeps the text %s', (_name, text, given) => {
    expect(withoutSourcesBlock(text, given)).toBe(text);
  });
  it('compares addresses trimmed, without fragment and trailing slashes', () => {
    expect(sameAddress(' https://A.kr/x/#f ')).toBe('https://a.kr/x');
  });
});

describe('siteBadge', () => {
  it.each([
    ['https://www.example.co.kr/a', 'example.co.kr', 'E'],
    ['https://user:pw@news.kbs.co.kr:8080/x', 'news.kbs.co.kr', 'K'],
    ['https://moe.go.kr', 'moe.go.kr', 'M'],
    ['https://github.com', 'github.com', 'G'],
  ])('%s', (url, host, initial) => {
    const badge = siteBadge(url);
    expect(badge.host).toBe(host);
    expect(badge.initial).toBe(initial);
    let h = 0;
    for (const c of host) h = (h * 31 + c.charCodeAt(0)) % 360;
    expect(badge.hue).toBe(h);
  });
});
