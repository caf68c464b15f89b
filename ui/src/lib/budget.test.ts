import { describe, expect, it } from 'vitest';

import { budgetKey, combinedBudgetText, type BudgetedSection } from './budget';

const section: BudgetedSection = {
  budget: { key: 'subject:{subject}', subjects: ['공통국어', '공통 수학', '통합과학'], note: '' },
};

describe('budgetKey', () => {
  it.each<[string, string | null]>([
    ['공통국어1', 'subject:공통국어'],
    ['공통국어 2', 'subject:공통국어'],
    ['공통수학Ⅱ', 'subject:공통수학'],
    ['공통수학1', 'subject:공통수학'],
    [' 공통 수학 Ⅰ ', 'subject:공통수학'],
    ['통합과학', 'subject:통합과학'],
    ['공통수학3', null],
    ['공통국어12', null],
    ['1', null],
    ['', null],
    ['영어', null],
  ])('%j', (subject, key) => {
    expect(budgetKey(section, subject)).toBe(key);
  });

  it('gives none without a budget group or a subject', () => {
    expect(budgetKey({}, '공통국어1')).toBeNull();
    expect(budgetKey({ budget: null }, '공통국어1')).toBeNull();
    expect(budgetKey(section, null)).toBeNull();
    expect(budgetKey(undefined, '공통국어1')).toBeNull();
  });
});

describe('combinedBudgetText', () => {
  it.each([
    [1500, '1·2학기 합쳐 500자(1,500B)'],
    [1000, '1·2학기 합쳐 333자(1,000B)'],
    [700, '1·2학기 합쳐 233자(700B)'],
    [2000, '1·2학기 합쳐 667자(2,000B)'],
  ])('%d bytes', (bytes, text) => {
    expect(combinedBudgetText(bytes)).toBe(text);
  });
});
