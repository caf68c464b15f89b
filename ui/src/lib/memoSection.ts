// The homeroom section a short memo most likely belongs to, by its words, and the domain word a
// note record carries for each of those sections. Pure.

// Tested in this order; a text that matches none is about behaviour.
const SECTION_WORDS: ReadonlyArray<[MemoSection, RegExp]> = [
  ['career', /진로|직업|꿈|관심|상담|강연|견학|탐색/],
  ['club', /동아리|부원|부장|실험|탐구반/],
  ['autonomy', /학급|회의|임원|회장|부회장|선거|부스|축제|체육대회|1인 ?1역|역할|담당|행사|캠페인|청소/],
];

export type MemoSection = 'behavior' | 'autonomy' | 'career' | 'club';

export function memoSection(text: string): MemoSection {
  for (const [section, words] of SECTION_WORDS) {
    if (words.test(text)) return section;
  }
  return 'behavior';
}

/** The word a note record carries as its domain for each homeroom section. */
export const SECTION_DOMAIN_WORDS: Record<MemoSection, string> = {
  behavior: '행동',
  autonomy: '자율',
  career: '진로',
  club: '동아리',
};
