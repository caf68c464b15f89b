// Which road a composer message takes once its attachments are ready, from what the conversation
// is and what the message asks. Pure.
//   general-agent   a general conversation: the agent run (it alone can answer there)
//   room-agent      the whole class, with an AI that runs tools
//   class-status    the whole class otherwise: the page's own answer about the class
//   subject-answer  a question about the subject section in a class that does not write it
//   intent          asks to write or edit a record section: the drafting
//   student-agent   a student's conversation with an AI that runs tools
//   turn            the interviewer turn (answers to the AI's questions always take it)

export type ComposerRoad =
  'general-agent' | 'room-agent' | 'class-status' | 'subject-answer' | 'intent' | 'student-agent' | 'turn';

export interface ComposerState {
  kind: 'general' | 'room' | 'student';
  /** The message answers the AI's last questions (picked chips or own answers). */
  answered: boolean;
  agentMode: boolean;
  asksSubject: boolean;
  /** The message names a section to write or edit. */
  hasIntent: boolean;
}

export function composerRoad(state: ComposerState): ComposerRoad {
  if (state.kind === 'general') return 'general-agent';
  if (state.kind === 'room') return state.agentMode ? 'room-agent' : 'class-status';
  if (state.answered) return 'turn';
  if (state.asksSubject) return 'subject-answer';
  if (state.hasIntent) return 'intent';
  return state.agentMode ? 'student-agent' : 'turn';
}
