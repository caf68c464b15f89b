// One dispatcher for menu clicks and shortcuts: a map from command id to its action. An id that
// has no entry is not in the page yet; its item stays in the menu, disabled, and its key does
// nothing. Actions report their own failures (notices), never throw.
import type { ClassKind } from '../../bridge/records';
import { getPageStore } from '../../store';
import { currentChoice } from '../connection';
import { EFFORT_LABELS, modelLabel } from '../connection';
import { FEEDBACK_URL, SITE_URL } from '../../lib/addresses';
import { runEdit } from './editCommands';
import { ZOOM_NORMAL } from './zoom';

type Action = () => void | Promise<void>;
const state = () => getPageStore().getState();

const newClass = (kind: ClassKind) => () => state().openOnboarding({ step: 'class', reconnect: true, kind });

const edit = (id: string) => () => runEdit(id, (text) => state().notifyError(text));

const NARROW = '(max-width: 1100px)';
// With the file viewer open the right panel stays a drawer up to 1,599 px.
const VIEWING_NARROW = '(max-width: 1599px)';

async function pickModel(id: string): Promise<void> {
  if (id === 'auto') {
    if (await state().pickModel(null)) state().notify('모델: 자동');
    return;
  }
  const model = currentChoice(state()).choice.models.find((m) => m.id === id);
  if (model && (await state().pickModel(model))) state().notify(`모델: ${modelLabel(model)}`);
}

async function pickEffort(id: string): Promise<void> {
  if (await state().pickEffort(id)) state().notify(`생각 깊이: ${EFFORT_LABELS[id] ?? id}`);
}

// Items that only open a submenu.
const SUBMENUS = ['export-menu', 'classes', 'model', 'effort'];
const PREFIXED: ReadonlyArray<[string, (rest: string) => void | Promise<void>]> = [
  ['class:', (id) => void state().openClass(id)],
  ['model:', pickModel],
  ['effort:', pickEffort],
  ['family:', () => undefined],
];

const ACTIONS: Readonly<Record<string, Action>> = {
  ...Object.fromEntries(SUBMENUS.map((id) => [id, () => undefined])),
  connect: () => state().openOnboarding({ step: 'ai', reconnect: true }),
  recheck: () => state().recheckConnection(),
  usage: () => state().refreshUsage(),
  stop: () => state().stopWork(),
  guide: () => state().openSheet('guide'),
  'copy-all': () => state().copyAllTexts(),
  'neis-fill': () => state().openNeisFill(),
  print: () => state().printStudent(),
  quit: () => state().quitApp(),
  undo: edit('undo'),
  redo: edit('redo'),
  cut: edit('cut'),
  copy: edit('copy'),
  paste: edit('paste'),
  'select-all': edit('select-all'),
  'tab-record': () => state().chooseRightTab('record'),
  'tab-shelf': () => state().chooseRightTab('shelf'),
  'open-file': () => state().pickFiles(false),
  find: () => state().openSearch(''),
  replace: () => state().openReplace(),
  panel: () => {
    if (window.matchMedia(state().viewTabs.length > 0 ? VIEWING_NARROW : NARROW).matches) state().togglePanel();
    else state().hidePanel();
  },
  'zoom-in': () => state().zoomBy(1),
  'zoom-out': () => state().zoomBy(-1),
  'zoom-reset': () => state().changeZoom(ZOOM_NORMAL),
  fullscreen: () => state().toggleFullscreen(),
  lowfx: () => state().saveWorkbench({ lowfx: !state().settings?.workbench?.lowfx }),
  'show-sent': () => state().saveWorkbench({ showSent: !state().settings?.workbench?.showSent }),
  'new-chat': () => state().newThread('general'),
  room: () => state().openRoom(),
  next: () => state().nextStudent(),
  prev: () => state().previousStudent(),
  'new-class': newClass('homeroom'),
  'new-subject': newClass('subject'),
  'new-club': newClass('club'),
  roster: () => state().openSheet('settings', { settingsFocus: 'roster' }),
  'rename-class': () => {
    const classId = state().classId;
    if (classId) state().startClassRename(classId);
  },
  backup: () => state().backupNow(),
  settings: () => state().openSheet('settings'),
  keys: () => state().openSheet('keys'),
  export: () => state().exportData(),
  import: () => state().importData(),
  'ai-log': () => state().openSheet('ailog'),
  'data-dir': () => state().openFolder('dataDir'),
  logs: () => state().openFolder('logDir'),
  trial: () => (state().app?.trial === true ? state().leaveTrial() : state().enterTrial()),
  update: () => state().checkUpdate(),
  about: () => {
    const site = SITE_URL.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
    state().notify(`미르담 ${state().app?.version ?? ''} · ${site}`, '새 버전 확인', () => void state().checkUpdate());
  },
  website: () => state().openAddress(SITE_URL),
  feedback: () => state().openAddress(FEEDBACK_URL),
};

export function hasAction(id: string): boolean {
  return PREFIXED.some(([prefix]) => id.startsWith(prefix)) || Object.hasOwn(ACTIONS, id);
}

export function runCommand(id: string): void {
  const prefixed = PREFIXED.find(([prefix]) => id.startsWith(prefix));
  if (prefixed) {
    void prefixed[1](id.slice(prefixed[0].length));
    return;
  }
  const action = Object.hasOwn(ACTIONS, id) ? ACTIONS[id] : undefined;
  if (action) void action();
}
