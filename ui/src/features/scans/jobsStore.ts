// The scan jobs of this page life (material id → progress), a small store of its own beside the
// page store: the shelf rows, the attachment cards and the reading of attachments read it.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import type { ScanJob } from './scanTexts';

export interface JobsState {
  jobs: Record<string, ScanJob>;
}

export const jobsStore = createStore<JobsState>()(() => ({ jobs: {} }));

export const jobOf = (id: string): ScanJob | undefined => jobsStore.getState().jobs[id];

export function putJob(id: string, job: ScanJob): void {
  jobsStore.setState((s) => ({ jobs: { ...s.jobs, [id]: job } }));
}

export function dropJob(id: string): void {
  if (!(id in jobsStore.getState().jobs)) return;
  jobsStore.setState((s) => {
    const jobs = { ...s.jobs };
    delete jobs[id];
    return { jobs };
  });
}

/** The job of a file, for a component. */
export const useScanJob = (id: string): ScanJob | undefined => useStore(jobsStore, (s) => s.jobs[id]);
