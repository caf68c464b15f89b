// The open class's name edited in place inside the class picker (F2).
import { checkName } from '../../lib/names';
import { usePage } from '../../store';
import { NameField } from '../../ui/NameField';

export function ClassRenameField({ classId }: { classId: string }) {
  const classes = usePage((s) => s.classes);
  const renameClass = usePage((s) => s.renameClass);
  const endClassRename = usePage((s) => s.endClassRename);
  const notify = usePage((s) => s.notify);
  const cls = classes.find((c) => c.id === classId);
  if (!cls) return null;
  const others = classes.filter((c) => c.id !== classId).map((c) => c.name);
  return (
    <NameField
      value={cls.name}
      label="반 이름"
      check={(text) => checkName(text, others)}
      save={(text) => renameClass(classId, text)}
      cancel={endClassRename}
      notify={(message) => void notify(message)}
    />
  );
}
