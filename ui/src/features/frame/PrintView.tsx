// The print view of the selected student, placed straight into the document body: hidden on the
// screen and from screen readers, and the only thing the print layout shows. The print dialog
// opens one animation frame after the view is there: the desktop window's own, which the web view
// there never opens for window.print() while the page's event stream is open, else the browser's.
// The view goes when printing ends.
import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import { getPageStore, usePage } from '../../store';
import { classDisplayLabel } from '../classes';
import { selectOpenClass } from '../classes';
import { studentTexts } from './frameSlice';
import { NO_TEXT_YET, printSection, printedOn } from './printView';

function PrintBody() {
  const state = usePage((s) => s);
  const cls = selectOpenClass(state);
  const student = state.students.find((s) => s.id === state.printing?.studentId);
  if (!cls || !student) return null;
  const sections = studentTexts(state).map(({ key, text }) => {
    const info = state.sections[key as keyof typeof state.sections];
    return printSection(info?.label ?? key, info?.bytes ?? 0, text);
  });
  return (
    <div className="print-view" aria-hidden="true">
      <header className="print-head">
        <h1>학교생활기록부</h1>
        <div className="print-line">
          <span>
            {classDisplayLabel(cls, state.memberClasses)} · {student.no}번 {student.name}
          </span>
          <span>{printedOn(new Date())}</span>
        </div>
      </header>
      {sections.map((section) => (
        <section key={section.label} className="print-section">
          <h2>
            <span>{section.label}</span>
            {section.count && <span className="print-count">{section.count}</span>}
          </h2>
          <p className={section.text ? 'print-text' : 'print-text empty'}>{section.text ?? NO_TEXT_YET}</p>
        </section>
      ))}
    </div>
  );
}

export function PrintView() {
  const ask = usePage((s) => s.printing?.ask ?? null);
  useEffect(() => {
    if (ask === null) return;
    const end = () => getPageStore().getState().endPrint();
    window.addEventListener('afterprint', end);
    const frame = requestAnimationFrame(() => {
      void getPageStore()
        .getState()
        .printThroughWindow()
        .then((printed) => {
          if (!printed) {
            try {
              window.print();
            } catch {
              // No print dialog here: the view simply goes.
            }
          }
          end();
        });
    });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('afterprint', end);
    };
  }, [ask]);
  if (ask === null) return null;
  return createPortal(<PrintBody />, document.body);
}
