'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

after(stopAll);

describe('the request\'s company', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    beforeEach(async () => { assert.equal((await svc.control('POST', '/reset')).status, 200); });

    const get = (path, company) => svc.request('GET', path,
        { headers: company === undefined ? AUTH : { ...AUTH, 'client-company': company } });

    // No silent fall-back to the user's own company.
    it('refuses a Client-Company the user does not belong to', async () => {
        for (const uid of ['no-such-company', 'TOVI-DEMO', 'harbor']) {
            for (const path of ['/v2/users/profile', '/v2/issues/view?number=1', '/v2/events/counts-by-project-unread']) {
                const res = await get(path, uid);
                assert.equal(res.status, 403, `${uid} ${path}`);
                assert.equal(res.json.name, 'Forbidden');
                assert.equal(res.json.code, 7);
            }
        }
        const quinn = (await svc.control('POST', '/token', { email: 'quinn@tovi.test' })).json.token;
        const foreign = await svc.request('GET', '/v2/users/profile', { headers: { authorization: `Bearer ${quinn}`, 'client-company': 'tovi-demo' } });
        assert.equal(foreign.status, 403);

        assert.equal((await get('/v2/issues/view?number=1', 'acme-studio')).json.issue.id, 201);
        assert.equal((await get('/v2/issues/view?number=1')).json.issue.id, 101, 'no header: the user\'s own company');
        // The start-up data still comes, so a client whose company went away can choose another.
        assert.equal((await get('/v2/auth/init', 'no-such-company')).status, 200);
    });

    const offsetOf = (stamp) => stamp.slice(19);

    it('sends the current date in the company\'s own time', async () => {
        const cases = [[undefined, '+00:00'], ['acme-studio', '-05:00'], ['northwind-labs', '+01:00'], ['harbor-pine', '+09:00']];
        for (const [uid, zone] of cases) {
            const stamp = (await get('/v2/users/profile', uid)).headers['company-current-date'];
            assert.match(stamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);
            assert.equal(offsetOf(stamp), zone, uid);
            assert.ok(Math.abs(Date.parse(stamp) - Date.now()) < 5000, stamp);
        }
        // Not signed in, or a company that is not the user's: UTC.
        assert.equal(offsetOf((await svc.request('GET', '/v2/users/profile')).headers['company-current-date']), '+00:00');
        assert.equal(offsetOf((await get('/v2/users/profile', 'nope')).headers['company-current-date']), '+00:00');
    });

    it('sends the date without zone, or none, when the control API says so', async () => {
        await svc.control('PUT', '/config', { current_date: 'local' });
        const local = (await get('/v2/users/profile', 'harbor-pine')).headers['company-current-date'];
        assert.match(local, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/);
        assert.ok(Math.abs(Date.parse(`${local}Z`) - (Date.now() + 9 * 3600000)) < 5000, 'Tokyo\'s wall time');

        await svc.control('PUT', '/config', { current_date: 'missing' });
        assert.equal((await get('/v2/users/profile')).headers['company-current-date'], undefined);
        assert.equal((await svc.control('PUT', '/config', { current_date: 'utc' })).status, 400);
        await svc.control('POST', '/reset');
        assert.ok((await get('/v2/users/profile')).headers['company-current-date']);
    });

    it('sends the date of a clock set ahead or behind by the control API, as of each answer', async () => {
        for (const seconds of [7200, -300]) {
            await svc.control('PUT', '/config', { clock_offset: seconds });
            const stamp = (await get('/v2/users/profile', 'acme-studio')).headers['company-current-date'];
            assert.equal(offsetOf(stamp), '-05:00');
            assert.ok(Math.abs(Date.parse(stamp) - (Date.now() + seconds * 1000)) < 5000, stamp);
        }
        // A canned answer written after a pause carries the date of its writing.
        await svc.control('POST', '/reply', { method: 'GET', path: '/v2/users/profile', status: 200, body: {}, delay: 1200 });
        const asked = Date.now();
        const late = (await get('/v2/users/profile')).headers['company-current-date'];
        assert.ok(Date.parse(late) > asked - 300000 + 150, late);
        assert.equal((await svc.control('PUT', '/config', { clock_offset: 1.5 })).status, 400);
        await svc.control('POST', '/reset');
        assert.equal((await svc.control('GET', '/config')).json.clock_offset, 0);
        assert.ok(Math.abs(Date.parse((await get('/v2/users/profile')).headers['company-current-date']) - Date.now()) < 5000);
    });

    it('stamps replies with "Company-Updated" once the company changed', async () => {
        assert.equal((await get('/v2/users/profile')).headers['company-updated'], undefined);
        const first = (await svc.control('PATCH', '/companies/tovi-demo', { screens_interval: 300, uid: 'renamed' })).json.updated;
        const stamp = (await get('/v2/users/profile')).headers['company-updated'];
        assert.equal(stamp, String(first));
        assert.match(stamp, /^\d+$/);
        const init = (await get('/v2/auth/init')).json;
        assert.equal(init.companies.find((c) => c.uid === 'tovi-demo').screens_interval, 300, 'the uid stays');
        assert.equal((await get('/v2/users/profile', 'acme-studio')).headers['company-updated'], undefined, 'another company');

        const second = (await svc.control('PATCH', '/companies/tovi-demo', { name: 'Tovi' })).json.updated;
        assert.ok(second > first);
        assert.equal((await get('/v2/users/profile')).headers['company-updated'], String(second));
    });
});
