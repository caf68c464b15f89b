// The draft dots over a record section's editor: one dot per recent draft number (the one in use
// pressed), a picker of every draft past five, and the label of the text in use, which leads to
// its card in the conversation when the conversation holds one.
import { useMemo } from 'react';
import { draftPicker, draftTimeLabel, inUseLabel, numberDrafts, visibleDots } from './draftNumbers';
import { getPageStore, usePage } from '../../store';
import { draftKey } from './draftMaps';
import type { SectionKey } from '../../bridge/records';
import type { PickerEntry } from '../classes';
import { ListPicker } from '../../ui/ListPicker';

interface Props {
  studentId: string;
  sectionKey: SectionKey;
}

export function DraftDots({ studentId, sectionKey }: Props) {
  const draft = usePage((s) => s.drafts[draftKey(studentId, sectionKey)]);
  const busy = usePage((s) => {
    const key = s.studentChats[studentId];
    return key !== undefined && s.busy[key] !== undefined;
  });
  const messages = usePage((s) => {
    const key = s.studentChats[studentId];
    return key ? s.conversations[key]?.messages : undefined;
  });
  const numbers = useMemo(() => numberDrafts(draft), [draft]);
  const linked = useMemo(
    () =>
      numbers.inUse !== null &&
      (messages ?? []).some(
        (m) =>
          m.role === 'draft' && m.sectionKey === sectionKey && numbers.byVersion[String(m.versionId)] === numbers.inUse,
      ),
    [messages, numbers, sectionKey],
  );
  if (numbers.list.length === 0) return null;

  const store = () => getPageStore().getState();
  const put = (n: number) => {
    const entry = numbers.list.find((d) => d.n === n);
    if (entry) void store().useDraftVersion(studentId, sectionKey, entry.versionId, n);
  };
  const locked = busy;
  const picker = draftPicker(numbers);
  const label = inUseLabel(numbers);
  const pickerEntries: PickerEntry[] = picker
    ? [
        ...(picker.inUse
          ? [{ value: String(picker.inUse.n), label: picker.inUse.label }, { separator: true } as const]
          : []),
        ...picker.others.map((entry) => ({ value: String(entry.n), label: entry.label })),
      ]
    : [];

  return (
    <div className="draft-dots">
      {visibleDots(numbers).map((n) => {
        const entry = numbers.list[n - 1]!;
        const inUse = n === numbers.inUse;
        return (
          <button
            key={n}
            type="button"
            className={`draft-dot${inUse ? ' in-use' : ''}`}
            aria-pressed={inUse}
            aria-label={`초안 ${n}`}
            title={`초안 ${n} · ${draftTimeLabel(entry.at)}`}
            disabled={locked || (inUse && !numbers.edited)}
            onClick={() => put(n)}
          >
            {n}
          </button>
        );
      })}
      {picker && (
        <ListPicker
          small
          label={picker.title}
          value={numbers.inUse === null || numbers.edited ? null : String(numbers.inUse)}
          display={picker.button}
          entries={pickerEntries}
          disabled={locked}
          onPick={(value) => put(Number(value))}
        />
      )}
      {label &&
        (linked ? (
          <button
            type="button"
            className="link small draft-label"
            onClick={() => store().jumpToDraft(studentId, sectionKey, numbers.inUse!)}
          >
            {label}
          </button>
        ) : (
          <span className="draft-label">{label}</span>
        ))}
    </div>
  );
}
