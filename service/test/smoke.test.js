'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startService, stopAll } = require('../test-support/harness');

const DEMO = { email: 'demo@tovi.test', password: 'demo-password' };
const DTA = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/;

function login(svc, credentials = DEMO) {
    return svc.request('POST', '/v2/auth/login', { body: credentials });
}

function bearer(token) {
    return { authorization: `Bearer ${token}` };
}

after(stopAll);

describe('service', () => {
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

    describe('sign-in and start-up data', () => {
        it('signs the demo user in with a token that opens init, and init repeats app_init', async () => {
            const res = await login(svc);
            assert.equal(res.status, 200);
            const { token, app_init: appInit } = res.json;
            assert.ok(typeof token === 'string' && token.length >= 16);
            assert.equal(appInit.user.email, DEMO.email);

            const init = await svc.request('GET', '/v2/auth/init', { headers: bearer(token) });
            assert.equal(init.status, 200);
            assert.deepEqual(init.json, appInit);
        });

        it('answers the start-up object with the keys and types the client reads', async () => {
            const { json: init } = await svc.request('GET', '/v2/auth/init', { headers: bearer('tovi-demo-token') });
            assert.deepEqual(Object.keys(init).sort(),
                ['auth_items', 'companies', 'hidden_projects', 'user', 'user_settings', 'user_settings_global']);
            assert.deepEqual(init.user_settings_global, { client_settings: [] });
            assert.deepEqual(init.hidden_projects, [13, 42]);
            assert.deepEqual(init.auth_items, { owner: true, coder: false });

            const { user } = init;
            assert.equal(user.is_online, 1); // an integer: the client counts only the number 1
            assert.match(user.dta_activity, DTA);
            assert.match(user.dta_timer_activity, DTA);
            assert.equal(user.role, 'owner');

            // The avatar is served by the service itself, at the address the client was given.
            const avatar = new URL(user.avatar_url);
            assert.equal(avatar.port, String(svc.port));
            const picture = await svc.request('GET', avatar.pathname);
            assert.equal(picture.status, 200);
            assert.equal(picture.headers['content-type'], 'image/png');
            assert.equal(picture.buffer.subarray(1, 4).toString(), 'PNG');

            assert.ok(init.companies.length >= 2);
            const current = init.companies.find((c) => c.id === user.id_company);
            assert.ok(current, 'the user\'s company is among the companies');
            assert.equal(current.is_my, true);
            for (const c of init.companies) {
                assert.equal(typeof c.uid, 'string');
                assert.ok(c.uid.length > 0);
                assert.ok(Number.isInteger(c.screens_interval) && c.screens_interval > 0);
                assert.ok(['fullhd', 'hd', 'sd'].includes(c.screens_quality) || Number.isInteger(c.screens_quality)
                    || c.screens_quality === null);
            }
            assert.equal(new Set(init.companies.map((c) => c.uid)).size, init.companies.length);
        });

        it('refuses wrong credentials with a field error the sign-in form shows under the password', async () => {
            for (const credentials of [{ ...DEMO, password: 'wrong' }, { email: 'nobody@tovi.test', password: 'x' }]) {
                const res = await login(svc, credentials);
                assert.equal(res.status, 417);
                assert.equal(res.json.first_errors.password, 'Incorrect email or password.');
                assert.equal(res.json.message, 'Incorrect email or password.');
                assert.equal(typeof res.json.name, 'string');
                assert.equal(res.json.code, 12); // a validation failure
                assert.equal(res.json.token, undefined);
            }
            const blank = await login(svc, { email: '  ', password: 'x' });
            assert.equal(blank.status, 417);
            assert.deepEqual(Object.keys(blank.json.first_errors), ['email']);
        });

        it('accepts a password with quotes and backslashes only when it matches exactly', async () => {
            const res = await login(svc, { email: DEMO.email, password: 'demo-password"\\' });
            assert.equal(res.status, 417);
        });

        it('answers init 401 without a token, with an unknown one and with a bare "Bearer "', async () => {
            for (const headers of [{}, bearer('not-a-token'), { authorization: 'Bearer ' }]) {
                const res = await svc.request('GET', '/v2/auth/init', { headers });
                assert.equal(res.status, 401);
                assert.equal(res.json.name, 'Unauthorized');
            }
        });

        it('stamps every reply, failures and unknown paths too, with the current UTC time', async () => {
            const replies = [
                await login(svc),
                await svc.request('GET', '/v2/auth/init'),
                await svc.request('GET', '/v2/no/such/endpoint', { headers: bearer('tovi-demo-token') }),
            ];
            assert.equal(replies[2].status, 404);
            assert.equal(replies[2].json.name, 'Not Found');
            for (const res of replies) {
                const stamp = res.headers['company-current-date'];
                assert.match(stamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|\+00:00)$/);
                assert.ok(Math.abs(Date.parse(stamp) - Date.now()) < 5000);
            }
        });
    });

    describe('canned replies', () => {
        it('serves status, body, headers and delay once, then the normal handler again', async () => {
            const queued = await svc.control('POST', '/reply', {
                method: 'GET', path: '/v2/auth/init', status: 503, body: { name: 'N', message: 'M', code: 12 },
                headers: { 'X-Canned': 'yes' }, delay: 300,
            });
            assert.equal(queued.status, 200);

            const started = Date.now();
            const canned = await svc.request('GET', '/v2/auth/init?x=1');
            assert.ok(Date.now() - started >= 290, 'the reply waited for its delay');
            assert.equal(canned.status, 503);
            assert.deepEqual(canned.json, { name: 'N', message: 'M', code: 12 });
            assert.equal(canned.headers['x-canned'], 'yes');
            assert.ok(canned.headers['company-current-date']);

            const normal = await svc.request('GET', '/v2/auth/init');
            assert.equal(normal.status, 401);
        });

        it('matches method and path exactly and counts down "times"', async () => {
            await svc.control('POST', '/reply', { method: 'POST', path: '/v2/auth/init', status: 500, times: 2 });
            await svc.control('POST', '/reply', { method: 'GET', path: '/v2/auth', status: 500 });

            assert.equal((await svc.request('GET', '/v2/auth/init')).status, 401, 'other method: not served');
            assert.equal((await svc.request('POST', '/v2/auth/init')).status, 500);
            assert.equal((await svc.request('POST', '/v2/auth/init')).status, 500);
            assert.equal((await svc.request('POST', '/v2/auth/init')).status, 405, 'used up after two: a GET path');
        });

        it('matches the query items a path names, and only those', async () => {
            await svc.control('POST', '/reply', { path: '/v2/auth/init?page=2', status: 503 });
            assert.equal((await svc.request('GET', '/v2/auth/init')).status, 401, 'no such item: not served');
            assert.equal((await svc.request('GET', '/v2/auth/init?page=3')).status, 401, 'another value: not served');
            assert.equal((await svc.request('GET', '/v2/auth/init?x=1&page=2')).status, 503);
            assert.equal((await svc.request('GET', '/v2/auth/init?page=2')).status, 401, 'used up');
        });

        it('sends a text body as it is and can take the date header away', async () => {
            await svc.control('POST', '/reply', {
                path: '/v2/auth/init', status: 502, body: '<html>bad gateway</html>',
                headers: { 'Content-Type': 'text/html', 'Company-Current-Date': null },
            });
            const res = await svc.request('GET', '/v2/auth/init');
            assert.equal(res.status, 502);
            assert.equal(res.text, '<html>bad gateway</html>');
            assert.match(res.headers['content-type'], /^text\/html/);
            assert.equal(res.headers['company-current-date'], undefined);
        });

        it('refuses malformed reply orders', async () => {
            for (const order of [{ status: 200 }, { path: 'v2/x' }, { path: '/v2/x', times: 0 }, { path: '/v2/x', delay: -1 }]) {
                assert.equal((await svc.control('POST', '/reply', order)).status, 400, JSON.stringify(order));
            }
        });

        it('is cleared by reset', async () => {
            await svc.control('POST', '/reply', { path: '/v2/auth/init', status: 500, times: -1 });
            await svc.control('POST', '/reset');
            assert.equal((await svc.request('GET', '/v2/auth/init')).status, 401);
        });
    });

    describe('request log', () => {
        it('records every /v2 request in order with query, lower-case headers, raw body and parsed JSON', async () => {
            await login(svc, { email: DEMO.email, password: 'p"q' });
            await svc.request('GET', '/v2/auth/init?page=2&per-page=5', { headers: { 'Client-Company': 'tovi-demo' } });
            await svc.request('POST', '/v2/auth/login', { body: 'not json', headers: { 'content-type': 'text/plain' } });
            await svc.control('POST', '/reply', { path: '/v2/auth/init', status: 500 });
            await svc.request('GET', '/v2/auth/init');

            const { json: all } = await svc.control('GET', '/requests');
            assert.deepEqual(all.map((r) => `${r.method} ${r.path} ${r.status}`),
                ['POST /v2/auth/login 417', 'GET /v2/auth/init 401', 'POST /v2/auth/login 417', 'GET /v2/auth/init 500']);
            assert.equal(all[0].body, '{"email":"demo@tovi.test","password":"p\\"q"}');
            assert.deepEqual(all[0].json, { email: DEMO.email, password: 'p"q' });
            assert.deepEqual(all[1].query, { page: '2', 'per-page': '5' });
            assert.equal(all[1].headers['client-company'], 'tovi-demo');
            assert.equal(all[1].body, '');
            assert.equal(all[2].json, null);
            assert.ok(!Number.isNaN(Date.parse(all[0].time)));

            const { json: inits } = await svc.control('GET', '/requests?path=/v2/auth/init');
            assert.equal(inits.length, 2);
            assert.ok(inits.every((r) => r.path === '/v2/auth/init'));
        });

        it('keeps control calls out, and is emptied by DELETE and by reset', async () => {
            await svc.request('GET', '/v2/auth/init');
            await svc.control('GET', '/sockets');
            assert.equal((await svc.control('GET', '/requests')).json.length, 1);
            await svc.control('DELETE', '/requests');
            assert.deepEqual((await svc.control('GET', '/requests')).json, []);
            await svc.request('GET', '/v2/auth/init');
            await svc.control('POST', '/reset');
            assert.deepEqual((await svc.control('GET', '/requests')).json, []);
        });

        it('keeps only the start of a large body but says how large it was', async () => {
            const big = 'x'.repeat(600 * 1024);
            await svc.request('POST', '/v2/auth/login', { body: big, headers: { 'content-type': 'application/octet-stream' } });
            const [entry] = (await svc.control('GET', '/requests')).json;
            assert.equal(entry.body_size, big.length);
            assert.equal(entry.body_truncated, true);
            assert.ok(entry.body.length < big.length);
        });
    });

    describe('reset', () => {
        it('drops issued tokens but keeps the demo token', async () => {
            const { json } = await login(svc);
            await svc.control('POST', '/reset');
            assert.equal((await svc.request('GET', '/v2/auth/init', { headers: bearer(json.token) })).status, 401);
            assert.equal((await svc.request('GET', '/v2/auth/init', { headers: bearer('tovi-demo-token') })).status, 200);
        });
    });

    describe('socket channel (Engine.IO 3 over a raw websocket)', () => {
        const open = async (query) => {
            const s = svc.openSocket(query);
            await s.opened;
            return s;
        };
        // The service notes a closed socket a moment after the client's close ends.
        const untilNoSockets = async () => {
            for (let i = 0; i < 50 && (await svc.control('GET', '/sockets')).json.length > 0; i++) {
                await new Promise((r) => setTimeout(r, 20));
            }
        };

        it('opens with "0{...}" and joins the namespace with "40" without being asked', async () => {
            const s = await open('token=tovi-demo-token&uid=tovi-demo&transport=websocket');
            const openPacket = await s.next((m) => m.startsWith('0'));
            const handshake = JSON.parse(openPacket.slice(1));
            assert.equal(typeof handshake.sid, 'string');
            assert.ok(handshake.pingInterval > 0 && handshake.pingTimeout > 0);
            await s.next((m) => m === '40');
            assert.deepEqual(s.messages.slice(0, 2), [openPacket, '40']);

            s.ws.send('2'); // EIO3: the client pings, the server answers "3"
            await s.next((m) => m === '3');
            s.ws.close();
            // The next cases count the service's sockets: this one must be gone by then.
            await s.closed;
        });

        it('refuses unknown tokens and companies that are not the user\'s', async () => {
            for (const query of ['token=bogus&uid=tovi-demo&transport=websocket',
                'uid=tovi-demo&transport=websocket',
                'token=tovi-demo-token&uid=someone-else&transport=websocket']) {
                await assert.rejects(svc.openSocket(query).opened, (e) => e.status === 400, query);
            }
        });

        it('refuses upgrades with the status a test asks for, until told to let them through', async () => {
            const query = 'token=tovi-demo-token&uid=tovi-demo&transport=websocket';
            for (const status of [401, 403, 503]) {
                assert.equal((await svc.control('POST', '/refuse-sockets', { status })).status, 200);
                await assert.rejects(svc.openSocket(query).opened, (e) => e.status === status, String(status));
            }
            assert.equal((await svc.control('POST', '/refuse-sockets', { status: 200 })).status, 400);
            assert.equal((await svc.control('POST', '/refuse-sockets', { status: null })).status, 200);
            const s = await open(query);
            await s.next((m) => m === '40');
            s.ws.close();
            await s.closed;
            await svc.control('POST', '/refuse-sockets', { status: 403 });
            await svc.control('POST', '/reset');
            const t = await open(query);
            t.ws.close();
            await t.closed;
        });

        it('revokes a token: its sockets close, REST answers 401 and the channel refuses it', async () => {
            await untilNoSockets();
            const { json } = await login(svc);
            const query = `token=${json.token}&uid=acme-studio&transport=websocket`;
            const s = await open(query);
            await s.next((m) => m === '40');
            const { json: revoked } = await svc.control('POST', '/revoke', { token: json.token });
            assert.deepEqual(revoked, { ok: true, known: true, closed: 1 });
            await s.closed;
            assert.equal((await svc.request('GET', '/v2/auth/init', { headers: bearer(json.token) })).status, 401);
            await assert.rejects(svc.openSocket(query).opened, (e) => e.status === 400);
            assert.equal((await svc.control('POST', '/revoke', { token: json.token })).json.known, false);
            assert.equal((await svc.control('POST', '/revoke', {})).status, 400);
        });

        it('accepts a token issued by sign-in', async () => {
            const { json } = await login(svc);
            const s = await open(`token=${json.token}&uid=acme-studio&transport=websocket`);
            await s.next((m) => m === '40');
            s.ws.close();
            await s.closed;
        });

        it('records the events a client sends, per socket, with the handshake query', async () => {
            await untilNoSockets();
            const s = await open('token=tovi-demo-token&uid=tovi-demo&transport=websocket');
            await s.next((m) => m === '40');
            s.ws.send('42["activity",{"is_active":true}]');
            s.ws.send('42["typing",{"id_issue":7,"type":"comment","user":{"avatar_url":"","id":1,"name":"Demo User"}}]');

            let list;
            for (let i = 0; i < 50; i++) {
                list = (await svc.control('GET', '/sockets')).json;
                if (list.length === 1 && list[0].events.length === 2) break;
                await new Promise((r) => setTimeout(r, 20));
            }
            assert.equal(list.length, 1);
            assert.equal(list[0].query.uid, 'tovi-demo');
            assert.equal(list[0].query.token, 'tovi-demo-token');
            assert.equal(list[0].protocol, 3);
            assert.deepEqual(list[0].events.map((e) => [e.event, e.args]), [
                ['activity', [{ is_active: true }]],
                ['typing', [{ id_issue: 7, type: 'comment', user: { avatar_url: '', id: 1, name: 'Demo User' } }]],
            ]);

            s.ws.close();
            await s.closed;
            await untilNoSockets();
            assert.deepEqual((await svc.control('GET', '/sockets')).json, []);
            assert.equal((await svc.control('GET', '/sockets?all=1')).json.length, 1);
        });

        it('delivers control emits as "42[...]" to all sockets or only those of one company', async () => {
            const a = await open('token=tovi-demo-token&uid=tovi-demo&transport=websocket');
            const b = await open('token=tovi-demo-token&uid=acme-studio&transport=websocket');
            await a.next((m) => m === '40');
            await b.next((m) => m === '40');

            const payload = { id_user: 5, is_online: 1, is_timer_online: 0, dta_activity: '2024-05-06 07:08:09' };
            const toOne = await svc.control('POST', '/emit', { event: 'change_online', data: payload, uid: 'acme-studio' });
            assert.equal(toOne.json.count, 1);
            const got = await b.next((m) => m.startsWith('42'));
            assert.equal(got.slice(0, 2), '42');
            assert.deepEqual(JSON.parse(got.slice(2)), ['change_online', payload]);

            const toAll = await svc.control('POST', '/emit', { event: 'dashboard_event' });
            assert.equal(toAll.json.count, 2);
            assert.equal(await a.next((m) => m.startsWith('42')), '42["dashboard_event"]');
            assert.equal(await b.next((m) => m.includes('dashboard_event')), '42["dashboard_event"]');
            assert.ok(!a.messages.some((m) => m.includes('change_online')), 'the other company got nothing');

            const bSocketId = (await svc.control('GET', '/sockets')).json.find((r) => r.query.uid === 'acme-studio').id;
            await svc.control('POST', '/raw', { text: 'garbage{', socket: bSocketId });
            await b.next((m) => m === 'garbage{');

            await svc.control('POST', '/disconnect', { socket: bSocketId });
            await b.closed;
            a.ws.close();
        });
    });
});

describe('service process', () => {
    it('prints only the LISTENING line and ends on SIGTERM with an open websocket', async () => {
        const svc = await startService();
        const s = svc.openSocket('token=tovi-demo-token&transport=websocket');
        await s.opened;
        await s.next((m) => m === '40');
        const started = Date.now();
        const { code } = await svc.stop();
        assert.equal(code, 0);
        assert.ok(Date.now() - started < 2500);
        assert.deepEqual(svc.stdoutLines, [`LISTENING ${svc.port}`]);
    });

    it('keeps its data in --data-file across a restart', async () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovi-data-'));
        const dataFile = path.join(dir, 'data.json');
        try {
            const first = await startService(['--data-file', dataFile]);
            const { json } = await login(first);
            await first.stop();

            const second = await startService(['--data-file', dataFile]);
            const init = await second.request('GET', '/v2/auth/init', { headers: bearer(json.token) });
            await second.stop();
            assert.equal(init.status, 200);
            assert.equal((fs.statSync(dataFile).mode & 0o777), 0o600);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
});
