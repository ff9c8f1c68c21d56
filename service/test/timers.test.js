'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };
const md5 = (text) => crypto.createHash('md5').update(text, 'utf8').digest('hex');

after(stopAll);

describe('timers', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    beforeEach(async () => { assert.equal((await svc.control('POST', '/reset')).status, 200); });

    const create = (body) => svc.request('POST', '/v2/timers', { headers: AUTH, body });
    const get = (path) => svc.request('GET', path, { headers: AUTH });

    it('creates timers with an id, the user, spent seconds and the note hash', async () => {
        const running = await create({ dta_start: '2024-05-01 08:00:00', id_project: 11, note: 'Write docs' });
        assert.equal(running.status, 200);
        assert.deepEqual(running.json.timer, {
            id: 1, id_user: 1, id_issue: null, id_project: 11, dta_start: '2024-05-01 08:00:00', dta_end: null,
            spent_sec: 0, is_bug: false, note: 'Write docs', note_hash: md5('11||Write docs'),
        });
        const ended = await create({ dta_start: '2024-05-01 08:00:00', dta_end: '2024-05-01 09:30:05', id_issue: 101, id_project: 11, is_bug: true });
        assert.equal(ended.json.timer.id, 2);
        assert.equal(ended.json.timer.spent_sec, 5405);
        assert.equal(ended.json.timer.is_bug, true);
        assert.equal(ended.json.timer.note_hash, md5('11|101|'));
        assert.equal((await create({ dta_start: '2024-05-01 08:00:00', id_issue: -1 })).json.timer.note_hash, md5('||'));
    });

    it('refuses malformed dates and ids with field errors', async () => {
        for (const body of [
            {},
            { dta_start: '' },
            { dta_start: '2024-05-01T08:00:00' },
            { dta_start: '2024-02-30 08:00:00' },
            { dta_start: '2024-05-01 08:00:00', dta_end: 'later' },
            { dta_start: '2024-05-01 08:00:00', dta_end: '2024-05-01 07:59:59' },
            { dta_start: '2024-05-01 08:00:00', id_issue: 'x' },
        ]) {
            const res = await create(body);
            assert.equal(res.status, 417, JSON.stringify(body));
            assert.ok(Object.keys(res.json.first_errors).length > 0);
        }
        assert.deepEqual((await get('/v2/timers')).json.timers, []);
    });

    it('ends a timer once and answers the timer object itself; 404 for an unknown id', async () => {
        const { id } = (await create({ dta_start: '2024-05-01 08:00:00' })).json.timer;
        const stop = (timer, end) => svc.request('PUT', `/v2/timers/change-dta-end?id=${timer}`, { headers: AUTH, body: { dta_end: end } });
        assert.equal((await stop(id, '2024-04-30 08:00:00')).status, 417);
        const res = await stop(id, '2024-05-01 08:01:40');
        assert.equal(res.status, 200);
        assert.equal(res.json.id, id);
        assert.equal(res.json.dta_end, '2024-05-01 08:01:40');
        assert.equal(res.json.spent_sec, 100);
        assert.equal(res.json.timer, undefined);
        const unknown = await stop(99, '2024-05-01 08:01:40');
        assert.equal(unknown.status, 404);
        assert.equal(unknown.json.code, 2);
        const again = await stop(id, '2024-05-01 08:05:00');
        assert.equal(again.status, 410);
        assert.equal(again.json.code, 1);
        assert.equal(again.json.name, 'Gone');
    });

    // A slow front: the STOP reaches the service late, and the service ends the timer then.
    it('holds a request the "hold" reply names, then handles and answers it as usual', async () => {
        const { id } = (await create({ dta_start: '2024-05-01 08:00:00' })).json.timer;
        const path = '/v2/timers/change-dta-end';
        assert.equal((await svc.control('POST', '/reply', { method: 'PUT', path, hold: true, delay: 400 })).status, 200);
        const started = Date.now();
        const stopping = svc.request('PUT', `${path}?id=${id}`, { headers: AUTH, body: { dta_end: '2024-05-01 08:01:40' } });
        const res = await stopping;
        assert.ok(Date.now() - started >= 400, `answered after ${Date.now() - started} ms`);
        assert.equal(res.status, 200);
        assert.equal(res.json.dta_end, '2024-05-01 08:01:40');
        assert.equal((await get(`/v2/timers?filters[id]=${id}`)).json.timers[0].dta_end, '2024-05-01 08:01:40');
    });

    // The service acts at once; the client hears of it later.
    it('handles a request the "late" reply names at once and sends its own answer later', async () => {
        const { id } = (await create({ dta_start: '2024-05-01 08:00:00' })).json.timer;
        const path = '/v2/timers/change-dta-end';
        assert.equal((await svc.control('POST', '/reply', { method: 'PUT', path, late: true, delay: 3000 })).status, 200);
        const started = Date.now();
        const stopping = svc.request('PUT', `${path}?id=${id}`, { headers: AUTH, body: { dta_end: '2024-05-01 08:01:40' } });
        let ended = null;
        while (ended === null && Date.now() - started < 3000) {
            ended = (await get(`/v2/timers?filters[id]=${id}`)).json.timers[0].dta_end;
        }
        assert.equal(ended, '2024-05-01 08:01:40');
        const res = await stopping;
        assert.ok(Date.now() - started >= 3000, `answered after ${Date.now() - started} ms`);
        assert.equal(res.status, 200);
        assert.equal(res.json.dta_end, '2024-05-01 08:01:40');
    });

    // A START names a project and ticket the user may track on.
    it('refuses a START for a project or ticket that is not there or not the user\'s', async () => {
        const mira = (await svc.control('POST', '/token', { id_user: 2 })).json.token;
        const asMira = (body) => svc.request('POST', '/v2/timers', { headers: { authorization: `Bearer ${mira}` }, body });
        const start = { dta_start: '2024-05-01 08:00:00' };
        const refusals = [
            [create({ ...start, id_project: 999 }), 404, 4],
            [create({ ...start, id_issue: 999 }), 404, 6],
            [asMira({ ...start, id_project: 41 }), 404, 4], // Harbor & Pine is not Mira's company
            [asMira({ ...start, id_project: 12 }), 403, 5], // not a member of "Mobile app"
            [asMira({ ...start, id_project: 13 }), 403, 5], // taken off "Archive"
            [create({ ...start, id_project: 12, id_issue: 101 }), 417, 12], // ticket of project 11
        ];
        for (const [reply, status, code] of refusals) {
            const res = await reply;
            assert.equal(res.status, status, JSON.stringify(res.json));
            assert.equal(res.json.code, code, JSON.stringify(res.json));
        }
        assert.deepEqual((await get('/v2/timers')).json.timers, [], 'nothing was made');
        const fromTicket = await create({ ...start, id_issue: 201 });
        assert.equal(fromTicket.status, 200);
        assert.equal(fromTicket.json.timer.id_project, 21, 'the ticket\'s project');
        assert.equal((await asMira({ ...start, id_project: 11 })).status, 200);
        assert.equal((await create({ ...start, id_project: 41 })).status, 200);
    });

    it('takes no change, activity or end for a closed timer, nothing for a deleted one', async () => {
        const record = {
            dta: '2024-05-01 08:01:00', keyboard: 0, mouse: 0, keyboard_keystrokes: 0, mouse_clicks: 0,
            mouse_cursor_distance: 0, mouse_wheel_distance: 0, mouse_cursor_distance_norm: 0, mouse_wheel_distance_norm: 0,
        };
        const closed = (await create({ dta_start: '2024-05-01 08:00:00', dta_end: '2024-05-01 08:30:00', id_project: 11 })).json.timer.id;
        const open = (await create({ dta_start: '2024-05-01 09:00:00', id_project: 11 })).json.timer.id;
        const attempts = (id) => [
            svc.request('PUT', `/v2/timers/${id}`, { headers: AUTH, body: { note: 'late' } }),
            svc.request('PUT', `/v2/timers/${id}`, { headers: AUTH, body: { is_bug: true } }),
            svc.request('POST', `/v2/timers-activity-input/create?id_timer=${id}`, { headers: AUTH, body: record }),
            svc.request('PUT', `/v2/timers/change-dta-end?id=${id}`, { headers: AUTH, body: { dta_end: '2024-05-01 10:00:00' } }),
        ];
        for (const res of await Promise.all(attempts(closed))) {
            assert.equal(res.status, 410);
            assert.equal(res.json.code, 1);
        }
        assert.equal((await svc.request('DELETE', `/v2/timers/${open}`, { headers: AUTH })).status, 200);
        for (const res of await Promise.all(attempts(open))) {
            assert.equal(res.status, 404);
            assert.equal(res.json.code, 2);
        }
        assert.equal((await svc.request('DELETE', `/v2/timers/${open}`, { headers: AUTH })).status, 404);
        assert.deepEqual((await get('/v2/timers')).json.timers.map((t) => t.id), [closed]);
        // A new timer never takes the deleted one's id: what still names that id stays refused.
        const next = (await create({ dta_start: '2024-05-01 11:00:00', id_project: 11 })).json.timer.id;
        assert.equal(next, open + 1);
        assert.equal((await svc.request('PUT', `/v2/timers/change-dta-end?id=${open}`,
            { headers: AUTH, body: { dta_end: '2024-05-01 12:00:00' } })).status, 404);
        assert.equal((await svc.request('DELETE', `/v2/timers/${next}`, { headers: AUTH })).status, 200);
        assert.equal((await create({ dta_start: '2024-05-01 13:00:00', id_project: 11 })).json.timer.id, next + 1);
        assert.equal(((await svc.control('GET', '/requests')).json.filter((r) => r.status === 200 && r.method !== 'GET')).length, 6,
            'four creates and two deletes');
    });

    it('changes the note (and its hash) or the bug flag; 404 for an unknown id', async () => {
        const { id } = (await create({ dta_start: '2024-05-01 08:00:00', id_project: 11, id_issue: 101 })).json.timer;
        const noted = await svc.request('PUT', `/v2/timers/${id}`, { headers: AUTH, body: { note: 'Review' } });
        assert.equal(noted.status, 200);
        assert.equal(noted.json.timer.note, 'Review');
        assert.equal(noted.json.timer.note_hash, md5('11|101|Review'));
        const bug = await svc.request('PUT', `/v2/timers/${id}`, { headers: AUTH, body: { is_bug: true } });
        assert.equal(bug.json.timer.is_bug, true);
        assert.equal(bug.json.timer.note, 'Review');
        assert.equal((await svc.request('PUT', '/v2/timers/77', { headers: AUTH, body: { note: 'x' } })).status, 404);
    });

    it('lists timers by filters, sorted and paged', async () => {
        await create({ dta_start: '2024-05-01 08:00:00', dta_end: '2024-05-01 09:00:00', id_project: 11 });
        await create({ dta_start: '2024-05-03 08:00:00', dta_end: '2024-05-03 08:10:00', id_project: 12, is_bug: true });
        await create({ dta_start: '2024-05-02 08:00:00', id_project: 11 });
        const all = await get('/v2/timers?per-page=1000&page=1&sort=-dta_start');
        assert.deepEqual(all.json.timers.map((t) => t.id), [2, 3, 1]);
        assert.equal(all.headers['x-pagination-total-count'], '3');
        const filtered = await get('/v2/timers?per-page=1000&page=1&filters[id_project]=11&filters[dta_from]=2024-05-02T00:00:00&sort=');
        assert.deepEqual(filtered.json.timers.map((t) => t.id), [3]);
        assert.deepEqual((await get('/v2/timers?filters[is_bug]=1')).json.timers.map((t) => t.id), [2]);
        assert.deepEqual((await get('/v2/timers?filters[id_user]=2')).json.timers, []);
        assert.equal((await get('/v2/timers?filters[dta_from]=May')).status, 400);
    });

    it('sums the tracked seconds of a task in one element, none when nothing matches', async () => {
        await create({ dta_start: '2024-04-30 08:00:00', dta_end: '2024-04-30 09:00:00', id_project: 11, note: 'n' });
        await create({ dta_start: '2024-05-01 08:00:00', dta_end: '2024-05-01 08:01:00', id_project: 11, note: 'n' });
        await create({ dta_start: '2024-05-02 08:00:00', dta_end: '2024-05-02 08:00:30', id_project: 11, note: 'n', is_bug: true });
        await create({ dta_start: '2024-05-02 08:00:00', dta_end: '2024-05-02 10:00:00', id_project: 11, note: 'other' });
        const hash = md5('11||n');
        const q = (extra) => `/v2/timers/issues-stats?per-page=1000&page=1&filters[dta_from]=2024-05-01T00:00:00${extra}&sort=`;
        const all = await get(q(`&filters[note_hash]=${hash}`));
        assert.equal(all.json.timers.length, 1);
        assert.equal(all.json.timers[0].spent_sec, 90);
        const bug = await get(q(`&filters[is_bug]=1&filters[note_hash]=${hash}`));
        assert.equal(bug.json.timers[0].spent_sec, 30);
        assert.deepEqual((await get(q('&filters[note_hash]=0123'))).json, { timers: [] });
    });

    it('takes activity records of a known timer, every key required', async () => {
        const { id } = (await create({ dta_start: '2024-05-01 08:00:00' })).json.timer;
        const record = {
            dta: '2024-05-01 08:01:00', keyboard: 0, mouse: 0, keyboard_keystrokes: 0, mouse_clicks: 0,
            mouse_cursor_distance: 0, mouse_wheel_distance: 0, mouse_cursor_distance_norm: 0, mouse_wheel_distance_norm: 0,
        };
        const ok = await svc.request('POST', `/v2/timers-activity-input/create?id_timer=${id}`, { headers: AUTH, body: record });
        assert.equal(ok.status, 200);
        assert.deepEqual(ok.json, {});
        const unknown = await svc.request('POST', '/v2/timers-activity-input/create?id_timer=-1', { headers: AUTH, body: record });
        assert.equal(unknown.status, 404);
        const { mouse_clicks: _dropped, ...partial } = record;
        const missing = await svc.request('POST', `/v2/timers-activity-input/create?id_timer=${id}`, { headers: AUTH, body: partial });
        assert.equal(missing.status, 417);
        assert.ok('mouse_clicks' in missing.json.first_errors);
        const log = await svc.control('GET', '/requests');
        assert.ok(log.json.some((r) => r.path === '/v2/timers-activity-input/create' && r.query.id_timer === '-1'));
        // What was stored, as tests read it back.
        const records = await svc.control('GET', `/timer-records?id_timer=${id}`);
        assert.equal(records.status, 200);
        assert.deepEqual(records.json, { activity: [{ id_timer: id, ...record }], screens: [] });
        assert.deepEqual((await svc.control('GET', '/timer-records?id_timer=999')).json, { activity: [], screens: [] });
        assert.equal((await svc.control('GET', '/timer-records?id_timer=x')).status, 400);
    });

    // Days are the request's company's, and only its timers count.
    it('counts the aggregate in the company\'s time zone', async () => {
        // Acme Studio is five hours behind UTC: 03:00 UTC on the 4th is still the 3rd there.
        await create({ dta_start: '2024-06-04 03:00:00', dta_end: '2024-06-04 04:00:00', id_project: 21 });
        await create({ dta_start: '2024-06-04 03:00:00', dta_end: '2024-06-04 03:10:00', id_project: 11 });
        const q = '/v2/timers/aggregate?per-page=1000&page=1&filters[dta_from]=2024-06-03T00:00:00&filters[dta_to]=2024-06-04T23:59:59&mode=day';
        const acme = await svc.request('GET', q, { headers: { ...AUTH, 'client-company': 'acme-studio' } });
        assert.deepEqual(acme.json.timers, [
            { date: '2024-06-03', data: [{ spent_sec: 3600, spent_sec_bug: 0 }] },
            { date: '2024-06-04', data: null },
        ]);
        const home = await get(q);
        assert.deepEqual(home.json.timers, [
            { date: '2024-06-03', data: null },
            { date: '2024-06-04', data: [{ spent_sec: 600, spent_sec_bug: 0 }] },
        ]);
    });

    it('adds ended client timers to the daily aggregate, by the day they started', async () => {
        await create({ dta_start: '2024-06-03 23:00:00', dta_end: '2024-06-04 01:00:00', id_project: 11 });
        await create({ dta_start: '2024-06-04 08:00:00', dta_end: '2024-06-04 08:10:00', id_project: 12, is_bug: true });
        await create({ dta_start: '2024-06-04 09:00:00', id_project: 11 }); // still running
        const q = 'per-page=1000&page=1&filters[dta_from]=2024-06-03T00:00:00&filters[dta_to]=2024-06-04T23:59:59&mode=day';
        const res = await get(`/v2/timers/aggregate?${q}`);
        assert.equal(res.status, 200);
        assert.deepEqual(res.json.timers, [
            { date: '2024-06-03', data: [{ spent_sec: 7200, spent_sec_bug: 0 }] },
            { date: '2024-06-04', data: [{ spent_sec: 600, spent_sec_bug: 600 }] },
        ]);
        const project = await get(`/v2/timers/aggregate?${q}&filters[id_project]=12`);
        assert.deepEqual(project.json.timers[1], { date: '2024-06-04', data: [{ spent_sec: 600, spent_sec_bug: 600 }] });
        assert.equal((await get('/v2/timers/aggregate?mode=day&filters[dta_from]=2024-06-03T00:00')).status, 400);
    });

    it('needs a signed-in user', async () => {
        assert.equal((await svc.request('GET', '/v2/timers')).status, 401);
        assert.equal((await svc.request('POST', '/v2/timers', { body: { dta_start: '2024-05-01 08:00:00' } })).status, 401);
    });
});
