'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');
const { encodePng } = require('../lib/images');
const { demoWav } = require('../lib/media');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

// Width and height of a PNG from its header.
function pngSize(buffer) {
    assert.equal(buffer.readUInt32BE(0), 0x89504e47, 'a PNG');
    return { w: buffer.readUInt32BE(16), h: buffer.readUInt32BE(20) };
}

function multipart(parts) {
    const boundary = 'testboundary42';
    let body = '';
    for (const p of parts) {
        body += `--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"`;
        if (p.filename !== undefined) body += `; filename="${p.filename.replace(/["\\]/g, '\\$&')}"`;
        body += '\r\n';
        if (p.type) body += `Content-Type: ${p.type}\r\n`;
        body += `\r\n${p.data}\r\n`;
    }
    body += `--${boundary}--\r\n`;
    return { body, headers: { ...AUTH, 'content-type': `multipart/form-data; boundary=${boundary}` } };
}

// Parts with Buffer data, for binary files.
function binaryMultipart(parts) {
    const boundary = 'binaryboundary7';
    const chunks = [];
    for (const p of parts) {
        chunks.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"; filename="${p.filename}"\r\n`
            + `Content-Type: ${p.type}\r\n\r\n`));
        chunks.push(p.data, Buffer.from('\r\n'));
    }
    chunks.push(Buffer.from(`--${boundary}--\r\n`));
    return { body: Buffer.concat(chunks), headers: { ...AUTH, 'content-type': `multipart/form-data; boundary=${boundary}` } };
}

// What the client reads of a comment file, with its types.
function assertFileShape(file) {
    assert.ok(Number.isInteger(file.id));
    for (const key of ['file_name', 'base_name', 'mime_type']) assert.equal(typeof file[key], 'string', key);
    for (const key of ['is_image', 'is_video', 'is_audio']) assert.equal(typeof file[key], 'boolean', key);
    assert.ok(Number.isInteger(file.size) && Number.isInteger(file.duration));
    assert.ok(Array.isArray(file.audio_wave_form) && file.audio_wave_form.every(Number.isInteger));
    assert.match(file.info.file.url, /^https:\/\/127\.0\.0\.1:\d+\//);
    assert.ok(Number.isInteger(file.info.file.sizes.w) && Number.isInteger(file.info.file.sizes.h));
    for (const key of ['name', 'type', 'mime', 'url']) assert.equal(key in file, false, `no stand-in key "${key}"`);
}

after(stopAll);

describe('comments', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    beforeEach(async () => { assert.equal((await svc.control('POST', '/reset')).status, 200); });

    it('lists a ticket discussion by number and by share hash, oldest first, paged', async () => {
        const byNumber = await svc.request('GET', '/v2/comments/index?per-page=1000&page=1&number=2', { headers: AUTH });
        assert.equal(byNumber.status, 200);
        assert.deepEqual(byNumber.json.comments.map((c) => c.id), [1004, 1005, 1006]);
        assert.deepEqual(byNumber.json.comments.map((c) => c.sections.length), [0, 2, 1]);
        assert.equal(byNumber.json.comments[0].author_name, 'Mira Kovacs');
        assert.equal(byNumber.headers['x-pagination-page-count'], '1');

        const paged = await svc.request('GET', '/v2/comments/index?per-page=2&page=2&number=2', { headers: AUTH });
        assert.deepEqual(paged.json.comments.map((c) => c.id), [1006]);
        assert.equal(paged.headers['x-pagination-current-page'], '2');

        const shared = await svc.request('GET', '/v2/comments/shared?per-page=1000&page=1&hash=Qm7xT2pL9vKd', { headers: AUTH });
        assert.deepEqual(shared.json.comments.map((c) => c.id), [1004, 1005, 1006]);

        assert.equal((await svc.request('GET', '/v2/comments/index?number=99', { headers: AUTH })).status, 404);
        assert.equal((await svc.request('GET', '/v2/comments/shared?hash=nope', { headers: AUTH })).status, 404);
        assert.equal((await svc.request('GET', '/v2/comments/index?number=2')).status, 401);
    });

    // Replies follow the comment they answer, after its earlier replies, at their depth; a
    // comment written later comes after the whole thread.
    it('lists replies in thread order', async () => {
        const post = (path, text) => svc.request('POST', path, { headers: AUTH, body: { text } });
        const newer = (await post('/v2/comments/create?id_issue=104', '<div>Newer</div>')).json.comment.id;
        const reply = (await post('/v2/comments/reply?id_comment=901&uid_section=sc1d', '<div>Re 901</div>')).json.comment;
        const second = (await post('/v2/comments/reply?id_comment=901', '<div>Again 901</div>')).json.comment.id;
        const nested = (await post(`/v2/comments/reply?id_comment=${reply.id}`, '<div>Re re</div>')).json.comment;
        const late = (await post('/v2/comments/reply?id_comment=907', '<div>Re 907</div>')).json.comment.id;
        assert.deepEqual([reply.depth, nested.depth], [2, 3]);
        const { json } = await svc.request('GET', '/v2/comments/index?per-page=100&page=1&number=60', { headers: AUTH });
        assert.deepEqual(json.comments.map((c) => c.id),
            [901, reply.id, nested.id, second, 902, 903, 904, 905, 906, 907, late, newer]);
        assert.deepEqual(json.comments.map((c) => c.depth), [1, 2, 3, 2, 1, 1, 2, 1, 1, 1, 2, 1]);
        // Pages cut the same order.
        const page2 = await svc.request('GET', '/v2/comments/index?per-page=5&page=2&number=60', { headers: AUTH });
        assert.deepEqual(page2.json.comments.map((c) => c.id), [903, 904, 905, 906, 907]);
    });

    it('answers one comment by id', async () => {
        const one = await svc.request('GET', '/v2/comments/1005', { headers: AUTH });
        assert.equal(one.json.comment.id, 1005);
        assert.equal(one.json.comment.comment_files.length, 1);
        assert.equal((await svc.request('GET', '/v2/comments/4242', { headers: AUTH })).status, 404);
    });

    it('creates comments and section replies, refusing blank texts and unknown targets', async () => {
        const created = await svc.request('POST', '/v2/comments/create?id_issue=101', { headers: AUTH, body: { text: 'Hello' } });
        assert.equal(created.status, 200);
        assert.equal(created.json.comment.id, 1007);
        assert.equal(created.json.comment.id_issue, 101);

        const reply = await svc.request('POST', '/v2/comments/reply?id_comment=1005&uid_section=s-a1', { headers: AUTH, body: { text: 'Re' } });
        assert.equal(reply.json.comment.id_parent, 1005);
        assert.equal(reply.json.comment.uid_section, 's-a1');
        assert.equal(reply.json.comment.depth, 2);

        const blank = await svc.request('POST', '/v2/comments/create?id_issue=101', { headers: AUTH, body: { text: ' ' } });
        assert.equal(blank.status, 417);
        assert.ok(blank.json.first_errors.text);
        assert.equal((await svc.request('POST', '/v2/comments/create?id_issue=5', { headers: AUTH, body: { text: 'x' } })).status, 404);
        assert.equal((await svc.request('POST', '/v2/comments/reply?id_comment=5', { headers: AUTH, body: { text: 'x' } })).status, 404);
    });

    it('describes uploaded attachments and refuses empty ones', async () => {
        const upload = multipart([{ name: 'files[]', filename: 'notes "v2".txt', type: 'text/plain', data: 'hello' }]);
        const ok = await svc.request('POST', '/v2/comments/create-attachments', upload);
        assert.equal(ok.status, 200);
        assert.equal(ok.json.comment_files.length, 1);
        const file = ok.json.comment_files[0];
        assertFileShape(file);
        assert.equal(file.file_name, 'notes "v2".txt');
        assert.equal(file.base_name, 'notes "v2"');
        assert.equal(file.mime_type, 'text/plain');
        assert.equal(file.size, 5);
        assert.deepEqual([file.is_image, file.is_video, file.is_audio], [false, false, false]);
        const served = await svc.request('GET', new URL(file.info.file.url).pathname);
        assert.equal(served.text, 'hello');
        assert.equal(served.headers['x-content-type-options'], 'nosniff');

        const empty = await svc.request('POST', '/v2/comments/create-attachments',
            multipart([{ name: 'files[]', filename: 'a.png', type: 'image/png', data: '' }]));
        assert.equal(empty.status, 417);
        assert.ok(empty.json.first_errors.files);
    });

    // Names as browsers write them (UTF-8; '"', CR and LF as %22, %0D, %0A; a backslash as it
    // is) arrive as written; a part that the parser cannot read is refused.
    it('reads file names as browsers write them', async () => {
        const upload = (disposition) => {
            const boundary = 'namesboundary9';
            const body = Buffer.concat([
                Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; ${disposition}\r\n`
                    + 'Content-Type: text/plain\r\n\r\nhello\r\n', 'utf8'),
                Buffer.from(`--${boundary}--\r\n`),
            ]);
            return svc.request('POST', '/v2/comments/create-attachments',
                { body, headers: { ...AUTH, 'content-type': `multipart/form-data; boundary=${boundary}` } });
        };
        const cases = [
            ['name="files[]"; filename="say %22hi%22.txt"', 'say %22hi%22.txt'],
            ['name="files[]"; filename="two%0D%0Alines.txt"', 'two%0D%0Alines.txt'],
            ['name="files[]"; filename="back\\slash.txt"', 'back\\slash.txt'],
            ['name="files[]"; filename="dir/report.txt"', 'dir/report.txt'],
            ['name="files[]"; filename="Gr\u00fc\u00dfe \u65e5\u672c.txt"', 'Gr\u00fc\u00dfe \u65e5\u672c.txt'],
        ];
        for (const [disposition, expected] of cases) {
            const reply = await upload(disposition);
            assert.equal(reply.status, 200, disposition);
            assert.equal(reply.json.comment_files[0].file_name, expected);
        }
        const broken = await upload('name="files[]"; filename="open');
        assert.equal(broken.status, 417);
    });

    // The upload reply carries what the composer's attachment record reads.
    it('measures uploaded pictures and voice messages', async () => {
        const png = encodePng(300, 200, () => [10, 20, 30, 255]);
        const picture = await svc.request('POST', '/v2/comments/create-attachments',
            binaryMultipart([{ name: 'files[]', filename: 'screenshot.png', type: 'image/png', data: png }]));
        const image = picture.json.comment_files[0];
        assertFileShape(image);
        assert.equal(image.is_image, true);
        assert.deepEqual(image.info.file.sizes, { w: 300, h: 200 });
        assert.ok(image.info.medium.url && image.info.thumb.url);
        assert.deepEqual(image.info.thumb.sizes, { w: 160, h: 107 });
        const bytes = await svc.request('GET', new URL(image.info.medium.url).pathname + new URL(image.info.medium.url).search);
        assert.deepEqual(bytes.buffer, png);

        const voice = await svc.request('POST', '/v2/comments/create-attachments',
            binaryMultipart([{ name: 'files[]', filename: 'voice_message_7.wav', type: 'audio/x-wav', data: demoWav(2500) }]));
        const audio = voice.json.comment_files[0];
        assertFileShape(audio);
        assert.equal(audio.is_audio, true);
        assert.equal(audio.base_name, 'voice_message_7');
        // Measured with ffprobe and ffmpeg, which the test machines have.
        assert.ok(Math.abs(audio.duration - 2500) < 50, `duration ${audio.duration}`);
        assert.equal(audio.audio_wave_form.length, 120);
        assert.ok(audio.audio_wave_form.some((level) => level > 10));
        assert.ok(audio.audio_wave_form.every((level) => level >= -128 && level <= 128));
    });

    it('answers the demo discussion with files in the client\'s shape and sections with uids', async () => {
        const { json } = await svc.request('GET', '/v2/comments/index?per-page=1000&page=1&number=2', { headers: AUTH });
        const [, video, reply] = json.comments;
        const origin = `https://127.0.0.1:${svc.port}`;
        assert.equal(video.comment_files[0].is_video, true);
        assert.equal(video.comment_files[0].duration, 12000);
        assert.equal(video.comment_files[0].info.medium.url, `${origin}/files/comment-files/9001/double-send.mp4?size=medium`);
        assert.ok(video.text.includes(`src="${origin}/files/comment-files/9001/double-send.mp4"`));
        assert.ok(video.text.includes('data-id="9001"'));
        const audio = reply.comment_files[0];
        assertFileShape(audio);
        assert.equal(audio.is_audio, true);
        assert.ok(audio.audio_wave_form.length > 0 && audio.audio_wave_form.length % 2 === 0);
        const played = await svc.request('GET', new URL(audio.info.file.url).pathname);
        assert.equal(played.headers['content-type'], 'audio/wav');
        for (const comment of json.comments) {
            const uids = [...comment.text.matchAll(/<div[^>]*data-uid="([^"]+)"/g)].map((m) => m[1]);
            assert.ok(uids.length > 0, `comment ${comment.id} has sections`);
            for (const starred of comment.sections) assert.ok(uids.includes(starred), `${starred} names a section`);
        }
    });

    // Clients write the sections without uids and name their uploads by data-id.
    it('gives new sections their uids and takes the uploads the text names', async () => {
        const upload = await svc.request('POST', '/v2/comments/create-attachments',
            binaryMultipart([{ name: 'files[]', filename: 'shot.png', type: 'image/png', data: encodePng(4, 4, () => [0, 0, 0, 255]) }]));
        const fileId = upload.json.comment_files[0].id;
        const text = '<html><head><style>p { margin: 0 }</style></head><body><div>Look:</div>'
            + `<div class="bu-image-wrapper"><img class="bu-image" data-id="${fileId}" src="x" width="4" height="4" /> </div>`
            + '<div contenteditable="false"><hr /></div><div data-uid="kept">Kept</div></body></html>';
        const created = await svc.request('POST', '/v2/comments/create?id_issue=101', { headers: AUTH, body: { text } });
        const { comment } = created.json;
        const uids = [...comment.text.matchAll(/<div[^>]*data-uid="([^"]+)"/g)].map((m) => m[1]);
        assert.equal(uids.length, 4);
        assert.equal(uids[3], 'kept');
        assert.equal(new Set(uids).size, 4);
        assert.ok(comment.text.includes('<style>p { margin: 0 }</style>'));
        assert.deepEqual(comment.comment_files.map((f) => [f.id, f.id_comment]), [[fileId, comment.id]]);
        assert.deepEqual(comment.sections, []);

        // Once taken, an upload goes with no other comment.
        const again = await svc.request('POST', '/v2/comments/create?id_issue=101', { headers: AUTH, body: { text } });
        assert.deepEqual(again.json.comment.comment_files, []);
        const reply = await svc.request('POST', `/v2/comments/reply?id_comment=${comment.id}&uid_section=${uids[0]}`,
            { headers: AUTH, body: { text: '<div>Agreed</div>' } });
        assert.match(reply.json.comment.text, /^<div data-uid="[0-9a-f]+">Agreed<\/div>$/);
    });

    // A new ticket's first comment takes its uploads as any comment does. (Project 14: its next
    // number is used by no other ticket of the company, and discussions are found by number.)
    it('keeps a new ticket\'s first comment with the upload its text names', async () => {
        const upload = await svc.request('POST', '/v2/comments/create-attachments',
            binaryMultipart([{ name: 'files[]', filename: 'chart.png', type: 'image/png', data: encodePng(8, 6, () => [200, 0, 0, 255]) }]));
        const fileId = upload.json.comment_files[0].id;
        const text = '<html><body><div>Empty chart:</div>'
            + `<div class="bu-image-wrapper"><img class="bu-image" data-id="${fileId}" src="x" width="8" height="6" /> </div>`
            + '</body></html>';
        const created = await svc.request('POST', '/v2/issues',
            { headers: AUTH, body: { name: 'Empty chart', id_project: 14, priority_weight: 25, comment: { text } } });
        assert.equal(created.status, 200);
        const { json } = await svc.request('GET', `/v2/comments/index?per-page=1000&page=1&number=${created.json.issue.number}`,
            { headers: AUTH });
        assert.equal(json.comments.length, 1);
        const [first] = json.comments;
        assert.deepEqual(first.comment_files.map((f) => [f.id, f.is_image, f.id_comment]), [[fileId, true, first.id]]);
        assert.ok(first.text.includes(`data-id="${fileId}"`));

        // Taken once: a second ticket naming it gets no file.
        const again = await svc.request('POST', '/v2/issues',
            { headers: AUTH, body: { name: 'Again', id_project: 14, comment: { text } } });
        const second = await svc.request('GET', `/v2/comments/index?per-page=1000&page=1&number=${again.json.issue.number}`,
            { headers: AUTH });
        assert.deepEqual(second.json.comments[0].comment_files, []);
    });

    // Unread counts are each member's own.
    it('counts a new comment as unread for the other members only', async () => {
        const mira = (await svc.control('POST', '/token', { id_user: 2 })).json.token;
        const asMira = { authorization: `Bearer ${mira}` };
        const counts = async (headers) => (await svc.request('GET', '/v2/events/counts-by-project-unread', { headers })).json.counts_by_project;
        assert.deepEqual(await counts(AUTH), [{ id_project: '11', count: '1' }]);
        assert.deepEqual(await counts(asMira), []);

        const created = await svc.request('POST', '/v2/comments/create?id_issue=102', { headers: asMira, body: { text: '<div>Fixed?</div>' } });
        assert.equal(created.json.comment.is_read, true, 'one\'s own comment is read');
        assert.deepEqual(await counts(AUTH), [{ id_project: '11', count: '2' }]);
        assert.deepEqual(await counts(asMira), []);
        const seen = await svc.request('GET', `/v2/comments/${created.json.comment.id}`, { headers: AUTH });
        assert.equal(seen.json.comment.is_read, false);

        await svc.request('PUT', '/v2/events/read-by-comment', { headers: AUTH, body: { id_comment: String(created.json.comment.id) } });
        await svc.request('PUT', '/v2/events/read-by-comment', { headers: AUTH, body: { id_comment: String(created.json.comment.id) } });
        assert.deepEqual(await counts(AUTH), [{ id_project: '11', count: '1' }], 'read once, counted down once');
    });

    // A video's medium picture is its first frame, made at upload.
    it('gives an uploaded video its first frame as medium picture', async () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovi-video-test-'));
        const file = path.join(dir, 'clip.mp4');
        execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:size=320x240:rate=10:duration=1',
            '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-y', file]);
        const bytes = fs.readFileSync(file);
        fs.rmSync(dir, { recursive: true, force: true });
        const upload = await svc.request('POST', '/v2/comments/create-attachments',
            binaryMultipart([{ name: 'files[]', filename: 'clip.mp4', type: 'video/mp4', data: bytes }]));
        const video = upload.json.comment_files[0];
        assertFileShape(video);
        assert.equal(video.is_video, true);
        assert.equal(video.info.medium.url, `${video.info.file.url}?size=medium`);
        assert.deepEqual(video.info.medium.sizes, { w: 320, h: 240 });
        assert.equal('poster' in video, false);
        const poster = await svc.request('GET', new URL(video.info.medium.url).pathname + '?size=medium');
        assert.equal(poster.headers['content-type'], 'image/png');
        assert.deepEqual(pngSize(poster.buffer), { w: 320, h: 240 });
        const served = await svc.request('GET', new URL(video.info.file.url).pathname);
        assert.deepEqual(served.buffer, bytes);
    });

    // The showcase ticket: every row kind; its videos play a generated clip.
    it('serves the showcase discussion by its number and plays its demo videos', async () => {
        const { json } = await svc.request('GET', '/v2/comments/index?per-page=100&page=1&number=60', { headers: AUTH });
        assert.deepEqual(json.comments.map((c) => c.id), [901, 902, 903, 904, 905, 906, 907]);
        const files = json.comments.flatMap((c) => c.comment_files);
        assert.deepEqual(files.map((f) => [f.is_image, f.is_video, f.is_audio]),
            [[true, false, false], [true, false, false], [false, true, false], [false, true, false],
                [false, false, true], [false, false, false]]);
        const video = files[2];
        const clip = await svc.request('GET', new URL(video.info.file.url).pathname);
        assert.equal(clip.status, 200);
        assert.equal(clip.headers['content-type'], 'video/mp4');
        assert.equal(clip.buffer.toString('latin1', 4, 8), 'ftyp');
        const poster = await svc.request('GET', `${new URL(video.info.file.url).pathname}?size=medium`);
        assert.deepEqual(pngSize(poster.buffer), { w: 640, h: 360 });
    });

    it('seeds a ticket with a thousand mixed comments', async () => {
        const seeded = await svc.control('POST', '/seed-comments', { count: 1000 });
        assert.equal(seeded.status, 200);
        assert.deepEqual([seeded.json.id_issue, seeded.json.number, seeded.json.count], [104, 60, 1000]);
        const first = await svc.request('GET', '/v2/comments/index?per-page=100&page=1&number=60', { headers: AUTH });
        assert.equal(first.headers['x-pagination-total-count'], '1000');
        const all = [];
        for (let page = 1; page <= 10; page++) {
            const { json } = await svc.request('GET', `/v2/comments/index?per-page=100&page=${page}&number=60`, { headers: AUTH });
            all.push(...json.comments);
        }
        assert.equal(new Set(all.map((c) => c.id)).size, 1000);
        const files = all.flatMap((c) => c.comment_files);
        assert.ok(files.some((f) => f.is_image) && files.some((f) => f.is_video) && files.some((f) => f.is_audio));
        assert.ok(all.some((c) => c.type === 'system') && all.some((c) => !c.is_active) && all.some((c) => c.is_edited));
        assert.ok(all.some((c) => c.text.includes('https://')) && all.some((c) => c.text.includes('<p>')));
        assert.ok(all.filter((c) => c.text.includes('<div')).every((c) => c.text.includes('data-uid=')));
        assert.equal((await svc.control('POST', '/seed-comments', { count: -1 })).status, 400);
        assert.equal((await svc.control('POST', '/seed-comments', { id_issue: 9999 })).status, 400);
    });

    it('seeds a ticket with comments written to break the client', async () => {
        const fifo = '/tmp/some dir/x.fifo';
        const seeded = await svc.control('POST', '/seed-hostile', { fifo });
        assert.equal(seeded.status, 200);
        const number = seeded.json.number;
        const listed = await svc.request('GET', '/v2/issues?filters%5Bid_project%5D=12', { headers: AUTH });
        assert.equal(listed.json.issues.find((t) => t.id === seeded.json.id_issue).name, 'Hostile discussion');
        const { json } = await svc.request('GET', `/v2/comments/index?per-page=100&page=1&number=${number}`, { headers: AUTH });
        const comments = json.comments;
        assert.equal(comments.length, seeded.json.count);
        assert.ok(comments.some((c) => c.depth === 1000000000) && comments.some((c) => c.depth < 0));
        const files = comments.flatMap((c) => c.comment_files);
        const fifoUrl = 'file:///tmp/some%20dir/x.fifo';
        assert.deepEqual(files.filter((f) => f.info.file.url === fifoUrl).map((f) => [f.is_image, f.is_video, f.is_audio]),
            [[true, false, false], [false, true, false], [false, false, true]]);
        assert.ok(files.some((f) => f.is_image && f.info.file.sizes.w === 1 && f.info.file.sizes.h === 100000));
        assert.ok(comments.some((c) => c.text.includes(fifoUrl) && c.text.includes(`src="${fifo}"`)));
        assert.ok(comments.some((c) => c.text.length > 1000000));
        assert.equal((await svc.control('POST', '/seed-hostile', { fifo: 'relative' })).status, 400);
        assert.equal((await svc.control('POST', '/seed-hostile', { fifo, id_issue: 9999 })).status, 400);
        const again = await svc.control('POST', '/seed-hostile', { fifo, id_issue: 104 });
        assert.deepEqual([again.json.id_issue, again.json.number], [104, 60]);
    });

    it('marks a comment read by its id as text', async () => {
        const ok = await svc.request('PUT', '/v2/events/read-by-comment', { headers: AUTH, body: { id_comment: '1006' } });
        assert.equal(ok.status, 200);
        const after = await svc.request('GET', '/v2/comments/1006', { headers: AUTH });
        assert.equal(after.json.comment.is_read, true);
        assert.deepEqual(after.json.comment.seen_by, [1]);
        assert.equal((await svc.request('PUT', '/v2/events/read-by-comment', { headers: AUTH, body: { id_comment: '4242' } })).status, 404);
        assert.equal((await svc.request('PUT', '/v2/events/read-by-comment', { headers: AUTH, body: {} })).status, 417);
    });
});


