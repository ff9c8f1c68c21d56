'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

after(stopAll);

describe('counters', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    beforeEach(async () => { assert.equal((await svc.control('POST', '/reset')).status, 200); });

    it('counts unread events per project of the current company, as strings', async () => {
        const home = await svc.request('GET', '/v2/events/counts-by-project-unread', { headers: AUTH });
        assert.deepEqual(home.json.counts_by_project, [{ id_project: '11', count: '1' }]);
        const acme = await svc.request('GET', '/v2/events/counts-by-project-unread', { headers: { ...AUTH, 'client-company': 'acme-studio' } });
        assert.deepEqual(acme.json.counts_by_project, [{ id_project: '21', count: '2' }]);
    });

    it('lists the tickets with unread events', async () => {
        const res = await svc.request('GET', '/v2/issues/with-unread-events?per-page=1000&page=1', { headers: AUTH });
        assert.deepEqual(res.json.issues.map((t) => [t.id, t.unread_events]), [[101, 1]]);
        assert.equal(res.headers['x-pagination-total-count'], '1');
    });

    it('aggregates tracked time per day, bug time apart, over a range with empty days', async () => {
        const q = 'per-page=1000&page=1&filters[dta_from]=2024-05-01&filters[dta_to]=2024-05-04&filters[id_user]=1&mode=day';
        const res = await svc.request('GET', `/v2/timers/aggregate?${q}`, { headers: AUTH });
        assert.equal(res.status, 200);
        assert.deepEqual(res.json.timers, [
            { date: '2024-05-01', data: [{ spent_sec: 4200, spent_sec_bug: 600 }] },
            { date: '2024-05-02', data: [{ spent_sec: 1800, spent_sec_bug: 0 }] },
            { date: '2024-05-03', data: null },
            { date: '2024-05-04', data: [{ spent_sec: 7200, spent_sec_bug: 0 }] },
        ]);
        const open = await svc.request('GET', '/v2/timers/aggregate?mode=day&filters[id_user]=2', { headers: AUTH });
        assert.deepEqual(open.json.timers, [{ date: '2024-05-06', data: [{ spent_sec: 5400, spent_sec_bug: 0 }] }]);
        assert.equal((await svc.request('GET', '/v2/timers/aggregate?mode=week', { headers: AUTH })).status, 400);
        assert.equal((await svc.request('GET', '/v2/timers/aggregate?mode=day&filters[dta_from]=May', { headers: AUTH })).status, 400);
    });
});
