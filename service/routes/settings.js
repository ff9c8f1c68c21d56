'use strict';

const { sendError, sendFieldErrors } = require('../lib/http');

// The user's client settings, kept for the next sign-in ("user_settings_global" of init).
module.exports = function registerSettings(router, { store, auth }) {
    router.put('/settings-global/update', auth, (req, res) => {
        const settings = req.body && req.body.client_settings;
        if (!Array.isArray(settings)) {
            sendFieldErrors(res, { client_settings: 'Client Settings must be an array.' });
            return;
        }
        if (!settings.every((item) => item && typeof item === 'object' && !Array.isArray(item))) {
            sendError(res, 400, 'Every client setting must be an object.');
            return;
        }
        req.user.client_settings = settings;
        store.commit();
        res.json({ user_settings_global: { client_settings: settings } });
    });
};
