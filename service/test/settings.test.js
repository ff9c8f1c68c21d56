'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startService, stopAll } = require('../test-support/harness');

const AUTH = { authorization: 'Bearer tovi-demo-token' };

function multipart(parts, boundary = 'tovi-test-boundary') {
    const chunks = [];
    for (const part of parts) {
        chunks.push(Buffer.from(`--${boundary}\r\n`));
        if (part.type) chunks.push(Buffer.from(`Content-Type: ${part.type}\r\n`));
        chunks.push(Buffer.from(`Content-Disposition: ${part.disposition}\r\n\r\n`));
        chunks.push(Buffer.from(part.data));
        chunks.push(Buffer.from('\r\n'));
    }
    chunks.push(Buffer.from(`--${boundary}--\r\n`));
    return { body: Buffer.concat(chunks).toString('latin1'), type: `multipart/form-data; boundary="${boundary}"` };
}

after(stopAll);

describe('client settings, log sending and draw screens', () => {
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

    it('keeps pushed client settings for the next start-up', async () => {
        const settings = [{ startStopKeySequence: 'Ctrl+Alt+W' }, { rectangleColor: 16711680 }, { showFloatingPanel: false }];
        const res = await svc.request('PUT', '/v2/settings-global/update', { headers: AUTH, body: { client_settings: settings } });
        assert.equal(res.status, 200);
        const init = await svc.request('GET', '/v2/auth/init', { headers: AUTH });
        assert.deepEqual(init.json.user_settings_global.client_settings, settings);

        const bad = await svc.request('PUT', '/v2/settings-global/update', { headers: AUTH, body: { client_settings: 'x' } });
        assert.equal(bad.status, 417);
        const badItem = await svc.request('PUT', '/v2/settings-global/update', { headers: AUTH, body: { client_settings: [1] } });
        assert.equal(badItem.status, 400);
        assert.equal((await svc.request('PUT', '/v2/settings-global/update', { body: { client_settings: [] } })).status, 401);
    });

    it('takes a log archive as the "base_name" file part', async () => {
        const zip = '\x50\x4b\x03\x04zipped logs';
        const { body, type } = multipart([{ type: 'application/zip', disposition: 'form-data; name="base_name"; filename="logs-demo_2024.zip"', data: zip }]);
        const res = await svc.request('POST', '/v2/tech/log-tracker', { headers: { ...AUTH, 'content-type': type }, body });
        assert.equal(res.status, 200);
        assert.equal(res.json.file_name, 'logs-demo_2024.zip');
        assert.equal(res.json.size, zip.length);

        const empty = multipart([{ disposition: 'form-data; name="other"', data: 'x' }]);
        const missing = await svc.request('POST', '/v2/tech/log-tracker', { headers: { ...AUTH, 'content-type': empty.type }, body: empty.body });
        assert.equal(missing.status, 417);
        assert.deepEqual(Object.keys(missing.json.first_errors), ['base_name']);
        const notMultipart = await svc.request('POST', '/v2/tech/log-tracker', { headers: AUTH, body: { a: 1 } });
        assert.equal(notMultipart.status, 400);
    });

    it('keeps each log archive and unpacks its entries for the control API', async () => {
        // A two-entry archive: one stored, one deflated, as a ZIP writer makes them.
        const zlib = require('zlib');
        const files = [
            { name: 'logs.txt', data: Buffer.from('line one\nline two\n'), method: 8 },
            { name: 'user-description.txt', data: Buffer.from('It froze \u00e9'), method: 0 },
        ];
        const local = [];
        const central = [];
        let offset = 0;
        for (const file of files) {
            const packed = file.method === 8 ? zlib.deflateRawSync(file.data) : file.data;
            const name = Buffer.from(file.name);
            const header = Buffer.alloc(30);
            header.writeUInt32LE(0x04034b50, 0);
            header.writeUInt16LE(file.method, 8);
            header.writeUInt32LE(packed.length, 18);
            header.writeUInt32LE(file.data.length, 22);
            header.writeUInt16LE(name.length, 26);
            local.push(header, name, packed);
            const entry = Buffer.alloc(46);
            entry.writeUInt32LE(0x02014b50, 0);
            entry.writeUInt16LE(file.method, 10);
            entry.writeUInt32LE(packed.length, 20);
            entry.writeUInt32LE(file.data.length, 24);
            entry.writeUInt16LE(name.length, 28);
            entry.writeUInt32LE(offset, 42);
            central.push(entry, name);
            offset += 30 + name.length + packed.length;
        }
        const directory = Buffer.concat(central);
        const end = Buffer.alloc(22);
        end.writeUInt32LE(0x06054b50, 0);
        end.writeUInt16LE(files.length, 8);
        end.writeUInt16LE(files.length, 10);
        end.writeUInt32LE(directory.length, 12);
        end.writeUInt32LE(offset, 16);
        const zip = Buffer.concat([...local, directory, end]);

        const { body, type } = multipart([{ type: 'application/zip', disposition: 'form-data; name="base_name"; filename="logs-demo@tovi.test.zip"', data: zip }]);
        const res = await svc.request('POST', '/v2/tech/log-tracker', { headers: { ...AUTH, 'content-type': type }, body: Buffer.from(body, 'latin1') });
        assert.equal(res.status, 200);
        const broken = multipart([{ type: 'application/zip', disposition: 'form-data; name="base_name"; filename="x.zip"', data: 'not a zip' }]);
        assert.equal((await svc.request('POST', '/v2/tech/log-tracker', { headers: { ...AUTH, 'content-type': broken.type }, body: broken.body })).status, 200);

        const uploads = (await svc.control('GET', '/log-uploads')).json;
        assert.equal(uploads.length, 2);
        assert.equal(uploads[0].file_name, 'logs-demo@tovi.test.zip');
        assert.deepEqual(uploads[0].entries.map((e) => [e.name, Buffer.from(e.data, 'base64').toString()]),
            files.map((f) => [f.name, f.data.toString()]));
        assert.ok(uploads[1].error);
        assert.deepEqual(uploads[1].entries, []);

        await svc.control('POST', '/reset');
        assert.deepEqual((await svc.control('GET', '/log-uploads')).json, []);
    });

    it('lists the user\'s image screenshots newest first, paged, and deletes them by id', async () => {
        const first = await svc.request('GET', '/v2/draw-screens/index?per-page=5&filters%5Btype%5D=image', { headers: AUTH });
        assert.equal(first.status, 200);
        assert.deepEqual(first.json.draw_screens.map((s) => s.id), [301, 302, 304, 305, 306]);
        assert.equal(first.headers['x-pagination-page-count'], '2');
        const item = first.json.draw_screens[0];
        assert.equal(item.dta_create, '2024-05-06 07:15:00');
        assert.equal(item.info.file.url, `https://127.0.0.1:${svc.port}/v2/draw-screens/file/301`);
        const picture = await svc.request('GET', `${new URL(item.info.file.url).pathname}?access_token=tovi-demo-token`);
        assert.equal(picture.headers['content-type'], 'image/png');

        const second = await svc.request('GET', '/v2/draw-screens/index?per-page=5&filters[type]=image&page=2', { headers: AUTH });
        assert.deepEqual(second.json.draw_screens.map((s) => s.id), [307]);

        const del = await svc.request('DELETE', '/v2/draw-screens/delete', { headers: AUTH, body: { ids: ['301', '311', '999'] } });
        assert.equal(del.status, 200);
        assert.deepEqual(del.json.deleted, ['301']); // 311 is another user's
        const after = await svc.request('GET', '/v2/draw-screens/index?per-page=50&filters[type]=image', { headers: AUTH });
        assert.deepEqual(after.json.draw_screens.map((s) => s.id), [302, 304, 305, 306, 307]);

        assert.equal((await svc.request('DELETE', '/v2/draw-screens/delete', { headers: AUTH, body: { ids: [] } })).status, 417);
        assert.equal((await svc.request('DELETE', '/v2/draw-screens/delete', { headers: AUTH, body: { ids: ['311'] } })).status, 404);
    });
});
