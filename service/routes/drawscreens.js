'use strict';

const { absolute } = require('../lib/views');
const { sendError, sendFieldErrors } = require('../lib/http');
const { paginate } = require('../lib/paging');

// The user's uploaded screenshots ("draw screens"), newest first.
module.exports = function registerDrawScreens(router, { store, auth }) {
    const screensOf = (user) => (store.data.draw_screens || []).filter((s) => s.id_user === user.id);

    const screenJson = (req, screen) => ({
        id: screen.id,
        type: screen.type,
        dta_create: screen.dta_create,
        info: {
            file: {
                url: absolute(req, screen.file),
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
        store.commit();
        res.json({ success: true, deleted: [...gone].map(String) });
    });
};
