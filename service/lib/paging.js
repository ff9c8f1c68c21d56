'use strict';

// Paging of lists: "page" (1-based) and "per-page" in the query, the X-Pagination-* headers in
// the reply. "per-page" is honoured up to the service's cap (config.maxPerPage, 100 unless the
// control API sets another), as the real service caps it: a client that asks 1000 a page gets
// 100 and must follow the remaining pages.

const DEFAULT_MAX_PER_PAGE = 100;

function positiveInt(value, fallback) {
    const text = String(value ?? '');
    if (!/^\d+$/.test(text)) return fallback;
    const n = Number(text);
    return n > 0 ? n : fallback;
}

function maxPerPage(req) {
    const config = req.app && req.app.locals && req.app.locals.config;
    return config && Number.isInteger(config.maxPerPage) && config.maxPerPage > 0
        ? config.maxPerPage : DEFAULT_MAX_PER_PAGE;
}

// The items of the asked page. A page past the last one answers the last page, and says so in
// X-Pagination-Current-Page, as the real service does.
function paginate(req, res, items, defaultPerPage = 20) {
    const cap = maxPerPage(req);
    const perPage = Math.min(positiveInt(req.query['per-page'], defaultPerPage), cap);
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

module.exports = { paginate, DEFAULT_MAX_PER_PAGE };
