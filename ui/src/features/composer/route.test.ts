import { describe, expect, it } from 'vitest';
import { composerRoad, type ComposerRoad, type ComposerState } from './route';

describe('composerRoad', () => {
  const plain: ComposerState = {
    kind: 'student',
    answered: false,
    agentMode: false,
    asksSubject: false,
    hasIntent: false,
  };
  const cases: Array<[string, Partial<ComposerState>, ComposerRoad]> = [
    ['a general conversation runs the agent, answered or not', { kind: 'general', answered: true }, 'general-agent'],
    ['the whole class with a tool-running AI', { kind: 'room', agentMode: true, hasIntent: true }, 'room-agent'],
    ['the whole class otherwise gets the class status', { kind: 'room', asksSubject: true }, 'class-status'],
    [
      'answers to the questions take the turn, even with an intent',
      { answered: true, agentMode: true, hasIntent: true },
      'turn',
    ],
    ['a subject-section question comes before an intent', { asksSubject: true, hasIntent: true }, 'subject-answer'],
    ['a section to write goes to the drafting, before the agent', { hasIntent: true, agentMode: true }, 'intent'],
    ['a plain message with a tool-running AI', { agentMode: true }, 'student-agent'],
    ['a plain message otherwise', {}, 'turn'],
  ];
  for (const [name, state, road] of cases) {
    it(name, () => expect(composerRoad({ ...plain, ...state })).toBe(road));
  }
});
