'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

after(stopAll);

const QUERY = 'token=tovi-demo-token&uid=tovi-demo&transport=websocket';

async function soleSocket(svc) {
    const { json } = await svc.control('GET', '/sockets');
    assert.equal(json.length, 1);
    return json[0];
}

describe('socket keep-alive and silence', () => {
    let svc;

    before(async () => {
        svc = await startService(['--ping-interval', '300', '--ping-timeout', '700']);
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        await svc.control('POST', '/reset');
    });

    it('announces the configured intervals and counts the client\'s pings', async () => {
        const s = svc.openSocket(QUERY);
        await s.opened;
        const handshake = JSON.parse((await s.next((m) => m.startsWith('0'))).slice(1));
        assert.equal(handshake.pingInterval, 300);
        assert.equal(handshake.pingTimeout, 700);
        await s.next((m) => m === '40');
        assert.equal((await soleSocket(svc)).pings, 0);

        s.ws.send('2');
        await s.next((m) => m === '3');
        const record = await soleSocket(svc);
        assert.equal(record.pings, 1);
        assert.ok(!Number.isNaN(Date.parse(record.last_ping_at)));
        assert.equal(record.muted, false);
        s.ws.close();
    });

    it('sends nothing to a muted socket, pongs and emits included, until it is unmuted', async () => {
        const s = svc.openSocket(QUERY);
        await s.opened;
        await s.next((m) => m === '40');
        const { json: muted } = await svc.control('POST', '/mute', { uid: 'tovi-demo' });
        assert.equal(muted.count, 1);
        const before = s.messages.length;

        s.ws.send('2');
        assert.equal((await svc.control('POST', '/emit', { event: 'dashboard_event', data: {} })).json.count, 1);
        await new Promise((r) => setTimeout(r, 200));
        assert.equal(s.messages.length, before);
        assert.equal((await soleSocket(svc)).pings, 1, 'the ping itself still arrived');

        await svc.control('POST', '/raw', { text: 'raw still goes' });
        await s.next((m) => m === 'raw still goes');

        await svc.control('POST', '/mute', { uid: 'tovi-demo', muted: false });
        s.ws.send('2');
        await s.next((m) => m === '3');
        s.ws.close();
    });

    it('emits an event as many times as asked, in a row', async () => {
        const s = svc.openSocket(QUERY);
        await s.opened;
        await s.next((m) => m === '40');
        const data = { id_comment: 7, id_issue: 104, is_end_list: true };
        const { json } = await svc.control('POST', '/emit', { event: 'new_issue_comment', data, times: 50 });
        assert.equal(json.count, 1);
        const frame = `42${JSON.stringify(['new_issue_comment', data])}`;
        for (let waited = 0; s.messages.filter((f) => f === frame).length < 50 && waited < 3000; waited += 20) {
            await new Promise((r) => setTimeout(r, 20));
        }
        assert.equal(s.messages.filter((f) => f === frame).length, 50);
        for (const times of [0, -1, 1.5, 10001, 'many']) {
            const { status } = await svc.control('POST', '/emit', { event: 'dashboard_event', times });
            assert.equal(status, 400, `times ${times}`);
        }
        s.ws.close();
    });

    it('spreads the events over a while in batches', async () => {
        const s = svc.openSocket(QUERY);
        await s.opened;
        await s.next((m) => m === '40');
        const data = { type: 'comment', id_issue: 104, user: { name: 'Mira' } };
        const frame = `42${JSON.stringify(['typing', data])}`;
        const { json } = await svc.control('POST', '/emit', { event: 'typing', data, times: 25, batch: 10, every_ms: 30 });
        assert.equal(json.count, 1);
        // The answer comes before the last batch went.
        assert.ok(s.messages.filter((f) => f === frame).length < 25);
        for (let waited = 0; s.messages.filter((f) => f === frame).length < 25 && waited < 3000; waited += 20) {
            await new Promise((r) => setTimeout(r, 20));
        }
        assert.equal(s.messages.filter((f) => f === frame).length, 25);
        for (const [batch, every] of [[0, 30], [10, -1], [10, 1.5], [10, 10001]]) {
            const { status } = await svc.control('POST', '/emit', { event: 'typing', data, times: 5, batch, every_ms: every });
            assert.equal(status, 400, `batch ${batch} every ${every}`);
        }
        s.ws.close();
    });
});

// A channel kept away while the REST side answers: refused with an HTTP status, or dropped
// without an answer, until let through again or reset.
describe('channel kept away', () => {
    let svc;

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        await svc.control('POST', '/reset');
    });

    const outcome = async () => {
        const s = svc.openSocket(QUERY);
        try {
            await s.opened;
            await s.next((m) => m === '40');
            s.ws.close();
            return 'open';
        } catch (error) {
            return error.status ? `HTTP ${error.status}` : 'dropped';
        }
    };

    it('refuses or drops every upgrade while asked, and lets them through after', async () => {
        assert.equal((await svc.control('POST', '/refuse-sockets', { status: 503 })).status, 200);
        assert.equal(await outcome(), 'HTTP 503');
        assert.equal((await svc.control('POST', '/refuse-sockets', { status: null })).status, 200);

        assert.equal((await svc.control('POST', '/drop-sockets', { drop: true })).status, 200);
        assert.equal(await outcome(), 'dropped');
        const { status, json } = await svc.request('GET', '/v2/projects', { headers: { authorization: 'Bearer tovi-demo-token' } });
        assert.equal(status, 200, 'the REST side still answers');
        assert.ok(Array.isArray(json.projects));
        assert.equal((await svc.control('POST', '/drop-sockets', { drop: false })).status, 200);
        assert.equal(await outcome(), 'open');

        await svc.control('POST', '/drop-sockets', { drop: true });
        await svc.control('POST', '/reset');
        assert.equal(await outcome(), 'open');
        for (const drop of [1, 'yes', null]) {
            assert.equal((await svc.control('POST', '/drop-sockets', { drop })).status, 400, `drop ${drop}`);
        }
    });
});

// The events the service sends by itself, as two signed-in clients see them.
describe('live events between users', () => {
    let svc;
    let miraToken;

    before(async () => {
        svc = await startService();
    });
    after(async () => {
        await svc.stop();
    });
    beforeEach(async () => {
        await svc.control('POST', '/reset');
        miraToken = (await svc.control('POST', '/token', { id_user: 2 })).json.token;
    });

    const event = (name) => (m) => m.startsWith(`42["${name}"`);
    const payload = (message) => JSON.parse(message.slice(2))[1];
    const connect = async (token, uid = 'tovi-demo') => {
        const s = svc.openSocket(`token=${token}&uid=${uid}&transport=websocket`);
        await s.opened;
        await s.next((m) => m === '40');
        return s;
    };
    const settle = () => new Promise((r) => setTimeout(r, 150));

    it('announces a user coming online and going to the company\'s other users', async () => {
        const demo = await connect('tovi-demo-token');
        const mira = await connect(miraToken);
        const online = payload(await demo.next(event('change_online')));
        assert.equal(online.id_user, 2);
        assert.equal(online.is_online, 1);
        assert.equal(online.is_timer_online, 0);
        assert.match(online.dta_activity, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
        await settle();
        assert.equal(mira.messages.filter(event('change_online')).length, 0, 'nobody else came');

        // A second socket of the same user changes nothing; the last one going does.
        const miraAgain = await connect(miraToken);
        mira.ws.close();
        await settle();
        assert.equal(demo.messages.filter(event('change_online')).length, 1);
        miraAgain.ws.close();
        const offline = payload(await demo.next((m) => event('change_online')(m) && payload(m).is_online === 0));
        assert.equal(offline.id_user, 2);
        const { json } = await svc.request('GET', '/v2/users/2', { headers: { authorization: 'Bearer tovi-demo-token' } });
        assert.equal(json.user.is_online, 0);
        demo.ws.close();
    });

    it('tells colleagues when a user starts and stops tracking', async () => {
        const demo = await connect('tovi-demo-token');
        const mira = await connect(miraToken);
        await demo.next(event('change_online'));
        const asMira = { authorization: `Bearer ${miraToken}` };
        const { json } = await svc.request('POST', '/v2/timers', { headers: asMira, body: { dta_start: '2024-05-01 08:00:00', id_project: 11 } });
        const tracking = await demo.next((m) => event('change_online')(m) && payload(m).is_timer_online === 1);
        assert.equal(payload(tracking).id_user, 2);
        await svc.request('PUT', `/v2/timers/change-dta-end?id=${json.timer.id}`, { headers: asMira, body: { dta_end: '2024-05-01 09:00:00' } });
        await demo.next((m) => event('change_online')(m) && payload(m).is_timer_online === 0 && payload(m).is_online === 1);
        mira.ws.close();
        demo.ws.close();
    });

    it('relays typing to the other sockets of the company, with the sender the service knows', async () => {
        const demo = await connect('tovi-demo-token');
        const mira = await connect(miraToken);
        const elsewhere = await connect('tovi-demo-token', 'acme-studio');
        mira.ws.send('42["typing",{"id_issue":101,"type":"comment","user":{"avatar_url":"x","id":99,"name":"Not Mira"}}]');
        const typing = payload(await demo.next(event('typing')));
        assert.equal(typing.id_issue, 101);
        assert.equal(typing.type, 'comment');
        assert.equal(typing.user.id, 2);
        assert.equal(typing.user.name, 'Mira Kovacs');
        assert.match(typing.user.avatar_url, /^https:\/\/127\.0\.0\.1:\d+\/files\/avatars\/2\.png$/);
        // Not back to the sender, not to another company, not about another company's ticket.
        mira.ws.send('42["typing",{"id_issue":201,"type":"comment"}]');
        await settle();
        assert.equal(mira.messages.filter(event('typing')).length, 0);
        assert.equal(elsewhere.messages.filter(event('typing')).length, 0);
        assert.equal(demo.messages.filter(event('typing')).length, 1);
        for (const s of [demo, mira, elsewhere]) s.ws.close();
    });

    it('tells the other members of a new comment and of changed unread counts', async () => {
        const demo = await connect('tovi-demo-token');
        const mira = await connect(miraToken);
        const created = await svc.request('POST', '/v2/comments/create?id_issue=102',
            { headers: { authorization: `Bearer ${miraToken}` }, body: { text: '<div>New</div>' } });
        const news = payload(await demo.next(event('new_issue_comment')));
        assert.deepEqual(news, { id_comment: created.json.comment.id, id_issue: 102, is_end_list: true });
        await demo.next(event('dashboard_event'));
        await settle();
        assert.equal(mira.messages.filter(event('new_issue_comment')).length, 0, 'the author fetches it herself');

        const reply = await svc.request('POST', `/v2/comments/reply?id_comment=${created.json.comment.id}`,
            { headers: { authorization: `Bearer ${miraToken}` }, body: { text: '<div>Re</div>' } });
        const threaded = payload(await demo.next((m) => event('new_issue_comment')(m) && payload(m).id_comment === reply.json.comment.id));
        assert.equal(threaded.is_end_list, false);

        await svc.request('PUT', '/v2/events/read-by-comment',
            { headers: { authorization: 'Bearer tovi-demo-token' }, body: { id_comment: String(reply.json.comment.id) } });
        await demo.next(event('dashboard_event_read'));
        for (const s of [demo, mira]) s.ws.close();
    });

    it('posts a comment as another member through the control API, with the same news', async () => {
        const demo = await connect('tovi-demo-token');
        const mira = await connect(miraToken);
        const AUTH = { authorization: 'Bearer tovi-demo-token' };
        const unread = async () => (await svc.request('GET', '/v2/issues/view?number=2', { headers: AUTH })).json.issue.unread_events;
        const before = await unread();
        const { status, json } = await svc.control('POST', '/comments', { id_issue: 102, id_user: 2, text: '<p>From the control API</p>' });
        assert.equal(status, 200);
        assert.equal(json.told, 1);
        assert.deepEqual(payload(await demo.next(event('new_issue_comment'))), { id_comment: json.id, id_issue: 102, is_end_list: true });
        await demo.next(event('dashboard_event'));
        await settle();
        assert.equal(mira.messages.filter(event('new_issue_comment')).length, 0, 'not to the author');
        assert.equal(await unread(), before + 1);
        const { json: fetched } = await svc.request('GET', `/v2/comments/${json.id}`, { headers: AUTH });
        assert.equal(fetched.comment.id_user, 2);
        assert.equal(fetched.comment.id_issue, 102);
        assert.match(fetched.comment.text, /From the control API/);
        const list = await svc.request('GET', '/v2/comments/index?per-page=1000&page=1&number=2', { headers: AUTH });
        assert.equal(list.json.comments.at(-1).id, json.id);

        // Refused: a ticket or a user that is not there, a user outside the ticket's company, a blank text.
        for (const body of [{ id_issue: 9999, id_user: 2, text: 'x' }, { id_issue: 102, id_user: 9999, text: 'x' },
            { id_issue: 201, id_user: 2, text: 'x' }, { id_issue: 102, id_user: 2, text: '  ' }, { id_issue: 102, id_user: 2 }]) {
            assert.equal((await svc.control('POST', '/comments', body)).status, 400, JSON.stringify(body));
        }
        for (const s of [demo, mira]) s.ws.close();
    });

    it('tells a company\'s sockets that a project changed', async () => {
        const demo = await connect('tovi-demo-token');
        const acme = await connect('tovi-demo-token', 'acme-studio');
        const { json } = await svc.control('PATCH', '/projects/11', { name: 'Website 2' });
        assert.equal(json.count, 1);
        assert.deepEqual(payload(await demo.next(event('project_changed'))), { id_project: 11 });
        await settle();
        assert.equal(acme.messages.filter(event('project_changed')).length, 0);
        for (const s of [demo, acme]) s.ws.close();
    });
});
