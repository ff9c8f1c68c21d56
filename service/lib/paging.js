'use strict';

// Paging of list endpoints as the client reads it: "page" (1-based) and "per-page" in the
// query, X-Pagination-Total-Count, -Page-Count, -Current-Page and -Per-Page in the reply.
// "per-page" is honoured up to the list's cap, as the real service caps it: 100 for most lists (a
// client that asks 1000 a page gets 100 and must follow the remaining pages), 1000 for the
// tickets list. A cap the control API sets (config.maxPerPage) holds for every list until the
// next reset. A page past the last one answers the last page and says so in
// X-Pagination-Current-Page.

const DEFAULT_MAX_PER_PAGE = 100;
// The tickets list lets its page finder read 1000 tickets a request.
const ISSUES_MAX_PER_PAGE = 1000;

function positiveInt(value, fallback) {
    const text = String(value ?? '');
    if (!/^\d+$/.test(text)) return fallback;
    const n = Number(text);
    return n > 0 ? n : fallback;
}

// The cap the control API set, else the list's own.
function maxPerPage(req, listCap) {
    const config = req.app && req.app.locals && req.app.locals.config;
    return config && Number.isInteger(config.maxPerPage) && config.maxPerPage > 0
        ? config.maxPerPage : listCap;
}

// Sets the paging headers on `res` and returns the items of the asked page.
function paginate(req, res, items, defaultPerPage = 20, listCap = DEFAULT_MAX_PER_PAGE) {
    const perPage = Math.min(positiveInt(req.query['per-page'], defaultPerPage), maxPerPage(req, listCap));
    const pageCount = Math.max(1, Math.ceil(items.length / perPage));
    const page = Math.min(positiveInt(req.query.page, 1), pageCount);
    res.set({
        'X-Pagination-Total-Count': String(items.length),
        'X-Pagination-Page-Count': String(pageCount),
        'X-Pagination-Current-Page': String(page),
        'X-Pagination-Per-Page': String(perPage),
    });
    return items.slice((page - 1) * perPage, page * perPage);
}

module.exports = { paginate, DEFAULT_MAX_PER_PAGE, ISSUES_MAX_PER_PAGE };
