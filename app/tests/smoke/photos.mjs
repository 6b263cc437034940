// The photographs of the end-to-end suite, made from the real photographs of
// Debian packages (scripts/fetch-photos.sh: wallpapers and scikit-image's
// sample pictures) with ImageMagick:
//   set/   a dozen: JPEG, PNG and WebP photographs, one portrait stored on its
//          side with EXIF orientation 6 (shown upright), one damaged JPEG;
//   many/  100 small JPEG copies of one photograph, for the cancelled export.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const CONVERT = existsSync('/usr/bin/convert') ? '/usr/bin/convert' : 'convert';

function convert(...args) {
  execFileSync(CONVERT, ['-quiet', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

/** `jpeg` with an EXIF block that holds only Orientation = `value`, right after the start marker. */
export function withOrientation(jpeg, value) {
  const tiff = Buffer.from([
    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08, // big-endian TIFF header, IFD at 8
    0x00, 0x01, // one entry
    0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, value >> 8, value & 0xff, 0x00, 0x00, // Orientation, SHORT, 1
    0x00, 0x00, 0x00, 0x00, // no next IFD
  ]);
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'binary'), tiff]);
  const length = payload.length + 2;
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, length >> 8, length & 0xff]), payload]);
  return Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]);
}

/** The first file of `dir` whose name matches one of `patterns` (in that order). */
function pick(dir, patterns) {
  const names = readdirSync(dir).sort();
  for (const p of patterns) {
    const found = names.find((n) => p.test(n));
    if (found) return join(dir, found);
  }
  throw new Error(`no photograph like ${patterns.join(' or ')} in ${dir}`);
}

/** Builds the sets under `dest` from the photo cache `cache`; returns their folders and facts. */
export function buildPhotoSets(cache, dest) {
  const wall = join(cache, 'wallpapers');
  const sk = join(cache, 'skimage');
  const set = join(dest, 'set');
  const many = join(dest, 'many');
  mkdirSync(set, { recursive: true });
  mkdirSync(many, { recursive: true });

  const big = [/Autumn.*2560x1600\.jpg$/, /ColorfulCups.*2560x1600\.jpg$/, /BytheWater.*2560x1600\.jpg$/,
    /Kite.*2560x1600\.jpg$/, /PastelHills.*\.jpg$/, /FallenLeaf.*2560x1600\.jpg$/];
  const anyJpeg = /images_\d+x\d+\.jpg$/;
  const jpegs = big.map((p) => pick(wall, [p, anyJpeg]));
  copyFileSync(jpegs[0], join(set, 'autumn.jpg'));
  copyFileSync(jpegs[1], join(set, 'cups.jpg'));
  copyFileSync(jpegs[2], join(set, 'water.jpg'));
  copyFileSync(jpegs[3], join(set, 'kite.jpg'));
  copyFileSync(join(sk, 'rocket.jpg'), join(set, 'rocket.jpg'));
  copyFileSync(join(sk, 'chelsea.png'), join(set, 'chelsea.png'));
  copyFileSync(join(sk, 'coffee.png'), join(set, 'coffee.png'));
  convert(jpegs[4], '-resize', '1800x1800>', '-quality', '85', join(set, 'hills.webp'));
  convert(jpegs[5], '-resize', '1600x1600>', '-quality', '80', join(set, 'leaf.webp'));
  convert(join(sk, 'motorcycle_left.png'), '-define', 'png:compression-level=6', join(set, 'motorcycle.png'));
  // The portrait: a person, cropped upright (360 x 512), stored turned a
  // quarter to the left; orientation 6 turns it back when shown.
  const sideways = join(dest, 'portrait-sideways.jpg');
  convert(join(sk, 'astronaut.png'), '-crop', '360x512+40+0', '+repage', '-rotate', '-90', '-strip', '-quality', '92', sideways);
  writeFileSync(join(set, 'portrait.jpg'), withOrientation(readFileSync(sideways), 6));
  // A JPEG cut off after its first 3000 bytes.
  writeFileSync(join(set, 'damaged.jpg'), readFileSync(jpegs[0]).subarray(0, 3000));

  const small = join(dest, 'small.jpg');
  convert(jpegs[1], '-resize', '1600x1000', '-quality', '90', small);
  for (let i = 1; i <= 100; i++) copyFileSync(small, join(many, `item${String(i).padStart(3, '0')}.jpg`));

  return {
    set,
    many,
    good: readdirSync(set).filter((n) => n !== 'damaged.jpg').sort(),
    damaged: 'damaged.jpg',
    portrait: 'portrait.jpg',
    portraitSize: [360, 512],
  };
}

/** [width, height] of a picture as stored. */
export function pictureSize(file) {
  const out = execFileSync('identify', ['-format', '%w %h\n', file], { encoding: 'utf8' }).trim().split('\n')[0];
  return out.split(' ').map(Number);
}
