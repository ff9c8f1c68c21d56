'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };
const SORT = 'sort=-is_unread,-is_starred,-priority_weight,-dta_last_event';

after(stopAll);

// The tickets list as the client's list and its page finder read it: filters, keyword, a stable
// order and pages of up to 1000.
describe('issues list', () => {
    let svc;
    before(async () => { svc = await startService(); });
    after(async () => { await svc.stop(); });
    beforeEach(async () => { assert.equal((await svc.control('POST', '/reset')).status, 200); });

    const list = (query) => svc.request('GET', `/v2/issues?${query}`, { headers: AUTH });
    const ids = (res) => res.json.issues.map((t) => t.id);

    it('finds a keyword in the name, the description or the number, any case', async () => {
        const byName = await list('filters[id_project]=11&filters[keyword]=CONTACT');
        assert.deepEqual(ids(byName), [102]);
        const byDescription = await list('filters[id_project]=11&filters[keyword]=mock-up');
        assert.deepEqual(ids(byDescription), [101]);
        const byNumber = await list('filters[id_project]=14&filters[keyword]=45');
        assert.ok(ids(byNumber).includes(1445));
        const none = await list('filters[id_project]=11&filters[keyword]=nothing-like-this');
        assert.deepEqual(ids(none), []);
        // An empty keyword narrows nothing.
        const empty = await list('filters[id_project]=11&filters[keyword]=');
        assert.deepEqual(ids(empty).sort(), [101, 102]);
    });

    it('pages a project of 1500 generated tickets 1000 at a time, in the same order every time', async () => {
        // The demo's own tickets of the project come along; the figures count from them.
        const before = await list(`per-page=1000&page=1&filters[id_project]=12&${SORT}`);
        const had = before.json.issues.length;
        const lastNumber = Math.max(...before.json.issues.map((t) => t.number));
        const made = await svc.control('POST', '/tickets', { id_project: 12, count: 1500 });
        assert.equal(made.status, 200);
        assert.equal(made.json.ids.length, 1500);

        const first = await list(`per-page=1000&page=1&filters[id_project]=12&${SORT}`);
        assert.equal(first.headers['x-pagination-per-page'], '1000');
        assert.equal(first.headers['x-pagination-page-count'], '2');
        assert.equal(first.headers['x-pagination-total-count'], String(1500 + had));
        assert.equal(first.json.issues.length, 1000);
        const second = await list(`per-page=1000&page=2&filters[id_project]=12&${SORT}`);
        assert.equal(second.json.issues.length, 500 + had);
        const all = [...ids(first), ...ids(second)];
        assert.equal(new Set(all).size, 1500 + had);

        // The generated tickets are alike: their ties go by id, so 20 a page agrees with 1000.
        const generated = all.filter((id) => made.json.ids.includes(id));
        assert.deepEqual(generated, [...made.json.ids].sort((a, b) => a - b));
        const lastPage = Math.ceil((1500 + had) / 20);
        const tail = await list(`per-page=20&page=${lastPage}&filters[id_project]=12&${SORT}`);
        assert.deepEqual(ids(tail), all.slice((lastPage - 1) * 20));
        const again = await list(`per-page=1000&page=1&filters[id_project]=12&${SORT}`);
        assert.deepEqual(ids(again), ids(first));
        const numbers = [...first.json.issues, ...second.json.issues].filter((t) => made.json.ids.includes(t.id))
            .map((t) => t.number);
        assert.deepEqual(numbers, Array.from({ length: 1500 }, (_, i) => lastNumber + 1 + i));
    });

    it('keeps the control API\'s cap over the list\'s own', async () => {
        await svc.control('PUT', '/config', { max_per_page: 7 });
        const capped = await list('per-page=1000&page=1&filters[id_project]=14');
        assert.equal(capped.headers['x-pagination-per-page'], '7');
        assert.equal(capped.json.issues.length, 7);
    });

    it('refuses a generator call without a project or a count', async () => {
        assert.equal((await svc.control('POST', '/tickets', { id_project: 999, count: 3 })).status, 400);
        assert.equal((await svc.control('POST', '/tickets', { id_project: 12, count: 0 })).status, 400);
    });
});
