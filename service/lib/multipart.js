'use strict';

const busboy = require('busboy');

// The upload routes' multipart/form-data bodies, read by busboy (the parser express servers use)
// from the body already in memory (req.rawBody). File names are read as browsers write them:
// UTF-8, with '"', CR and LF sent as %22, %0D and %0A (kept as they came, as servers do), and
// with any folder part kept, so a test sees exactly the name the client sent.

// Resolves to [{ name, filename (null for a plain field), contentType, data (Buffer) }], or to
// null when the body is not multipart or is malformed.
function parseMultipart(contentType, raw) {
    return new Promise((resolve) => {
        let parser;
        try {
            parser = busboy({
                headers: { 'content-type': contentType || '' },
                preservePath: true,
                defParamCharset: 'utf8',
                // Field values as the bytes that came: the routes decode them as they need.
                defCharset: 'latin1',
                limits: { fieldSize: raw.length + 1 },
            });
        } catch {
            resolve(null);
            return;
        }
        const parts = [];
        let failed = false;
        parser.on('file', (name, stream, info) => {
            const chunks = [];
            const part = {
                name,
                filename: info.filename === undefined ? null : info.filename,
                contentType: info.mimeType || null,
                data: null,
            };
            parts.push(part);
            stream.on('data', (chunk) => chunks.push(chunk));
            stream.on('end', () => { part.data = Buffer.concat(chunks); });
        });
        parser.on('field', (name, value) => {
            parts.push({ name, filename: null, contentType: null, data: Buffer.from(value, 'latin1') });
        });
        parser.on('error', () => {
            failed = true;
            resolve(null);
        });
        parser.on('close', () => {
            if (!failed) resolve(parts.every((p) => p.data !== null) ? parts : null);
        });
        parser.end(raw);
    });
}

module.exports = { parseMultipart };
