/** The release notes in the page language, else in the other one. */
export function notesFor(lang: 'th' | 'en', notesEn: string, notesTh: string): string {
  return lang === 'th' ? notesTh || notesEn : notesEn || notesTh;
}
