// The sheet "사진·스캔본을 AI로 읽을까요?" (sheet "consent"): where the pictures go, what that
// service may do with them, whether names are masked here first, how many calls the reading
// takes, and the tick that keeps the answer for this AI and model while the page lives.
import { useEffect, useRef, useState } from 'react';
import { SheetLayer } from '../../ui/SheetLayer';
import { getPageStore, usePage } from '../../store';
import { defaultProviderOf, providerLabel } from '../connection';
import { teacherModel } from '../preparedDraft';
import type { ProviderId } from '../../bridge/commands';
import { CONSENT_NO, CONSENT_REMEMBER, CONSENT_TITLE, CONSENT_YES, consentText } from './consentText';

export function ConsentSheet() {
  const ids = usePage((s) => s.consentIds);
  const files = usePage((s) => s.files);
  const settings = usePage((s) => s.settings);
  const ocr = usePage((s) => s.ocr);
  const [remember, setRemember] = useState(false);
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => yes.current?.focus(), []);
  const provider = defaultProviderOf(settings) || 'clipboard';
  const model = teacherModel(settings, provider as ProviderId) ?? '';
  const asked = ids.map((id) => files.find((f) => f.id === id)).filter((f) => f !== undefined);
  const text = consentText(providerLabel(provider), provider, model, ocr, asked);
  const answer = (value: boolean) =>
    getPageStore()
      .getState()
      .answerConsent(value, value && remember);
  return (
    <SheetLayer label={CONSENT_TITLE} onCancel={() => answer(false)} className="consent-sheet">
      <h2>{CONSENT_TITLE}</h2>
      <p className="consent-where">{text.where}</p>
      <p className="consent-note">{text.note}</p>
      {text.caution ? <p className="consent-caution">{text.caution}</p> : null}
      <p className="consent-masking">
        <span>{text.masking[0]}</span> <span>{text.masking[1]}</span>
      </p>
      <p className="consent-calls">{text.calls}</p>
      <label className="consent-remember">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        {CONSENT_REMEMBER}
      </label>
      <div className="sheet-actions">
        <button ref={yes} type="button" className="btn" onClick={() => answer(true)}>
          {CONSENT_YES}
        </button>
        <button type="button" className="btn ghost" onClick={() => answer(false)}>
          {CONSENT_NO}
        </button>
      </div>
    </SheetLayer>
  );
}
