'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');
const { encodePng } = require('../lib/images');

const AUTH = { authorization: 'Bearer tovi-demo-token' };
const SORT = 'sort=-is_unread,-is_starred,-priority_weight,-dta_last_event';

after(stopAll);

describe('projects and the tickets list', () => {
    let svc;
    const get = (path, headers = {}) => svc.request('GET', path, { headers: { ...AUTH, ...headers } });
    const post = (path, body) => svc.request('POST', path, { body, headers: AUTH });

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        assert.equal((await svc.control('POST', '/reset')).status, 200);
    });

    it('lists the company\'s projects by position with logos, active ones on request', async () => {
        const all = await get('/v2/projects?per-page=1000&page=1');
        assert.equal(all.status, 200);
        assert.deepEqual(all.json.projects.map((p) => [p.id, p.position]), [[11, 1], [12, 2], [13, 3], [14, 4]]);
        const active = await get('/v2/projects?per-page=1000&page=1&filters[is_active]=1');
        assert.deepEqual(active.json.projects.map((p) => p.id), [11, 12, 14]);
        assert.equal(active.headers['x-pagination-total-count'], '3');
        const logo = active.json.projects[0].logo_url;
        assert.match(logo, /^https:\/\/127\.0\.0\.1:\d+\/files\/logos\/11\.png$/);
        assert.equal((await svc.request('GET', new URL(logo).pathname)).status, 200);

        const harbor = await get('/v2/projects?per-page=1000&page=1', { 'client-company': 'harbor-pine' });
        assert.deepEqual(harbor.json.projects.map((p) => p.id), [41, 42, 43]);
        assert.equal((await svc.request('GET', '/v2/projects')).status, 401);
    });

    it('gives the two-company user no projects in either company', async () => {
        const login = await svc.request('POST', '/v2/auth/login', { body: { email: 'sam@tovi.test', password: 'sam-password' } });
        assert.equal(login.status, 200);
        assert.deepEqual(login.json.app_init.companies.map((c) => c.uid), ['quiet-harbor', 'empty-lot']);
        for (const uid of ['quiet-harbor', 'empty-lot']) {
            const res = await svc.request('GET', '/v2/projects?per-page=1000&page=1',
                { headers: { authorization: `Bearer ${login.json.token}`, 'client-company': uid } });
            assert.deepEqual(res.json.projects, []);
        }
    });

    it('pages the support desk\'s tickets 20 at a time in the client\'s sort order', async () => {
        const pages = [];
        for (const page of [1, 2, 3]) {
            const res = await get(`/v2/issues?per-page=20&page=${page}&filters[id_project]=14&${SORT}`);
            assert.equal(res.status, 200);
            assert.equal(res.headers['x-pagination-page-count'], '3');
            assert.equal(res.headers['x-pagination-current-page'], String(page));
            assert.equal(res.headers['x-pagination-total-count'], '45');
            pages.push(res.json.issues);
        }
        assert.deepEqual(pages.map((p) => p.length), [20, 20, 5]);
        const tickets = pages.flat();
        assert.equal(new Set(tickets.map((t) => t.id)).size, 45);
        for (let i = 1; i < tickets.length; i++) {
            const [a, b] = [tickets[i - 1], tickets[i]];
            const key = (t) => [Number(t.is_starred), t.priority_weight];
            assert.ok(key(a)[0] > key(b)[0] || (key(a)[0] === key(b)[0] && key(a)[1] >= key(b)[1]),
                `${a.id} before ${b.id}`);
        }
        // A ticket without picture has no "thumb" at all.
        assert.ok(tickets.every((t) => t.id_project === 14 && (t.thumb === undefined || typeof t.thumb.url === 'string')));
        assert.equal(tickets.filter((t) => t.thumb !== undefined).length, 12);

        // A page past the last answers the last one and names it.
        const past = await get(`/v2/issues?per-page=20&page=9&filters[id_project]=14&${SORT}`);
        assert.deepEqual(past.json.issues.map((t) => t.id), pages[2].map((t) => t.id));
        assert.equal(past.headers['x-pagination-current-page'], '3');
        assert.equal(past.headers['x-pagination-page-count'], '3');
    });

    it('filters by open state, assignee and keyword, unread tickets first', async () => {
        const ids = async (query) => (await get(`/v2/issues?per-page=1000&page=1&${query}`)).json.issues.map((t) => t.id);
        const home = await ids(SORT);
        assert.equal(home[0], 101);
        assert.equal(home.length, 49);
        assert.deepEqual(await ids('filters[is_open]=0&filters[id_project]=12'), [103]);
        assert.ok((await ids('filters[id_assigned_user]=1')).every((id) => id !== 101));
        assert.deepEqual(await ids('filters[keyword]=CONTACT%20form'), [102]);
        assert.deepEqual(await ids('filters[keyword]=case%201008'), [1408]);
        const acme = await get('/v2/issues?per-page=20&page=1', { 'client-company': 'acme-studio' });
        assert.deepEqual(acme.json.issues.map((t) => t.id), [201]);
    });

    it('creates a ticket with its first comment and the next number of its company', async () => {
        const res = await post('/v2/issues', {
            name: ' Crash on start ', id_project: 14, priority_weight: 27, is_bug: true,
            comment: { text: '<p>It <b>crashes</b>.</p>' },
        });
        assert.equal(res.status, 200);
        const issue = res.json.issue;
        assert.ok(issue.id > 0);
        // The company's numbers run to 60 (the showcase).
        assert.deepEqual([issue.name, issue.number, issue.priority_weight, issue.is_bug, issue.author_name, issue.description],
            ['Crash on start', 61, 27, true, 'Demo User', 'It crashes.']);
        const listed = await get(`/v2/issues?per-page=20&page=1&filters[keyword]=crash`);
        assert.ok(listed.json.issues.some((t) => t.id === issue.id));
        const comments = await get(`/v2/comments/index?number=61`);
        assert.equal(comments.status, 200);
        assert.deepEqual(comments.json.comments.map((c) => c.id_issue), [issue.id]);

        // Another project of the company numbers on; another company from its own last.
        assert.equal((await post('/v2/issues', { name: 'x', id_project: 11 })).json.issue.number, 62);
        assert.equal((await post('/v2/issues', { name: 'x', id_project: 21 })).json.issue.number, 2);
        assert.equal((await post('/v2/issues', { name: 'x', id_project: 999 })).status, 404);
        assert.equal((await post('/v2/issues', { name: '  ', id_project: 14 })).status, 417);
        const unnamed = await post('/v2/issues', { name: '', id_project: 14, comment: { text: '<p>Printer  <b>jams</b></p>' } });
        assert.equal(unnamed.status, 200);
        assert.equal(unnamed.json.issue.name, 'Printer jams');
        assert.equal((await post('/v2/issues', { name: 'x', id_project: 14, priority_weight: 40 })).status, 417);
    });

    // The list row of a new ticket: the text a reader sees of its first comment (not the
    // composer's style sheet), its tag by the category's name, its first picture as thumbnail.
    it('derives a new ticket\'s description, tag and thumbnail from what was sent', async () => {
        const composed = '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
            + '<html><head><meta name="qrichtext" content="1" /><style type="text/css">\np, li { white-space: pre-wrap; }\n'
            + '</style></head><body style=" font-family:\'Open Sans\';">\n<div>Description typed &amp; <i>kept</i></div>'
            + '<div>second&nbsp;line</div><script>alert(1)</script></body></html>';
        const tagged = await post('/v2/issues', { name: 'Styled', id_project: 11, id_category: 1, comment: { text: composed } });
        assert.equal(tagged.status, 200);
        assert.equal(tagged.json.issue.description, 'Description typed & kept\nsecond line');
        assert.deepEqual([tagged.json.issue.id_category, tagged.json.issue.tag1, tagged.json.issue.category_name],
            [1, 'Design', 'Design']);
        assert.equal('thumb' in tagged.json.issue, false);
        // A tag of another project, or one deleted, is refused.
        for (const idCategory of [7, 4]) {
            const refused = await post('/v2/issues', { name: 'x', id_project: 11, id_category: idCategory });
            assert.equal(refused.status, 417, String(idCategory));
            assert.ok(refused.json.first_errors.id_category);
        }

        const png = encodePng(320, 180, () => [52, 118, 212, 255]);
        const boundary = 'ticketthumb1';
        const upload = await svc.request('POST', '/v2/comments/create-attachments', {
            headers: { ...AUTH, 'content-type': `multipart/form-data; boundary=${boundary}` },
            body: Buffer.concat([Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="files[]"; `
                + `filename="shot.png"\r\nContent-Type: image/png\r\n\r\n`), png, Buffer.from(`\r\n--${boundary}--\r\n`)]),
        });
        const fileId = upload.json.comment_files[0].id;
        const pictured = await post('/v2/issues', {
            name: 'With a picture', id_project: 11,
            comment: { text: `<div>See:</div><div class="bu-image-wrapper"><img class="bu-image" data-id="${fileId}" src="x" /> </div>` },
        });
        assert.equal(pictured.json.issue.description, 'See:');
        // Cut to the list's thumbnail size (the tools of the test machines can).
        assert.deepEqual(pictured.json.issue.thumb.sizes, { w: 160, h: 120 });
        const thumb = new URL(pictured.json.issue.thumb.url);
        const served = (await svc.request('GET', thumb.pathname + thumb.search)).buffer;
        assert.equal(served.readUInt32BE(0), 0x89504e47);
        assert.deepEqual([served.readUInt32BE(16), served.readUInt32BE(20)], [160, 120]);
    });

    it('sets a company\'s screenshot interval through the control API', async () => {
        const set = await svc.control('POST', '/company-screens', { uid: 'tovi-demo', screens_interval: 60 });
        assert.equal(set.status, 200);
        const init = await get('/v2/auth/init');
        assert.equal(init.json.companies.find((c) => c.uid === 'tovi-demo').screens_interval, 60);
        assert.equal((await svc.control('POST', '/company-screens', { uid: 'nope', screens_interval: 60 })).status, 400);
        assert.equal((await svc.control('POST', '/company-screens', { uid: 'tovi-demo', screens_interval: '60' })).status, 400);
    });
});
