// Reader of the agent's frame packets: a 10-byte header ("KV", version 1,
// key-frame flag, frame width and height, region count; little-endian) and
// the region entries, each a rectangle and one complete JPEG.

export const HEADER_SIZE = 10;
export const ENTRY_HEADER_SIZE = 12;

/**
 * Parses one packet. Returns null when the buffer is not a well-formed
 * version-1 packet (wrong magic, short buffer, an entry running past the end,
 * or bytes left over after the last entry). JPEG bytes are views into the
 * buffer, not copies.
 * @param {ArrayBuffer} buffer
 */
export function parseFramePacket(buffer) {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < HEADER_SIZE) return null;
  const view = new DataView(buffer);
  if (view.getUint8(0) !== 0x4b || view.getUint8(1) !== 0x56 || view.getUint8(2) !== 1) return null;
  const keyframe = view.getUint8(3);
  if (keyframe > 1) return null;
  const width = view.getUint16(4, true);
  const height = view.getUint16(6, true);
  const count = view.getUint16(8, true);
  const regions = [];
  let offset = HEADER_SIZE;
  for (let i = 0; i < count; i++) {
    if (offset + ENTRY_HEADER_SIZE > buffer.byteLength) return null;
    const x = view.getUint16(offset, true);
    const y = view.getUint16(offset + 2, true);
    const w = view.getUint16(offset + 4, true);
    const h = view.getUint16(offset + 6, true);
    const length = view.getUint32(offset + 8, true);
    offset += ENTRY_HEADER_SIZE;
    if (length > buffer.byteLength - offset) return null;
    regions.push({ x, y, width: w, height: h, jpeg: new Uint8Array(buffer, offset, length) });
    offset += length;
  }
  if (offset !== buffer.byteLength) return null;
  return { keyframe: keyframe === 1, width, height, regions };
}

/**
 * Writes a packet in the same format (used by tests and by the viewer's
 * self-check). regions: [{x, y, width, height, jpeg: Uint8Array}].
 */
export function writeFramePacket(width, height, keyframe, regions) {
  let size = HEADER_SIZE;
  for (const r of regions) size += ENTRY_HEADER_SIZE + r.jpeg.byteLength;
  const buffer = new ArrayBuffer(size);
  const view = new DataView(buffer);
  const bytes = new Uint8Array(buffer);
  view.setUint8(0, 0x4b);
  view.setUint8(1, 0x56);
  view.setUint8(2, 1);
  view.setUint8(3, keyframe ? 1 : 0);
  view.setUint16(4, width, true);
  view.setUint16(6, height, true);
  view.setUint16(8, regions.length, true);
  let offset = HEADER_SIZE;
  for (const r of regions) {
    view.setUint16(offset, r.x, true);
    view.setUint16(offset + 2, r.y, true);
    view.setUint16(offset + 4, r.width, true);
    view.setUint16(offset + 6, r.height, true);
    view.setUint32(offset + 8, r.jpeg.byteLength, true);
    bytes.set(r.jpeg, offset + ENTRY_HEADER_SIZE);
    offset += ENTRY_HEADER_SIZE + r.jpeg.byteLength;
  }
  return buffer;
}
