'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const DEMO_TOKEN = 'tovi-demo-token';
const QUOTE_PASSWORD = 'q"uote\\back\\"slash';

function bearer(token = DEMO_TOKEN, extra = {}) {
    return { authorization: `Bearer ${token}`, ...extra };
}

after(stopAll);

describe('sign-in, forgot-password and users', () => {
    let svc;

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        assert.equal((await svc.control('POST', '/reset')).status, 200);
    });

    it('signs in with a password holding a double quote and backslashes', async () => {
        assert.ok(QUOTE_PASSWORD.includes('"') && QUOTE_PASSWORD.includes('\\'));
        const ok = await svc.request('POST', '/v2/auth/login', { body: { email: 'quinn@tovi.test', password: QUOTE_PASSWORD } });
        assert.equal(ok.status, 200);
        assert.equal(ok.json.app_init.user.email, 'quinn@tovi.test');
        assert.deepEqual(ok.json.app_init.hidden_projects, [31]);

        // The same text with the escapes lost on the way is refused.
        const mangled = await svc.request('POST', '/v2/auth/login', { body: { email: 'quinn@tovi.test', password: 'q"uoteback"slash' } });
        assert.equal(mangled.status, 417);
        assert.ok(mangled.json.first_errors.password);
    });

    it('records a forgot-password request for a known address and refuses unknown or blank ones', async () => {
        const ok = await svc.request('POST', '/v2/forgot-password', { body: { email: ' Demo@Tovi.test ' } });
        assert.equal(ok.status, 200);
        assert.equal(ok.json.success, true);

        const unknown = await svc.request('POST', '/v2/forgot-password', { body: { email: 'nobody@tovi.test' } });
        assert.equal(unknown.status, 417);
        assert.deepEqual(Object.keys(unknown.json.first_errors), ['email']);
        const blank = await svc.request('POST', '/v2/forgot-password', { body: { email: '' } });
        assert.equal(blank.status, 417);

        const seen = (await svc.control('GET', '/requests?path=/v2/forgot-password')).json;
        assert.equal(seen.length, 3);
        assert.equal(seen[0].json.email, ' Demo@Tovi.test ');
    });

    it('answers the profile of the signed-in user', async () => {
        const res = await svc.request('GET', '/v2/users/profile', { headers: bearer() });
        assert.equal(res.status, 200);
        assert.equal(res.json.user.id, 1);
        assert.equal(res.json.user.email, 'demo@tovi.test');
        assert.match(res.headers['company-current-date'], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$/);
        assert.equal((await svc.request('GET', '/v2/users/profile')).status, 401);
    });

    it('answers members of the current company and 404 for anyone else', async () => {
        const mira = await svc.request('GET', '/v2/users/2', { headers: bearer() });
        assert.equal(mira.status, 200);
        assert.equal(mira.json.user.name, 'Mira Kovacs');
        assert.equal(mira.json.user.id_company, 1);

        // Jonas belongs to Acme Studio only: not found while working in the demo company...
        const jonas = await svc.request('GET', '/v2/users/3', { headers: bearer() });
        assert.equal(jonas.status, 404);
        assert.equal(jonas.json.message, 'User not found.');
        // ...found once the request names Acme Studio as its company.
        const inAcme = await svc.request('GET', '/v2/users/3', { headers: bearer(DEMO_TOKEN, { 'client-company': 'acme-studio' }) });
        assert.equal(inAcme.status, 200);

        assert.equal((await svc.request('GET', '/v2/users/0', { headers: bearer() })).status, 404);
        assert.equal((await svc.request('GET', '/v2/users/abc', { headers: bearer() })).status, 404);
    });

    it('answers foreign users by id, paged, leaving unknown ids out', async () => {
        const res = await svc.request('GET', '/v2/users/foreign?per-page=1000&page=1&ids=3', { headers: bearer() });
        assert.equal(res.status, 200);
        assert.deepEqual(res.json.users.map((u) => u.name), ['Jonas Berg']);
        assert.equal(res.headers['x-pagination-per-page'], '100', 'a page holds 100 at most');

        const none = await svc.request('GET', '/v2/users/foreign?ids=77', { headers: bearer() });
        assert.deepEqual(none.json.users, []);
    });

    it('lists the company\'s users without "id" and a project\'s users with it', async () => {
        const company = await svc.request('GET', '/v2/users/by-project?per-page=1000&page=1', { headers: bearer() });
        assert.equal(company.status, 200);
        assert.deepEqual(company.json.users.map((u) => [u.id, u.is_active]), [[1, true], [2, true]]);
        assert.equal(company.json.users[0].email, 'demo@tovi.test');

        // Northwind's project: Quinn is a member no longer active.
        const project = await svc.request('GET', '/v2/users/by-project?per-page=1000&page=1&id=31', { headers: bearer() });
        assert.equal(project.status, 200);
        assert.deepEqual(project.json.users.map((u) => [u.name, u.is_active]),
            [['Mira Kovacs', true], ['Demo User', true], ['Quinn Byrne', false]]);

        // A project of a company the user does not belong to, or none at all.
        const quinnToken = (await svc.request('POST', '/v2/auth/login', { body: { email: 'quinn@tovi.test', password: QUOTE_PASSWORD } })).json.token;
        assert.equal((await svc.request('GET', '/v2/users/by-project?id=11', { headers: bearer(quinnToken) })).status, 404);
        assert.equal((await svc.request('GET', '/v2/users/by-project?id=999', { headers: bearer() })).status, 404);
    });
});
