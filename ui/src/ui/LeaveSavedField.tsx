// A text field that starts from the saved value and saves when left, only when the trimmed text
// differs from the saved value (and is not blank, unless blank is a value of its own). It is not
// redrawn from the saved value while the teacher types, so a failed save leaves the text as typed.
import { useState } from 'react';

export function LeaveSavedField(props: {
  label: string;
  value: string;
  save: (value: string) => void;
  blankAllowed?: boolean;
}) {
  const [text, setText] = useState(props.value);
  return (
    <label className="field-label">
      {props.label}
      <input
        className="field"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          const trimmed = text.trim();
          if ((trimmed !== '' || props.blankAllowed === true) && trimmed !== props.value) props.save(trimmed);
        }}
      />
    </label>
  );
}
