// Images the asset tests and benchmarks serve: PNGs of one colour or of
// random pixels, made here so that neither needs image files of its own.
import { randomBytes } from 'node:crypto';
import { deflateSync } from 'node:zlib';

function crc32(bytes) {
  let crc = ~0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// A PNG of `width` x `height` pixels whose rows of RGB bytes `row(y)` gives.
function pngOfRows(width, height, row) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; ++y) rows.push(Buffer.from([0]), row(y));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

// A PNG of `width` x `height` pixels of one colour.
export function png(width, height, [r, g, b]) {
  const row = Buffer.alloc(width * 3);
  for (let x = 0; x < width; ++x) row.set([r, g, b], x * 3);
  return pngOfRows(width, height, () => row);
}

// A PNG of random pixels, which stays about width * height * 3 bytes
// (180 x 180 is about 100 KB), like a photograph.
export function noisyPng(width, height) {
  return pngOfRows(width, height, () => randomBytes(width * 3));
}
