'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

function multipart(parts) {
    const boundary = 'shareboundary7';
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

describe('shares', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    beforeEach(async () => { assert.equal((await svc.control('POST', '/reset')).status, 200); });

    it('publishes an image with a share link, or without one when not shared', async () => {
        const shared = await svc.request('POST', '/v2/draw-screens/create', multipart([
            { name: 'img', filename: 'shot.jpg', type: 'image/jpeg', data: '\xff\xd8jpeg' },
            { name: 'is_shared', data: '1' },
        ]));
        assert.equal(shared.status, 200);
        assert.equal(shared.json.is_shared, true);
        assert.ok(shared.json.hash.length >= 8);
        assert.equal(shared.json.shared_url, `https://127.0.0.1:${svc.port}/s/${shared.json.hash}`);
        assert.equal(shared.json.info.file.url, `https://127.0.0.1:${svc.port}/v2/draw-screens/file/${shared.json.id}`);
        assert.equal(shared.json.info.file.name, 'shot.jpg');

        const privateOne = await svc.request('POST', '/v2/draw-screens/create', multipart([
            { name: 'img', filename: 'rec.mp4', type: 'video/mp4', data: 'mp4' },
            { name: 'is_shared', data: '0' },
        ]));
        assert.equal(privateOne.json.is_shared, false);
        assert.equal(privateOne.json.type, 'video');
        assert.equal(privateOne.json.shared_url, undefined);
        assert.equal(privateOne.json.id, shared.json.id + 1);
    });

    it('serves an uploaded picture at its file URL only with the owner\'s access_token', async () => {
        const created = await svc.request('POST', '/v2/draw-screens/create', multipart([
            { name: 'img', filename: 'shot.jpg', type: 'image/jpeg', data: 'the uploaded bytes' },
            { name: 'is_shared', data: '0' },
        ]));
        assert.equal(created.status, 200);
        const path = new URL(created.json.info.file.url).pathname;
        const listed = await svc.request('GET', '/v2/draw-screens/index?per-page=5&filters[type]=image', { headers: AUTH });
        assert.equal(listed.json.draw_screens[0].info.file.url, created.json.info.file.url);

        const served = await svc.request('GET', `${path}?access_token=tovi-demo-token`);
        assert.equal(served.status, 200);
        assert.equal(served.headers['content-type'], 'image/jpeg');
        assert.equal(served.text, 'the uploaded bytes');

        for (const query of ['', '?access_token=', '?access_token=not-a-token']) {
            const refused = await svc.request('GET', `${path}${query}`, { headers: AUTH });
            assert.equal(refused.status, 401, `query "${query}"`);
        }
        const login = await svc.request('POST', '/v2/auth/login', { body: { email: 'sam@tovi.test', password: 'sam-password' } });
        const other = await svc.request('GET', `${path}?access_token=${encodeURIComponent(login.json.token)}`);
        assert.equal(other.status, 404);

        // A demo item without uploaded bytes gets a generated card.
        const demo = await svc.request('GET', '/v2/draw-screens/file/301?access_token=tovi-demo-token');
        assert.equal(demo.headers['content-type'], 'image/png');

        await svc.request('DELETE', '/v2/draw-screens/delete', { headers: AUTH, body: { ids: [String(created.json.id)] } });
        assert.equal((await svc.request('GET', `${path}?access_token=tovi-demo-token`)).status, 404);
    });

    it('refuses missing, empty and non-media files under "img"', async () => {
        for (const parts of [
            [{ name: 'is_shared', data: '1' }],
            [{ name: 'img', filename: 'a.jpg', type: 'image/jpeg', data: '' }],
            [{ name: 'img', filename: 'a.txt', type: 'text/plain', data: 'x' }],
        ]) {
            const res = await svc.request('POST', '/v2/draw-screens/create', multipart(parts));
            assert.equal(res.status, 417);
            assert.deepEqual(Object.keys(res.json.first_errors), ['img']);
        }
    });

    it('activates the link of the user\'s own item by hash', async () => {
        const ok = await svc.request('POST', '/v2/draw-screens/activate?hash=p4Lr8Wq2Zt', multipart([]));
        assert.equal(ok.status, 200);
        assert.equal(ok.json.shared_url, `https://127.0.0.1:${svc.port}/s/p4Lr8Wq2Zt`);
        const unknown = await svc.request('POST', '/v2/draw-screens/activate?hash=a%26b', multipart([]));
        assert.equal(unknown.status, 404);
        const seen = (await svc.control('GET', '/requests?path=/v2/draw-screens/activate')).json;
        assert.equal(seen[1].query.hash, 'a&b');
        assert.equal(seen[1].url, '/v2/draw-screens/activate?hash=a%26b');
    });
});
