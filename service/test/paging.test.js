'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

after(stopAll);

// Lists honour "per-page" up to the service's cap, so a client that asks 1000 a page gets the
// cap and follows the remaining pages.
describe('paging', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    beforeEach(async () => { assert.equal((await svc.control('POST', '/reset')).status, 200); });

    const page = (path) => svc.request('GET', path, { headers: AUTH });
    const headersOf = (res) => ['total-count', 'page-count', 'current-page', 'per-page']
        .map((h) => Number(res.headers[`x-pagination-${h}`]));

    // Follows "page" while the reply says there are more, as the client does.
    const whole = async (path) => {
        const users = [];
        let n = 1;
        for (;;) {
            const res = await page(`${path}&page=${n}`);
            users.push(...res.json.users);
            const [, count, current] = headersOf(res);
            if (current >= count) return { users, pages: n };
            n = current + 1;
        }
    };

    it('caps "per-page" at 100 and brings a list of 250 users whole over three pages', async () => {
        const { json } = await svc.control('POST', '/users', { company: 'tovi-demo', count: 250 });
        assert.equal(json.ids.length, 250);
        const first = await page('/v2/users/by-project?per-page=1000&page=1');
        assert.deepEqual(headersOf(first), [252, 3, 1, 100]);
        assert.equal(first.json.users.length, 100);
        const last = await page('/v2/users/by-project?per-page=1000&page=3');
        assert.deepEqual(headersOf(last), [252, 3, 3, 100]);
        assert.equal(last.json.users.length, 52);

        const { users, pages } = await whole('/v2/users/by-project?per-page=1000');
        assert.equal(pages, 3);
        assert.equal(users.length, 252);
        assert.equal(new Set(users.map((u) => u.id)).size, 252);
        assert.ok(users.filter((u) => u.name.startsWith('Member ')).every((u) => u.avatar_url === null));

        // Past the last page: the last page again, named as such.
        const past = await page('/v2/users/by-project?per-page=1000&page=9');
        assert.deepEqual(headersOf(past), [252, 3, 3, 100]);
        assert.equal(past.json.users.length, 52);
    });

    it('takes another cap from the control API until the next reset', async () => {
        await svc.control('POST', '/users', { company: 'tovi-demo', count: 250 });
        assert.deepEqual((await svc.control('PUT', '/config', { max_per_page: 50 })).json, { max_per_page: 50, current_date: 'zone', clock_offset: 0 });
        assert.deepEqual(headersOf(await page('/v2/users/by-project?per-page=1000&page=1')), [252, 6, 1, 50]);
        assert.deepEqual(headersOf(await page('/v2/users/by-project?per-page=20&page=2')), [252, 13, 2, 20]);
        assert.equal((await svc.control('PUT', '/config', { max_per_page: 0 })).status, 400);

        await svc.control('POST', '/reset');
        assert.equal((await svc.control('GET', '/config')).json.max_per_page, 100);
    });

    it('pages every list the client asks with 1000 a page', async () => {
        for (const path of [
            '/v2/users/foreign?per-page=1000&page=1&ids=3',
            '/v2/issues/with-unread-events?per-page=1000&page=1',
            '/v2/timers?per-page=1000&page=1&sort=',
            '/v2/timers/aggregate?per-page=1000&page=1&mode=day',
            '/v2/comments/index?per-page=1000&page=1&number=2',
        ]) {
            const res = await page(path);
            assert.equal(res.status, 200, path);
            assert.equal(res.headers['x-pagination-per-page'], '100', path);
        }
    });
});
