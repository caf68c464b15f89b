import { describe, expect, it } from 'vitest';

import { noteSectionKeys, type NoteSectionSource } from './noteSections';

describe('noteSectionKeys', () => {
  it.each<[string, NoteSectionSource, string[]]>([
    ['own keys win over the domain', { sectionKeys: ['career'], domain: '행동' }, ['career']],
    ['empty own keys fall back to the domain', { sectionKeys: [], domain: '행특' }, ['behavior']],
    ['trimmed Korean domain', { domain: '  자율·자치 ' }, ['autonomy']],
    ['English domain', { domain: 'club' }, ['club']],
    ['진로', { domain: '진로' }, ['career']],
    ['subject with its class', { domain: '교과', classId: 'C1' }, ['subject:C1']],
    ['subject without a class', { domain: 'subject' }, []],
    ['unknown domain', { domain: '기타' }, []],
    ['inherited object key is no domain', { domain: 'constructor' }, []],
    ['no domain at all', {}, []],
  ])('%s', (_name, note, keys) => {
    expect(noteSectionKeys(note)).toEqual(keys);
  });
});
