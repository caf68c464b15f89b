// The menus as they are right now: a snapshot of the page store and of the focused text field,
// made when a menu opens and, for a shortcut, at the key press (a text field and a selection then
// count as absent).
import { getPageStore, type PageState } from '../../store';
import { currentChoice } from '../connection';
import { EFFORT_LABELS, modelFamilies, modelLabel } from '../connection';
import { workbenchOf } from '../../lib/workbenchSettings';
import { classDisplayLabel } from '../classes';
import { FEEDBACK_URL } from '../../lib/addresses';
import { hasAction } from './dispatcher';
import { editTarget, hasSelectedText } from './editCommands';
import { studentHasText } from './frameSlice';
import { buildMenus, type MenuContext, type MenuModels, type TopMenu } from './menuModel';

const NARROW = '(max-width: 1100px)';
// With the file viewer open the right panel stays a drawer up to 1,599 px.
const VIEWING_NARROW = '(max-width: 1599px)';

export function menuModels(s: Pick<PageState, 'settings' | 'providers'>): MenuModels {
  const { choice } = currentChoice(s);
  const picked = choice.model?.id ?? null;
  return {
    auto: picked === null && workbenchOf(s.settings).model === 'auto',
    families: modelFamilies(choice.models).map((family) => ({
      name: family.name,
      models: family.models.map((m) => ({ id: m.id, label: modelLabel(m), checked: m.id === picked })),
    })),
    picked: picked !== null,
    efforts: choice.efforts.map((e) => ({ id: e, label: EFFORT_LABELS[e] ?? e, checked: e === choice.effort })),
  };
}

export function currentMenus(forKey: boolean): TopMenu[] {
  const s = getPageStore().getState();
  const workbench = workbenchOf(s.settings);
  const field = forKey ? null : editTarget();
  const narrow = window.matchMedia(s.viewTabs.length > 0 ? VIEWING_NARROW : NARROW).matches;
  const ctx: MenuContext = {
    classes: s.classes.map((cls) => ({ id: cls.id, kind: cls.kind, label: classDisplayLabel(cls, s.memberClasses) })),
    openClassId: s.classId,
    hasStudent: s.selectedStudentId !== null && s.students.some((st) => st.id === s.selectedStudentId),
    studentHasText: studentHasText(s),
    hasStudents: s.students.length > 0,
    aiWorking: s.isAiWorking(),
    conversationWorking: (() => {
      const key = s.shownKey();
      return key !== null && s.busy[key] !== undefined;
    })(),
    textField: field !== null,
    selection: forKey ? false : field ? hasSelectedText(field) : (window.getSelection()?.toString() ?? '') !== '',
    zoom: s.zoomApplied,
    fullscreen: s.fullscreen,
    lowfx: workbench.lowfx === true,
    showSent: workbench.showSent === true,
    rightTab: s.rightTab,
    view: s.view,
    panelShown: narrow ? s.panelOpen : !s.panelHidden,
    trial: s.app?.trial === true,
    hasFeedback: FEEDBACK_URL !== '',
    models: menuModels(s),
  };
  return buildMenus(ctx, hasAction);
}
