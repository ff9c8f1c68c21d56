'use strict';

const zlib = require('zlib');

// Reads the entries of a ZIP archive from its central directory: [{name, size, method, data}].
// Stored (0) and deflated (8) entries are unpacked; anything else, or a damaged archive, throws.
// Enough for the log archives the client sends; no ZIP64, no encryption.
function readZipEntries(buffer) {
    const EOCD = 0x06054b50;
    const CENTRAL = 0x02014b50;
    const LOCAL = 0x04034b50;
    let end = -1;
    for (let i = buffer.length - 22; i >= Math.max(0, buffer.length - 22 - 0xffff); i--) {
        if (buffer.readUInt32LE(i) === EOCD) {
            end = i;
            break;
        }
    }
    if (end < 0) throw new Error('no end of central directory');
    const count = buffer.readUInt16LE(end + 10);
    let offset = buffer.readUInt32LE(end + 16);
    const entries = [];
    for (let n = 0; n < count; n++) {
        if (buffer.readUInt32LE(offset) !== CENTRAL) throw new Error('bad central directory entry');
        const method = buffer.readUInt16LE(offset + 10);
        const compressedSize = buffer.readUInt32LE(offset + 20);
        const size = buffer.readUInt32LE(offset + 24);
        const nameLength = buffer.readUInt16LE(offset + 28);
        const extraLength = buffer.readUInt16LE(offset + 30);
        const commentLength = buffer.readUInt16LE(offset + 32);
        const localOffset = buffer.readUInt32LE(offset + 42);
        const name = buffer.toString('utf8', offset + 46, offset + 46 + nameLength);
        offset += 46 + nameLength + extraLength + commentLength;

        if (buffer.readUInt32LE(localOffset) !== LOCAL) throw new Error(`bad local header of ${name}`);
        const localName = buffer.readUInt16LE(localOffset + 26);
        const localExtra = buffer.readUInt16LE(localOffset + 28);
        const start = localOffset + 30 + localName + localExtra;
        const packed = buffer.subarray(start, start + compressedSize);
        let data;
        if (method === 0) data = Buffer.from(packed);
        else if (method === 8) data = zlib.inflateRawSync(packed);
        else throw new Error(`unsupported method ${method} of ${name}`);
        if (data.length !== size) throw new Error(`size mismatch of ${name}`);
        entries.push({ name, size, method, data });
    }
    return entries;
}

module.exports = { readZipEntries };
