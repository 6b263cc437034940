// The page's default option records and the fixed tables of choices. Every
// default is built fresh, so a caller may change what it gets.
import type {
  Anchor,
  AutoCenterOptions,
  CompressOptions,
  CropOptions,
  DeblurSpec,
  EditOptions,
  EnhanceOptions,
  RefineOptions,
  RenameOptions,
  ResizeOptions,
  SharpenSpec,
  WatermarkOptions,
} from '../shell/types';

export function defaultResizeOptions(): ResizeOptions {
  return {
    width: 1200,
    height: 1200,
    keepAspect: true,
    mode: 'fit',
    allowUpscale: false,
    padColor: [255, 255, 255],
    padTransparent: false,
    format: 'source',
    quality: 90,
    pngLevel: 'balanced',
    nameSuffix: true,
  };
}

export function defaultCompress(): CompressOptions {
  return { targetBytes: null };
}

export function defaultRename(): RenameOptions {
  return { enabled: false, prefix: '', keepName: true, numbering: true, start: 1, padding: 3, suffix: '', separator: '_' };
}

export function defaultCrop(): CropOptions {
  return { enabled: false, aspect: { kind: 'free' }, rect: { x: 0, y: 0, w: 1, h: 1 } };
}

export function defaultWatermark(): WatermarkOptions {
  return {
    enabled: false,
    kind: 'text',
    text: {
      content: '',
      font: 'sarabun',
      bold: false,
      sizePct: 5,
      color: [255, 255, 255],
      opacity: 0.8,
      rotation: 0,
      align: 'center',
      lineSpacing: 1.2,
      shadow: true,
    },
    image: { path: '', fingerprint: null, widthPct: 20, opacity: 0.8, rotation: 0 },
    place: { anchor: 'bottomRight', marginPct: 3, custom: null },
    mode: 'single',
    tile: { pattern: 'staggered', spacingPct: 45, opacity: 0.22, rotation: -30 },
  };
}

export function defaultDeblur(): DeblurSpec {
  return { enabled: false, auto: true, sigma: 1.5, strength: 70 };
}

export function defaultSharpen(): SharpenSpec {
  return { enabled: false, amount: 0, radius: 1, threshold: 3 };
}

export function defaultEnhance(): EnhanceOptions {
  return {
    enabled: false,
    auto: { enabled: false, strength: 50 },
    light: { brightness: 0, contrast: 0, saturation: 0, exposure: 0, highlights: 0, shadows: 0 },
    sharpen: defaultSharpen(),
    deblur: defaultDeblur(),
  };
}

export function defaultRefine(): RefineOptions {
  return { enabled: false, decontaminate: false, transparent: true, bg: [255, 255, 255] };
}

export function defaultAutoCenter(): AutoCenterOptions {
  return {
    enabled: false,
    width: 1200,
    height: 1200,
    paddingPct: 8,
    allowUpscale: false,
    background: 'white',
    color: [255, 255, 255],
    alphaThreshold: 8,
    ignoreHaze: true,
  };
}

export function defaultEditOptions(): EditOptions {
  return {
    compress: defaultCompress(),
    rename: defaultRename(),
    crop: defaultCrop(),
    watermark: defaultWatermark(),
    enhance: defaultEnhance(),
    refine: defaultRefine(),
    autocenter: defaultAutoCenter(),
  };
}

/** The planned size exists only when at least one side is asked for. */
export function resizeOptionsValid(options: ResizeOptions): boolean {
  return options.width > 0 || options.height > 0;
}

export type ReadyMadeKind = 'square' | 'wide' | 'autoH';

export interface ReadyMadeSize {
  id: string;
  width: number;
  /** 0: follows from the width */
  height: number;
  kind: ReadyMadeKind;
}

export const ReadyMadeSizes: readonly ReadyMadeSize[] = [
  { id: 'sq800', width: 800, height: 800, kind: 'square' },
  { id: 'sq1000', width: 1000, height: 1000, kind: 'square' },
  { id: 'sq1200', width: 1200, height: 1200, kind: 'square' },
  { id: 'sq1600', width: 1600, height: 1600, kind: 'square' },
  { id: 'sq2000', width: 2000, height: 2000, kind: 'square' },
  { id: 'w1280', width: 1280, height: 720, kind: 'wide' },
  { id: 'w1920', width: 1920, height: 1080, kind: 'wide' },
  { id: 'auto1200', width: 1200, height: 0, kind: 'autoH' },
];

/** The sizes of the chip rows (the presets view shows all of them). */
export const QuickSizes: readonly ReadyMadeSize[] = ReadyMadeSizes.filter((s) => s.kind !== 'autoH');

export function isSizeChosen(options: ResizeOptions, size: ReadyMadeSize): boolean {
  return options.width === size.width && options.height === size.height && options.keepAspect && options.mode === 'fit';
}

export function applySize(options: ResizeOptions, size: ReadyMadeSize): ResizeOptions {
  return { ...options, width: size.width, height: size.height, keepAspect: true, mode: 'fit' };
}

export interface RatioButton {
  label: string;
  w: number;
  h: number;
}

export const CropRatios: readonly RatioButton[] = [
  { label: '1:1', w: 1, h: 1 },
  { label: '4:3', w: 4, h: 3 },
  { label: '3:2', w: 3, h: 2 },
  { label: '16:9', w: 16, h: 9 },
];

/** The 3 × 3 position grid, row by row. */
export const Anchors: readonly Anchor[] = [
  'topLeft',
  'top',
  'topRight',
  'left',
  'center',
  'right',
  'bottomLeft',
  'bottom',
  'bottomRight',
];
