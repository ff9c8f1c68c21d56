'use strict';

const { paginate } = require('./paging');

// Helpers shared by the /v2 route modules: error bodies, authentication, paging (lib/paging.js).

const STATUS_NAMES = {
    400: 'Bad Request',
    401: 'Unauthorized',
    403: 'Forbidden',
    404: 'Not Found',
    405: 'Method Not Allowed',
    410: 'Gone',
    413: 'Payload Too Large',
    417: 'Expectation Failed',
    500: 'Internal Server Error',
};

// The client reads "name", "message" and "code" for 400/403/404/405/410/500.
function errorBody(status, message, { name, code = 0 } = {}) {
    return { name: name || STATUS_NAMES[status] || 'Error', message, code, status };
}

function sendError(res, status, message, options) {
    res.status(status).json(errorBody(status, message, options));
}

// Field errors answer 417: the client reads the first key (in sorted order) of
// "first_errors" as the error name and its text as the message, and the sign-in form puts a
// message whose name mentions "password" under the password field.
function sendFieldErrors(res, firstErrors) {
    const fields = Object.keys(firstErrors);
    const errors = {};
    for (const field of fields) errors[field] = [firstErrors[field]];
    res.status(417).json({
        ...errorBody(417, firstErrors[fields.slice().sort()[0]] || ''),
        first_errors: firstErrors,
        errors,
    });
}

function bearerToken(req) {
    const match = /^Bearer\s+(.+)$/i.exec(req.get('authorization') || '');
    return match ? match[1].trim() : '';
}

// Route middleware: 401 unless "Authorization: Bearer <issued token>"; sets req.user.
function requireAuth(store) {
    return (req, res, next) => {
        const user = store.userByToken(bearerToken(req));
        if (!user) {
            sendError(res, 401, 'Your request was made with invalid credentials.');
            return;
        }
        req.user = user;
        next();
    };
}

// The company a request works in: "Client-Company" (a uid) when it names one of the user's
// companies, otherwise the user's own current company.
function currentCompany(store, req) {
    const companies = store.companiesOf(req.user);
    const uid = req.get('client-company');
    return companies.find((c) => c.uid === uid)
        || companies.find((c) => c.id === req.user.id_company)
        || null;
}

module.exports = {
    errorBody,
    sendError,
    sendFieldErrors,
    bearerToken,
    requireAuth,
    currentCompany,
    paginate,
};
