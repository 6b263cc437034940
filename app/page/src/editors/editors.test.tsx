// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultWatermark } from '../options';
import type { CropOptions } from '../shell/types';
import { t } from '../workspace/testing/fixtures';
import { CropFrameEditor } from './CropFrameEditor';
import { WatermarkBoxEditor } from './WatermarkBoxEditor';

// The layers are drawn at picture scale 1:1 from the page's top-left corner.
function layerAt(width: number, height: number) {
  return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    x: 0, y: 0, left: 0, top: 0, width, height, right: width, bottom: height, toJSON: () => ({}),
  } as DOMRect);
}

beforeEach(() => {
  HTMLElement.prototype.setPointerCapture = () => undefined;
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const box = { left: 0, top: 0, width: 1000, height: 800 };
const crop43: CropOptions = { enabled: true, aspect: { kind: 'ratio', w: 4, h: 3 }, rect: { x: 0.1, y: 0.125, w: 0.4, h: 0.375 } };

describe('CropFrameEditor', () => {
  function show(crop: CropOptions, panMode = false) {
    const onFrame = vi.fn();
    render(<CropFrameEditor box={box} W={1000} H={800} crop={crop} zoom={1} panMode={panMode} t={t} onFrame={onFrame} />);
    return { onFrame, layer: document.querySelector('[data-crop-editor]')!, frame: screen.getByRole('group') };
  }

  it('draws a 4:3 frame where the pointer pulls further and hands it on when released', () => {
    layerAt(1000, 800);
    const { onFrame, layer } = show(crop43);
    fireEvent.pointerDown(layer, { button: 0, clientX: 100, clientY: 600, pointerId: 1 });
    fireEvent.pointerMove(layer, { clientX: 500, clientY: 700, pointerId: 1 });
    expect(onFrame).not.toHaveBeenCalled(); // waits for the next animation frame
    fireEvent.pointerUp(layer, { pointerId: 1 });
    expect(onFrame).toHaveBeenCalledTimes(1);
    expect(onFrame).toHaveBeenCalledWith({ x: 100, y: 600, w: 264, h: 198 }); // the bottom edge limits it
  });

  it('drags the e handle and moves the frame from inside', () => {
    layerAt(1000, 800);
    const { onFrame, layer } = show(crop43);
    fireEvent.pointerDown(document.querySelector('[data-handle="e"]')!, { button: 0, clientX: 500, clientY: 250, pointerId: 1 });
    fireEvent.pointerMove(layer, { clientX: 900, clientY: 250, pointerId: 1 });
    fireEvent.pointerUp(layer, { pointerId: 1 });
    expect(onFrame).toHaveBeenLastCalledWith({ x: 100, y: 1, w: 664, h: 498 });
    fireEvent.pointerDown(document.querySelector('.crop-grid')!, { button: 0, clientX: 300, clientY: 250, pointerId: 2 });
    fireEvent.pointerMove(layer, { clientX: 250, clientY: 260, pointerId: 2 });
    fireEvent.pointerUp(layer, { pointerId: 2 });
    expect(onFrame).toHaveBeenLastCalledWith({ x: 50, y: 110, w: 400, h: 300 });
  });

  it('changes nothing on a click without movement, and lets presses through in pan mode or with Alt', () => {
    layerAt(1000, 800);
    const { onFrame, layer } = show(crop43);
    fireEvent.pointerDown(layer, { button: 0, clientX: 700, clientY: 700, pointerId: 1 });
    fireEvent.pointerMove(layer, { clientX: 700, clientY: 700, pointerId: 1 });
    fireEvent.pointerUp(layer, { pointerId: 1 });
    fireEvent.pointerDown(layer, { button: 0, altKey: true, clientX: 700, clientY: 700, pointerId: 2 });
    fireEvent.pointerMove(layer, { clientX: 800, clientY: 750, pointerId: 2 });
    fireEvent.pointerUp(layer, { pointerId: 2 });
    expect(onFrame).not.toHaveBeenCalled();
    cleanup();
    const pan = show(crop43, true);
    expect(pan.layer).toHaveClass('is-pan');
  });

  it('nudges by 1 % of the longer side, 0.1 % with Shift, and keeps the key to itself', () => {
    const { onFrame, frame } = show(crop43);
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    fireEvent.keyDown(frame, { key: 'ArrowLeft' });
    fireEvent.keyDown(frame, { key: 'ArrowUp', shiftKey: true });
    window.removeEventListener('keydown', outer);
    expect(onFrame.mock.calls).toEqual([[{ x: 90, y: 100, w: 400, h: 300 }], [{ x: 100, y: 99, w: 400, h: 300 }]]);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe('WatermarkBoxEditor', () => {
  function show(custom: [number, number] | null = null) {
    const onCentre = vi.fn();
    const watermark = { ...defaultWatermark(), enabled: true, place: { anchor: 'center' as const, marginPct: 3, custom } };
    render(
      <WatermarkBoxEditor
        box={{ left: 0, top: 0, width: 600, height: 400 }}
        wmBox={[0.4, 0.45, 0.2, 0.1]}
        frameW={1200}
        frameH={800}
        watermark={watermark}
        zoom={1}
        t={t}
        onCentre={onCentre}
      />,
    );
    return { onCentre, box: screen.getByRole('group') };
  }

  it('snaps a drag to the middle within 8 screen pixels and drags freely with Shift', () => {
    layerAt(600, 400);
    const { onCentre, box } = show();
    fireEvent.pointerDown(box, { button: 0, clientX: 300, clientY: 200, pointerId: 1 });
    fireEvent.pointerMove(box, { clientX: 303, clientY: 200, pointerId: 1 });
    fireEvent.pointerUp(box, { pointerId: 1 });
    expect(onCentre).toHaveBeenLastCalledWith([0.5, 0.5]);
    fireEvent.pointerDown(box, { button: 0, clientX: 300, clientY: 200, pointerId: 2 });
    fireEvent.pointerMove(box, { clientX: 303, clientY: 200, shiftKey: true, pointerId: 2 });
    fireEvent.pointerUp(box, { pointerId: 2 });
    expect(onCentre.mock.lastCall![0][0]).toBeCloseTo(0.505);
  });

  it('stops at the margin when dragged far away', () => {
    layerAt(600, 400);
    const { onCentre, box } = show();
    fireEvent.pointerDown(box, { button: 0, clientX: 300, clientY: 200, pointerId: 1 });
    fireEvent.pointerMove(box, { clientX: -5000, clientY: 5000, pointerId: 1 });
    fireEvent.pointerUp(box, { pointerId: 1 });
    const [cx, cy] = onCentre.mock.lastCall![0];
    expect(cx).toBeCloseTo(0.12);
    expect(cy).toBeCloseTo(0.92);
  });

  it('gives back the value from before the drag on Escape, and nothing for a plain click', () => {
    layerAt(600, 400);
    const { onCentre, box } = show();
    fireEvent.pointerDown(box, { button: 0, clientX: 300, clientY: 200, pointerId: 1 });
    fireEvent.pointerUp(box, { pointerId: 1 });
    expect(onCentre).not.toHaveBeenCalled();
    fireEvent.pointerDown(box, { button: 0, clientX: 300, clientY: 200, pointerId: 2 });
    fireEvent.pointerMove(box, { clientX: 400, clientY: 250, pointerId: 2 });
    fireEvent.keyDown(box, { key: 'Escape' });
    expect(onCentre.mock.calls).toEqual([[null]]); // the anchored mark stays at its anchor
  });

  it('nudges the custom point, or the preview box centre without one', () => {
    const custom = show([0.5, 0.5]);
    fireEvent.keyDown(custom.box, { key: 'ArrowLeft', shiftKey: true });
    expect(custom.onCentre.mock.lastCall![0][0]).toBeCloseTo(0.499);
    cleanup();
    const anchored = show();
    fireEvent.keyDown(anchored.box, { key: 'ArrowDown' });
    expect(anchored.onCentre.mock.lastCall![0][1]).toBeCloseTo(0.51);
  });
});
