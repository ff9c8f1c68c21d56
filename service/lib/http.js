'use strict';

const { paginate } = require('./paging');

// Helpers shared by the /v2 route modules: error bodies, authentication, the request's company,
// paging (lib/paging.js).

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

// The "code" of an error body: what went wrong, finer than the status. Fixed: clients act on
// them (the action queue drops a refused upload with TIMER_CLOSED without starting a new timer,
// and restarts tracking on any other refusal of an upload).
const CODES = {
    TIMER_CLOSED: 1,
    TIMER_NOT_FOUND: 2,
    NOT_FOUND: 3,
    PROJECT_NOT_FOUND: 4,
    PROJECT_FORBIDDEN: 5,
    ISSUE_NOT_FOUND: 6,
    COMPANY_FORBIDDEN: 7,
    BAD_REQUEST: 8,
    NOTHING_TO_CHANGE: 9,
    METHOD_NOT_ALLOWED: 10,
    DUE_DATE_LOCKED: 11,
    VALIDATION: 12,
    UNAUTHORIZED: 13,
    SERVER_ERROR: 14,
    FORBIDDEN: 15,
    GONE: 16,
    TOO_LARGE: 17,
    COMMENT_NOT_FOUND: 18,
    USER_NOT_FOUND: 19,
};

const DEFAULT_CODES = {
    400: CODES.BAD_REQUEST,
    401: CODES.UNAUTHORIZED,
    403: CODES.FORBIDDEN,
    404: CODES.NOT_FOUND,
    405: CODES.METHOD_NOT_ALLOWED,
    410: CODES.GONE,
    413: CODES.TOO_LARGE,
    417: CODES.VALIDATION,
    500: CODES.SERVER_ERROR,
};

// The client reads "name", "message" and "code" for 400/403/404/405/410/500.
function errorBody(status, message, { name, code } = {}) {
    return {
        name: name || STATUS_NAMES[status] || 'Error',
        message,
        code: code === undefined ? (DEFAULT_CODES[status] || 0) : code,
        status,
    };
}

// options: { code, name }; code one of CODES (the status's own code when left out).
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

// The company a request works in: the one "Client-Company" names, or without that header the
// user's own. Undefined when the header names a company the user is not a member of (or none
// at all): such a request is refused, never served from another company.
function companyOfRequest(store, user, req) {
    const companies = store.companiesOf(user);
    const uid = req.get('client-company');
    if (uid === undefined || uid === '') return companies.find((c) => c.id === user.id_company) || null;
    return companies.find((c) => c.uid === uid);
}

// Route middleware: 401 unless "Authorization: Bearer <issued token>", 403 when
// "Client-Company" names a company the user does not belong to. Sets req.user and req.company
// (null for a user who belongs to no company of their own). With anyCompany the company header
// is not checked: the start-up data lists the companies a client may choose from, so a client
// whose stored company went away can still start.
function requireAuth(store, { anyCompany = false } = {}) {
    return (req, res, next) => {
        const user = store.userByToken(bearerToken(req));
        if (!user) {
            sendError(res, 401, 'Your request was made with invalid credentials.');
            return;
        }
        const company = companyOfRequest(store, user, req);
        if (company === undefined && !anyCompany) {
            sendError(res, 403, 'You are not a member of this company.', { code: CODES.COMPANY_FORBIDDEN });
            return;
        }
        req.user = user;
        req.company = company || null;
        next();
    };
}

// The request's company (set by requireAuth).
function currentCompany(store, req) {
    return req.company || null;
}

module.exports = {
    CODES,
    errorBody,
    sendError,
    sendFieldErrors,
    bearerToken,
    companyOfRequest,
    requireAuth,
    currentCompany,
    paginate,
};
