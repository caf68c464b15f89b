// The open tabs of the viewer: opening adds a file once at the end; closing the active tab
// activates the tab now at its index, else the last; tabs of files no longer listed close. Pure.

export interface Tabs {
  viewTabs: string[];
  viewOn: string | null;
}

export const openTab = (tabs: Tabs, id: string): Tabs => ({
  viewTabs: tabs.viewTabs.includes(id) ? tabs.viewTabs : [...tabs.viewTabs, id],
  viewOn: id,
});

/** The tabs without those `keep` refuses; the active one, when gone, becomes the tab now at its
 *  index, else the last. */
export function keepTabs(tabs: Tabs, keep: (id: string) => boolean): Tabs {
  const viewTabs = tabs.viewTabs.filter(keep);
  if (viewTabs.length === tabs.viewTabs.length) return tabs;
  if (tabs.viewOn !== null && viewTabs.includes(tabs.viewOn)) return { viewTabs, viewOn: tabs.viewOn };
  const index = tabs.viewOn === null ? -1 : tabs.viewTabs.indexOf(tabs.viewOn);
  const before = tabs.viewTabs.slice(0, Math.max(0, index)).filter(keep).length;
  return { viewTabs, viewOn: viewTabs[before] ?? viewTabs[viewTabs.length - 1] ?? null };
}

export const closeTab = (tabs: Tabs, id: string): Tabs => keepTabs(tabs, (tab) => tab !== id);

export const pruneTabs = (tabs: Tabs, listed: ReadonlySet<string>): Tabs => keepTabs(tabs, (tab) => listed.has(tab));
