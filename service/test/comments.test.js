'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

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
        assert.equal(ok.json.comment_files[0].name, 'notes "v2".txt');
        assert.equal(ok.json.comment_files[0].size, 5);
        assert.equal(ok.json.comment_files[0].type, 'file');

        const empty = await svc.request('POST', '/v2/comments/create-attachments',
            multipart([{ name: 'files[]', filename: 'a.png', type: 'image/png', data: '' }]));
        assert.equal(empty.status, 417);
        assert.ok(empty.json.first_errors.files);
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


