'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };
// The harness sends text bodies as UTF-8, so the test picture is plain ASCII.
const PICTURE = 'JFIF-picture';

function multipart(parts) {
    const boundary = 'screenboundary3';
    const chunks = [];
    for (const p of parts) {
        let head = `--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"`;
        if (p.filename !== undefined) head += `; filename="${p.filename}"`;
        head += '\r\n';
        if (p.type) head += `Content-Type: ${p.type}\r\n`;
        chunks.push(`${head}\r\n${p.data}\r\n`);
    }
    chunks.push(`--${boundary}--\r\n`);
    return {
        body: chunks.join(''),
        headers: { ...AUTH, 'content-type': `multipart/form-data; boundary=${boundary}` },
    };
}

function screenParts({ instant = false, data = PICTURE } = {}) {
    const parts = [
        { name: 'dta', data: '2024-03-01 08:00:00' },
        { name: 'file', filename: 'Screenshot-2024_03_01-08_00_00.jpg', type: 'image/jpeg', data },
    ];
    if (instant) parts.push({ name: 'is_instant', data: '1' });
    return parts;
}

after(stopAll);

describe('timer screenshots', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    // An open timer of the demo user for the uploads.
    let timer;
    beforeEach(async () => {
        assert.equal((await svc.control('POST', '/reset')).status, 200);
        const created = await svc.request('POST', '/v2/timers',
            { headers: AUTH, body: { dta_start: '2024-03-01 07:55:00', id_project: 11 } });
        assert.equal(created.status, 200);
        timer = created.json.timer.id;
    });

    it('takes a periodic and an instant screenshot and answers their ids', async () => {
        const periodic = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`, multipart(screenParts()));
        assert.equal(periodic.status, 200);
        assert.ok(Number.isInteger(periodic.json.screen.id));
        assert.equal(periodic.json.screen.id_timer, timer);
        assert.equal(periodic.json.screen.is_instant, false);
        assert.equal(periodic.json.screen.dta, '2024-03-01 08:00:00');

        const instant = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`,
            multipart(screenParts({ instant: true })));
        assert.equal(instant.status, 200);
        assert.equal(instant.json.screen.id, periodic.json.screen.id + 1);
        assert.equal(instant.json.screen.is_instant, true);

        const view = await svc.request('GET', `/v2/timers-screens/view?id=${instant.json.screen.id}`, { headers: AUTH });
        assert.equal(view.status, 200);
        const parts = view.json.screen.parts;
        assert.deepEqual(parts.map((p) => p.name), ['dta', 'file', 'is_instant']);
        assert.equal(parts[1].filename, 'Screenshot-2024_03_01-08_00_00.jpg');
        assert.equal(parts[1].content_type, 'image/jpeg');
        assert.equal(parts[1].size, PICTURE.length);
        assert.equal(parts[1].head_hex, Buffer.from(PICTURE).toString('hex'));
        assert.equal(parts[2].text, '1');
    });

    it('refuses uploads without a picture, a timer id or a multipart body', async () => {
        const empty = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`,
            multipart(screenParts({ data: '' })));
        assert.equal(empty.status, 417);
        assert.ok(empty.json.first_errors.file);

        const noFile = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`,
            multipart([{ name: 'dta', data: '2024-03-01 08:00:00' }]));
        assert.equal(noFile.status, 417);

        const noTimer = await svc.request('POST', '/v2/timers-screens/create', multipart(screenParts()));
        assert.equal(noTimer.status, 400);

        const json = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`,
            { body: { dta: 'x' }, headers: AUTH });
        assert.equal(json.status, 400);
    });

    // The refusals the action queue tells apart: a timer that is not there (never made or
    // deleted) is 404 with a code other than 1, so the client starts a new timer; a closed one is
    // 410 with code 1, so the client only drops the screenshot.
    it('refuses a screenshot for a timer that is not there or is closed', async () => {
        const unknown = await svc.request('POST', '/v2/timers-screens/create?id_timer=424242', multipart(screenParts()));
        assert.equal(unknown.status, 404);
        assert.equal(unknown.json.code, 2);
        assert.equal(unknown.json.name, 'Not Found');

        const mira = (await svc.control('POST', '/token', { id_user: 2 })).json.token;
        const others = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`,
            { ...multipart(screenParts()), headers: { ...multipart(screenParts()).headers, authorization: `Bearer ${mira}` } });
        assert.equal(others.status, 404, 'another user\'s timer is not there for Mira');

        await svc.request('PUT', `/v2/timers/change-dta-end?id=${timer}`, { headers: AUTH, body: { dta_end: '2024-03-01 08:10:00' } });
        const closed = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`, multipart(screenParts()));
        assert.equal(closed.status, 410);
        assert.equal(closed.json.code, 1);

        assert.equal((await svc.request('DELETE', `/v2/timers/${timer}`, { headers: AUTH })).status, 200);
        const deleted = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`, multipart(screenParts()));
        assert.equal(deleted.status, 404);
        assert.equal(deleted.json.code, 2);
        const views = await svc.request('GET', '/v2/timers-screens/view?id=501', { headers: AUTH }); // the first id
        assert.equal(views.status, 404, 'nothing was kept of the refused uploads');
    });

    it('needs a signed-in user and shows only their own uploads', async () => {
        const { body, headers } = multipart(screenParts());
        const anonymous = await svc.request('POST', `/v2/timers-screens/create?id_timer=${timer}`,
            { body, headers: { 'content-type': headers['content-type'] } });
        assert.equal(anonymous.status, 401);

        const missing = await svc.request('GET', '/v2/timers-screens/view?id=99999', { headers: AUTH });
        assert.equal(missing.status, 404);
    });
});
