'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

after(stopAll);

describe('tickets and categories', () => {
    let svc;
    const put = (path, body) => svc.request('PUT', path, { body, headers: AUTH });

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        assert.equal((await svc.control('POST', '/reset')).status, 200);
    });

    it('finds a ticket by number in the request\'s company', async () => {
        const home = await svc.request('GET', '/v2/issues/view?number=2', { headers: AUTH });
        assert.equal(home.status, 200);
        assert.equal(home.json.issue.id, 102);
        assert.equal(home.json.issue.author_name, 'Mira Kovacs');
        const acme = await svc.request('GET', '/v2/issues/view?number=1', { headers: { ...AUTH, 'client-company': 'acme-studio' } });
        assert.equal(acme.json.issue.id, 201);
        const missing = await svc.request('GET', '/v2/issues/view?number=99', { headers: AUTH });
        assert.equal(missing.status, 404);
        assert.equal(missing.json.message, 'Issue not found.');
        const anonymous = await svc.request('GET', '/v2/issues/view?number=1');
        assert.equal(anonymous.status, 401);
    });

    // A ticket and its author changed from outside show in the next answers as they were sent.
    it('takes changes of a ticket and a user from the control API', async () => {
        const name = 'line\n\u2066'.repeat(3);
        assert.equal((await svc.control('PATCH', '/tickets/102', { name, id: 5, number: 9 })).status, 200);
        assert.equal((await svc.control('PATCH', '/users/2', { name: '\u0007\u0085x', id: 9 })).status, 200);
        const view = await svc.request('GET', '/v2/issues/view?number=2', { headers: AUTH });
        assert.equal(view.json.issue.id, 102);
        assert.equal(view.json.issue.name, name);
        assert.equal(view.json.issue.author_name, '\u0007\u0085x');
        assert.equal((await svc.control('PATCH', '/tickets/9999', { name })).status, 400);
        assert.equal((await svc.control('PATCH', '/users/9999', { name })).status, 400);
    });

    // A number names one ticket within its company, in every project: the demo data, generated
    // tickets and created ones. What does not name one of the company's tickets is refused.
    it('numbers tickets once per company and refuses numbers that name none', async () => {
        const listed = await svc.request('GET', '/v2/issues?per-page=1000&page=1', { headers: AUTH });
        await svc.control('POST', '/tickets', { id_project: 12, count: 3 });
        await svc.request('POST', '/v2/issues', { headers: AUTH, body: { name: 'New', id_project: 11 } });
        const all = await svc.request('GET', '/v2/issues?per-page=1000&page=1', { headers: AUTH });
        const numbers = all.json.issues.map((t) => t.number);
        assert.equal(numbers.length, listed.json.issues.length + 4);
        assert.equal(new Set(numbers).size, numbers.length, `numbers repeat: ${numbers.sort((a, b) => a - b)}`);
        for (const ticket of all.json.issues) {
            const view = await svc.request('GET', `/v2/issues/view?number=${ticket.number}`, { headers: AUTH });
            assert.equal(view.json.issue.id, ticket.id, `number ${ticket.number}`);
        }
        // "Invoice totals round wrongly" of the Support desk no longer shares number 2 with the
        // Website relaunch's ticket.
        const invoice = all.json.issues.find((t) => t.id === 1402);
        assert.notEqual(invoice.number, 2);
        const discussion = await svc.request('GET', `/v2/comments/index?per-page=100&page=1&number=${invoice.number}`,
            { headers: AUTH });
        assert.deepEqual([...new Set(discussion.json.comments.map((c) => c.id_issue))], [1402]);

        // Acme's number 1 is not the home company's, and no number names the other's tickets.
        const acme = { ...AUTH, 'client-company': 'acme-studio' };
        assert.equal((await svc.request('GET', '/v2/issues/view?number=60', { headers: acme })).status, 404);
        assert.equal((await svc.request('GET', '/v2/comments/index?number=60', { headers: acme })).status, 404);
        for (const number of ['0', '-2', '2.0', '2abc', ' 2', '', '99999999999999999999']) {
            const query = `number=${encodeURIComponent(number)}`;
            assert.equal((await svc.request('GET', `/v2/issues/view?${query}`, { headers: AUTH })).status, 404, number);
            assert.equal((await svc.request('GET', `/v2/comments/index?${query}`, { headers: AUTH })).status, 404, number);
        }
    });

    it('changes one property per call and answers the stored ticket', async () => {
        const cases = [
            ['/v2/issues/status?id=101', { status: 'resolved' }, (i) => i.status === 'resolved' && i.is_open === false],
            ['/v2/issues/assign?id=101', { id_assigned_user: 1 }, (i) => i.id_assigned_user === 1 && i.assignee_name === 'Demo User'],
            ['/v2/issues/change-block-due-on?id=101', { is_block_due_on: true }, (i) => i.is_block_due_on === true],
            ['/v2/issues/starred?id=102', { is_starred: true }, (i) => i.is_starred === true],
            ['/v2/issues/priority?id=102', { priority_weight: 25 }, (i) => i.priority_weight === 25 && i.priority_name === 4],
            ['/v2/issues/watchers?id=103', { id_watchers_exclude_add: [1], id_watchers_exclude_del: [2] }, (i) => JSON.stringify(i.watchersExclude) === '[{"id_user":1}]'],
            ['/v2/issues/102', { id: '102', is_bug: 0 }, (i) => i.is_bug === false],
            ['/v2/issues/102', { id: '102', name: ' Form sends once ' }, (i) => i.name === 'Form sends once'],
            ['/v2/issues/101', { id: '101', id_category: 5 }, (i) => i.id_category === 5 && i.category_name === 'Copy & text'],
        ];
        for (const [path, body, check] of cases) {
            const res = await put(path, body);
            assert.equal(res.status, 200, `${path}: ${JSON.stringify(res.json)}`);
            assert.ok(check(res.json.issue), `${path}: ${JSON.stringify(res.json.issue)}`);
        }
        const again = await svc.request('GET', '/v2/issues/view?number=1', { headers: AUTH });
        assert.equal(again.json.issue.status, 'resolved');
        const none = await put('/v2/issues/101', { id: '101', id_category: 0 });
        assert.equal(none.json.issue.id_category, null);
        assert.equal(none.json.issue.category_name, '');
        assert.equal((await put('/v2/issues/assign?id=101', { id_assigned_user: 0 })).json.issue.id_assigned_user, null);
    });

    it('sends what is not set as null and a ticket without picture without "thumb"', async () => {
        const { json } = await svc.request('GET', '/v2/issues/view?number=1', { headers: { ...AUTH, 'client-company': 'tovi-demo' } });
        assert.equal(json.issue.id, 101);
        assert.equal(json.issue.dta_due_on, '2024-05-20 00:00:00');
        const bare = await put('/v2/issues/starred?id=103', { is_starred: false });
        for (const key of ['dta_due_on', 'id_assigned_user', 'id_category']) assert.equal(bare.json.issue[key], null, key);
        assert.equal('thumb' in bare.json.issue, false);
        assert.equal('thumb_medium' in bare.json.issue, false);
        const pictured = await put('/v2/issues/starred?id=102', { is_starred: false });
        assert.match(pictured.json.issue.thumb.url, /^https:\/\/127\.0\.0\.1:\d+\/files\/thumbs\/102\.png\?w=160&h=120$/);
    });

    // Due dates are "yyyy-MM-dd HH:mm:ss" in UTC like every date; null once removed.
    it('sets and removes a due date unless it is locked', async () => {
        const set = await put('/v2/issues/due-on?id=102', { dta_due_on: '2024-06-01 00:00:00' });
        assert.equal(set.json.issue.dta_due_on, '2024-06-01 00:00:00');
        const day = await put('/v2/issues/due-on?id=102', { dta_due_on: '2024-06-03' });
        assert.equal(day.json.issue.dta_due_on, '2024-06-03 00:00:00', 'a bare day is its midnight');
        const removed = await put('/v2/issues/due-on?id=102', { dta_due_on: null });
        assert.equal(removed.json.issue.dta_due_on, null);
        for (const bad of ['tomorrow', '2024-02-30 00:00:00', '2024-06-01T00:00:00', '']) {
            assert.equal((await put('/v2/issues/due-on?id=102', { dta_due_on: bad })).status, 417, bad);
        }
        assert.equal((await put('/v2/issues/due-on?id=102', {})).status, 417);
        await put('/v2/issues/change-block-due-on?id=102', { is_block_due_on: true });
        const locked = await put('/v2/issues/due-on?id=102', { dta_due_on: '2024-06-02 00:00:00' });
        assert.equal(locked.status, 403);
        assert.equal(locked.json.code, 11);
    });

    // The general update needs a JSON body that names the ticket and a change.
    it('refuses a general update without id, without a change or of another type', async () => {
        const refusals = [
            [{ name: 'x' }, 'application/json', 8],
            [{ id: '', name: 'x' }, 'application/json', 8],
            [{ id: '101' }, 'application/json', 9],
            [{ id: '101', status: 'closed' }, 'application/json', 9],
            ['id=101&name=x', 'application/x-www-form-urlencoded', 8],
            ['{"id":"101","name":"x"}', 'text/plain', 8],
            ['[1]', 'application/json', 8],
        ];
        for (const [body, type, code] of refusals) {
            const res = await svc.request('PUT', '/v2/issues/101', {
                body: typeof body === 'string' ? body : JSON.stringify(body),
                headers: { ...AUTH, 'content-type': type },
            });
            assert.equal(res.status, 400, JSON.stringify(body));
            assert.equal(res.json.name, 'Bad Request');
            assert.equal(typeof res.json.message, 'string');
            assert.ok(res.json.message.length > 0);
            assert.equal(res.json.code, code, JSON.stringify(body));
        }
        const broken = await svc.request('PUT', '/v2/issues/101', { body: '{"id":', headers: { ...AUTH, 'content-type': 'application/json' } });
        assert.equal(broken.status, 400);
        assert.equal(broken.json.code, 8);
        const view = await svc.request('GET', '/v2/issues/view?number=1', { headers: AUTH });
        assert.equal(view.json.issue.name, 'Landing page layout', 'nothing changed');
    });

    it('answers a known path asked with the wrong verb 405 and an unknown one 404', async () => {
        for (const [method, path, allow] of [
            ['GET', '/v2/issues/status?id=101', 'PUT'],
            ['POST', '/v2/issues/101', 'PUT'],
            ['DELETE', '/v2/comments/create?id_issue=101', 'POST'],
            ['PUT', '/v2/timers', 'GET, POST'],
        ]) {
            const res = await svc.request(method, path, { headers: AUTH });
            assert.equal(res.status, 405, `${method} ${path}`);
            assert.equal(res.headers.allow, allow);
            assert.equal(res.json.name, 'Method Not Allowed');
            assert.equal(res.json.code, 10);
        }
        const unknown = await svc.request('GET', '/v2/issues/nothing/here', { headers: AUTH });
        assert.equal(unknown.status, 404);
        assert.equal(unknown.json.code, 3);
    });

    it('refuses unknown tickets, foreign ones and invalid values', async () => {
        const unknown = await put('/v2/issues/starred?id=999', { is_starred: true });
        assert.equal(unknown.status, 404);
        assert.equal(unknown.json.code, 6);
        assert.equal((await put('/v2/issues/starred', { is_starred: true })).status, 404);
        assert.equal((await put('/v2/issues/starred?id=101', { is_starred: 'yes' })).status, 417);
        assert.equal((await put('/v2/issues/priority?id=101', { priority_weight: 3 })).status, 417);
        assert.equal((await put('/v2/issues/priority?id=101', { priority_weight: 30 })).status, 417);
        // The highest level, as the priority list and Alt+8 send it.
        assert.equal((await put('/v2/issues/priority?id=101', { priority_weight: 29 })).status, 200);
        assert.equal((await put('/v2/issues/assign?id=101', { id_assigned_user: 5 })).status, 417);
        assert.equal((await put('/v2/issues/101', { id: '102', name: 'x' })).status, 400);
        assert.equal((await put('/v2/issues/101', { id: '101', name: '  ' })).status, 417);
        assert.equal((await put('/v2/issues/101', { id: '101', id_category: 6 })).status, 417);
        // Quinn is in Northwind Labs only: the demo company's tickets are not hers.
        await svc.request('POST', '/v2/auth/login', { body: { email: 'quinn@tovi.test', password: 'q"uote\\back\\"slash' } })
            .then(async (login) => {
                const res = await svc.request('PUT', '/v2/issues/starred?id=101', { body: { is_starred: true }, headers: { authorization: `Bearer ${login.json.token}` } });
                assert.equal(res.status, 404);
            });
    });

    it('stars a section of a comment', async () => {
        const on = await put('/v2/comments/starred-section?id=1001', { is_starred: true, uid_section: 's-1' });
        assert.equal(on.status, 200);
        assert.deepEqual(on.json.comment.sections, ['s-1']);
        const off = await put('/v2/comments/starred-section?id=1001', { is_starred: false, uid_section: 's-1' });
        assert.deepEqual(off.json.comment.sections, []);
        assert.equal((await put('/v2/comments/starred-section?id=1', { is_starred: true, uid_section: 's' })).status, 404);
        assert.equal((await put('/v2/comments/starred-section?id=1001', { is_starred: true, uid_section: '' })).status, 417);
    });

    it('lists, creates, renames, deletes and livens up categories', async () => {
        const list = async (query) => (await svc.request('GET', `/v2/categories?${query}`, { headers: AUTH })).json.categories;
        const manual = await list('filters[id_project]=11&filters[is_auto]=0');
        assert.deepEqual(manual.map((c) => c.name), ['Design', 'Copy & text', 'Backend']);
        assert.deepEqual(manual.map((c) => c.cnt_use), [4, 3, 2]);
        assert.deepEqual((await list('filters[id_project]=11&filters[is_auto]=1')).map((c) => c.id), [3]);
        assert.equal((await svc.request('GET', '/v2/categories?filters[id_project]=31', { headers: AUTH })).status, 200);
        assert.equal((await svc.request('GET', '/v2/categories?filters[id_project]=999', { headers: AUTH })).status, 404);

        const created = await svc.request('POST', '/v2/categories', { body: { id_project: 12, name: ' QA ', cnt_use: 0 }, headers: AUTH });
        assert.equal(created.status, 200);
        assert.equal(created.json.category.name, 'QA');
        const id = created.json.category.id;
        const dup = await svc.request('POST', '/v2/categories', { body: { id_project: 12, name: 'QA' }, headers: AUTH });
        assert.equal(dup.status, 417);

        const renamed = await put(`/v2/categories/${id}`, { name: 'Testing', cnt_use: 2 });
        assert.equal(renamed.json.category.name, 'Testing');
        assert.equal(renamed.json.category.cnt_use, 2);

        assert.equal((await put('/v2/categories/delete', { ids: [1, 2] })).status, 417);
        const deleted = await put('/v2/categories/delete', { ids: ['1', '2'] });
        assert.deepEqual(deleted.json.deleted, ['1', '2']);
        assert.deepEqual((await list('filters[id_project]=11&filters[is_auto]=0')).map((c) => c.id), [5]);
        const back = await put('/v2/categories/liven-up', { ids: ['1', '4'] });
        assert.equal(back.status, 200);
        assert.deepEqual((await list('filters[id_project]=11&filters[is_auto]=0')).map((c) => c.id), [1, 5, 4]);
        assert.equal((await put('/v2/categories/delete', { ids: ['999'] })).status, 404);
    });
});
