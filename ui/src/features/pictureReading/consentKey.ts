// The key a picture consent is remembered under: the chosen AI and its model. Pure.
import type { ProviderId } from '../../bridge/commands';
import type { SettingsRecord } from '../../bridge/records';
import { defaultProviderOf } from '../connection';
import { teacherModel } from '../preparedDraft';
import { workbenchOf } from '../../lib/workbenchSettings';

/** "{provider}|{model}": claude-cli's model is "opus" under the `deep` pick, else "sonnet". */
export function consentKey(settings: SettingsRecord | null | undefined): string {
  const provider = defaultProviderOf(settings) || 'clipboard';
  if (provider === 'claude-cli') return `${provider}|${workbenchOf(settings).model === 'deep' ? 'opus' : 'sonnet'}`;
  const model = teacherModel(settings ?? null, provider as ProviderId) ?? '';
  return `${provider}|${model.trim()}`;
}
