'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

after(stopAll);

// The demo world the client is tried against: several companies (one the demo user joined
// lately, with its quality as a number), hidden projects, users in several projects, and an
// avatar picture for every user that names one.
describe('demo users and companies', () => {
    let svc;

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });

    it('gives the demo user four companies, one of them only a membership', async () => {
        const { json: init } = await svc.request('GET', '/v2/auth/init', { headers: AUTH });
        assert.deepEqual(init.companies.map((c) => [c.uid, c.is_my]),
            [['tovi-demo', true], ['acme-studio', false], ['northwind-labs', false], ['harbor-pine', false]]);
        const harbor = init.companies.find((c) => c.uid === 'harbor-pine');
        assert.equal(harbor.screens_quality, 720);
        assert.equal(harbor.id_user, 6);
        assert.deepEqual(init.hidden_projects, [13, 42]);
    });

    it('lists the users of a project of that company, one of them no longer active', async () => {
        const { json } = await svc.request('GET', '/v2/users/by-project?per-page=1000&page=1&id=42',
            { headers: { ...AUTH, 'client-company': 'harbor-pine' } });
        assert.deepEqual(json.users.map((u) => [u.name, u.is_active]),
            [['Theo Nakamura', true], ['Ana Lima', true], ['Demo User', true], ['Priya Raman', false]]);
        for (const user of json.users) {
            assert.equal(typeof user.is_online, 'number');
            const picture = await svc.request('GET', new URL(user.avatar_url).pathname);
            assert.equal(picture.status, 200);
            assert.equal(picture.headers['content-type'], 'image/png');
        }
    });

    // The client's status chip knows these three; any other leaves it blank.
    it('gives every ticket, demo or new, a status the client shows', async () => {
        const known = ['open', 'resolved', 'closed'];
        const { json: list } = await svc.request('GET', '/v2/issues?per-page=1000&page=1&id_project=14', { headers: AUTH });
        assert.ok(list.issues.length > 10);
        for (const ticket of list.issues) assert.ok(known.includes(ticket.status), `${ticket.id}: ${ticket.status}`);
        const created = await svc.request('POST', '/v2/issues', { headers: AUTH, body: { name: 'Status', id_project: 14 } });
        assert.equal(created.json.issue.status, 'open');
    });

    // As the service writes it at creation, every ticket's discussion begins with its
    // description, the demo's Support desk tickets' too.
    it('gives every ticket its first comment', async () => {
        for (const company of ['tovi-demo', 'acme-studio']) {
            const headers = { ...AUTH, 'client-company': company };
            const { json } = await svc.request('GET', '/v2/issues?per-page=1000&page=1', { headers });
            assert.ok(json.issues.length > 0);
            for (const ticket of json.issues) {
                const discussion = await svc.request('GET', `/v2/comments/index?per-page=1&page=1&number=${ticket.number}`,
                    { headers });
                assert.equal(discussion.status, 200, `${ticket.id}`);
                assert.ok(discussion.json.comments.length === 1, `ticket ${ticket.id} has a first comment`);
            }
        }
        const { json: desk } = await svc.request('GET', '/v2/issues/view?number=10', { headers: AUTH });
        assert.equal(desk.issue.id, 1407);
        const { json: first } = await svc.request('GET', '/v2/comments/index?per-page=100&page=1&number=10', { headers: AUTH });
        assert.deepEqual(first.comments.map((c) => c.text.replace(/<div data-uid="[^"]+">|<\/div>/g, '|')),
            ['|Steps:||Open the page||Wait a minute||Press Save||Reload||See the old values|']);
        assert.equal(first.comments[0].is_read, true);
    });

    // The nulls and other forms the client must take without tripping: they come up on the
    // main road, not only in crafted replies.
    it('has the nulls the client meets: a user, a company, a ticket and a comment', async () => {
        const acmeHeaders = { ...AUTH, 'client-company': 'acme-studio' };
        const { json: jonas } = await svc.request('GET', '/v2/users/3', { headers: acmeHeaders });
        assert.equal(jonas.user.avatar_url, null);
        assert.equal(jonas.user.dta_activity, null);

        const { json: init } = await svc.request('GET', '/v2/auth/init', { headers: AUTH });
        assert.equal(init.companies.find((c) => c.uid === 'acme-studio').screens_quality, null);

        const { json: tickets } = await svc.request('GET', '/v2/issues/with-unread-events?per-page=1000&page=1', { headers: AUTH });
        assert.deepEqual(tickets.issues.map((t) => t.id), [101]);
        const bare = await svc.request('PUT', '/v2/issues/starred?id=103', { headers: AUTH, body: { is_starred: false } });
        for (const key of ['dta_due_on', 'id_assigned_user', 'id_category']) assert.equal(bare.json.issue[key], null);
        assert.equal('thumb' in bare.json.issue, false);

        const { json: discussion } = await svc.request('GET', '/v2/comments/index?per-page=1000&page=1&number=1', { headers: AUTH });
        const notice = discussion.comments.find((c) => c.id === 1003);
        assert.equal('sections' in notice, false);
        assert.equal(notice.text, 'Status changed to In progress');
    });
});
