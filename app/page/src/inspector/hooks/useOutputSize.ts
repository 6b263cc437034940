import { useEffect, useRef, useState } from 'react';
import { outputSize } from '../../shell/commands';
import type { CropOptions, ResizeOptions, ScannedImage } from '../../shell/types';
import { croppedSize } from '../../options';

/**
 * The planned output size of the active picture, asked at once whenever the
 * picture, the size options, their validity or the crop change; a reply that
 * comes after a newer change is dropped.
 * @param item the active picture, or null
 * @param options the resize options
 * @param valid whether they give a planned size
 * @param crop the crop options (the planner gets the cropped size)
 */
export function useOutputSize(
  item: ScannedImage | null,
  options: ResizeOptions,
  valid: boolean,
  crop: CropOptions,
): [number, number] | null {
  const [size, setSize] = useState<[number, number] | null>(null);
  const counter = useRef(0);
  const key =
    item && valid ? JSON.stringify([item.path, item.width, item.height, options, crop]) : null;

  useEffect(() => {
    const mine = ++counter.current;
    if (!item || !valid) {
      setSize(null);
      return;
    }
    const [w, h] = croppedSize(item.width, item.height, crop);
    outputSize(w, h, options).then(
      (r) => mine === counter.current && setSize(r),
      () => mine === counter.current && setSize(null),
    );
    // The key holds every input that matters.
  }, [key]);

  return size;
}
