// A key field: the label (with " · 저장됨" and the Free badge once a key is saved), a masked input
// and "저장", enabled when the input is not blank. The key goes to the core's keyring only; the
// input empties once it is saved.
import { useState } from 'react';
import { usePage } from '../../store';
import { FreeBadge } from '../usage';
import { statusOf } from './providerState';

export const KEY_SAVED = '키를 저장했어요';

const KEY_STARTS: Readonly<Record<string, string>> = {
  'openai-compat': 'sk-or-v1-…',
  'gemini-api': 'AIza…',
};

export function KeyField(props: { provider: string; label: string; button?: string; onSaved?: () => void }) {
  const status = usePage((s) => statusOf(s.providers, props.provider));
  const setSecret = usePage((s) => s.setSecret);
  const notify = usePage((s) => s.notify);
  const [key, setKey] = useState('');
  const [saving, setSaving] = useState(false);
  const saved = status?.hasKey === true;
  const blank = key.trim() === '';

  const save = async () => {
    if (blank || saving) return;
    setSaving(true);
    const done = await setSecret(props.provider, key);
    setSaving(false);
    if (!done) return;
    setKey('');
    notify(KEY_SAVED);
    props.onSaved?.();
  };

  return (
    <div className="key-field">
      <label className="field-label">
        <span>
          {props.label}
          {saved && ' · 저장됨'}
          {saved && status?.free === true && <FreeBadge />}
        </span>
        <span className="key-row">
          <input
            className="field"
            type="password"
            autoComplete="off"
            spellCheck={false}
            placeholder={saved ? '새 키로 바꾸려면 붙여 넣기' : KEY_STARTS[props.provider]}
            value={key}
            onChange={(e) => setKey(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) void save();
            }}
          />
          <button type="button" className="btn small" disabled={blank || saving} onClick={() => void save()}>
            {props.button ?? '저장'}
          </button>
        </span>
      </label>
    </div>
  );
}
