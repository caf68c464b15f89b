// Where a pop-up goes: measured once it is drawn (hidden until then) and placed again whenever
// its request changes. `box` is the pop-up's own element.
import { useLayoutEffect, useState, type RefObject } from 'react';
import { placePopup, windowBounds, type PlacementRequest } from './placement';

export interface PopupPlace {
  left: number;
  top: number;
  maxHeight?: number;
}

export function usePopupPlace(request: PlacementRequest, box: RefObject<HTMLElement | null>): PopupPlace | null {
  const [place, setPlace] = useState<PopupPlace | null>(null);
  const key = JSON.stringify(request);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const placed = placePopup(
      request,
      element.offsetWidth,
      element.scrollHeight,
      windowBounds(window.innerWidth, window.innerHeight),
    );
    setPlace({ left: placed.left, top: placed.top, maxHeight: placed.maxHeight });
    // The request is compared by its text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return place;
}
