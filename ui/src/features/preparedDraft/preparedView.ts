// What the draft sheet reads off the core's records: when the record panel's "초안 쓰기" can be
// pressed, the model the teacher picked for the provider, the masked places of a prepared
// request, and a candidate's text and evidence. Pure.
import type { DraftCandidate, ProviderId, Replacement } from '../../bridge/commands';
import type { SettingsRecord } from '../../bridge/records';
import { workbenchOf } from '../../lib/workbenchSettings';

export interface DraftButton {
  shown: boolean;
  enabled: boolean;
}

/** Whether AI work runs in the student's conversation (a turn, a draft, an agent run). */
export function studentBusy(
  state: { studentChats: Record<string, string>; busy: Record<string, unknown> },
  studentId: string,
) {
  const key = state.studentChats[studentId];
  return key !== undefined && state.busy[key] !== undefined;
}

/** Shown on an open section without text; pressable with evidence and while the student's
 *  conversation is not busy. */
export function draftButton(section: { open: boolean; text: string; evidence: number; busy: boolean }): DraftButton {
  const shown = section.open && section.text === '';
  return { shown, enabled: shown && section.evidence > 0 && !section.busy };
}

const CLI_PROVIDERS: ReadonlySet<string> = new Set(['claude-cli', 'codex-cli']);

/** The default provider of the settings (the core's default when none is saved). */
export function defaultProvider(settings: SettingsRecord | null): ProviderId {
  const saved = settings?.ai?.defaultProvider;
  return (typeof saved === 'string' && saved !== '' ? saved : 'claude-cli') as ProviderId;
}

/** The model the teacher picked for the provider: a command-line tool's pick in the workbench,
 *  an HTTP provider's entry in the AI settings; none for automatic or the clipboard. */
export function teacherModel(settings: SettingsRecord | null, provider: ProviderId): string | undefined {
  if (CLI_PROVIDERS.has(provider)) {
    const pick = workbenchOf(settings).picks?.[provider] as { model?: unknown } | undefined;
    return typeof pick?.model === 'string' && pick.model !== '' ? pick.model : undefined;
  }
  const models = settings?.ai?.models as Record<string, unknown> | undefined;
  const model = models?.[provider];
  return provider !== 'clipboard' && typeof model === 'string' && model.trim() !== '' ? model : undefined;
}

const placesOf = (row: Replacement) => (Number.isFinite(row.count) && row.count > 0 ? row.count : 0);

/** "가린 곳 {n}곳": every masked occurrence. */
export const maskedCount = (replacements: readonly Replacement[]) =>
  replacements.reduce((sum, row) => sum + placesOf(row), 0);

/** The replacements the masking really made: the core's table also holds the rows it prepared
 *  without using them (the student's own label, the school when neither is written), which
 *  the sheet does not list beside the count. */
export const madeReplacements = (replacements: readonly Replacement[]) =>
  replacements.filter((row) => placesOf(row) > 0);

/** The text a candidate puts into the record: its sentences joined by one space. */
export const candidateText = (candidate: DraftCandidate) =>
  candidate.sentences
    .map((sentence) => sentence.text.trim())
    .filter((text) => text !== '')
    .join(' ');

/** The notes the prompt offered, in the order of their labels (E1, E2, … over the evidence and
 *  then the concerns, as the plan numbers them): what a candidate's citations are checked
 *  against. */
export function offeredNoteIds(plan: unknown): string[] {
  const ids: string[] = [];
  const record = plan && typeof plan === 'object' ? (plan as Record<string, unknown>) : {};
  for (const key of ['evidence', 'concerns']) {
    const list = record[key];
    if (!Array.isArray(list)) continue;
    for (const entry of list) {
      const id = entry && typeof entry === 'object' ? (entry as { noteId?: unknown }).noteId : undefined;
      if (typeof id === 'string' && id !== '') ids.push(id);
    }
  }
  return ids;
}
