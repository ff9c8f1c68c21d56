'use strict';

// What the service learns of an uploaded comment file: its kind, a picture's size, a video's
// size and length, a voice message's length and wave form. Pictures are read from their
// headers; audio and video through ffprobe and ffmpeg when the machine has them (without them
// the length is 0 and the wave form empty, as for a file the service cannot decode).

const { execFile } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// A decoder that hangs must not hold the upload's reply for long.
const TOOL_TIMEOUT_MS = 15000;
// Bars of a wave form: the voice-message strip draws 60 of them.
const WAVE_BARS = 60;

function kindOf(mime, fileName) {
    const type = String(mime || '').toLowerCase();
    const ext = path.extname(String(fileName || '')).toLowerCase();
    if (type.startsWith('image/')) return 'image';
    if (type.startsWith('video/')) return 'video';
    if (type.startsWith('audio/')) return 'audio';
    if (['.png', '.jpg', '.jpeg', '.gif', '.bmp', '.webp'].includes(ext)) return 'image';
    if (['.mp4', '.mov', '.webm', '.mkv', '.avi'].includes(ext)) return 'video';
    if (['.mp3', '.m4a', '.aac', '.wav', '.ogg', '.oga', '.opus', '.flac'].includes(ext)) return 'audio';
    return 'file';
}

// Width and height of a PNG, GIF or JPEG from its header; null for anything else.
function imageSize(buf) {
    if (buf.length >= 24 && buf.readUInt32BE(0) === 0x89504e47 && buf.toString('ascii', 12, 16) === 'IHDR') {
        return { w: buf.readUInt32BE(16), h: buf.readUInt32BE(20) };
    }
    if (buf.length >= 10 && buf.toString('ascii', 0, 4) === 'GIF8') {
        return { w: buf.readUInt16LE(6), h: buf.readUInt16LE(8) };
    }
    if (buf.length >= 4 && buf[0] === 0xff && buf[1] === 0xd8) {
        let i = 2;
        while (i + 9 < buf.length) {
            if (buf[i] !== 0xff) return null;
            const marker = buf[i + 1];
            if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
                i += 2;
                continue;
            }
            const length = buf.readUInt16BE(i + 2);
            // Start-of-frame markers, not the huffman (c4), arithmetic (cc) or jpeg-ls (c8) ones.
            if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
                return { w: buf.readUInt16BE(i + 7), h: buf.readUInt16BE(i + 5) };
            }
            i += 2 + length;
        }
    }
    return null;
}

function run(tool, args, { encoding = 'utf8', maxBuffer = 64 * 1024 * 1024 } = {}) {
    return new Promise((resolve) => {
        execFile(tool, args, { timeout: TOOL_TIMEOUT_MS, encoding, maxBuffer }, (error, stdout) => {
            resolve(error ? null : stdout);
        });
    });
}

// Runs fn(path) on the bytes written to a private temporary file.
async function withTempFile(bytes, fileName, fn) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovi-upload-'));
    const file = path.join(dir, `upload${path.extname(String(fileName || '')).replace(/[^.a-z0-9]/gi, '')}`);
    try {
        fs.writeFileSync(file, bytes, { mode: 0o600 });
        return await fn(file);
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// The first frame of a video as a PNG fitted into boxW × boxH (aspect kept, never enlarged), with its size;
// null when the tool cannot read the file.
async function firstFrame(file, boxW, boxH) {
    const png = await run('ffmpeg', ['-v', 'error', '-i', file, '-frames:v', '1',
        '-vf', `scale='min(${boxW},iw)':'min(${boxH},ih)':force_original_aspect_ratio=decrease`, '-f', 'image2pipe',
        '-c:v', 'png', '-'],
    { encoding: 'buffer' });
    if (!png || png.length < 24 || png.readUInt32BE(0) !== 0x89504e47) return null;
    return { png, w: png.readUInt32BE(16), h: png.readUInt32BE(20) };
}

// A picture filling w × h exactly (scaled to cover it, the overflow cut off evenly), as a PNG: a
// ticket's thumbnail from its first picture. Null when the tool cannot read the bytes.
async function coverPicture(bytes, w, h) {
    return withTempFile(bytes, 'picture', async (file) => {
        const png = await run('ffmpeg', ['-v', 'error', '-i', file, '-frames:v', '1',
            '-vf', `scale=${w}:${h}:force_original_aspect_ratio=increase,crop=${w}:${h}`, '-f', 'image2pipe',
            '-c:v', 'png', '-'],
        { encoding: 'buffer' });
        return png && png.length >= 24 && png.readUInt32BE(0) === 0x89504e47 ? png : null;
    });
}

// Length (ms) and picture size of an audio or video file; zeros when it cannot be read.
async function probe(file) {
    const out = await run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration:stream=width,height',
        '-of', 'json', file]);
    const facts = { duration: 0, width: 0, height: 0 };
    if (!out) return facts;
    try {
        const json = JSON.parse(out);
        const seconds = Number(json.format && json.format.duration);
        if (Number.isFinite(seconds)) facts.duration = Math.round(seconds * 1000);
        const video = (json.streams || []).find((s) => s.width && s.height);
        if (video) {
            facts.width = video.width;
            facts.height = video.height;
        }
    } catch {
        // an unreadable answer counts as no facts
    }
    return facts;
}

// Pairs (-peak, peak) of 8-bit levels, one pair per bar, from the file's decoded samples.
async function waveForm(file) {
    const pcm = await run('ffmpeg', ['-v', 'error', '-i', file, '-ac', '1', '-ar', '8000', '-f', 's16le', '-'],
        { encoding: 'buffer' });
    if (!pcm || pcm.length < 2) return [];
    return levelsOf(pcm);
}

function levelsOf(pcm) {
    const samples = Math.floor(pcm.length / 2);
    const per = Math.max(1, Math.floor(samples / WAVE_BARS));
    const levels = [];
    for (let bar = 0; bar < WAVE_BARS && bar * per < samples; bar++) {
        let peak = 0;
        for (let i = bar * per; i < Math.min(samples, (bar + 1) * per); i++) {
            peak = Math.max(peak, Math.abs(pcm.readInt16LE(i * 2)));
        }
        const level = Math.min(128, Math.round(peak / 256));
        levels.push(-level, level);
    }
    return levels;
}

// A poster (the medium picture of a video) fits this box.
const POSTER_BOX = { w: 640, h: 360 };

// The facts of one upload: {kind, width, height, duration, wave_form}, and for a video its first
// frame as `poster` ({png, w, h}, not stored with the record).
async function describe(bytes, mime, fileName) {
    const kind = kindOf(mime, fileName);
    const facts = { kind, width: 0, height: 0, duration: 0, wave_form: [] };
    if (kind === 'image') {
        const size = imageSize(bytes);
        if (size) {
            facts.width = size.w;
            facts.height = size.h;
        }
        return facts;
    }
    if (kind !== 'audio' && kind !== 'video') return facts;
    await withTempFile(bytes, fileName, async (file) => {
        Object.assign(facts, await probe(file));
        if (kind === 'audio') facts.wave_form = await waveForm(file);
        if (kind === 'video') facts.poster = await firstFrame(file, POSTER_BOX.w, POSTER_BOX.h);
    });
    return facts;
}

// What a demo video plays when the service has no bytes for it: a moving test picture with a
// tone, H.264 and AAC in MP4, made once by the ffmpeg tool (null without it), with its poster.
let demoVideoPromise = null;
function demoVideo() {
    if (!demoVideoPromise) {
        demoVideoPromise = (async () => {
            const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovi-demo-video-'));
            const file = path.join(dir, 'demo.mp4');
            try {
                const made = await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=6',
                    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6', '-c:v', 'libx264', '-preset', 'ultrafast',
                    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-movflags', '+faststart', '-y', file]);
                if (made === null || !fs.existsSync(file)) return null;
                const bytes = fs.readFileSync(file);
                return { bytes, poster: await firstFrame(file, POSTER_BOX.w, POSTER_BOX.h) };
            } finally {
                fs.rmSync(dir, { recursive: true, force: true });
            }
        })();
    }
    return demoVideoPromise;
}

// A quiet 16-bit mono WAV of durationMs with a slowly swelling tone: what a demo voice message
// plays when the service has no bytes for it.
function demoWav(durationMs) {
    const rate = 8000;
    const samples = Math.max(1, Math.round((durationMs / 1000) * rate));
    const data = Buffer.alloc(samples * 2);
    for (let i = 0; i < samples; i++) {
        const envelope = 0.3 + 0.3 * Math.sin((Math.PI * i) / (rate * 0.8));
        data.writeInt16LE(Math.round(envelope * 8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
    }
    const header = Buffer.alloc(44);
    header.write('RIFF', 0, 'ascii');
    header.writeUInt32LE(36 + data.length, 4);
    header.write('WAVEfmt ', 8, 'ascii');
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20); // PCM
    header.writeUInt16LE(1, 22); // mono
    header.writeUInt32LE(rate, 24);
    header.writeUInt32LE(rate * 2, 28);
    header.writeUInt16LE(2, 32);
    header.writeUInt16LE(16, 34);
    header.write('data', 36, 'ascii');
    header.writeUInt32LE(data.length, 40);
    return Buffer.concat([header, data]);
}

module.exports = { kindOf, imageSize, describe, coverPicture, levelsOf, demoWav, demoVideo, POSTER_BOX };
