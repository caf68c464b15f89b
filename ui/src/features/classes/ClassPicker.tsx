// The class picker at the top of the side panel: the classes by kind and the new-class entry; F2
// renames the open class in place.
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { getPageStore, usePage } from '../../store';
import { ListPicker } from '../../ui/ListPicker';
import { classDisplayLabel, classPickerEntries, NEW_CLASS_VALUE } from './classEntries';
import { ClassRenameField } from './ClassRenameField';
import { selectOpenClass } from './classesSlice';

export function ClassPicker() {
  const { classes, memberClasses, classId, renamingClassId } = usePage(
    useShallow((s) => ({
      classes: s.classes,
      memberClasses: s.memberClasses,
      classId: s.classId,
      renamingClassId: s.renamingClassId,
    })),
  );
  const open = usePage(selectOpenClass);
  const entries = useMemo(() => classPickerEntries(classes, memberClasses), [classes, memberClasses]);
  if (classes.length === 0) return null;
  const onPick = (value: string) => {
    const store = getPageStore().getState();
    if (value === NEW_CLASS_VALUE) {
      const kind = classes.some((cls) => cls.kind === 'homeroom') ? 'subject' : 'homeroom';
      store.openOnboarding({ step: 'class', reconnect: true, kind });
      return;
    }
    void store.openClass(value);
  };
  if (renamingClassId !== null && renamingClassId === classId) {
    return (
      <div className="class-picker">
        <ClassRenameField classId={renamingClassId} />
      </div>
    );
  }
  return (
    <div
      className="class-picker"
      data-ctx={classId ? 'class' : undefined}
      data-class-id={classId ?? undefined}
      onKeyDown={(e) => {
        if (e.key === 'F2' && classId) {
          e.preventDefault();
          getPageStore().getState().startClassRename(classId);
        }
      }}
    >
      <ListPicker
        label="반 고르기"
        value={classId}
        display={open ? classDisplayLabel(open, memberClasses) : undefined}
        entries={entries}
        onPick={onPick}
      />
    </div>
  );
}
