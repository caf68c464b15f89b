import { describe, expect, it } from 'vitest';
import { readHwpml } from './hwpml';

const doc = (body: string) => `<HWPML><HEAD/><BODY><SECTION>${body}</SECTION></BODY><TAIL/></HWPML>`;
const p = (...runs: string[]) => `<P><TEXT>${runs.join('')}</TEXT></P>`;
const char = (text: string) => `<CHAR>${text}</CHAR>`;

describe('readHwpml', () => {
  const cases: Array<[string, string, string]> = [
    ['paragraphs, one line each', doc(p(char('첫 줄')) + p(char('둘째 줄'))), '첫 줄\n둘째 줄'],
    ['lower-case tags are ignored', doc(`<p><text><char>안</char></text></p>` + p(char('밖'))), '밖'],
    ['text outside CHAR is not read', doc(`<P><TEXT>밖${char('안')}</TEXT></P>`), '안'],
    ['a stray </CHAR> never takes the depth below 0', doc(`<P></CHAR>${char('가')}</P>`), '가'],
    [
      'LINEBREAK gives a space and TAB a tab',
      doc(p(char('가'), '<LINEBREAK/>', char('나'), '<TAB/>', char('다'))),
      '가 나\t다',
    ],
    ['&amp; is decoded last', doc(p(char('&amp;lt; &lt;b&gt; &quot;&apos;'))), '&lt; <b> "\''],
    ['decimal and hexadecimal references', doc(p(char('&#xD55C;&#54620;'))), '한한'],
    ['a reference to no code point stays as written', doc(p(char('&#0;&#x110000;&#xD800;'))), '&#0;&#x110000;&#xD800;'],
    ['a missing </BODY> reads to the end', `<HWPML><BODY>${p(char('끝까지'))}`, '끝까지'],
    ['without <BODY the whole text is read', `<HWPML>${p(char('전부'))}</HWPML>`, '전부'],
    [
      'tables: rows of trimmed cells, a nested table joined into its cell',
      doc(
        `<TABLE><ROW><CELL>${p(char(' a '))}</CELL><CELL>${p(char('b'))}</CELL></ROW>` +
          `<ROW><CELL>${p(char('x'))}<TABLE><ROW><CELL>${p(char('c'))}</CELL><CELL>${p(char('d'))}</CELL></ROW></TABLE></CELL></ROW></TABLE>` +
          p(char('뒤')),
      ),
      'a | b\nx / c | d\n뒤',
    ],
  ];
  for (const [name, text, read] of cases) {
    it(name, () => expect(readHwpml(text)).toBe(read));
  }
});
