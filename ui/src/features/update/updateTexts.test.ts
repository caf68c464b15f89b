import { describe, expect, it } from 'vitest';
import { checkNotice, withParticle } from './updateTexts';

describe('the particle after a version', () => {
  it.each([
    ['0.8.9', '0.8.9가', '0.8.9를'],
    ['0.9.0', '0.9.0이', '0.9.0을'],
    ['1.0.4', '1.0.4가', '1.0.4를'],
    ['1.0.6', '1.0.6이', '1.0.6을'],
    ['1.0.2', '1.0.2가', '1.0.2를'],
    ['1.0.5', '1.0.5가', '1.0.5를'],
    ['1.0.1', '1.0.1이', '1.0.1을'],
    ['1.0.3', '1.0.3이', '1.0.3을'],
  ])('%s', (version, subject, object) => {
    expect(withParticle(version, 'subject')).toBe(subject);
    expect(withParticle(version, 'object')).toBe(object);
  });
});

describe('the notice of a check', () => {
  it('puts a ready update before one being fetched, then the problem, then up to date', () => {
    expect(checkNotice({ current: '0.8.8', latest: '0.8.9', available: true, ready: true })).toBe(
      '새 버전 0.8.9가 준비됐어요. 위의 단추로 업데이트하세요.',
    );
    expect(checkNotice({ current: '0.8.8', latest: '0.9.0', available: true, problem: '안 씀' })).toBe(
      '새 버전 0.9.0을 받고 있어요. 다 받으면 위에 알려 드려요.',
    );
    expect(checkNotice({ current: '0.8.8', available: false, problem: '업데이트 서버에 연결하지 못했어요.' })).toBe(
      '업데이트 서버에 연결하지 못했어요.',
    );
    expect(checkNotice({ current: '0.8.8', available: false })).toBe('지금 버전(0.8.8)이 최신이에요.');
  });
});
