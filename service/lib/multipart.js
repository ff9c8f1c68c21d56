'use strict';

// A small multipart/form-data reader for the upload routes: the whole body is in memory
// already (req.rawBody), so this only splits it into parts.

function boundaryOf(contentType) {
    const match = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType || '');
    return match ? match[1] || match[2] : null;
}

// A header parameter value: quoted (with \" and \\ escapes) or a bare token.
function paramOf(header, name) {
    const re = new RegExp(`(?:^|;)\\s*${name}\\s*=\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|([^;\\s]*))`, 'i');
    const match = re.exec(header);
    if (!match) return null;
    return match[1] !== undefined ? match[1].replace(/\\(.)/g, '$1') : match[2];
}

// Returns [{ name, filename (null for a plain field), contentType, headers, data (Buffer) }],
// or null when the body is not multipart or is malformed.
function parseMultipart(contentType, raw) {
    const boundary = boundaryOf(contentType);
    if (!boundary || !/^multipart\/form-data/i.test(contentType || '')) return null;
    const delimiter = Buffer.from(`--${boundary}`);
    const parts = [];
    let pos = raw.indexOf(delimiter);
    if (pos < 0) return null;
    for (;;) {
        pos += delimiter.length;
        if (raw.subarray(pos, pos + 2).toString() === '--') return parts; // closing delimiter
        if (raw.subarray(pos, pos + 2).toString() !== '\r\n') return null;
        pos += 2;
        const headerEnd = raw.indexOf('\r\n\r\n', pos);
        if (headerEnd < 0) return null;
        const headers = {};
        for (const line of raw.subarray(pos, headerEnd).toString('utf8').split('\r\n')) {
            const colon = line.indexOf(':');
            if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
        }
        const next = raw.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), headerEnd + 4);
        if (next < 0) return null;
        const disposition = headers['content-disposition'] || '';
        parts.push({
            name: paramOf(disposition, 'name'),
            filename: paramOf(disposition, 'filename'),
            disposition,
            contentType: headers['content-type'] || null,
            headers,
            data: raw.subarray(headerEnd + 4, next),
        });
        pos = next + 2;
    }
}

module.exports = { parseMultipart };
