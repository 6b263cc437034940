// Scenes of the page shell: the views it owns and the workspace's own states.
export const PHOTOS = [
  '/photos/shoes/sneaker-white.jpg',
  '/photos/shoes/sneaker-red.jpg',
  '/photos/bags/tote-canvas.jpg',
  '/photos/bags/tote-leather.png',
  '/photos/watches/chrono-steel.jpg',
  '/photos/watches/chrono-gold.jpg',
];

export const scenes = [
  { name: 'workspace-empty' },
  {
    name: 'workspace-imported',
    setup: async (page, h) => {
      await h.importPictures(PHOTOS);
      await h.wait(500);
    },
  },
  {
    name: 'workspace-rejected',
    setup: async (page, h) => {
      await h.importPictures(['/photos/readme.txt', '/photos/scan.tiff']);
      await page.click('.notice summary').catch(() => undefined);
    },
  },
  { name: 'workspace-drop', setup: async (page, h) => h.emit('shell-drag-enter', { paths: ['/photos'], position: { x: 400, y: 300 } }) },
  {
    name: 'presets',
    setup: async (page, h) => {
      await h.importPictures(PHOTOS.slice(0, 2));
      await page.click('.insp-chip.is-link');
    },
  },
  { name: 'help', setup: async (page, h) => h.nav('help') },
  { name: 'settings', setup: async (page, h) => h.nav('settings') },
  { name: 'jobs-idle', setup: async (page, h) => h.nav('jobs') },
  { name: 'ai', setup: async (page, h) => h.nav('ai') },
];
