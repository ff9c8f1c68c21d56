'use strict';

const crypto = require('crypto');
const { parseMultipart } = require('../lib/multipart');
const { absolute, baseUrl, dta } = require('../lib/views');
const { sendError, sendFieldErrors } = require('../lib/http');
const { filePath, keepFile } = require('./drawscreens');

// Published screenshots and videos: uploads to the user's draw screens with a share hash, and
// turning an item's public link on.
module.exports = function registerShares(router, { store, auth }) {
    const newHash = () => crypto.randomBytes(9).toString('base64url');
    const sharedUrl = (req, hash) => `${baseUrl(req)}/s/${hash}`;

    // Field errors of this endpoint come under "img", whatever the file was.
    router.post('/draw-screens/create', auth, async (req, res, next) => {
        try {
            const parts = await parseMultipart(req.get('content-type'), req.rawBody);
            if (!parts) {
                sendError(res, 400, 'Expected a multipart/form-data body.');
                return;
            }
            const file = parts.find((p) => p.name === 'img' && p.filename !== null);
            if (!file || file.data.length === 0) {
                sendFieldErrors(res, { img: 'Please upload a file.' });
                return;
            }
            const mime = file.contentType || '';
            const type = /^image\//.test(mime) ? 'image' : /^video\//.test(mime) ? 'video' : null;
            if (!type) {
                sendFieldErrors(res, { img: 'Only images and videos can be shared.' });
                return;
            }
            const flag = parts.find((p) => p.name === 'is_shared' && p.filename === null);
            const isShared = flag ? flag.data.toString('utf8') === '1' : true;
            if (!store.data.draw_screens) store.data.draw_screens = [];
            const id = store.data.draw_screens.reduce((max, s) => Math.max(max, s.id), 300) + 1;
            const screen = {
                id,
                id_user: req.user.id,
                type,
                file: filePath(id),
                file_name: file.filename,
                size: file.data.length,
                content_type: mime,
                head_hex: file.data.subarray(0, 16).toString('hex'),
                dta_create: dta(),
                hash: newHash(),
                is_shared: isShared,
            };
            store.data.draw_screens.push(screen);
            keepFile(store, id, mime, file.data);
            store.commit();
            const reply = {
                id,
                hash: screen.hash,
                type,
                is_shared: isShared,
                dta_create: screen.dta_create,
                info: { file: { url: absolute(req, screen.file), name: screen.file_name, size: screen.size } },
            };
            if (isShared) reply.shared_url = sharedUrl(req, screen.hash);
            res.json(reply);
        } catch (error) {
            next(error);
        }
    });

    // ?hash=<hash>: the user's own item with that hash gets its public link.
    router.post('/draw-screens/activate', auth, (req, res) => {
        const hash = typeof req.query.hash === 'string' ? req.query.hash : '';
        const screen = (store.data.draw_screens || []).find((s) => s.hash && s.hash === hash && s.id_user === req.user.id);
        if (!screen) {
            sendError(res, 404, 'Item not found.');
            return;
        }
        screen.is_shared = true;
        store.commit();
        res.json({ success: true, is_shared: true, shared_url: sharedUrl(req, hash) });
    });
};
