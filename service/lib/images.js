'use strict';

const zlib = require('zlib');
const { demoWav, demoVideo, POSTER_BOX } = require('./media');

// Pictures the service serves itself (avatars, project logos, ticket thumbnails), drawn here
// so the repository ships no image files: a disc or a two-tone card in a colour picked from
// the name, encoded as PNG.

const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

function crc32(buf) {
    let c = 0xffffffff;
    for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
}

// pixel(x, y) returns [r, g, b, a].
function encodePng(width, height, pixel) {
    const raw = Buffer.alloc((width * 4 + 1) * height);
    let o = 0;
    for (let y = 0; y < height; y++) {
        raw[o++] = 0; // filter: none
        for (let x = 0; x < width; x++) {
            const [r, g, b, a] = pixel(x, y);
            raw[o++] = r; raw[o++] = g; raw[o++] = b; raw[o++] = a;
        }
    }
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(width, 0);
    ihdr.writeUInt32BE(height, 4);
    ihdr[8] = 8; // bits per channel
    ihdr[9] = 6; // RGBA
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk('IHDR', ihdr),
        chunk('IDAT', zlib.deflateSync(raw)),
        chunk('IEND', Buffer.alloc(0)),
    ]);
}

function colourFor(name) {
    const hue = crc32(Buffer.from(name)) % 360;
    // HSL with s = 0.55, l = 0.5 to RGB.
    const c = 0.55;
    const x = c * (1 - Math.abs(((hue / 60) % 2) - 1));
    const [r, g, b] = hue < 60 ? [c, x, 0] : hue < 120 ? [x, c, 0] : hue < 180 ? [0, c, x]
        : hue < 240 ? [0, x, c] : hue < 300 ? [x, 0, c] : [c, 0, x];
    const m = 0.5 - c / 2;
    return [r, g, b].map((v) => Math.round((v + m) * 255));
}

function discPng(name, size = 96) {
    const [r, g, b] = colourFor(name);
    const centre = (size - 1) / 2;
    return encodePng(size, size, (x, y) => {
        const d = Math.hypot(x - centre, y - centre);
        if (d > size / 2) return [0, 0, 0, 0];
        return d < size / 4 ? [255, 255, 255, 255] : [r, g, b, 255];
    });
}

function cardPng(name, width, height) {
    const [r, g, b] = colourFor(name);
    return encodePng(width, height, (x, y) => (y < height / 2 ? [r, g, b, 255] : [250, 250, 250, 255]));
}

const cache = new Map();

function cached(key, make) {
    if (!cache.has(key)) {
        // Names and sizes come from URLs: keep the cache bounded.
        if (cache.size >= 500) cache.clear();
        cache.set(key, make());
    }
    return cache.get(key);
}

function clampSize(value, fallback) {
    const n = Number.parseInt(value, 10);
    return Number.isFinite(n) && n >= 1 && n <= 2048 ? n : fallback;
}

// Routes under /files: /files/avatars/<name>.png, /files/logos/<name>.png,
// /files/thumbs/<name>.png?w=&h=, /files/comment-files/<id>/<name> (an uploaded file as it came,
// or for a demo file without bytes a drawn picture or a generated voice message).
function registerImages(app, store) {
    const send = (res, png) => res.type('image/png').set('Cache-Control', 'no-store').send(png);
    app.get('/files/avatars/:name.png', (req, res) => send(res, cached(`a:${req.params.name}`, () => discPng(`avatar-${req.params.name}`))));
    app.get('/files/logos/:name.png', (req, res) => send(res, cached(`l:${req.params.name}`, () => discPng(`logo-${req.params.name}`))));
    app.get('/files/thumbs/:name.png', (req, res) => {
        const w = clampSize(req.query.w, 160);
        const h = clampSize(req.query.h, 120);
        send(res, cached(`t:${req.params.name}:${w}x${h}`, () => cardPng(`thumb-${req.params.name}`, w, h)));
    });
    // A ticket's thumbnail cut from its first picture (routes/issues.js).
    app.get('/files/ticket-thumbs/:id(\\d+).png', (req, res) => {
        const blob = store.blob(`ticket-thumb:${req.params.id}`);
        if (!blob) {
            res.status(404).type('text/plain').send('Not found');
            return;
        }
        send(res, blob.bytes);
    });
    app.get('/files/comment-files/:id(\\d+)/:name', async (req, res, next) => {
        try {
            const id = Number(req.params.id);
            const file = store.commentFile(id);
            const blob = store.blob(id);
            const sendBytes = (bytes, mime) => res.type(mime || 'application/octet-stream')
                .set({ 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' }).send(bytes);
            if (file && file.kind === 'video' && req.query.size === 'medium') {
                // The first frame: kept at upload, or of the demo video for a file without bytes.
                const poster = store.blob(`poster:${id}`) || (!blob ? await demoPoster() : null);
                if (poster) {
                    sendBytes(poster.bytes, 'image/png');
                } else {
                    const box = file.poster || POSTER_BOX;
                    send(res, cached(`vp:${id}:${box.w}x${box.h}`, () => cardPng(`comment-file-${id}`, box.w, box.h)));
                }
            } else if (file && blob) {
                sendBytes(blob.bytes, blob.mime);
            } else if (file && file.kind === 'image') {
                const w = clampSize(file.width, 640);
                const h = clampSize(file.height, 480);
                send(res, cached(`cf:${id}:${w}x${h}`, () => cardPng(`comment-file-${id}`, w, h)));
            } else if (file && file.kind === 'audio') {
                res.type('audio/wav').set('Cache-Control', 'no-store').send(demoWav(file.duration || 1000));
            } else if (file && file.kind === 'video' && (await demoVideo())) {
                sendBytes((await demoVideo()).bytes, 'video/mp4');
            } else {
                res.status(404).type('text/plain').send('Not found');
            }
        } catch (e) {
            next(e);
        }
    });
}

async function demoPoster() {
    const video = await demoVideo();
    return video && video.poster ? { bytes: video.poster.png } : null;
}

module.exports = { encodePng, discPng, cardPng, registerImages };
