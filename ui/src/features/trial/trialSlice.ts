// Switching between the real data and the trial data: each switch is refused while AI work
// runs; otherwise its sheet closes, its notice shows, every pending save is written out and the
// core is asked to restart the program in the other mode. Inside the desktop shell the core
// reopens the window itself; in a browser the page loads again.
import type { SliceContext } from '../../store';

export const AI_WORKING = 'AI가 일하는 중이에요. 끝난 뒤에 다시 눌러 주세요.';
export const ENTERING = '체험 모드로 다시 여는 중이에요…';
export const LEAVING = '실제 자료로 다시 여는 중이에요…';
export const RESETTING = '체험 자료를 처음으로 되돌리는 중이에요…';

export interface TrialActions {
  enterTrial(): Promise<void>;
  leaveTrial(): Promise<void>;
  askTrialReset(): void;
  resetTrial(): Promise<void>;
}

export type TrialSlice = TrialActions;

export function createTrialSlice({ get, env }: SliceContext): TrialSlice {
  const inTrial = () => get().app?.trial === true;

  const switchMode = async (notice: string, command: () => Promise<unknown>) => {
    if (get().isAiWorking()) {
      get().notify(AI_WORKING);
      return;
    }
    get().closeSheet();
    get().notify(notice);
    await get().flushPendingSaves();
    try {
      await command();
    } catch (error) {
      get().reportError(error);
      return;
    }
    if (!env.desktop) env.reload?.();
  };

  return {
    async enterTrial() {
      if (inTrial()) {
        get().openSheet('trial');
        return;
      }
      await switchMode(ENTERING, () => env.client.trialOpen());
    },
    async leaveTrial() {
      if (!inTrial()) return;
      await switchMode(LEAVING, () => env.client.trialLeave());
    },
    askTrialReset() {
      if (inTrial()) get().openSheet('trial-reset');
    },
    async resetTrial() {
      if (!inTrial()) return;
      await switchMode(RESETTING, () => env.client.trialReset());
    },
  };
}
