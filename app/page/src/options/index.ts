// The page's option model: defaults, fixed tables, crop geometry, sanitizers
// of stored records and the texts built from them. Pure functions only.
export * from './defaults';
export * from './crop';
export * from './sanitize';
export * from './stored';
export * from './texts';
export * from './isDefault';
