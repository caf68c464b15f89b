// Taking the launch splash away once the start ended: after its running animations and two
// frames it fades ("leave") and is removed 650 ms later. The start script (boot.js) removes it
// on its own after an early script error or a start that never ends.
const REMOVE_AFTER_MS = 650;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export async function leaveSplash(): Promise<void> {
  const splash = document.getElementById('boot');
  if (!splash || splash.classList.contains('leave')) return;
  const running = splash.getAnimations?.({ subtree: true }) ?? [];
  await Promise.all(running.map((animation) => animation.finished.catch(() => undefined)));
  await frame();
  await frame();
  if (splash.classList.contains('leave')) return;
  splash.classList.add('leave');
  setTimeout(() => splash.remove(), REMOVE_AFTER_MS);
}
