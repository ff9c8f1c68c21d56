'use strict';

const { absolute } = require('../lib/views');
const { cardPng } = require('../lib/images');
const { sendError, sendFieldErrors } = require('../lib/http');
const { paginate } = require('../lib/paging');

// Where an item's picture is served (under /v2, see the file route below).
const filePath = (id) => `/v2/draw-screens/file/${id}`;

// The user's uploaded screenshots ("draw screens"), newest first.
function registerDrawScreens(router, { store, auth }) {
    const screensOf = (user) => (store.data.draw_screens || []).filter((s) => s.id_user === user.id);

    const screenJson = (req, screen) => ({
        id: screen.id,
        type: screen.type,
        dta_create: screen.dta_create,
        info: {
            file: {
                url: absolute(req, filePath(screen.id)),
                name: screen.file_name,
                size: screen.size,
            },
        },
    });

    router.get('/draw-screens/index', auth, (req, res) => {
        const type = req.query.filters && typeof req.query.filters === 'object' ? req.query.filters.type : undefined;
        const screens = screensOf(req.user)
            .filter((s) => type === undefined || s.type === type)
            .sort((a, b) => (a.dta_create < b.dta_create ? 1 : a.dta_create > b.dta_create ? -1 : b.id - a.id));
        res.json({ draw_screens: paginate(req, res, screens, 20).map((s) => screenJson(req, s)) });
    });

    // {"ids": ["12", "13"]}: the user's own screenshots among them are deleted.
    router.delete('/draw-screens/delete', auth, (req, res) => {
        const ids = req.body && req.body.ids;
        if (!Array.isArray(ids) || ids.length === 0) {
            sendFieldErrors(res, { ids: 'Ids cannot be blank.' });
            return;
        }
        const wanted = new Set(ids.map((id) => Number.parseInt(id, 10)).filter(Number.isInteger));
        const mine = screensOf(req.user).filter((s) => wanted.has(s.id));
        if (mine.length === 0) {
            sendError(res, 404, 'Screenshot not found.');
            return;
        }
        const gone = new Set(mine.map((s) => s.id));
        store.data.draw_screens = store.data.draw_screens.filter((s) => !gone.has(s.id));
        for (const id of gone) delete (store.data.draw_screen_files || {})[String(id)];
        store.commit();
        res.json({ success: true, deleted: [...gone].map(String) });
    });

    // The picture of one of the user's items: the uploaded bytes, or a generated card for the
    // demo items that have none. Downloads carry no bearer header, so the token comes as the
    // query item access_token; without a valid one the answer is 401, for another user's item 404.
    router.get('/draw-screens/file/:id', (req, res) => {
        const token = typeof req.query.access_token === 'string' ? req.query.access_token : '';
        const user = store.userByToken(token);
        if (!user) {
            sendError(res, 401, 'Your request was made with invalid credentials.');
            return;
        }
        const id = Number.parseInt(req.params.id, 10);
        const screen = screensOf(user).find((s) => s.id === id);
        if (!screen) {
            sendError(res, 404, 'Screenshot not found.');
            return;
        }
        res.set('Cache-Control', 'no-store');
        const file = (store.data.draw_screen_files || {})[String(id)];
        if (file) {
            res.type(file.content_type).send(Buffer.from(file.data, 'base64'));
            return;
        }
        res.type('image/png').send(cardPng(`thumb-ds-${id}`, 320, 180));
    });
}

// Keeps the uploaded bytes of item `id` for the file route.
function keepFile(store, id, contentType, data) {
    if (!store.data.draw_screen_files) store.data.draw_screen_files = {};
    store.data.draw_screen_files[String(id)] = { content_type: contentType, data: data.toString('base64') };
}

module.exports = registerDrawScreens;
module.exports.filePath = filePath;
module.exports.keepFile = keepFile;
