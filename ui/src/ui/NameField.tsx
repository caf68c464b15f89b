// An inline field that edits a name in place. Enter saves, Escape cancels, leaving the field
// ends it too: an unchanged name cancels; a check or save message keeps the field open (Enter)
// or becomes a notice and cancels (leaving).
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

export interface NameFieldProps {
  value: string;
  label: string;
  check?: (value: string) => string | null;
  save: (value: string) => Promise<string | null> | string | null;
  cancel: () => void;
  notify: (message: string) => void;
}

export function NameField({ value, label, check, save, cancel, notify }: NameFieldProps) {
  const [text, setText] = useState(value);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const ending = useRef(false);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  const end = async (how: 'save' | 'leave') => {
    if (ending.current) return;
    ending.current = true;
    try {
      if (text.trim() === value.trim()) return cancel();
      const refuse = (message: string) => {
        if (how === 'save') setError(message);
        else {
          notify(message);
          cancel();
        }
      };
      const problem = check?.(text) ?? null;
      if (problem) return refuse(problem);
      const failed = await save(text);
      if (failed) refuse(failed);
    } finally {
      ending.current = false;
    }
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      void end('save');
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    }
  };

  return (
    <span className="name-field" onMouseDown={(e) => e.stopPropagation()} onClick={(e) => e.stopPropagation()}>
      <input
        ref={input}
        className="field"
        aria-label={label}
        aria-invalid={error ? true : undefined}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setError(null);
        }}
        onKeyDown={onKey}
        onBlur={() => void end('leave')}
      />
      {error && <span className="error-text">{error}</span>}
    </span>
  );
}
