// Version comparison of the update check: three decimal numbers at the start
// of the trimmed text (anything after the third is ignored); a text that does
// not start that way counts as 0.0.0. The numbers are read as BigInt, so they
// compare exactly at any length (Number would merge neighbours above 2^53).

const VERSION = /^(\d+)\.(\d+)\.(\d+)/;

export function versionParts(text: string): [bigint, bigint, bigint] {
  const match = VERSION.exec(text.trim());
  if (!match) return [0n, 0n, 0n];
  return [BigInt(match[1]), BigInt(match[2]), BigInt(match[3])];
}

export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = versionParts(a);
  const right = versionParts(b);
  for (let i = 0; i < 3; i++) {
    if (left[i] < right[i]) return -1;
    if (left[i] > right[i]) return 1;
  }
  return 0;
}
