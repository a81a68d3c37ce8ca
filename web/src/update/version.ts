// Version comparison of the update check: three decimal numbers at the start
// of the trimmed text (anything after the third is ignored); a text that does
// not start that way counts as 0.0.0.

const VERSION = /^(\d+)\.(\d+)\.(\d+)/;

export function versionParts(text: string): [number, number, number] {
  const match = VERSION.exec(text.trim());
  if (!match) return [0, 0, 0];
  return [Number(match[1]), Number(match[2]), Number(match[3])];
}

export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = versionParts(a);
  const right = versionParts(b);
  for (let i = 0; i < 3; i++) {
    if (left[i]! < right[i]!) return -1;
    if (left[i]! > right[i]!) return 1;
  }
  return 0;
}
