'use strict';

const { initJson } = require('../lib/views');
const { sendFieldErrors } = require('../lib/http');

// Sign-in and start-up data.
module.exports = function registerAuth(router, { store, authAnyCompany }) {
    router.post('/auth/login', (req, res) => {
        const email = typeof req.body.email === 'string' ? req.body.email : '';
        const password = typeof req.body.password === 'string' ? req.body.password : '';
        if (!email.trim()) {
            sendFieldErrors(res, { email: 'Email cannot be blank.' });
            return;
        }
        if (!password) {
            sendFieldErrors(res, { password: 'Password cannot be blank.' });
            return;
        }
        const user = store.userByEmail(email);
        if (!user || user.password === null || user.password !== password) {
            sendFieldErrors(res, { password: 'Incorrect email or password.' });
            return;
        }
        const token = store.issueToken(user);
        res.json({ token, app_init: initJson(req, store, user) });
    });

    // A reset link would be mailed; the service only records that one was asked for.
    router.post('/forgot-password', (req, res) => {
        const email = typeof req.body.email === 'string' ? req.body.email.trim() : '';
        if (!email) {
            sendFieldErrors(res, { email: 'Email cannot be blank.' });
            return;
        }
        const user = store.userByEmail(email);
        if (!user) {
            sendFieldErrors(res, { email: 'There is no user with this email address.' });
            return;
        }
        if (!store.data.password_resets) store.data.password_resets = [];
        store.data.password_resets.push({ id_user: user.id, email: user.email, time: new Date().toISOString() });
        store.commit();
        res.json({ success: true, message: 'Check your email for further instructions.' });
    });

    router.get('/auth/init', authAnyCompany, (req, res) => {
        res.json(initJson(req, store, req.user));
    });
};
